/*
 * Thin owners of SQLite handles. Database owns a connection, Statement owns a prepared statement
 * on that connection's raw handle, and Transaction owns a BEGIN IMMEDIATE that rolls back unless
 * Commit runs. Every failing call goes through Throw, which raises an SqlError with the primary
 * result code (the low byte), and Damaged and CannotOpen compare against that code. Statements and
 * Transactions only borrow the connection, so the Database must outlive them.
 */
#include "sqlite_db.h"

#include <sqlite3.h>

#include <utility>

namespace askwell::sql {

namespace {

// Uses the connection's message unless its last error code differs from the code being raised, in
// which case it uses the generic text for the code.
[[noreturn]] void Throw(sqlite3* db, int code) {
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    // The connection's message may belong to an earlier call when this code came from elsewhere.
    if (db && (sqlite3_errcode(db) & 0xff) != (code & 0xff))
        message = sqlite3_errstr(code);
    throw SqlError(message, code & 0xff);
}

} // namespace

bool SqlError::Damaged() const {
    return m_code == SQLITE_CORRUPT || m_code == SQLITE_NOTADB;
}

bool SqlError::CannotOpen() const {
    return m_code == SQLITE_CANTOPEN;
}

Database Database::Open(const std::string& file, bool create) {
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's locking of the connection, so a connection must be used by one thread
    // at a time.
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        // A failed open can still hand back a handle. It is read for its message and then closed,
        // because no Database will own it.
        sqlite3_close_v2(db);
        throw SqlError(message, code & 0xff);
    }
    // Turns extended result codes off; the & 0xff masks elsewhere still reduce any code to its
    // primary one.
    sqlite3_extended_result_codes(db, 0);
    return Database(db);
}

Database Database::InMemory() {
    return Open(":memory:", true);
}

// The moved-from object holds null, so its destructor's close does nothing.
Database::Database(Database&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

Database::~Database() {
    sqlite3_close_v2(m_db);
}

void Database::Execute(std::string_view sql) {
    const std::string text(sql);
    const int code = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        Throw(m_db, code);
}

int64_t Database::QueryInteger(std::string_view sql) {
    Statement statement(*this, sql);
    // A missing row and a row holding 0 both give 0.
    return statement.Step() ? statement.Integer(0) : 0;
}

void Database::SetBusyTimeout(int milliseconds) {
    sqlite3_busy_timeout(m_db, milliseconds);
}

int64_t Database::LastInsertId() const {
    return sqlite3_last_insert_rowid(m_db);
}

Statement::Statement(const Database& db, std::string_view sql) : m_db(db.Handle()) {
    // Passing the size lets the view lack a terminating zero. Only the first statement in the text
    // is prepared.
    Check(sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &m_statement, nullptr));
}

Statement::~Statement() {
    sqlite3_finalize(m_statement);
}

Statement& Statement::Bind(int index, int64_t value) {
    Check(sqlite3_bind_int64(m_statement, index, value));
    return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
    // An empty view may have no data pointer, which SQLite would take for NULL.
    Check(sqlite3_bind_text64(m_statement, index, text.empty() ? "" : text.data(), text.size(),
                              SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::BindInPlace(int index, std::string_view text) {
    // SQLITE_STATIC makes SQLite read the caller's bytes until the parameter is rebound or the
    // statement finalized.
    Check(sqlite3_bind_text64(m_statement, index, text.empty() ? "" : text.data(), text.size(), SQLITE_STATIC,
                              SQLITE_UTF8));
    return *this;
}

Statement& Statement::BindNull(int index) {
    Check(sqlite3_bind_null(m_statement, index));
    return *this;
}

bool Statement::Step() {
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    Throw(m_db, code);
}

void Statement::Run() {
    while (Step()) {
    }
}

int64_t Statement::Integer(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

std::string Statement::Text(int column) const {
    // A NULL column gives a null pointer and so an empty string. The length comes from
    // column_bytes, so embedded zero bytes are kept.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(m_statement, column)))
                : std::string();
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

void Statement::Check(int code) const {
    if (code != SQLITE_OK)
        Throw(m_db, code);
}

Transaction::Transaction(Database& db) : m_db(db) {
    // IMMEDIATE takes the write lock at the start, so a busy store fails here rather than partway
    // through the work.
    m_db.Execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    // ROLLBACK's result is ignored, since a destructor must not throw.
    if (m_open)
        sqlite3_exec(m_db.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
    // m_open is cleared only after COMMIT succeeds; if COMMIT throws, the destructor still rolls
    // back.
    m_db.Execute("COMMIT");
    m_open = false;
}

} // namespace askwell::sql
