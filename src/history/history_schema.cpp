#include "history_schema.h"

#include <string>

namespace askwell {

namespace {

// The chat state grows by every turn, so an exchange keeps only what its state adds to the one
// before it: the first chat_conversation_kept bytes come from the previous exchange of its
// conversation, chat_conversation holds the rest. The store grows with the text, not with its square.
// Ids are never used twice, so that an id the window still holds cannot name another conversation
// after a deletion.
// The text index reads the words from the exchanges table (external content), so the text is kept
// once. unicode61 with remove_diacritics 2 matches "cafe" with "café" and folds case beyond ASCII; 2
// rather than 1 also folds letters whose composed form carries several marks. The index of
// three-letter beginnings lets a search find the words a typed beginning starts without gathering
// them all (160 ms down to 2 ms for a common one at 100 MB of text, for an eighth more space);
// shorter beginnings match whole words only (FtsQueryFromTyped).
constexpr std::string_view kVersion1 = R"sql(
CREATE TABLE conversations(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    title TEXT NOT NULL,
    configuration TEXT NOT NULL,
    started_ms INTEGER NOT NULL,
    updated_ms INTEGER NOT NULL,
    exchange_count INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX conversations_by_update ON conversations(updated_ms, id);
CREATE INDEX conversations_by_configuration ON conversations(configuration, updated_ms, id);
CREATE TABLE exchanges(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    conversation_id INTEGER NOT NULL REFERENCES conversations(id),
    time_ms INTEGER NOT NULL,
    configuration TEXT NOT NULL,
    host TEXT NOT NULL,
    model TEXT NOT NULL,
    behavior TEXT NOT NULL,
    prompt TEXT NOT NULL,
    attachment TEXT NOT NULL,
    answer TEXT NOT NULL,
    prompt_tokens TEXT NOT NULL,
    completion_tokens TEXT NOT NULL,
    total_tokens TEXT NOT NULL,
    elapsed_ms INTEGER NOT NULL,
    failed INTEGER NOT NULL,
    stopped INTEGER NOT NULL,
    chat_system TEXT NOT NULL,
    chat_conversation TEXT NOT NULL,
    chat_conversation_kept INTEGER NOT NULL
);
CREATE INDEX exchanges_by_conversation ON exchanges(conversation_id, id);
CREATE VIRTUAL TABLE exchanges_text USING fts5(
    prompt, answer, behavior, configuration, model,
    content='exchanges', content_rowid='id', prefix='3', tokenize='unicode61 remove_diacritics 2'
);
CREATE TRIGGER exchanges_text_insert AFTER INSERT ON exchanges BEGIN
    INSERT INTO exchanges_text(rowid, prompt, answer, behavior, configuration, model)
    VALUES (new.id, new.prompt, new.answer, new.behavior, new.configuration, new.model);
END;
CREATE TRIGGER exchanges_text_delete AFTER DELETE ON exchanges BEGIN
    INSERT INTO exchanges_text(exchanges_text, rowid, prompt, answer, behavior, configuration, model)
    VALUES ('delete', old.id, old.prompt, old.answer, old.behavior, old.configuration, old.model);
END;
)sql";

constexpr SchemaStep kSteps[] = {
    {1, kVersion1},
};

} // namespace

std::span<const SchemaStep> HistorySchemaSteps() {
    return kSteps;
}

MigrationOutcome MigrateSchema(sql::Database& db, std::span<const SchemaStep> steps) {
    const int64_t version = db.QueryInteger("PRAGMA user_version");
    const int latest = steps.empty() ? 0 : steps.back().version;
    if (version > latest)
        return MigrationOutcome::TooNew;
    if (version == latest)
        return MigrationOutcome::Current;
    for (const SchemaStep& step : steps) {
        sql::Transaction transaction(db);
        // Another process may have opened the same new file a moment earlier and done the step.
        if (db.QueryInteger("PRAGMA user_version") >= step.version)
            continue;
        db.Execute(step.sql);
        // The version is no value a statement can bind; it comes from the table above.
        db.Execute("PRAGMA user_version = " + std::to_string(step.version));
        transaction.Commit();
    }
    return MigrationOutcome::Migrated;
}

} // namespace askwell
