// The store keeps one SQLite file for all users of the data folder: each user's rows carry the
// user's id, and every statement binds its values. Writers take the write lock when their
// transaction begins and wait for one another through SQLite's busy timeout.
#include "store/NoteStore.h"

#include "store/Credentials.h"
#include "store/NameFold.h"
#include "store/StoreErrors.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Forward migrations: entry i brings the schema from version i to i + 1.
constexpr const char* kMigrations[] = {
    R"(
    CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
    CREATE TABLE users(
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL UNIQUE,
        password_hash TEXT NOT NULL,
        token_hash TEXT,
        business_id INTEGER NOT NULL DEFAULT 0,
        clipping_notebook INTEGER REFERENCES notebooks(id) ON DELETE SET NULL);
    CREATE TABLE notebooks(
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        kind INTEGER NOT NULL CHECK(kind IN (1, 2, 3)),
        name TEXT NOT NULL,
        stack TEXT NOT NULL DEFAULT '',
        owner TEXT NOT NULL DEFAULT '',
        business_id INTEGER NOT NULL DEFAULT 0,
        restrictions INTEGER NOT NULL DEFAULT 0);
    CREATE UNIQUE INDEX notebooks_name ON notebooks(user_id, kind, owner, name);
    CREATE TABLE tags(
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        linked_notebook INTEGER REFERENCES notebooks(id) ON DELETE CASCADE,
        parent_id INTEGER REFERENCES tags(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        name_fold TEXT NOT NULL,
        hidden INTEGER NOT NULL DEFAULT 0);
    CREATE UNIQUE INDEX tags_name ON tags(user_id, ifnull(linked_notebook, 0), name_fold);
    CREATE INDEX tags_parent ON tags(parent_id);
    CREATE INDEX tags_linked ON tags(linked_notebook);
    CREATE TABLE notes(
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        notebook_id INTEGER NOT NULL REFERENCES notebooks(id) ON DELETE CASCADE,
        title TEXT NOT NULL,
        content TEXT NOT NULL,
        created TEXT NOT NULL,
        updated TEXT NOT NULL);
    CREATE INDEX notes_user ON notes(user_id, notebook_id);
    CREATE INDEX notes_notebook ON notes(notebook_id);
    CREATE TABLE note_attributes(
        note_id INTEGER NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        name TEXT NOT NULL,
        value TEXT NOT NULL,
        PRIMARY KEY(note_id, position)) WITHOUT ROWID;
    CREATE TABLE note_tags(
        note_id INTEGER NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
        tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
        PRIMARY KEY(note_id, tag_id)) WITHOUT ROWID;
    CREATE INDEX note_tags_tag ON note_tags(tag_id);
    CREATE TABLE resources(
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        md5 TEXT NOT NULL,
        data BLOB NOT NULL,
        UNIQUE(user_id, md5));
    CREATE TABLE note_resources(
        id INTEGER PRIMARY KEY,
        note_id INTEGER NOT NULL REFERENCES notes(id) ON DELETE CASCADE,
        resource_id INTEGER NOT NULL REFERENCES resources(id),
        position INTEGER NOT NULL,
        mime TEXT NOT NULL,
        width INTEGER NOT NULL DEFAULT 0,
        height INTEGER NOT NULL DEFAULT 0,
        duration INTEGER NOT NULL DEFAULT 0,
        recognition TEXT NOT NULL DEFAULT '',
        alternate_data BLOB);
    CREATE INDEX note_resources_note ON note_resources(note_id, position);
    CREATE INDEX note_resources_resource ON note_resources(resource_id);
    CREATE TABLE resource_attributes(
        note_resource_id INTEGER NOT NULL REFERENCES note_resources(id) ON DELETE CASCADE,
        position INTEGER NOT NULL,
        name TEXT NOT NULL,
        value TEXT NOT NULL,
        PRIMARY KEY(note_resource_id, position)) WITHOUT ROWID;
    CREATE TABLE uploads(
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        month TEXT NOT NULL,
        bytes INTEGER NOT NULL,
        PRIMARY KEY(user_id, month)) WITHOUT ROWID;
    )",
    // Finding tags by name reads every column it lists from this index, in name order, without
    // a look into the table for each tag found.
    R"(
    CREATE INDEX tags_find ON tags(user_id, ifnull(linked_notebook, 0), name_fold, name,
                                   parent_id, linked_notebook, hidden);
    )",
    // notes_user finds a user's notes, of one notebook or all; an index of the notebook alone
    // served no query (notebooks are never deleted) and cost every import one more page.
    R"(
    DROP INDEX IF EXISTS notes_notebook;
    )",
};
// The highest version this program can read and the one it migrates to. With three entries it is
// 3; appending an entry raises it. Entries that stores have already run must keep their place,
// because the stored version is an index into the array.
constexpr int kSchemaVersion = int(std::size(kMigrations));

// Limits are counted in UTF-16 units, as IsValidName does, so a character outside the basic plane
// counts as two. This one also bounds the owner name of a notebook.
constexpr size_t kMaxUserChars = 64;
constexpr size_t kMaxNotebookChars = 100;

