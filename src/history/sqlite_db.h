#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace askwell::sql {

// A failed SQLite call: the library's message and its primary result code.
class SqlError : public std::runtime_error {
public:
    SqlError(const std::string& message, int code) : std::runtime_error(message), m_code(code) {}
    int Code() const { return m_code; }
    // The file is no database or a damaged one, which no retry will mend.
    bool Damaged() const;
    // The system would not open the file at all.
    bool CannotOpen() const;

private:
    int m_code;
};

// One connection, closed with the object.
class Database {
public:
    // Opens an existing file for reading and writing (reading only where the file refuses writes).
    // With create, a missing file is created. Throws SqlError.
    static Database Open(const std::string& file, bool create);
    // A private database in memory (tests, the fuzz target).
    static Database InMemory();

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Runs statements that bind nothing (schema, pragmas). Throws SqlError.
    void Execute(std::string_view sql);
    // The first column of the first row as an integer (0 for no row). Throws SqlError.
    int64_t QueryInteger(std::string_view sql);
    void SetBusyTimeout(int milliseconds);
    int64_t LastInsertId() const;
    sqlite3* Handle() const { return m_db; }

private:
    explicit Database(sqlite3* db) : m_db(db) {}
    sqlite3* m_db = nullptr;
};

// A prepared statement; values are only ever bound, never written into the text.
class Statement {
public:
    Statement(const Database& db, std::string_view sql);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1, as in SQLite.
    Statement& Bind(int index, int64_t value);
    Statement& Bind(int index, std::string_view text);
    // Binds a text without copying it: it must stay as it is until the statement has run. For
    // answers of megabytes, which a copy would hold twice.
    Statement& BindInPlace(int index, std::string_view text);
    Statement& BindNull(int index);

    // True while a row is ready; false once done. Throws SqlError.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();

    // Columns count from 0.
    int64_t Integer(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;

private:
    void Check(int code) const;
    sqlite3* m_db;
    sqlite3_stmt* m_statement = nullptr;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left without Commit.
class Transaction {
public:
    explicit Transaction(Database& db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void Commit();

private:
    Database& m_db;
    bool m_open = true;
};

} // namespace askwell::sql
