/*
 * Moves API keys between models.json and a KeyVault in both directions, one vault call at a time.
 * Sequence chains the asynchronous calls: each step receives a `next` that starts the following
 * step, and an end callback runs after the last one. State the callbacks share, such as the
 * planned moves, the keys read and the report, is held in shared_ptr so it lives until the last
 * callback. The list is changed and written only in the end callback, and SaveOrGoBack restores
 * the list when that write fails.
 */
#include "config/key_moves.h"

#include "config/model_store.h"
#include "platform/error.h"
#include "platform/file_recovery.h"
#include "platform/file_util.h"
#include "platform/text_util.h"

#include <cstdint>
#include <memory>
#include <random>
#include <utility>

namespace askwell {

namespace {

// The forms a key takes in a models file: as written, and as a reader of it finds it.
std::vector<std::string> ClearForms(const std::string& key) {
    std::string escaped;
    AppendJsonString(escaped, key);
    // AppendJsonString writes the quotes around the escaped text, so the first and last characters
    // are dropped.
    escaped = escaped.substr(1, escaped.size() - 2); // without the quotes
    // A key with nothing to escape has only one form, so it is searched for once rather than
    // twice.
    if (escaped == key)
        return {key};
    return {escaped, key};
}

bool Erase(std::string& bytes, const std::string& text) {
    bool found = false;
    // Each search resumes at the point of the erase, where the following text has shifted into
    // place.
    for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at)) {
        bytes.erase(at, text.size());
        found = true;
    }
    return found;
}

// Takes the keys out of our backups of the models file, which were copies of it made before it
// was replaced and so may hold any of them.
void CleanBackups(const std::filesystem::path& file, const std::vector<std::string>& keys,
                  KeyMoveReport& report) {
    // Backups are probed from number 1 upward, and the scan stops at the first number that has no
    // file.
    for (int number = 1; FileExists(BackupName(file, number)); ++number) {
        const std::filesystem::path backup = BackupName(file, number);
        try {
            std::string bytes = ReadFileBytes(backup);
            bool held = false;
            for (const std::string& key : keys)
                for (const std::string& form : ClearForms(key))
                    held = Erase(bytes, form) || held;
            // A backup that held none of the keys is left as it is and is not rewritten.
            if (!held)
                continue;
            WriteFileAtomic(backup, bytes, true);
            report.cleanedBackups.push_back(backup);
        } catch (const Error& e) {
            // A backup that fails is reported and the scan goes on with the next number.
            report.uncleanedBackups.push_back(PathToUtf8(backup) + ": " + e.what());
        }
    }
}

// Writes the file; when that fails, the list goes back to `before`, which the file still holds.
bool SaveOrGoBack(ModelConfigs& configs, const std::vector<TModelConfig>& before, KeyMoveReport& report) {
    try {
        configs.SaveModelConfigs();
        return true;
    } catch (const Error& e) {
        // `before` was taken before the list was changed and only entries were updated, so each
        // index still exists and is restored in place.
        for (size_t i = 0; i < before.size(); ++i)
            configs.UpdateModelConfig(static_cast<int>(i), before[i]);
        report.failures.push_back(PathToUtf8(configs.File()) + ": " + e.what());
        return false;
    }
}

using Step = std::function<void(size_t, std::function<void()>)>;

struct Steps {
    size_t count;
    size_t done = 0;
    Step step;
    std::function<void()> end;
};

// Calls end once done reaches count; with a count of 0, end runs at once. done is increased before
// the step runs, so a `next` called from inside the step starts the following index and never
// repeats one. The `next` closure holds the shared_ptr, which keeps Steps alive while a vault call
// is pending.
void Advance(const std::shared_ptr<Steps>& steps) {
    if (steps->done == steps->count) {
        steps->end();
        return;
    }
    const size_t index = steps->done++;
    steps->step(index, [steps] { Advance(steps); });
}

// Calls `step(i, next)` for i = 0 .. count-1, each once the previous one called `next`, then `end`.
// One call at a time keeps a keyring that asks for its password from asking once per key.
void Sequence(size_t count, Step step, std::function<void()> end) {
    Advance(std::make_shared<Steps>(Steps{count, 0, std::move(step), std::move(end)}));
}

} // namespace

std::string NewKeyId() {
    // Each thread has one generator, seeded once from random_device.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static const char kDigits[] = "0123456789abcdef";
    std::string id;
    // Two 64-bit draws give 16 hex digits each, lowest nibble first: bits ending in 0xA3 start the
    // half with "3a".
    for (int half = 0; half < 2; ++half) {
        uint64_t bits = random();
        for (int i = 0; i < 16; ++i, bits >>= 4)
            id += kDigits[bits & 0xF];
    }
    return id;
}