// The braces, 32 hex digits and four dashes make 38 characters, which with the terminator fit the
// 40-byte buffer. The bytes are printed in the order they were drawn, with no swapping of the
// leading groups.
std::string NewDatabaseId() {
    uint8_t bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40); // random GUID, version 4
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
    char text[40];
    snprintf(text, sizeof text,
             "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", bytes[0],
             bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
             bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

// The key of a row in uploads, such as "2024-03". It is taken in UTC, so the allowance starts anew
// at midnight UTC on the first of the month, whatever the machine's time zone.
std::string CurrentMonth() {
    time_t now = time(nullptr);
    struct tm parts {};
    gmtime_r(&now, &parts);
    char text[16];
    strftime(text, sizeof text, "%Y-%m", &parts);
    return text;
}

// A UTC time in the form "20240305T140709Z": 16 characters and the terminator, within the 20-byte
// buffer.
std::string CurrentStamp() {
    time_t now = time(nullptr);
    struct tm parts {};
    gmtime_r(&now, &parts);
    char text[20];
    strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

// An unkeyed BLAKE2b hash written as lower-case hex, 64 characters for the default 32 bytes. The
// same token gives the same text each time, which lets CheckCachedCredentials compare hashes;
// passwords go through the slow, salted crypto_pwhash functions instead.
std::string TokenHash(const std::string& token) {
    uint8_t hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const uint8_t*>(token.data()),
                       token.size(), nullptr, 0);
    char hex[crypto_generichash_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

// The low byte of an extended SQLite code is its primary code. SQLITE_BUSY_SNAPSHOT, for example,
// is 517, and 517 & 0xFF is 5, which is SQLITE_BUSY.
bool IsBusy(int code) {
    return (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED;
}

// Reads by column number, so the order here must match PL_NOTEBOOK_COLUMNS; a column added to one
// has to be added to the other at the same place.
NotebookRecord ReadNotebook(const CSqlStatement& row) {
    NotebookRecord notebook;
    notebook.id = uint32_t(row.Int(0));
    notebook.kind = NotebookKind(row.Int(1));
    notebook.name = row.Text(2);
    notebook.stack = row.Text(3);
    notebook.owner = row.Text(4);
    notebook.businessId = int32_t(row.Int(5));
    notebook.restrictions = int32_t(row.Int(6));
    return notebook;
}

#define PL_NOTEBOOK_COLUMNS "id, kind, name, stack, owner, business_id, restrictions"
// Needs the tags table under the alias t, and ReadTags depends on this order. NULL parents and
// linked notebooks come out as 0, the value that stands for "none" in TagRecord. The subquery
// counts direct children, not deeper descendants.
#define PL_TAG_COLUMNS                                                                             \
    "t.id, t.name, ifnull(t.parent_id, 0), ifnull(t.linked_notebook, 0), t.hidden, "               \
    "(SELECT count(*) FROM tags c WHERE c.parent_id = t.id)"

} // namespace

// Records the text together with its code and hands the code back, so a caller can write "return
// Fail(...)". A later success does not clear either field.
HRESULT CNoteStore::Fail(HRESULT hr, std::string text) {
    m_lastError = std::move(text);
    m_lastFailure = hr;
    return hr;
}

// Reads the code and text of the connection's latest error, so it must be called before another
// statement runs on m_db. A lock conflict becomes PL_E_STORE_BUSY, which a caller can tell from
// lasting failures reported as PL_E_STORE.
HRESULT CNoteStore::FailSql(const char* what) {
    int code = m_db.ErrorCode();
    std::string text = std::string(what) + ": " + m_db.ErrorText();
    return Fail(IsBusy(code) ? PL_E_STORE_BUSY : PL_E_STORE, text);
}

std::string CNoteStore::LastError() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lastError;
}

// Gives the text only while the latest recorded failure has this code. If another call has since
// failed with a different code, the result is empty rather than a message about something else. A
// later failure with the same code does replace the text.
std::string CNoteStore::LastErrorFor(HRESULT hr) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return hr == m_lastFailure ? m_lastError : std::string();
}

// Must succeed before the other calls: it starts libsodium, keeps the options and folder they
// read, opens the connection and brings the schema up to date.
HRESULT CNoteStore::Open(const std::string& folder, const StoreOptions& options) {
    std::lock_guard<std::mutex> hold(m_lock);
    // sodium_init returns 1 when the library was started earlier, which is no error; only a
    // negative result is.
    if (sodium_init() < 0) {
        return Fail(PL_E_STORE, "the cryptography library cannot start");
    }
    m_options = options;
    m_folder = folder;
    // Creates only the last component of the path, so the parent must exist. A folder that is
    // already there is accepted.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return Fail(PL_E_STORE, folder + ": " + strerror(errno));
    }
    std::string path = folder + "/" + kFileName;
    // Made private before SQLite opens it; its journal files take the same mode.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Fail(PL_E_STORE, path + ": " + strerror(errno));
    }
    // The descriptor served only to create the file with its mode and to refuse a symbolic link;
    // SQLite opens the path itself.
    close(fd);
    if (!m_db.Open(path)) {
        // The error text is taken before Close, since it belongs to the connection being closed.
        HRESULT hr = Fail(PL_E_STORE, path + ": " + m_db.ErrorText());
        m_db.Close();
        return hr;
    }
    sqlite3_busy_timeout(m_db.Handle(), int(options.busyTimeoutMs));
    // WAL with synchronous NORMAL: a crashed or killed process never loses a committed
    // transaction; only a power cut may lose the last ones, never the file's consistency.
    if (!m_db.Exec("PRAGMA journal_mode = WAL") || !m_db.Exec("PRAGMA synchronous = NORMAL") ||
        !m_db.Exec("PRAGMA foreign_keys = ON")) {
        return FailSql(path.c_str());
    }
    return Migrate();
}

// Runs the missing steps and records the new version in one transaction. Because the version is
// read inside it, two processes opening the same new store do not both create the tables: the
// second one waits, then finds the version already set.
HRESULT CNoteStore::Migrate() {
    CSqlTransaction transaction(m_db);
    if (!transaction.IsActive()) {
        return FailSql("cannot open the store for its schema");
    }
    // A new database file reports user_version 0, so an empty store and one that has to run every
    // migration are the same case.
    int version = 0;
    {
        auto query = m_db.Prepare("PRAGMA user_version");
        if (query->Step() == SQLITE_ROW) {
            version = int(query->Int(0));
        }
    }
    // Tables written by a later schema may not fit the statements here, so such a store is refused
    // and left unchanged.
    if (version > kSchemaVersion) {
        return Fail(PL_E_STORE, "the store was written by a newer version of Pennloft (schema " +
                                    std::to_string(version) + ")");
    }
    if (version == kSchemaVersion) {
        return S_OK;
    }
    // Entry i leads from version i to i + 1. A store at version 1 runs entries 1 and 2 and ends at
    // 3; a new one starts with entry 0.
    for (int step = version; step < kSchemaVersion; ++step) {
        if (!m_db.Exec(kMigrations[step])) {
            return FailSql("cannot bring the store's schema up to date");
        }
    }
    // Only a store created just now gets an id. An upgraded one keeps the id it has, so that the
    // id goes on naming the same database.
    if (version == 0) {
        auto insert = m_db.Prepare("INSERT INTO meta(key, value) VALUES('database_id', ?)");
        if (!insert->Bind(1, NewDatabaseId()).Run()) {
            return FailSql("cannot create the store");
        }
    }
    // PRAGMA takes no bound values; the number is the program's own constant.
    std::string setVersion = "PRAGMA user_version = " + std::to_string(kSchemaVersion);
    if (!m_db.Exec(setVersion.c_str()) || !transaction.Commit()) {
        return FailSql("cannot bring the store's schema up to date");
    }
    return S_OK;
}

// Returns "" when the row cannot be read. It records no failure in that case, so LastError says
// nothing about it.
std::string CNoteStore::DatabaseId() {
    std::lock_guard<std::mutex> hold(m_lock);
    auto query = m_db.Prepare("SELECT value FROM meta WHERE key = 'database_id'");
    return query->Step() == SQLITE_ROW ? query->Text(0) : std::string();
}

// ---- users

