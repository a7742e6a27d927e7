// CNoteStore: the notes, notebooks, tags and users of the Pennloft application in one SQLite
// file of the data folder, with every operation its automation object offers.
#pragma once

#include "platform/com/HResult.h"
#include "store/PlexReader.h"
#include "store/SqlDatabase.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

enum class NotebookKind : int32_t { Personal = 1, Linked = 2, Business = 3 };

struct StoreOptions {
    // Bytes a user may import per calendar month (UTC): content plus resource data.
    uint64_t uploadAllowance = 1024ull * 1024 * 1024;
    uint32_t maxResourcesPerNote = 100;
    // How long a writer waits for another process's transaction before giving up.
    uint32_t busyTimeoutMs = 15000;
    // Password hashing cost; 0 takes libsodium's interactive limits.
    uint64_t hashOps = 0;
    uint64_t hashMemory = 0;
};

struct StoreUser {
    int64_t id = 0;
    std::string name;
    int32_t businessId = 0;
};

struct NotebookRecord {
    uint32_t id = 0;
    NotebookKind kind = NotebookKind::Personal;
    std::string name;
    std::string stack;
    std::string owner;      // linked notebooks only
    int32_t businessId = 0; // linked and business notebooks
    int32_t restrictions = 0;
};

struct TagRecord {
    uint32_t id = 0;
    std::string name;
    uint32_t parentId = 0;
    uint32_t linkedNotebookId = 0; // 0: one of the user's own tags
    bool hidden = false;
    int32_t childCount = 0;
};

struct NoteRecord {
    uint32_t id = 0;
    uint32_t notebookId = 0;
    std::string notebookName;
    std::string title;
    std::string created;
    std::string updated;
    uint32_t resourceCount = 0;
};

struct NoteResourceRecord {
    std::string md5;
    std::string mime;
    std::string data;
    int64_t width = 0;
    int64_t height = 0;
    PlexAttributes attributes;
};

struct ImportResult {
    std::vector<uint32_t> noteIds; // in document order
    std::vector<uint32_t> tagIds;  // the tags the notes carry, in order of first use
};

class CNoteStore {
public:
    static constexpr char kFileName[] = "pennloft.db";
    // Name of the personal notebook every new user starts with, the clipping notebook.
    static constexpr char kFirstNotebookName[] = "Clippings";

    CNoteStore() = default;
    CNoteStore(const CNoteStore&) = delete;
    CNoteStore& operator=(const CNoteStore&) = delete;

    // Opens (creating when missing) the store in folder, made 0700 when missing, and brings its
    // schema up to date. PL_E_STORE with LastError on failure, also for a store written by a
    // newer program.
    HRESULT Open(const std::string& folder, const StoreOptions& options = {});
    const std::string& Folder() const { return m_folder; }
    const StoreOptions& Options() const { return m_options; }
    // What the last failing call found wrong, for a person to read.
    std::string LastError() const;
    // The text of the last failure when it failed with hr; "" otherwise.
    std::string LastErrorFor(HRESULT hr) const;

    // The store's id as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", made when it was created.
    std::string DatabaseId();

    // Users. Names: 1 to 64 characters, no control characters and no "|". AddUser also makes
    // the user's clipping notebook. PL_E_NAME_EXISTS, PL_E_INVALID_NAME.
    HRESULT AddUser(const std::string& name, std::string_view password, int32_t businessId,
                    StoreUser* user = nullptr);
    // Names in order; empty when there are none.
    HRESULT ListUsers(std::vector<std::string>& names);
    // PL_E_NO_LOCAL_DATABASE for an unknown user.
    HRESULT FindUser(const std::string& name, StoreUser& user);
    // PL_E_NO_LOCAL_DATABASE, PL_E_INVALID_PASSWORD.
    HRESULT CheckPassword(const std::string& name, std::string_view password, StoreUser& user);
    // Makes a new token for the user, keeps its hash and writes it to the credentials file
    // (replacing the one before).
    HRESULT RememberUser(const StoreUser& user);
    // PL_E_NO_LOCAL_DATABASE, PL_E_SIGN_IN_REQUIRED when no valid token is cached.
    HRESULT CheckCachedCredentials(const std::string& name, StoreUser& user);

