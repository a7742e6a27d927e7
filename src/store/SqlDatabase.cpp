// Thin C++ wrapping of the SQLite C interface.
#include "store/SqlDatabase.h"

#include <sqlite3.h>

// Runs SQL through prepared statements that are kept per connection. Prepare hands out a cached
// statement for one use, the caller binds values, steps and reads columns, and the end of the use
// resets it. The Bind calls drop SQLite's result, so failures show up in Step and in the
// connection's error code. Statements hold the raw connection handle, so the database object owns
// them and drops them before it closes. CSqlTransaction puts BEGIN IMMEDIATE and COMMIT or
// ROLLBACK round such uses.
CSqlStatement::CSqlStatement(sqlite3* db, std::string_view sql) : m_db(db) {
    if (sqlite3_prepare_v3(db, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt,
                           nullptr) != SQLITE_OK) {
        m_stmt = nullptr;
    }
}

CSqlStatement::~CSqlStatement() {
    sqlite3_finalize(m_stmt);
}

CSqlStatement& CSqlStatement::Bind(int index, int64_t value) {
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}

CSqlStatement& CSqlStatement::Bind(int index, std::string_view text) {
    sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

CSqlStatement& CSqlStatement::BindBlob(int index, const void* data, size_t size) {
    // A zero-length blob still is a blob, not NULL.
    sqlite3_bind_blob64(m_stmt, index, size == 0 ? "" : data, size, SQLITE_TRANSIENT);
    return *this;
}

CSqlStatement& CSqlStatement::BindStatic(int index, std::string_view text) {
    sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    return *this;
}

CSqlStatement& CSqlStatement::BindBlobStatic(int index, const void* data, size_t size) {
    sqlite3_bind_blob64(m_stmt, index, size == 0 ? "" : data, size, SQLITE_STATIC);
    return *this;
}

CSqlStatement& CSqlStatement::BindNull(int index) {
    sqlite3_bind_null(m_stmt, index);
    return *this;
}

int CSqlStatement::Step() {
    // A statement that failed to prepare reports an error here, so Run is false for it even when
    // IsValid was not asked.
    return m_stmt != nullptr ? sqlite3_step(m_stmt) : SQLITE_MISUSE;
}

void CSqlStatement::Reset() {
    if (m_stmt != nullptr) {
        sqlite3_reset(m_stmt);
        // sqlite3_reset keeps the bound values; clearing them drops the pointers given to
        // BindStatic and BindBlobStatic.
        sqlite3_clear_bindings(m_stmt);
    }
}

int64_t CSqlStatement::Int(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

std::string CSqlStatement::Text(int column) const {
    const unsigned char* text = sqlite3_column_text(m_stmt, column);
    if (text == nullptr) {
        return {};
    }
    // The length is asked after sqlite3_column_text, which may convert the value to UTF-8 and so
    // change it. Passing it keeps embedded NUL bytes.
    return std::string(reinterpret_cast<const char*>(text),
                       size_t(sqlite3_column_bytes(m_stmt, column)));
}

bool CSqlStatement::IsNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::string_view CSqlStatement::Blob(int column) const {
    const void* data = sqlite3_column_blob(m_stmt, column);
    // SQLite returns a null pointer for a zero-length blob as well as for NULL; only IsNull tells
    // them apart.
    if (data == nullptr) {
        return {};
    }
    return std::string_view(static_cast<const char*>(data),
                            size_t(sqlite3_column_bytes(m_stmt, column)));
}

CSqlDatabase::~CSqlDatabase() {
    Close();
}

bool CSqlDatabase::Open(const std::string& path) {
    Close();
    int rc = sqlite3_open_v2(path.c_str(), &m_db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX |
                                 SQLITE_OPEN_NOFOLLOW,
                             nullptr);
    if (rc != SQLITE_OK) {
        // The handle keeps the error text until it is closed; keep it for ErrorText.
        return false;
    }
    // Errors now carry their detail, such as 517 (SQLITE_BUSY_SNAPSHOT) instead of 5
    // (SQLITE_BUSY); the low 8 bits give the primary code.
    sqlite3_extended_result_codes(m_db, 1);
    return true;
}

void CSqlDatabase::Close() {
    // Finalizes the statements first, since sqlite3_close_v2 keeps a connection alive while
    // statements remain on it.
    m_statements.clear();
    if (m_db != nullptr) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

bool CSqlDatabase::Exec(const char* sql) {
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

CSqlUse CSqlDatabase::Prepare(const char* sql) {
    std::unique_ptr<CSqlStatement>& slot = m_statements[sql];
    // A slot whose SQL failed to prepare is tried again, for instance once its table exists.
    if (!slot || !slot->IsValid()) {
        slot = std::make_unique<CSqlStatement>(m_db, sql);
    }
    return CSqlUse(*slot);
}

int64_t CSqlDatabase::LastInsertId() const {
    return sqlite3_last_insert_rowid(m_db);
}

int CSqlDatabase::Changes() const {
    return sqlite3_changes(m_db);
}

int CSqlDatabase::ErrorCode() const {
    return m_db != nullptr ? sqlite3_extended_errcode(m_db) : SQLITE_CANTOPEN;
}

std::string CSqlDatabase::ErrorText() const {
    return m_db != nullptr ? sqlite3_errmsg(m_db) : "the database is not open";
}

CSqlTransaction::CSqlTransaction(CSqlDatabase& db) : m_db(db) {
    m_active = db.Exec("BEGIN IMMEDIATE");
    if (!m_active) {
        // Read at once, because the next call on the connection can replace it.
        m_beginCode = db.ErrorCode();
    }
}

CSqlTransaction::~CSqlTransaction() {
    if (m_active) {
        m_db.Exec("ROLLBACK");
    }
}

bool CSqlTransaction::Commit() {
    if (!m_active) {
        return false;
    }
    if (!m_db.Exec("COMMIT")) {
        return false; // still active: the destructor rolls back
    }
    m_active = false;
    return true;
}