HRESULT CNoteStore::AddUser(const std::string& name, std::string_view password, int32_t businessId,
                            StoreUser* user) {
    if (!IsValidName(name, kMaxUserChars, "|")) {
        return Fail(PL_E_INVALID_NAME, "a user name has 1 to 64 characters, no \"|\" and no "
                                       "control characters");
    }
    if (password.empty()) {
        return Fail(E_INVALIDARG, "the password is empty");
    }
    // Holds the whole verifiable string: algorithm, salt, cost settings and hash, ended by a zero.
    // Since the costs are stored with each hash, changing hashOps or hashMemory affects new users
    // and leaves existing passwords valid.
    char hash[crypto_pwhash_STRBYTES];
    // Zero in an option selects libsodium's interactive limit; other values are passed on as they
    // are.
    uint64_t ops = m_options.hashOps != 0 ? m_options.hashOps : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    uint64_t memory =
        m_options.hashMemory != 0 ? m_options.hashMemory : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // Runs before the lock is taken, because the hash is slow by design and would hold up other
    // calls on the store.
    if (crypto_pwhash_str(hash, password.data(), password.size(), ops, size_t(memory)) != 0) {
        return Fail(E_OUTOFMEMORY, "not enough memory to hash the password");
    }
    std::lock_guard<std::mutex> hold(m_lock);
    CSqlTransaction transaction(m_db);
    if (!transaction.IsActive()) {
        return FailSql("cannot add the user");
    }
    {
        auto insert =
            m_db.Prepare("INSERT INTO users(name, password_hash, business_id) VALUES(?, ?, ?)");
        insert->Bind(1, name).Bind(2, std::string_view(hash)).Bind(3, businessId);
        if (!insert->Run()) {
            // The name column is UNIQUE with SQLite's default byte-wise comparison, so "Ann" and
            // "ann" are two users. Masking the code catches the extended forms of the constraint
            // error.
            if ((m_db.ErrorCode() & 0xFF) == SQLITE_CONSTRAINT) {
                return Fail(PL_E_NAME_EXISTS, "a user named \"" + name + "\" exists already");
            }
            return FailSql("cannot add the user");
        }
    }
    // The id has to be read here: AddNotebookLocked inserts a row of its own and changes the last
    // insert id.
    StoreUser added{m_db.LastInsertId(), name, businessId};
    NotebookRecord first;
    first.name = kFirstNotebookName;
    HRESULT hr = AddNotebookLocked(added.id, first);
    if (FAILED(hr)) {
        return hr;
    }
    // Users and notebooks refer to each other. The user is inserted first with a NULL clipping
    // notebook, then the notebook that needs the user's id, and only now can the link be filled
    // in.
    auto setClipping = m_db.Prepare("UPDATE users SET clipping_notebook = ? WHERE id = ?");
    if (!setClipping->Bind(1, first.id).Bind(2, added.id).Run() || !transaction.Commit()) {
        return FailSql("cannot add the user");
    }
    if (user != nullptr) {
        *user = added;
    }
    return S_OK;
}

// Names come in byte order, so upper-case ASCII sorts before lower-case. If a step fails, names
// holds the rows read until then.
HRESULT CNoteStore::ListUsers(std::vector<std::string>& names) {
    std::lock_guard<std::mutex> hold(m_lock);
    names.clear();
    auto query = m_db.Prepare("SELECT name FROM users ORDER BY name");
    int rc;
    while ((rc = query->Step()) == SQLITE_ROW) {
        names.push_back(query->Text(0));
    }
    return rc == SQLITE_DONE ? S_OK : FailSql("cannot list the users");
}

// The caller must hold m_lock. std::mutex is not recursive, so the methods that already hold it
// call this one rather than FindUser.
HRESULT CNoteStore::GetUserLocked(const std::string& name, StoreUser& user) {
    auto query = m_db.Prepare("SELECT id, name, business_id FROM users WHERE name = ?");
    int rc = query->Bind(1, name).Step();
    if (rc == SQLITE_DONE) {
        return Fail(PL_E_NO_LOCAL_DATABASE, "there is no user \"" + name + "\" in the store");
    }
    if (rc != SQLITE_ROW) {
        return FailSql("cannot read the user");
    }
    user = {query->Int(0), query->Text(1), int32_t(query->Int(2))};
    return S_OK;
}

HRESULT CNoteStore::FindUser(const std::string& name, StoreUser& user) {
    std::lock_guard<std::mutex> hold(m_lock);
    return GetUserLocked(name, user);
}

// Fetches the hash under the lock and verifies it after releasing it. user is filled before the
// password is checked, so its contents count only when the result is S_OK.
HRESULT CNoteStore::CheckPassword(const std::string& name, std::string_view password,
                                  StoreUser& user) {
    std::string hash;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        HRESULT hr = GetUserLocked(name, user);
        if (FAILED(hr)) {
            return hr;
        }
        auto query = m_db.Prepare("SELECT password_hash FROM users WHERE id = ?");
        if (query->Bind(1, user.id).Step() != SQLITE_ROW) {
            return FailSql("cannot read the user");
        }
        hash = query->Text(0);
    }
    // Verified outside the lock: it takes a while on purpose.
    if (crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) != 0) {
        // The lock is taken again because Fail writes m_lastError, which LastError reads under the
        // same lock.
        std::lock_guard<std::mutex> hold(m_lock);
        return Fail(PL_E_INVALID_PASSWORD, "wrong password for \"" + name + "\"");
    }
    return S_OK;
}

// Makes a new random token, stores its hash in the user's row and the token itself in the
// credentials cache in the data folder. CheckCachedCredentials later hashes the cached token and
// compares the two. There is one hash per user, so remembering again replaces the previous token.
HRESULT CNoteStore::RememberUser(const StoreUser& user) {
    uint8_t random[32];
    randombytes_buf(random, sizeof random);
    // 32 bytes become 64 hex digits, plus one byte for the terminator that sodium_bin2hex writes.
    char token[sizeof random * 2 + 1];
    sodium_bin2hex(token, sizeof token, random, sizeof random);
    std::lock_guard<std::mutex> hold(m_lock);
    auto update = m_db.Prepare("UPDATE users SET token_hash = ? WHERE id = ?");
    // The hash is stored before the cache is written. From here on an older cached token no longer
    // matches, even if the write below fails.
    if (!update->Bind(1, TokenHash(token)).Bind(2, user.id).Run()) {
        return FailSql("cannot remember the user");
    }
    std::string error;
    if (!WriteCachedToken(m_folder, user.name, token, error)) {
        return Fail(PL_E_STORE, "cannot write the cached credentials: " + error);
    }
    return S_OK;
}

// Signs a user in without a password by checking the cached token against the stored hash. As in
// CheckPassword, user is filled before the check and counts only with S_OK.
HRESULT CNoteStore::CheckCachedCredentials(const std::string& name, StoreUser& user) {
    std::lock_guard<std::mutex> hold(m_lock);
    HRESULT hr = GetUserLocked(name, user);
    if (FAILED(hr)) {
        return hr;
    }
    std::string error;
    std::string token = ReadCachedToken(m_folder, name, &error);
    auto query = m_db.Prepare("SELECT token_hash FROM users WHERE id = ?");
    if (query->Bind(1, user.id).Step() != SQLITE_ROW) {
        return FailSql("cannot read the user");
    }
    std::string expected = query->Text(0);
    // An empty token is not hashed: its hash would be a normal 64-character text, whereas an empty
    // string is turned away by the size test below.
    std::string actual = token.empty() ? std::string() : TokenHash(token);
    // A user with no stored hash is refused first. The lengths must agree before sodium_memcmp,
    // which compares one given length, in a time that does not depend on where the texts differ.
    if (expected.empty() || actual.size() != expected.size() ||
        sodium_memcmp(actual.data(), expected.data(), actual.size()) != 0) {
        return Fail(PL_E_SIGN_IN_REQUIRED,
                    error.empty() ? "\"" + name + "\" has no cached credentials" : error);
    }
    return S_OK;
}

// ---- notebooks