    // Notebooks. Names: 1 to 100 characters. PL_E_NAME_EXISTS for a second notebook of the same
    // kind and name (and owner, for linked ones); PL_E_NO_BUSINESS for a business notebook of a
    // user without a business. The record's id is filled in.
    HRESULT AddNotebook(int64_t userId, NotebookRecord& notebook);
    // In name order.
    HRESULT ListNotebooks(int64_t userId, NotebookKind kind, std::vector<NotebookRecord>& out);
    HRESULT GetNotebook(int64_t userId, uint32_t id, NotebookRecord& out);
    // The first notebook of that exact name, personal before business before linked.
    HRESULT FindNotebook(int64_t userId, const std::string& name, NotebookRecord& out);
    HRESULT GetClippingNotebook(int64_t userId, NotebookRecord& out);
    // PL_E_RESTRICTED for a notebook that takes no new notes.
    HRESULT SetClippingNotebook(int64_t userId, uint32_t notebookId);

    // Tags. Names: 1 to 100 characters without commas, unique per user (or per linked notebook)
    // regardless of case. parentId 0 makes a top-level tag; a linked notebook's tags have no
    // parent. PL_E_NOT_FOUND for an unknown parent or notebook.
    HRESULT AddTag(int64_t userId, const std::string& name, uint32_t parentId, bool hidden,
                   uint32_t linkedNotebookId, TagRecord* tag = nullptr);
    // The user's own tags in name order (hidden ones too).
    HRESULT ListTags(int64_t userId, std::vector<TagRecord>& out);
    // Direct children of parentId (0: top level) in name order.
    HRESULT ChildTags(int64_t userId, uint32_t parentId, std::vector<TagRecord>& out);
    HRESULT LinkedNotebookTags(int64_t userId, uint32_t notebookId, std::vector<TagRecord>& out);
    // The user's own tags that match the pattern (MakeTagPattern), at most limit (0: all).
    HRESULT FindTags(int64_t userId, std::string_view pattern, uint32_t limit,
                     std::vector<TagRecord>& out);
    HRESULT GetTag(int64_t userId, uint32_t id, TagRecord& out);
    // Case-insensitive match among the user's own tags.
    HRESULT FindTagByName(int64_t userId, const std::string& name, TagRecord& out);

    // Imports an export document into the notebook in one transaction: nothing is written on
    // any failure. PL_E_BAD_DOCUMENT, PL_E_LIMIT, PL_E_QUOTA, PL_E_RESTRICTED, PL_E_NOT_FOUND,
    // PL_E_STORE_BUSY.
    HRESULT Import(int64_t userId, uint32_t notebookId, std::string_view document,
                   ImportResult& result);
    // Notes of one notebook (0: all of the user's) in id order.
    HRESULT ListNotes(int64_t userId, uint32_t notebookId, std::vector<NoteRecord>& out);
    HRESULT GetNote(int64_t userId, uint32_t noteId, NoteRecord& note,
                    std::string* content = nullptr);
    // The note's tags' names in name order.
    HRESULT GetNoteTags(int64_t userId, uint32_t noteId, std::vector<std::string>& out);
    // The note's attributes (source-url, author, ...) as name and value, in the note's order;
    // empty for a note without any or of another user.
    HRESULT GetNoteAttributes(int64_t userId, uint32_t noteId, PlexAttributes& out);
    // In the note's order.
    HRESULT GetNoteResources(int64_t userId, uint32_t noteId, std::vector<NoteResourceRecord>& out);
    // Deletes the note; resources no other note uses go with it.
    HRESULT DeleteNote(int64_t userId, uint32_t noteId);
    // Bytes imported by the user this month.
    HRESULT UploadedThisMonth(int64_t userId, uint64_t& bytes);

private:
    HRESULT Fail(HRESULT hr, std::string text);
    HRESULT FailSql(const char* what);
    HRESULT Migrate();
    HRESULT AddNotebookLocked(int64_t userId, NotebookRecord& notebook);
    HRESULT GetNotebookLocked(int64_t userId, uint32_t id, NotebookRecord& out);
    HRESULT GetUserLocked(const std::string& name, StoreUser& user);
    HRESULT ReadTags(CSqlStatement& query, std::vector<TagRecord>& out);
    HRESULT UploadedLocked(int64_t userId, uint64_t& bytes);
    // The tags one import has found or made, by folded name.
    using TagIds = std::map<std::string, uint32_t, std::less<>>;
    HRESULT WriteNote(int64_t userId, const NotebookRecord& notebook, const PlexNote& note,
                      TagIds& tags, ImportResult& result);
    HRESULT TagIdFor(int64_t userId, const NotebookRecord& notebook, const std::string& name,
                     TagIds& tags, uint32_t& id);

    mutable std::mutex m_lock;
    CSqlDatabase m_db;
    std::string m_folder;
    StoreOptions m_options;
    std::string m_lastError;
    HRESULT m_lastFailure = S_OK;
};
