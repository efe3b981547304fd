// The store's reading and deleting side: search, lists, export.
#include "history_store.h"

#include "history/history_markdown.h"
#include "history/history_query.h"

namespace askwell {

namespace {

// The filter's values, bound at fixed places of every listing: ?1 configuration, ?2 from, ?3 to,
// ?4 limit, ?5 offset. A missing value binds NULL, which lets every row through.
void BindFilter(sql::Statement& statement, const HistoryFilter& filter) {
    // Both branches put a value in ?1, so the "?1 IS NULL OR …" test in the SQL always has
    // something to compare; an empty optional turns the condition off rather than matching an
    // empty configuration.
    if (filter.configuration)
        statement.Bind(1, *filter.configuration);
    else
        statement.BindNull(1);
    // The two optional times are handled alike, each paired with its fixed parameter index; the
    // pair holds its own copy of the optional.
    for (const auto& [index, value] : {std::pair{2, filter.fromMs}, std::pair{3, filter.toMs}}) {
        if (value)
            statement.Bind(index, *value);
        else
            statement.BindNull(index);
    }
    // Limit and offset are always bound, since every listing ends in "LIMIT ?4 OFFSET ?5".
    statement.Bind(4, filter.limit).Bind(5, filter.offset);
}

// The order here fixes the column indices ReadExchange reads: 0 to 16 are plain fields, 17 is the
// stored tail of the chat state and 18 its kept length.
constexpr std::string_view kExchangeColumns =
    "e.id, e.conversation_id, e.time_ms, e.configuration, e.host, e.model, e.behavior, e.prompt, "
    "e.attachment, e.answer, e.prompt_tokens, e.completion_tokens, e.total_tokens, e.elapsed_ms, "
    "e.failed, e.stopped, e.chat_system, e.chat_conversation, e.chat_conversation_kept";

// An exchange's row; its chat state continues `previousState`, the state of the exchange before it.
StoredExchange ReadExchange(const sql::Statement& row, const std::string& previousState) {
    StoredExchange stored;
    stored.id = row.Integer(0);
    stored.conversationId = row.Integer(1);
    HistoryExchange& e = stored.exchange;
    e.timeMs = row.Integer(2);
    e.configuration = row.Text(3);
    e.host = row.Text(4);
    e.model = row.Text(5);
    e.behavior = row.Text(6);
    e.prompt = row.Text(7);
    e.attachment = row.Text(8);
    e.answer = row.Text(9);
    e.promptTokens = row.Text(10);
    e.completionTokens = row.Text(11);
    e.totalTokens = row.Text(12);
    e.elapsedMs = row.Integer(13);
    e.failed = row.Integer(14) != 0;
    e.stopped = row.Integer(15) != 0;
    e.chatSystemMessage = row.Text(16);
    // The state is rebuilt as LastChatState builds it in history_store.cpp. The first `kept` bytes
    // come from the previous state and the stored tail follows. With previousState "abcdef", kept
    // 4 and tail "XY", the result is "abcdXY". When kept exceeds the previous state's size, substr
    // takes the whole previous state.
    const auto kept = static_cast<size_t>(row.Integer(18));
    e.chatConversation = previousState.substr(0, kept) + row.Text(17);
    return stored;
}

// The FROM clause is part of the text so that callers append only their WHERE clause.
constexpr std::string_view kConversationColumns =
    "id, title, configuration, started_ms, updated_ms, exchange_count FROM conversations";

// The field order matches kConversationColumns, index for index.
HistoryConversation ReadConversation(const sql::Statement& row) {
    return {.id = row.Integer(0),
            .title = row.Text(1),
            .configuration = row.Text(2),
            .startedMs = row.Integer(3),
            .updatedMs = row.Integer(4),
            .exchangeCount = row.Integer(5)};
}

// The words around the best match: about this many tokens.
constexpr int kSnippetTokens = 24;

} // namespace

HistoryResult<std::vector<HistoryHit>> HistoryStore::Search(const HistorySearch& search) {
    HistoryResult<std::vector<HistoryHit>> result;
    try {
        // An empty query means only separators were typed, and the plain listing below runs
        // instead of a MATCH.
        const std::string query = FtsQueryFromTyped(search.text);
        // The same three conditions serve both statements, bound at ?1 to ?3 by BindFilter.
        const std::string filters =
            " AND (?1 IS NULL OR e.configuration = ?1) AND (?2 IS NULL OR e.time_ms >= ?2)"
            " AND (?3 IS NULL OR e.time_ms <= ?3)";
        // Exchanges are recorded in time order, so the newest come first by id. The text index walks
        // its matches in that order and stops at the page's end, whatever the number of matches.
        const std::string sql =
            query.empty() ? "SELECT e.id, e.conversation_id, e.time_ms, e.configuration, e.model, c.title, "
                            "substr(e.prompt, 1, 200) "
                            "FROM exchanges e JOIN conversations c ON c.id = e.conversation_id WHERE 1" +
                                filters + " ORDER BY e.id DESC LIMIT ?4 OFFSET ?5"
                          : "SELECT e.id, e.conversation_id, e.time_ms, e.configuration, e.model, c.title, "
                            "snippet(exchanges_text, -1, ?7, ?8, '…', ?9) "
                            "FROM exchanges_text JOIN exchanges e ON e.id = exchanges_text.rowid "
                            "JOIN conversations c ON c.id = e.conversation_id WHERE exchanges_text MATCH ?6" +
                                filters + " ORDER BY exchanges_text.rowid DESC LIMIT ?4 OFFSET ?5";
        sql::Statement statement(m_db, sql);
        BindFilter(statement, search.filter);
        // Parameters ?6 to ?9 exist only in the text query. snippet's column argument of -1 lets
        // FTS5 pick the column with the best match, so a hit may show its answer or its model
        // rather than its prompt.
        if (!query.empty())
            statement.Bind(6, query)
                .Bind(7, kMatchOpen)
                .Bind(8, kMatchClose)
                .Bind(9, int64_t{kSnippetTokens});
        while (statement.Step()) {
            // Column 6 is either a prompt prefix of up to 200 characters or a snippet. An unmarked
            // prefix comes back with no ranges, so highlights stay empty.
            MarkedText marked = SplitMatchMarks(statement.Text(6));
            HistoryHit hit{.exchangeId = statement.Integer(0),
                           .conversationId = statement.Integer(1),
                           .timeMs = statement.Integer(2),
                           .configuration = statement.Text(3),
                           .model = statement.Text(4),
                           .title = statement.Text(5),
                           .snippet = std::move(marked.text),
                           .highlights = std::move(marked.ranges)};
            result.value.push_back(std::move(hit));
        }
    } catch (const std::exception& e) {
        // A failure partway through drops the rows already read, so a caller never gets half a
        // page along with an error.
        result.value.clear();
        result.error = ErrorText("The history cannot be searched", e);
    }
    return result;
}

// The time range keeps conversations whose span from start to last update overlaps it. One started
// at 10 and updated at 50 is kept for the range 40 to 60, because 50 ≥ 40 and 10 ≤ 60.
HistoryResult<std::vector<HistoryConversation>> HistoryStore::Conversations(const HistoryFilter& filter) {
    HistoryResult<std::vector<HistoryConversation>> result;
    try {
        sql::Statement statement(m_db, "SELECT " + std::string(kConversationColumns) +
                                           " WHERE (?1 IS NULL OR configuration = ?1) AND (?2 IS NULL OR "
                                           "updated_ms >= ?2) AND (?3 IS NULL OR started_ms <= ?3) "
                                           "ORDER BY updated_ms DESC, id DESC LIMIT ?4 OFFSET ?5");
        BindFilter(statement, filter);
        while (statement.Step())
            result.value.push_back(ReadConversation(statement));
    } catch (const std::exception& e) {
        result.value.clear();
        result.error = ErrorText("The history cannot be listed", e);
    }
    return result;
}

HistoryResult<std::vector<StoredExchange>> HistoryStore::Exchanges(int64_t conversationId) {
    HistoryResult<std::vector<StoredExchange>> result;
    try {
        sql::Statement statement(m_db, "SELECT " + std::string(kExchangeColumns) +
                                           " FROM exchanges e WHERE e.conversation_id = ?1 ORDER BY e.id");
        statement.Bind(1, conversationId);
        // The state carries over from row to row. It is correct only because the rows come in id
        // order, each continuing the one before it.
        std::string state;
        while (statement.Step()) {
            result.value.push_back(ReadExchange(statement, state));
            state = result.value.back().exchange.chatConversation.str();
        }
    } catch (const std::exception& e) {
        result.value.clear();
        result.error = ErrorText("The conversation cannot be read from the history", e);
    }
    return result;
}

std::string HistoryStore::DeleteConversation(int64_t conversationId) {
    try {
        // Exchanges go first, since they reference the conversation. Their delete trigger also
        // removes their words from the text index. The single transaction leaves either both
        // deletions or neither.
        sql::Transaction transaction(m_db);
        sql::Statement exchanges(m_db, "DELETE FROM exchanges WHERE conversation_id = ?1");
        exchanges.Bind(1, conversationId).Run();
        sql::Statement conversation(m_db, "DELETE FROM conversations WHERE id = ?1");
        conversation.Bind(1, conversationId).Run();
        // The checkpoint below runs after the commit. Its failure is still reported, though the
        // rows are already gone.
        transaction.Commit();
        // The log still holds the deleted text until it is copied into the file.
        m_db.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception& e) {
        return ErrorText("The conversation cannot be deleted from the history", e);
    }
    return {};
}

std::string HistoryStore::DeleteAll() {
    try {
        sql::Transaction transaction(m_db);
        // Each deleted exchange fires the index's delete trigger. The 'delete-all' command then
        // clears what those deletions leave behind.
        m_db.Execute("DELETE FROM exchanges; DELETE FROM conversations;"
                     // Also drops the words of the index that deletions only mark as gone.
                     "INSERT INTO exchanges_text(exchanges_text) VALUES ('delete-all')");
        transaction.Commit();
        // VACUUM cannot run inside a transaction, so it follows the commit. It rewrites the file
        // without the deleted pages, and the truncating checkpoint then empties the log.
        m_db.Execute("VACUUM; PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception& e) {
        return ErrorText("The history cannot be deleted", e);
    }
    return {};
}

HistoryResult<std::string> HistoryStore::ExportMarkdown(int64_t conversationId, int utcOffsetMinutes) {
    HistoryResult<std::string> result;
    try {
        sql::Statement statement(m_db, "SELECT " + std::string(kConversationColumns) + " WHERE id = ?1");
        statement.Bind(1, conversationId);
        // An unknown or just deleted id is reported as an error, not as an empty document.
        if (!statement.Step()) {
            result.error = "The conversation is no longer in the history.";
            return result;
        }
        const HistoryConversation conversation = ReadConversation(statement);
        // Exchanges catches its own failures, so its message is passed on as it is and not wrapped
        // a second time.
        HistoryResult<std::vector<StoredExchange>> exchanges = Exchanges(conversationId);
        if (!exchanges.Ok()) {
            result.error = exchanges.error;
            return result;
        }
        result.value = ConversationMarkdown(conversation, exchanges.value, utcOffsetMinutes);
    } catch (const std::exception& e) {
        result.error = ErrorText("The conversation cannot be exported", e);
    }
    return result;
}

} // namespace askwell