HRESULT CNoteStore::AddNotebookLocked(int64_t userId, NotebookRecord& notebook) {
    if (!IsValidName(notebook.name, kMaxNotebookChars) ||
        (!notebook.stack.empty() && !IsValidName(notebook.stack, kMaxNotebookChars)) ||
        (!notebook.owner.empty() && !IsValidName(notebook.owner, kMaxUserChars))) {
        return Fail(PL_E_INVALID_NAME, "a notebook, stack or owner name has 1 to 100 characters "
                                       "and no control characters");
    }
    if (notebook.kind == NotebookKind::Linked && notebook.owner.empty()) {
        return Fail(E_INVALIDARG, "a linked notebook needs its owner");
    }
    // Owner and restrictions belong to linked notebooks, so values passed for another kind are
    // dropped. The empty owner also matters to the unique index on user, kind, owner and name: it
    // makes the name alone decide within a personal or business kind.
    if (notebook.kind != NotebookKind::Linked) {
        notebook.owner.clear();
        notebook.restrictions = 0;
    }
    if (notebook.kind == NotebookKind::Personal) {
        notebook.businessId = 0;
    }
    if (notebook.kind == NotebookKind::Business) {
        // The business comes from the user's row and replaces whatever id the caller supplied; 0
        // there means the user belongs to none.
        auto query = m_db.Prepare("SELECT business_id FROM users WHERE id = ?");
        int32_t business = query->Bind(1, userId).Step() == SQLITE_ROW ? int32_t(query->Int(0)) : 0;
        if (business == 0) {
            return Fail(PL_E_NO_BUSINESS, "the user belongs to no business");
        }
        notebook.businessId = business;
    }
    auto insert = m_db.Prepare("INSERT INTO notebooks(user_id, kind, name, stack, owner, "
                               "business_id, restrictions) VALUES(?, ?, ?, ?, ?, ?, ?)");
    insert->Bind(1, userId)
        .Bind(2, int32_t(notebook.kind))
        .Bind(3, notebook.name)
        .Bind(4, notebook.stack)
        .Bind(5, notebook.owner)
        .Bind(6, notebook.businessId)
        .Bind(7, notebook.restrictions);
    if (!insert->Run()) {
        // The same name may be used again in another kind, or for linked notebooks of different
        // owners, because both are part of the unique index.
        if ((m_db.ErrorCode() & 0xFF) == SQLITE_CONSTRAINT) {
            return Fail(PL_E_NAME_EXISTS,
                        "a notebook named \"" + notebook.name + "\" exists already");
        }
        return FailSql("cannot add the notebook");
    }
    notebook.id = uint32_t(m_db.LastInsertId());
    return S_OK;
}

// Commits only when the insert succeeded. The record's id is set before the commit, so a caller
// must go by the result and not by a non-zero id.
HRESULT CNoteStore::AddNotebook(int64_t userId, NotebookRecord& notebook) {
    std::lock_guard<std::mutex> hold(m_lock);
    CSqlTransaction transaction(m_db);
    if (!transaction.IsActive()) {
        return FailSql("cannot add the notebook");
    }
    HRESULT hr = AddNotebookLocked(userId, notebook);
    if (SUCCEEDED(hr) && !transaction.Commit()) {
        return FailSql("cannot add the notebook");
    }
    return hr;
}

// Clears out first. Rows are ordered by name and then id, which keeps the order stable when linked
// notebooks of two owners share a name.
HRESULT CNoteStore::ListNotebooks(int64_t userId, NotebookKind kind,
                                  std::vector<NotebookRecord>& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    out.clear();
    auto query = m_db.Prepare("SELECT " PL_NOTEBOOK_COLUMNS " FROM notebooks WHERE user_id = ? "
                              "AND kind = ? ORDER BY name, id");
    query->Bind(1, userId).Bind(2, int32_t(kind));
    int rc;
    while ((rc = query->Step()) == SQLITE_ROW) {
        out.push_back(ReadNotebook(*query));
    }
    return rc == SQLITE_DONE ? S_OK : FailSql("cannot list the notebooks");
}

// Needs m_lock held. The user's id is part of the condition, so another user's notebook is
// reported as not found, just like an id that does not exist.
HRESULT CNoteStore::GetNotebookLocked(int64_t userId, uint32_t id, NotebookRecord& out) {
    auto query =
        m_db.Prepare("SELECT " PL_NOTEBOOK_COLUMNS " FROM notebooks WHERE user_id = ? AND id = ?");
    int rc = query->Bind(1, userId).Bind(2, id).Step();
    if (rc == SQLITE_ROW) {
        out = ReadNotebook(*query);
        return S_OK;
    }
    return rc == SQLITE_DONE ? Fail(PL_E_NOT_FOUND, "there is no notebook " + std::to_string(id))
                             : FailSql("cannot read the notebook");
}

HRESULT CNoteStore::GetNotebook(int64_t userId, uint32_t id, NotebookRecord& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    return GetNotebookLocked(userId, id, out);
}

// One name can occur in several kinds, so the ORDER BY picks one: kind 1 first, then 3, then 2,
// and the lowest id within a kind. A name present in kinds 2 and 3 gives the one of kind 3. The
// comparison is exact, case included.
HRESULT CNoteStore::FindNotebook(int64_t userId, const std::string& name, NotebookRecord& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto query = m_db.Prepare("SELECT " PL_NOTEBOOK_COLUMNS " FROM notebooks WHERE user_id = ? "
                              "AND name = ? ORDER BY CASE kind WHEN 1 THEN 0 WHEN 3 THEN 1 ELSE 2 "
                              "END, id LIMIT 1");
    int rc = query->Bind(1, userId).Bind(2, name).Step();
    if (rc == SQLITE_ROW) {
        out = ReadNotebook(*query);
        return S_OK;
    }
    return rc == SQLITE_DONE ? Fail(PL_E_NOT_FOUND, "there is no notebook \"" + name + "\"")
                             : FailSql("cannot read the notebook");
}

HRESULT CNoteStore::GetClippingNotebook(int64_t userId, NotebookRecord& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto query = m_db.Prepare("SELECT clipping_notebook FROM users WHERE id = ?");
    int rc = query->Bind(1, userId).Step();
    if (rc != SQLITE_ROW) {
        return rc == SQLITE_DONE ? Fail(PL_E_NOT_FOUND, "the user no longer exists")
                                 : FailSql("cannot read the user");
    }
    // The column is NULL when no notebook has been set, and its foreign key makes it NULL again if
    // the notebook's row goes. That is checked apart, since it is not the same as notebook 0.
    if (query->IsNull(0)) {
        return Fail(PL_E_NOT_FOUND, "the user has no clipping notebook");
    }
    return GetNotebookLocked(userId, uint32_t(query->Int(0)), out);
}

HRESULT CNoteStore::SetClippingNotebook(int64_t userId, uint32_t notebookId) {
    std::lock_guard<std::mutex> hold(m_lock);
    NotebookRecord notebook;
    HRESULT hr = GetNotebookLocked(userId, notebookId, notebook);
    if (FAILED(hr)) {
        return hr;
    }
    // Bit 0x2 is the one Import tests as well, so a notebook that would refuse each import cannot
    // become the clipping target.
    if ((notebook.restrictions & 0x2) != 0) {
        return Fail(PL_E_RESTRICTED, "\"" + notebook.name + "\" takes no new notes");
    }
    auto update = m_db.Prepare("UPDATE users SET clipping_notebook = ? WHERE id = ?");
    return update->Bind(1, notebookId).Bind(2, userId).Run() ? S_OK
                                                             : FailSql("cannot set the notebook");
}

// ---- tags

HRESULT CNoteStore::ReadTags(CSqlStatement& query, std::vector<TagRecord>& out) {
    out.clear();
    int rc;
    while ((rc = query.Step()) == SQLITE_ROW) {
        TagRecord tag;
        tag.id = uint32_t(query.Int(0));
        tag.name = query.Text(1);
        tag.parentId = uint32_t(query.Int(2));
        tag.linkedNotebookId = uint32_t(query.Int(3));
        tag.hidden = query.Int(4) != 0;
        tag.childCount = int32_t(query.Int(5));
        out.push_back(std::move(tag));
    }
    return rc == SQLITE_DONE ? S_OK : FailSql("cannot read the tags");
}

