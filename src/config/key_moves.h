#pragma once

#include "config/key_vault.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace askwell {

class ModelConfigs;

// How moving the keys between models.json and the keyring went.
struct KeyMoveReport {
    bool ok = false; // every key is where it was asked to go
    // One line per configuration that kept its key where it was ("Name: why"), for a file that could
    // not be written, and for a keyring entry that stayed behind after its key went back.
    std::vector<std::string> failures;
    // Our backups of models.json that still held keys in clear text; the keys are now gone from them.
    std::vector<std::filesystem::path> cleanedBackups;
    // Backups that hold keys in clear text and could not be rewritten: "path: why".
    std::vector<std::string> uncleanedBackups;
};

using KeyMoveDone = std::function<void(const KeyMoveReport&)>;

// A new id for a configuration's keyring entry: 32 random hexadecimal digits.
std::string NewKeyId();

// Moves every key held in models.json into the vault. The file is written once, when the vault has
// confirmed every key: the keys are emptied and each entry gets its KeyId in that one write, so a
// run that ends at any point leaves each key in the file, in both places, or in the keyring with
// its id in the file, and never nowhere. When a key cannot be stored, nothing in the file changes
// and the entries stored for this move are removed again. Afterwards the keys are removed from the
// backups of models.json. `configs` and `vault` must outlive the move, and the list must not change
// while it lasts; `done` runs once.
void MoveKeysIn(ModelConfigs& configs, KeyVault& vault, const std::function<std::string()>& newId,
                KeyMoveDone done);

// Moves every key kept in the vault back into models.json: the file is written once every key was
// read, and only then are the vault's entries removed. An entry the vault lacks is no fault while
// the file still holds that configuration's key (a move in that was cut short); otherwise nothing
// changes and the configuration is named in the report.
void MoveKeysOut(ModelConfigs& configs, KeyVault& vault, KeyMoveDone done);

} // namespace askwell