void MoveKeysIn(ModelConfigs& configs, KeyVault& vault, const std::function<std::string()>& newId,
                KeyMoveDone done) {
    struct Move {
        size_t index;
        std::string id;
        bool fresh; // the id was made for this move
    };
    auto moves = std::make_shared<std::vector<Move>>();
    for (size_t i = 0; i < configs.Count(); ++i) {
        const TModelConfig& config = configs[i];
        if (!config.APIKey.empty())
            moves->push_back({i, config.KeyId.empty() ? newId() : config.KeyId, config.KeyId.empty()});
    }
    auto report = std::make_shared<KeyMoveReport>();
    // Runs for the move at `index` when its Store fails. Only the moves before it were stored, so
    // only those fresh ids are removed. The removal results are ignored, and done runs without
    // waiting for them. The list and the file are untouched at this point.
    auto failed = [&configs, &vault, moves, report, done](size_t index, const std::string& why) {
        report->failures.push_back(configs[(*moves)[index].index].Name + ": " + why);
        // What this move stored is taken out again; a removal that fails leaves only a stray copy.
        for (size_t i = 0; i < index; ++i)
            if ((*moves)[i].fresh)
                vault.Remove((*moves)[i].id, [](const KeyVaultResult&) {});
        done(*report);
    };
    Sequence(
        moves->size(),
        [&configs, &vault, moves, failed](size_t index, std::function<void()> next) {
            const Move& move = (*moves)[index];
            // A failed Store never calls `next`, so the chain stops there and the end callback
            // that changes the file never runs.
            vault.Store(move.id, configs[move.index].APIKey, configs[move.index].Name,
                        [index, failed, next](const KeyVaultResult& result) {
                            if (result.Ok())
                                next();
                            else
                                failed(index, result.message);
                        });
        },
        [&configs, moves, report, done] {
            // Snapshot for SaveOrGoBack, taken before any entry is changed.
            const std::vector<TModelConfig> before = configs.Items();
            std::vector<std::string> keys;
            for (const Move& move : *moves) {
                TModelConfig config = configs[move.index];
                // The clear keys are collected before they are emptied; CleanBackups needs them to
                // find the copies in the backups.
                keys.push_back(config.APIKey);
                config.APIKey.clear();
                config.KeyId = move.id;
                configs.UpdateModelConfig(static_cast<int>(move.index), config);
            }
            if (!SaveOrGoBack(configs, before, *report)) {
                done(*report);
                return;
            }
            // Backups are cleaned only after the file holds the ids. While the write can still
            // fail, a backup may be the last clear copy of a key.
            CleanBackups(configs.File(), keys, *report);
            report->ok = true;
            done(*report);
        });
}

void MoveKeysOut(ModelConfigs& configs, KeyVault& vault, KeyMoveDone done) {
    auto indexes = std::make_shared<std::vector<size_t>>();
    for (size_t i = 0; i < configs.Count(); ++i)
        if (!configs[i].KeyId.empty())
            indexes->push_back(i);
    // One slot per index, so each step writes only its own key and the end callback pairs keys
    // with indexes by position.
    auto keys = std::make_shared<std::vector<std::string>>(indexes->size());
    auto report = std::make_shared<KeyMoveReport>();
    Sequence(
        indexes->size(),
        [&configs, &vault, indexes, keys, report, done](size_t index, std::function<void()> next) {
            const TModelConfig& config = configs[(*indexes)[index]];
            vault.Read(config.KeyId, [&configs, indexes, keys, report, done, index,
                                      next](const KeyVaultResult& result) {
                // The configuration is looked up again by index when the result arrives, rather
                // than holding a reference across the asynchronous wait.
                const TModelConfig& config = configs[(*indexes)[index]];
                // Example: a move in that was cut off after storing the id but before emptying the
                // key leaves both; when the vault reports Missing, the file's own key is kept.
                if (result.Ok() || (result.fault == KeyVaultFault::Missing && !config.APIKey.empty())) {
                    (*keys)[index] = result.Ok() ? result.key : config.APIKey;
                    next();
                    return;
                }
                // The first failure ends the move. `next` is not called, so neither the list nor
                // the vault is changed.
                report->failures.push_back(config.Name + ": " + result.message);
                done(*report);
            });
        },
        [&configs, &vault, indexes, keys, report, done] {
            const std::vector<TModelConfig> before = configs.Items();
            for (size_t i = 0; i < indexes->size(); ++i) {
                TModelConfig config = configs[(*indexes)[i]];
                config.APIKey = (*keys)[i];
                config.KeyId.clear();
                configs.UpdateModelConfig(static_cast<int>((*indexes)[i]), config);
            }
            if (!SaveOrGoBack(configs, before, *report)) {
                done(*report);
                return;
            }
            // Only now that the file holds the keys do their keyring entries go.
            report->ok = true;
            // All removals are started together, and done runs when the last callback brings the
            // count to zero. Removal failures are added to the report, but `ok` stays true because
            // the file already holds every key.
            auto pending = std::make_shared<size_t>(indexes->size());
            if (*pending == 0) {
                done(*report);
                return;
            }
            for (size_t i = 0; i < indexes->size(); ++i)
                vault.Remove(before[(*indexes)[i]].KeyId,
                             [pending, report, done](const KeyVaultResult& result) {
                                 if (!result.Ok())
                                     report->failures.push_back(result.message);
                                 if (--*pending == 0)
                                     done(*report);
                             });
        });
}

} // namespace askwell