// Adds one tag, either among the user's own, with an optional parent, or to a linked notebook,
// where tags have no parent. Zero for parentId or linkedNotebookId means none.
HRESULT CNoteStore::AddTag(int64_t userId, const std::string& name, uint32_t parentId, bool hidden,
                           uint32_t linkedNotebookId, TagRecord* tag) {
    if (!IsValidName(name, kMaxTagChars, ",")) {
        return Fail(PL_E_INVALID_NAME, "a tag name has 1 to 100 characters, no comma and no "
                                       "control characters");
    }
    std::lock_guard<std::mutex> hold(m_lock);
    if (parentId != 0) {
        TagRecord parent;
        auto query = m_db.Prepare("SELECT " PL_TAG_COLUMNS " FROM tags t WHERE t.user_id = ? AND "
                                  "t.id = ? AND t.linked_notebook IS NULL");
        query->Bind(1, userId).Bind(2, parentId);
        std::vector<TagRecord> found;
        if (FAILED(ReadTags(*query, found))) {
            return PL_E_STORE;
        }
        // The query finds only the user's own tags, so a linked notebook's tag cannot be a parent.
        // Asking for both a parent and a linked notebook ends here too.
        if (found.empty() || linkedNotebookId != 0) {
            return Fail(PL_E_NOT_FOUND,
                        "there is no tag " + std::to_string(parentId) + " to put the tag under");
        }
    }
    if (linkedNotebookId != 0) {
        NotebookRecord notebook;
        // The notebook must belong to this user and be a linked one; tags of the other kinds live
        // in the user's common set and are added with linkedNotebookId 0.
        if (FAILED(GetNotebookLocked(userId, linkedNotebookId, notebook)) ||
            notebook.kind != NotebookKind::Linked) {
            return Fail(PL_E_NOT_FOUND,
                        "there is no linked notebook " + std::to_string(linkedNotebookId));
        }
    }
    auto insert = m_db.Prepare("INSERT INTO tags(user_id, linked_notebook, parent_id, name, "
                               "name_fold, hidden) VALUES(?, ?, ?, ?, ?, ?)");
    insert->Bind(1, userId);
    // SQLite treats a parameter that is not bound as NULL, which is how "no linked notebook" and,
    // below, "no parent" are stored. Binding 0 would break the foreign keys, as no row has that
    // id.
    if (linkedNotebookId != 0) {
        insert->Bind(2, linkedNotebookId);
    }
    if (parentId != 0) {
        insert->Bind(3, parentId);
    }
    // The folded name is what the unique index compares, so "Work" and "WORK" collide within one
    // set of tags, while the spelling given is kept for display.
    insert->Bind(4, name).Bind(5, FoldName(name)).Bind(6, hidden ? 1 : 0);
    if (!insert->Run()) {
        if ((m_db.ErrorCode() & 0xFF) == SQLITE_CONSTRAINT) {
            return Fail(PL_E_NAME_EXISTS, "a tag named \"" + name + "\" exists already");
        }
        return FailSql("cannot add the tag");
    }
    if (tag != nullptr) {
        *tag = {uint32_t(m_db.LastInsertId()), name, parentId, linkedNotebookId, hidden, 0};
    }
    return S_OK;
}

// Lists the user's own tags at all levels, hidden ones included, in the order of their folded
// names. Those of linked notebooks come from LinkedNotebookTags.
HRESULT CNoteStore::ListTags(int64_t userId, std::vector<TagRecord>& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto query = m_db.Prepare("SELECT " PL_TAG_COLUMNS " FROM tags t WHERE t.user_id = ? AND "
                              "t.linked_notebook IS NULL ORDER BY t.name_fold, t.id");
    query->Bind(1, userId);
    return ReadTags(*query, out);
}

HRESULT CNoteStore::ChildTags(int64_t userId, uint32_t parentId, std::vector<TagRecord>& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Top-level tags need a query of their own: their parent_id is NULL, and "parent_id = 0" would
    // match no row.
    if (parentId == 0) {
        auto query = m_db.Prepare("SELECT " PL_TAG_COLUMNS " FROM tags t WHERE t.user_id = ? AND "
                                  "t.linked_notebook IS NULL AND t.parent_id IS NULL ORDER BY "
                                  "t.name_fold, t.id");
        query->Bind(1, userId);
        return ReadTags(*query, out);
    }
    {
        auto exists = m_db.Prepare(
            "SELECT 1 FROM tags WHERE user_id = ? AND id = ? AND linked_notebook IS NULL");
        // Checked first so that an unknown parent is an error, while a tag without children gives
        // S_OK and an empty list.
        if (exists->Bind(1, userId).Bind(2, parentId).Step() != SQLITE_ROW) {
            out.clear();
            return Fail(PL_E_NOT_FOUND, "there is no tag " + std::to_string(parentId));
        }
    }
    // No filter on linked_notebook is needed here: the parent was just found among the user's own
    // tags, and neither AddTag nor TagIdFor gives a linked notebook's tag a parent.
    auto query = m_db.Prepare("SELECT " PL_TAG_COLUMNS " FROM tags t WHERE t.user_id = ? AND "
                              "t.parent_id = ? ORDER BY t.name_fold, t.id");
    query->Bind(1, userId).Bind(2, parentId);
    return ReadTags(*query, out);
}

// A notebook of another kind is answered as not found, because its tags are in the user's common
// set and not tied to the notebook.
HRESULT CNoteStore::LinkedNotebookTags(int64_t userId, uint32_t notebookId,
                                       std::vector<TagRecord>& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    out.clear();
    NotebookRecord notebook;
    if (FAILED(GetNotebookLocked(userId, notebookId, notebook)) ||
        notebook.kind != NotebookKind::Linked) {
        return Fail(PL_E_NOT_FOUND, "there is no linked notebook " + std::to_string(notebookId));
    }
    auto query = m_db.Prepare("SELECT " PL_TAG_COLUMNS " FROM tags t WHERE t.user_id = ? AND "
                              "t.linked_notebook = ? ORDER BY t.name_fold, t.id");
    query->Bind(1, userId).Bind(2, notebookId);
    return ReadTags(*query, out);
}

// Searches the user's own tags by folded name. "Wo" gives the range from "wo" up to "wo\xFF" and
// no glob; "w*k" gives the range of "w" and the glob "w*k*", so "work" and "weekly" both match.
HRESULT CNoteStore::FindTags(int64_t userId, std::string_view pattern, uint32_t limit,
                             std::vector<TagRecord>& out) {
    TagPattern match = MakeTagPattern(pattern);
    std::lock_guard<std::mutex> hold(m_lock);
    // The folded prefix bounds a range of the covering name index; a "*" pattern is checked on
    // what the range holds.
    auto query = m_db.Prepare(
        "SELECT " PL_TAG_COLUMNS " FROM tags t INDEXED BY tags_find WHERE t.user_id = ? AND "
        "ifnull(t.linked_notebook, 0) = 0 AND t.name_fold >= ? AND t.name_fold < ? AND (? = '' OR "
        "t.name_fold GLOB ?) ORDER BY t.name_fold LIMIT ?");
    // The glob is bound twice: once for the test that skips it when empty and once for the match.
    // A limit of 0 becomes -1, as SQLite reads a negative LIMIT as none and 0 as no rows. INDEXED
    // BY makes the prepare fail if tags_find no longer fits, so the query and the index must
    // change together.
    query->Bind(1, userId)
        .Bind(2, match.lower)
        .Bind(3, match.upper)
        .Bind(4, match.glob)
        .Bind(5, match.glob)
        .Bind(6, limit == 0 ? int64_t(-1) : int64_t(limit));
    return ReadTags(*query, out);
}

