#pragma once

#include "history/sqlite_db.h"

#include <span>
#include <string_view>

namespace askwell {

// One step of the schema: brings a file of version `version` - 1 to `version`.
struct SchemaStep {
    int version;
    std::string_view sql;
};

// Every step from an empty file to the schema of this release, in order. A release that changes the
// schema adds a step; the steps of earlier releases stay as they were shipped.
std::span<const SchemaStep> HistorySchemaSteps();

enum class MigrationOutcome {
    Current,  // nothing to do
    Migrated, // one or more steps ran
    TooNew,   // written by a later release; left untouched
};

// Runs the steps the file lacks (PRAGMA user_version tells which), each in a transaction of its own
// with the version it reaches, so a step that fails leaves the file at the version before it.
// Throws sql::SqlError.
MigrationOutcome MigrateSchema(sql::Database& db, std::span<const SchemaStep> steps);

} // namespace askwell
