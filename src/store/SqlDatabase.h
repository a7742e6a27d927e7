// CSqlDatabase and CSqlStatement: a SQLite connection with its prepared statements kept for
// reuse, and a statement whose values are always bound, never spliced into the SQL text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

class CSqlStatement {
public:
    CSqlStatement(sqlite3* db, std::string_view sql);
    ~CSqlStatement();
    CSqlStatement(const CSqlStatement&) = delete;
    CSqlStatement& operator=(const CSqlStatement&) = delete;

    // False when the SQL could not be prepared (the connection's error says why).
    bool IsValid() const { return m_stmt != nullptr; }

    // Parameters count from 1. Text is UTF-8 and copied by SQLite.
    CSqlStatement& Bind(int index, int64_t value);
    CSqlStatement& Bind(int index, std::string_view text);
    CSqlStatement& BindBlob(int index, const void* data, size_t size);
    CSqlStatement& BindNull(int index);
    // Without a copy: the bytes must stay as they are until the statement is reset.
    CSqlStatement& BindStatic(int index, std::string_view text);
    CSqlStatement& BindBlobStatic(int index, const void* data, size_t size);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();
    // Steps to the end; true when it ended with SQLITE_DONE.
    bool Run() { return Step() == 101; }
    // Clears the bindings and makes the statement ready to run again.
    void Reset();

    // Columns count from 0; NULL reads as 0 or "".
    int64_t Int(int column) const;
    std::string Text(int column) const;
    bool IsNull(int column) const;
    // The blob's bytes, valid until the next Step or Reset.
    std::string_view Blob(int column) const;

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// One use of a cached statement: reset when the use ends, so that no half-read query keeps a
// read transaction (and with it an old view of the file) open.
class CSqlUse {
public:
    explicit CSqlUse(CSqlStatement& statement) : m_statement(statement) {}
    ~CSqlUse() { m_statement.Reset(); }
    CSqlUse(const CSqlUse&) = delete;
    CSqlUse& operator=(const CSqlUse&) = delete;

    CSqlStatement* operator->() const { return &m_statement; }
    CSqlStatement& operator*() const { return m_statement; }

private:
    CSqlStatement& m_statement;
};

class CSqlDatabase {
public:
    CSqlDatabase() = default;
    ~CSqlDatabase();
    CSqlDatabase(const CSqlDatabase&) = delete;
    CSqlDatabase& operator=(const CSqlDatabase&) = delete;

    // Opens or creates the file; false with the error text on failure.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }

    // Runs SQL without values (schema, pragmas, transaction control); false on failure.
    bool Exec(const char* sql);
    // A statement prepared once per text, for one use; invalid when it cannot be prepared. sql
    // must be a string literal (its address keys the cache), and a use must end before the
    // same text is prepared again.
    CSqlUse Prepare(const char* sql);

    int64_t LastInsertId() const;
    int Changes() const;
    // The connection's last error code and text ("" and 0 when none).
    int ErrorCode() const;
    std::string ErrorText() const;

    sqlite3* Handle() const { return m_db; }

private:
    sqlite3* m_db = nullptr;
    std::map<const char*, std::unique_ptr<CSqlStatement>> m_statements;
};

// Begins a write transaction that takes the write lock at once, so that two writers never wait
// for each other's upgrade; rolls back at the end of the scope unless committed.
class CSqlTransaction {
public:
    explicit CSqlTransaction(CSqlDatabase& db);
    ~CSqlTransaction();
    CSqlTransaction(const CSqlTransaction&) = delete;
    CSqlTransaction& operator=(const CSqlTransaction&) = delete;

    // Whether BEGIN succeeded; its SQLite code otherwise.
    bool IsActive() const { return m_active; }
    int BeginCode() const { return m_beginCode; }
    bool Commit();

private:
    CSqlDatabase& m_db;
    bool m_active = false;
    int m_beginCode = 0;
};