// Finds a tag by id in any of the user's sets, including those of linked notebooks, unlike
// FindTagByName. out is written only when the tag exists.
HRESULT CNoteStore::GetTag(int64_t userId, uint32_t id, TagRecord& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto query = m_db.Prepare("SELECT " PL_TAG_COLUMNS " FROM tags t WHERE t.user_id = ? AND "
                              "t.id = ?");
    query->Bind(1, userId).Bind(2, id);
    std::vector<TagRecord> found;
    HRESULT hr = ReadTags(*query, found);
    if (FAILED(hr)) {
        return hr;
    }
    if (found.empty()) {
        return Fail(PL_E_NOT_FOUND, "there is no tag " + std::to_string(id));
    }
    out = found.front();
    return S_OK;
}

// Ignores case by comparing folded names. The unique index allows one such name among the user's
// own tags, so at most one row can come back.
HRESULT CNoteStore::FindTagByName(int64_t userId, const std::string& name, TagRecord& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto query = m_db.Prepare("SELECT " PL_TAG_COLUMNS " FROM tags t WHERE t.user_id = ? AND "
                              "ifnull(t.linked_notebook, 0) = 0 AND t.name_fold = ?");
    query->Bind(1, userId).Bind(2, FoldName(name));
    std::vector<TagRecord> found;
    HRESULT hr = ReadTags(*query, found);
    if (FAILED(hr)) {
        return hr;
    }
    if (found.empty()) {
        return Fail(PL_E_NOT_FOUND, "there is no tag \"" + name + "\"");
    }
    out = found.front();
    return S_OK;
}

// ---- notes

HRESULT CNoteStore::UploadedLocked(int64_t userId, uint64_t& bytes) {
    auto query = m_db.Prepare("SELECT bytes FROM uploads WHERE user_id = ? AND month = ?");
    int rc = query->Bind(1, userId).Bind(2, CurrentMonth()).Step();
    bytes = rc == SQLITE_ROW ? uint64_t(query->Int(0)) : 0;
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? S_OK : FailSql("cannot read the allowance");
}

HRESULT CNoteStore::UploadedThisMonth(int64_t userId, uint64_t& bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    return UploadedLocked(userId, bytes);
}

// Finds the id for a tag name in an import, creating the tag if needed. The map remembers ids by
// folded name so that a tag shared by many notes is looked up once. The linked notebook is not
// part of the key, so one map serves one import into one notebook.
HRESULT CNoteStore::TagIdFor(int64_t userId, const NotebookRecord& notebook,
                             const std::string& name, TagIds& tags, uint32_t& id) {
    // Tags of a linked notebook form their own set; notes in other kinds of notebook use the
    // user's common set, which the queries express as 0.
    uint32_t space = notebook.kind == NotebookKind::Linked ? notebook.id : 0;
    std::string folded = FoldName(name);
    if (auto known = tags.find(folded); known != tags.end()) {
        id = known->second;
        return S_OK;
    }
    {
        auto query = m_db.Prepare("SELECT id FROM tags WHERE user_id = ? AND "
                                  "ifnull(linked_notebook, 0) = ? AND name_fold = ?");
        int rc = query->Bind(1, userId).Bind(2, space).Bind(3, folded).Step();
        if (rc == SQLITE_ROW) {
            id = uint32_t(query->Int(0));
            tags.emplace(std::move(folded), id);
            return S_OK;
        }
        if (rc != SQLITE_DONE) {
            return FailSql("cannot read the tags");
        }
    }
    // Bit 0x2000 blocks only the creation of tags. Names that exist already were returned above,
    // so such a notebook still accepts notes that use them.
    if ((notebook.restrictions & 0x2000) != 0) {
        return Fail(PL_E_RESTRICTED, "\"" + notebook.name + "\" takes no new tags (\"" + name +
                                         "\" does not exist)");
    }
    // No separate handling of a duplicate name is needed: Import's transaction holds the write
    // lock, so no other writer can add the name between the lookup and this insert.
    auto insert = m_db.Prepare("INSERT INTO tags(user_id, linked_notebook, name, name_fold) "
                               "VALUES(?, ?, ?, ?)");
    insert->Bind(1, userId);
    if (space != 0) {
        insert->Bind(2, space);
    }
    if (!insert->Bind(3, name).Bind(4, folded).Run()) {
        return FailSql("cannot add the tag");
    }
    id = uint32_t(m_db.LastInsertId());
    tags.emplace(std::move(folded), id);
    return S_OK;
}

// Writes one note with its attributes, tags and resources. It runs inside Import's transaction and
// adds ids to result as it goes; on failure it returns at once and leaves it to Import to clear
// result and not commit.
HRESULT CNoteStore::WriteNote(int64_t userId, const NotebookRecord& notebook, const PlexNote& note,
                              TagIds& tags, ImportResult& result) {
    std::string now = CurrentStamp();
    {
        auto insert = m_db.Prepare("INSERT INTO notes(user_id, notebook_id, title, content, "
                                   "created, updated) VALUES(?, ?, ?, ?, ?, ?)");
        // A note without a creation time gets the current one, and a missing update time takes the
        // creation time. With neither given, both columns hold the same stamp.
        const std::string& created = note.created.empty() ? now : note.created;
        insert->Bind(1, userId)
            .Bind(2, notebook.id)
            .Bind(3, note.title)
            .BindStatic(4, note.content)
            .Bind(5, created)
            .Bind(6, note.updated.empty() ? created : note.updated);
        if (!insert->Run()) {
            return FailSql("cannot write the note");
        }
    }
    // Read before the inserts below change the last insert id; the attribute, tag and resource
    // rows all refer to it.
    int64_t noteId = m_db.LastInsertId();
    result.noteIds.push_back(uint32_t(noteId));
    int position = 0;
    for (const auto& [name, value] : note.attributes) {
        auto insert = m_db.Prepare(
            "INSERT INTO note_attributes(note_id, position, name, value) VALUES(?, ?, ?, ?)");
        // The position keeps the document's order and is part of the primary key, so an attribute
        // name may occur more than once in a note.
        if (!insert->Bind(1, noteId).Bind(2, position++).Bind(3, name).Bind(4, value).Run()) {
            return FailSql("cannot write the note's attributes");
        }
    }
    for (const std::string& tag : note.tags) {
        uint32_t tagId = 0;
        HRESULT hr = TagIdFor(userId, notebook, tag, tags, tagId);
        if (FAILED(hr)) {
            return hr;
        }
        // Two names in a note can fold to the same tag, such as "Home" and "home". The pair of
        // note and tag is the primary key, and OR IGNORE turns the repeat into no change instead
        // of an error.
        auto insert = m_db.Prepare("INSERT OR IGNORE INTO note_tags(note_id, tag_id) VALUES(?, ?)");
        if (!insert->Bind(1, noteId).Bind(2, tagId).Run()) {
            return FailSql("cannot tag the note");
        }
        // The result lists each tag once for the whole import, in the order of first use,
        // including tags that existed before.
        if (std::find(result.tagIds.begin(), result.tagIds.end(), tagId) == result.tagIds.end()) {
            result.tagIds.push_back(tagId);
        }
    }
    position = 0;
    for (const PlexResource& resource : note.resources) {
        // Stored once per user: the unique index on (user_id, md5) finds the copy already
        // there before anything is written, and only then is its id looked up.
        int64_t resourceId = 0;
        {
            auto insert = m_db.Prepare("INSERT INTO resources(user_id, md5, data) VALUES(?, ?, ?) "
                                       "ON CONFLICT(user_id, md5) DO NOTHING");
            insert->Bind(1, userId)
                .Bind(2, resource.md5)
                .BindBlobStatic(3, resource.data.data(), resource.data.size());
            if (!insert->Run()) {
                return FailSql("cannot write a resource");
            }
            // When the conflict clause skips the row, the last insert id still belongs to an
            // earlier insert, so it may be used only if a row was really added.
            if (m_db.Changes() != 0) {
                resourceId = m_db.LastInsertId();
            }
        }
        if (resourceId == 0) {
            auto query = m_db.Prepare("SELECT id FROM resources WHERE user_id = ? AND md5 = ?");
            if (query->Bind(1, userId).Bind(2, resource.md5).Step() != SQLITE_ROW) {
                return FailSql("cannot read the resources");
            }
            resourceId = query->Int(0);
        }
        {
            // The link row holds what can differ between uses of the same data: type, size, order,
            // recognition text. A picture used twice in a note has one row in resources and two
            // here.
            auto insert = m_db.Prepare(
                "INSERT INTO note_resources(note_id, resource_id, position, mime, width, height, "
                "duration, recognition, alternate_data) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
            insert->Bind(1, noteId)
                .Bind(2, resourceId)
                .Bind(3, position++)
                .Bind(4, resource.mime)
                .Bind(5, resource.width)
                .Bind(6, resource.height)
                .Bind(7, resource.duration)
                .Bind(8, resource.recognition);
            // Left unbound when empty, so the column is NULL rather than an empty blob.
            if (!resource.alternateData.empty()) {
                insert->BindBlobStatic(9, resource.alternateData.data(),
                                       resource.alternateData.size());
            }
            if (!insert->Run()) {
                return FailSql("cannot write a resource");
            }
        }
        int64_t noteResourceId = m_db.LastInsertId();
        int attributePosition = 0;
        for (const auto& [name, value] : resource.attributes) {
            auto insert = m_db.Prepare("INSERT INTO resource_attributes(note_resource_id, "
                                       "position, name, value) VALUES(?, ?, ?, ?)");
            insert->Bind(1, noteResourceId)
                .Bind(2, attributePosition++)
                .Bind(3, name)
                .Bind(4, value);
            if (!insert->Run()) {
                return FailSql("cannot write a resource's attributes");
            }
        }
    }
    return S_OK;
}

// Imports a whole document or nothing. It parses and checks limits first, then, in one
// transaction, checks the notebook and the allowance, writes the notes and adds to the month's
// count. result is filled only on S_OK and is empty otherwise.
HRESULT CNoteStore::Import(int64_t userId, uint32_t notebookId, std::string_view document,
                           ImportResult& result) {
    result = {};
    // Read and checked before the write lock is taken, so other writers wait only for the
    // writing itself.
    PlexReadResult read = ReadPlexDocument(document);
    std::lock_guard<std::mutex> hold(m_lock);
    if (!read.ok) {
        return Fail(PL_E_BAD_DOCUMENT, "the export document cannot be imported: " + read.error);
    }
    uint64_t size = 0;
    for (size_t i = 0; i < read.notes.size(); ++i) {
        // The note number in the message counts from 1, while the index counts from 0.
        if (read.notes[i].resources.size() > m_options.maxResourcesPerNote) {
            return Fail(PL_E_LIMIT, "note " + std::to_string(i + 1) + " has " +
                                        std::to_string(read.notes[i].resources.size()) +
                                        " resources; at most " +
                                        std::to_string(m_options.maxResourcesPerNote) +
                                        " are allowed");
        }
        // The full size of each note counts towards the allowance, even where WriteNote later
        // finds a resource already stored and saves no second copy.
        size += read.notes[i].UploadSize();
    }
    // Begun before the allowance is read, so no other import can use up the remainder between the
    // check and the update of the count.
    CSqlTransaction transaction(m_db);
    if (!transaction.IsActive()) {
        return FailSql("cannot import");
    }
    NotebookRecord notebook;
    HRESULT hr = GetNotebookLocked(userId, notebookId, notebook);
    if (FAILED(hr)) {
        return hr;
    }
    if ((notebook.restrictions & 0x2) != 0) {
        return Fail(PL_E_RESTRICTED, "\"" + notebook.name + "\" takes no new notes");
    }
    uint64_t used = 0;
    hr = UploadedLocked(userId, used);
    if (FAILED(hr)) {
        return hr;
    }
    // Reaching the allowance exactly is accepted. With 100 allowed and 70 used, 30 more passes and
    // 40 is refused with "30 are left". The min keeps the unsigned subtraction from wrapping when
    // the used amount is already above the allowance, for example after the option was lowered.
    if (used + size > m_options.uploadAllowance) {
        return Fail(PL_E_QUOTA, "the import needs " + std::to_string(size) + " bytes; " +
                                    std::to_string(m_options.uploadAllowance -
                                                   std::min(used, m_options.uploadAllowance)) +
                                    " are left of this month's allowance");
    }
    // Lives as long as this import, because the ids of newly created tags hold only if the
    // transaction commits.
    TagIds tags;
    for (const PlexNote& note : read.notes) {
        hr = WriteNote(userId, notebook, note, tags, result);
        if (FAILED(hr)) {
            // The ids gathered so far belong to rows that were not committed, so they must not
            // reach the caller.
            result = {};
            return hr;
        }
    }
    // The first import of a month inserts the row and later ones add to it: 70 stored and 30 new
    // give 100. This is in the same transaction as the notes, so the count and the content cannot
    // drift apart.
    auto count =
        m_db.Prepare("INSERT INTO uploads(user_id, month, bytes) VALUES(?, ?, ?) ON "
                     "CONFLICT(user_id, month) DO UPDATE SET bytes = bytes + excluded.bytes");
    if (!count->Bind(1, userId).Bind(2, CurrentMonth()).Bind(3, int64_t(size)).Run() ||
        !transaction.Commit()) {
        result = {};
        return FailSql("cannot import");
    }
    return S_OK;
}

// notebookId 0 lists the notes of all the user's notebooks. It is bound twice, once for that test
// and once for the comparison. An unknown notebook gives an empty list, not an error.
HRESULT CNoteStore::ListNotes(int64_t userId, uint32_t notebookId, std::vector<NoteRecord>& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    out.clear();
    auto query = m_db.Prepare(
        "SELECT n.id, n.notebook_id, b.name, n.title, n.created, n.updated, (SELECT count(*) FROM "
        "note_resources r WHERE r.note_id = n.id) FROM notes n JOIN notebooks b ON b.id = "
        "n.notebook_id WHERE n.user_id = ? AND (? = 0 OR n.notebook_id = ?) ORDER BY n.id");
    query->Bind(1, userId).Bind(2, notebookId).Bind(3, notebookId);
    int rc;
    while ((rc = query->Step()) == SQLITE_ROW) {
        out.push_back({uint32_t(query->Int(0)), uint32_t(query->Int(1)), query->Text(2),
                       query->Text(3), query->Text(4), query->Text(5), uint32_t(query->Int(6))});
    }
    return rc == SQLITE_DONE ? S_OK : FailSql("cannot list the notes");
}

// content may be null when only the record is wanted. Another user's note is reported as not
// found, since the user's id is part of the condition.
HRESULT CNoteStore::GetNote(int64_t userId, uint32_t noteId, NoteRecord& note,
                            std::string* content) {
    std::lock_guard<std::mutex> hold(m_lock);
    auto query = m_db.Prepare(
        "SELECT n.id, n.notebook_id, b.name, n.title, n.created, n.updated, (SELECT count(*) FROM "
        "note_resources r WHERE r.note_id = n.id), n.content FROM notes n JOIN notebooks b ON "
        "b.id = n.notebook_id WHERE n.user_id = ? AND n.id = ?");
    int rc = query->Bind(1, userId).Bind(2, noteId).Step();
    if (rc != SQLITE_ROW) {
        return rc == SQLITE_DONE
                   ? Fail(PL_E_NOT_FOUND, "there is no note " + std::to_string(noteId))
                   : FailSql("cannot read the note");
    }
    note = {uint32_t(query->Int(0)), uint32_t(query->Int(1)), query->Text(2),
            query->Text(3),          query->Text(4),          query->Text(5),
            uint32_t(query->Int(6))};
    if (content != nullptr) {
        *content = query->Text(7);
    }
    return S_OK;
}

// The join with notes is there for the user check, as note_tags holds no user. An unknown note
// therefore gives S_OK and an empty list; GetNoteAttributes and GetNoteResources behave the same
// way.
HRESULT CNoteStore::GetNoteTags(int64_t userId, uint32_t noteId, std::vector<std::string>& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    out.clear();
    auto query = m_db.Prepare("SELECT t.name FROM note_tags nt JOIN tags t ON t.id = nt.tag_id "
                              "JOIN notes n ON n.id = nt.note_id WHERE n.user_id = ? AND n.id = ? "
                              "ORDER BY t.name_fold");
    query->Bind(1, userId).Bind(2, noteId);
    int rc;
    while ((rc = query->Step()) == SQLITE_ROW) {
        out.push_back(query->Text(0));
    }
    return rc == SQLITE_DONE ? S_OK : FailSql("cannot read the note's tags");
}

HRESULT CNoteStore::GetNoteAttributes(int64_t userId, uint32_t noteId, PlexAttributes& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    out.clear();
    auto query = m_db.Prepare("SELECT a.name, a.value FROM note_attributes a JOIN notes n ON "
                              "n.id = a.note_id WHERE n.user_id = ? AND n.id = ? ORDER BY "
                              "a.position");
    query->Bind(1, userId).Bind(2, noteId);
    int rc;
    while ((rc = query->Step()) == SQLITE_ROW) {
        out.emplace_back(query->Text(0), query->Text(1));
    }
    return rc == SQLITE_DONE ? S_OK : FailSql("cannot read the note's attributes");
}

// Reads the resources first and their attributes in a second pass. A resource used twice in the
// note appears twice in out, in the order of the note.
HRESULT CNoteStore::GetNoteResources(int64_t userId, uint32_t noteId,
                                     std::vector<NoteResourceRecord>& out) {
    std::lock_guard<std::mutex> hold(m_lock);
    out.clear();
    // Holds the ids of the link rows, not of the resources, since attributes belong to one use of
    // a resource. links[i] and out[i] must stay in step for the second pass.
    std::vector<int64_t> links;
    {
        auto query = m_db.Prepare(
            "SELECT nr.id, r.md5, nr.mime, r.data, nr.width, nr.height FROM note_resources nr "
            "JOIN resources r ON r.id = nr.resource_id JOIN notes n ON n.id = nr.note_id WHERE "
            "n.user_id = ? AND n.id = ? ORDER BY nr.position");
        query->Bind(1, userId).Bind(2, noteId);
        int rc;
        while ((rc = query->Step()) == SQLITE_ROW) {
            links.push_back(query->Int(0));
            NoteResourceRecord record;
            record.md5 = query->Text(1);
            record.mime = query->Text(2);
            record.data = std::string(query->Blob(3));
            record.width = query->Int(4);
            record.height = query->Int(5);
            out.push_back(std::move(record));
        }
        if (rc != SQLITE_DONE) {
            return FailSql("cannot read the note's resources");
        }
    }
    for (size_t i = 0; i < links.size(); ++i) {
        auto query = m_db.Prepare("SELECT name, value FROM resource_attributes WHERE "
                                  "note_resource_id = ? ORDER BY position");
        // No user check is needed here, because the link ids came from the query above, which was
        // limited to the user's note.
        query->Bind(1, links[i]);
        while (query->Step() == SQLITE_ROW) {
            out[i].attributes.emplace_back(query->Text(0), query->Text(1));
        }
    }
    return S_OK;
}

// Deletes the note and the resources that no other note uses. Its tags stay in the store, and the
// month's upload count is not reduced.
HRESULT CNoteStore::DeleteNote(int64_t userId, uint32_t noteId) {
    std::lock_guard<std::mutex> hold(m_lock);
    CSqlTransaction transaction(m_db);
    if (!transaction.IsActive()) {
        return FailSql("cannot delete the note");
    }
    // Collected before the delete: removing the note cascades to note_resources, and afterwards
    // nothing would tell which resources it had used.
    std::vector<int64_t> resources;
    {
        auto query = m_db.Prepare("SELECT nr.resource_id FROM note_resources nr JOIN notes n ON "
                                  "n.id = nr.note_id WHERE n.user_id = ? AND n.id = ?");
        query->Bind(1, userId).Bind(2, noteId);
        while (query->Step() == SQLITE_ROW) {
            resources.push_back(query->Int(0));
        }
    }
    {
        auto remove = m_db.Prepare("DELETE FROM notes WHERE user_id = ? AND id = ?");
        if (!remove->Bind(1, userId).Bind(2, noteId).Run()) {
            return FailSql("cannot delete the note");
        }
    }
    // SQLite counts only the rows deleted by the statement itself, not those removed by cascades,
    // so 0 means the note was not there. It has to be read before the sweep below runs further
    // deletes.
    if (m_db.Changes() == 0) {
        return Fail(PL_E_NOT_FOUND, "there is no note " + std::to_string(noteId));
    }
    // A resource goes with its last note.
    for (int64_t resource : resources) {
        // If the note used a resource twice, its id is in the list twice and the second pass
        // simply deletes nothing. The NOT EXISTS test is also needed for the foreign key, which
        // does not cascade and would reject deleting a resource still in use.
        auto sweep = m_db.Prepare("DELETE FROM resources WHERE id = ? AND NOT EXISTS (SELECT 1 "
                                  "FROM note_resources WHERE resource_id = ?)");
        if (!sweep->Bind(1, resource).Bind(2, resource).Run()) {
            return FailSql("cannot delete the note");
        }
    }
    if (!transaction.Commit()) {
        return FailSql("cannot delete the note");
    }
    return S_OK;
}
