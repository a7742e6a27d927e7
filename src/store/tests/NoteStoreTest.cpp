// The note store against real SQLite files in temporary folders: users and sign-in, notebooks,
// tags, import with its limits, deletion, and writers in several processes.
#include "store/NoteStore.h"
#include "store/Credentials.h"
#include "store/NameFold.h"
#include "store/PlexReader.h"
#include "store/StoreErrors.h"
#include "store/tests/PlexFixtures.h"
#include "store/tests/StoreTestFolder.h"
#include "xml/XMLDocument.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Aggregates of the fixtures leave trailing fields at their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace pf = plex_fixtures;

namespace {

// Fixture for the tests that need one open store. Each test gets a fresh object, so it starts with
// its own folder, the user ann and her clipping notebook, and no test sees rows written by
// another.
class NoteStoreTest : public ::testing::Test {
protected:
    // The steps depend on each other: the folder must exist before Open, the store must be open
    // before AddUser, and AddUser fills in ann.id for the notebook lookup. The ASSERT macros
    // matter here, because a fatal failure in SetUp makes the framework skip the test body.
    void SetUp() override {
        ASSERT_FALSE(dir.folder.empty());
        ASSERT_EQ(store.Open(dir.folder, Options()), S_OK) << store.LastError();
        ASSERT_EQ(store.AddUser("ann", "secret", 0, &ann), S_OK) << store.LastError();
        ASSERT_EQ(store.GetClippingNotebook(ann.id, clippings), S_OK);
    }
    // Virtual so that a derived fixture can change the limits before the store opens. SetUp runs
    // after construction is complete, so its call reaches the override.
    virtual StoreOptions Options() { return CStoreTestFolder::FastOptions(); }

    // Rows of a table, counted through a connection of its own.
    int64_t Count(const char* table) {
        // Being separate from the store's own connection, this one sees committed rows alone, so a
        // count also proves that the store has finished its transaction.
        sqlite3* db = nullptr;
        std::string path = dir.folder + "/" + CNoteStore::kFileName;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        // The table name is joined into the SQL because SQLite can't bind an identifier as a
        // parameter. Callers pass literals.
        std::string sql = std::string("SELECT count(*) FROM ") + table;
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        // An unknown table leaves stmt null; stepping it is then an error and the count becomes
        // -1, which can't be mistaken for an empty table's 0.
        int64_t count = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return count;
    }

    // Declared before store, and members are destroyed in reverse order, so the store goes first
    // while its folder object still exists.
    CStoreTestFolder dir;
    CNoteStore store;
    StoreUser ann;
    NotebookRecord clippings;
};

// Joins the names in the order given, so a comparison checks order as well as content: Later and
// urgent become "Later,urgent", and an empty list becomes "". The store refuses commas in tag
// names, so the joined text has one reading.
std::string Names(const std::vector<TagRecord>& tags) {
    std::string names;
    for (const TagRecord& tag : tags) {
        names += (names.empty() ? "" : ",") + tag.name;
    }
    return names;
}

} // namespace

TEST_F(NoteStoreTest, UsersAndPasswords) {
    // The name alone decides; a different password doesn't make a second ann.
    EXPECT_EQ(store.AddUser("ann", "other", 0), PL_E_NAME_EXISTS);
    // One name for each rule: empty, a bar, a control character, a leading blank, and 65
    // characters, which is over the length limit.
    for (const std::string& bad : {std::string(), std::string("a|b"), std::string("tab\there"),
                                   std::string(" lead"), std::string(65, 'x')}) {
        EXPECT_EQ(store.AddUser(bad, "pw", 0), PL_E_INVALID_NAME) << bad;
    }
    // The name is fine here, so the error is the one for a bad argument and not the one for a bad
    // name.
    EXPECT_EQ(store.AddUser("bob", "", 0), E_INVALIDARG);
    ASSERT_EQ(store.AddUser("Bea", "pw2", 7), S_OK);
    std::vector<std::string> users;
    ASSERT_EQ(store.ListUsers(users), S_OK);
    // Byte order, not folded order: 'B' is 0x42 and 'a' is 0x61, so Bea comes first. The refused
    // names and bob have left no rows.
    EXPECT_EQ(users, (std::vector<std::string>{"Bea", "ann"}));

    StoreUser user;
    EXPECT_EQ(store.CheckPassword("ann", "secret", user), S_OK);
    EXPECT_EQ(user.id, ann.id);
    // Passwords are compared with case, and a wrong one gives a different error from an unknown
    // user, which the next check shows.
    EXPECT_EQ(store.CheckPassword("ann", "Secret", user), PL_E_INVALID_PASSWORD);
    EXPECT_EQ(store.CheckPassword("nobody", "secret", user), PL_E_NO_LOCAL_DATABASE);
    // HRESULT_CODE keeps the low 16 bits, so these two checks pin the numeric codes apart from
    // severity and facility.
    EXPECT_EQ(HRESULT_CODE(PL_E_NO_LOCAL_DATABASE), 0x203u);
    EXPECT_EQ(HRESULT_CODE(PL_E_SIGN_IN_REQUIRED), 0x20Cu);

    // Only the hash is stored.
    std::string path = dir.folder + "/" + CNoteStore::kFileName;
    FILE* file = fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string bytes;
    char block[4096];
    size_t got;
    // The blocks are joined before the search, so a password lying across a 4096-byte edge would
    // still be found.
    while ((got = fread(block, 1, sizeof block, file)) > 0) {
        bytes.append(block, got);
    }
    fclose(file);
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries. What is left must be read and
    // write for the owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NoteStoreTest, CachedCredentials) {
    StoreUser user;
    // A known user without a remembered sign-in must sign in again, while an unknown name has no
    // database at all. Callers can tell the two apart by the code.
    EXPECT_EQ(store.CheckCachedCredentials("ann", user), PL_E_SIGN_IN_REQUIRED);
    EXPECT_EQ(store.CheckCachedCredentials("nobody", user), PL_E_NO_LOCAL_DATABASE);
    ASSERT_EQ(store.RememberUser(ann), S_OK) << store.LastError();
    EXPECT_EQ(store.CheckCachedCredentials("ann", user), S_OK);

    std::string path = dir.folder + "/" + kCredentialsFileName;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second sign-in replaces the token; the old one no longer works.
    std::string old = ReadCachedToken(dir.folder, "ann");
    // The old token has to be read before this call, which overwrites it in the file.
    ASSERT_EQ(store.RememberUser(ann), S_OK);
    std::string error;
    // Puts the old token back through the normal writer, so the file is well formed and the
    // token's age is the one thing wrong with it. The store must therefore hold its own record of
    // the current token and not simply accept what the file says.
    ASSERT_TRUE(WriteCachedToken(dir.folder, "ann", old, error));
    EXPECT_EQ(store.CheckCachedCredentials("ann", user), PL_E_SIGN_IN_REQUIRED);

    // A file that others may read is not trusted.
    ASSERT_EQ(store.RememberUser(ann), S_OK);
    // The sign-in just before made the token valid again, so the wider mode is the sole reason
    // left for a refusal.
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(store.CheckCachedCredentials("ann", user), PL_E_SIGN_IN_REQUIRED);
    // A stale token gives the same result code, so the message is what proves that the file mode
    // was the cause.
    EXPECT_NE(store.LastError().find("not a private file"), std::string::npos);
}

TEST_F(NoteStoreTest, NotebooksOfEachKind) {
    // The fields in order are id, kind, name, stack, owner, business id and restrictions. The id
    // starts at 0 and AddNotebook fills it in, which later lines rely on when they use work.id and
    // shared.id.
    NotebookRecord work{0, NotebookKind::Personal, "Work", "Jobs"};
    ASSERT_EQ(store.AddNotebook(ann.id, work), S_OK);
    NotebookRecord again{0, NotebookKind::Personal, "Work"};
    EXPECT_EQ(store.AddNotebook(ann.id, again), PL_E_NAME_EXISTS);
    NotebookRecord shared{0, NotebookKind::Linked, "Recipes", "", "carol", 0, 0x2 | 0x2000};
    ASSERT_EQ(store.AddNotebook(ann.id, shared), S_OK);
    // A linked notebook belongs to somebody else, so a missing owner is a bad argument.
    NotebookRecord ownerless{0, NotebookKind::Linked, "X"};
    EXPECT_EQ(store.AddNotebook(ann.id, ownerless), E_INVALIDARG);
    // The business id comes from the user, not from the record: ann was added with 0 and is
    // refused, while the same record succeeds for bea, who was added with 42, and comes back with
    // businessId 42.
    NotebookRecord business{0, NotebookKind::Business, "Team"};
    EXPECT_EQ(store.AddNotebook(ann.id, business), PL_E_NO_BUSINESS);

    StoreUser bea;
    ASSERT_EQ(store.AddUser("bea", "pw", 42, &bea), S_OK);
    ASSERT_EQ(store.AddNotebook(bea.id, business), S_OK);
    EXPECT_EQ(business.businessId, 42);

    std::vector<NotebookRecord> list;
    ASSERT_EQ(store.ListNotebooks(ann.id, NotebookKind::Personal, list), S_OK);
    // The notebook made together with the user, plus Work. The refused duplicate isn't there, and
    // neither is the linked one, which has another kind.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, CNoteStore::kFirstNotebookName);
    EXPECT_EQ(list[1].stack, "Jobs");
    ASSERT_EQ(store.ListNotebooks(ann.id, NotebookKind::Linked, list), S_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].owner, "carol");
    // Both flags come back unchanged: 0x2 | 0x2000 is 0x2002.
    EXPECT_EQ(list[0].restrictions, 0x2002);
    // Other users' notebooks are out of reach.
    NotebookRecord found;
    // The notebook exists, but under bea. The answer is the same as for an id that doesn't exist,
    // so ann learns nothing about it.
    EXPECT_EQ(store.GetNotebook(ann.id, business.id, found), PL_E_NOT_FOUND);

    // The clipping notebook can change, but not to one that takes no notes.
    EXPECT_EQ(store.SetClippingNotebook(ann.id, shared.id), PL_E_RESTRICTED);
    ASSERT_EQ(store.SetClippingNotebook(ann.id, work.id), S_OK);
    ASSERT_EQ(store.GetClippingNotebook(ann.id, found), S_OK);
    EXPECT_EQ(found.id, work.id);
    // The lookup by name takes no kind and finds linked notebooks as well as personal ones.
    EXPECT_EQ(store.FindNotebook(ann.id, "Recipes", found), S_OK);
    EXPECT_EQ(found.kind, NotebookKind::Linked);
}

TEST_F(NoteStoreTest, TagHierarchyAndSearch) {
    TagRecord work, urgent, later, secret;
    // The arguments after the user are name, parent id, hidden flag and linked notebook id. A
    // parent of 0 puts the tag at the top level, and a notebook id of 0 puts it among the user's
    // own tags.
    ASSERT_EQ(store.AddTag(ann.id, "Work", 0, false, 0, &work), S_OK);
    ASSERT_EQ(store.AddTag(ann.id, "urgent", work.id, false, 0, &urgent), S_OK);
    ASSERT_EQ(store.AddTag(ann.id, "Later", work.id, false, 0, &later), S_OK);
    ASSERT_EQ(store.AddTag(ann.id, "secret", 0, true, 0, &secret), S_OK);
    // Names are compared folded, so WORK collides with Work. The comma and the unknown parent 999
    // each have an error of their own.
    EXPECT_EQ(store.AddTag(ann.id, "WORK", 0, false, 0), PL_E_NAME_EXISTS);
    EXPECT_EQ(store.AddTag(ann.id, "a,b", 0, false, 0), PL_E_INVALID_NAME);
    EXPECT_EQ(store.AddTag(ann.id, "orphan", 999, false, 0), PL_E_NOT_FOUND);

    std::vector<TagRecord> tags;
    ASSERT_EQ(store.ChildTags(ann.id, 0, tags), S_OK);
    // Sorted by folded name: 's' comes before 'w'. In plain byte order the capital W, 0x57, would
    // come before 's', 0x73.
    EXPECT_EQ(Names(tags), "secret,Work");
    // Work is second in the list and counts its two direct children, urgent and Later.
    EXPECT_EQ(tags[1].childCount, 2);
    EXPECT_TRUE(tags[0].hidden);
    ASSERT_EQ(store.ChildTags(ann.id, work.id, tags), S_OK);
    EXPECT_EQ(Names(tags), "Later,urgent");
    // An unknown parent is an error, so an empty list can be taken to mean a tag without children.
    EXPECT_EQ(store.ChildTags(ann.id, 999, tags), PL_E_NOT_FOUND);

    // A linked notebook has tags of its own, apart from the user's.
    NotebookRecord shared{0, NotebookKind::Linked, "Recipes", "", "carol"};
    ASSERT_EQ(store.AddNotebook(ann.id, shared), S_OK);
    // The same folded name as ann's Work, yet no collision, because names need to be unique just
    // within their own set.
    ASSERT_EQ(store.AddTag(ann.id, "work", 0, true, shared.id), S_OK);
    ASSERT_EQ(store.LinkedNotebookTags(ann.id, shared.id, tags), S_OK);
    EXPECT_EQ(Names(tags), "work");
    // The clipping notebook exists but isn't linked, so it has no tag set of its own.
    EXPECT_EQ(store.LinkedNotebookTags(ann.id, clippings.id, tags), PL_E_NOT_FOUND);
    ASSERT_EQ(store.ListTags(ann.id, tags), S_OK);
    // The linked notebook's "work" is absent, while the hidden tag "secret" is listed.
    EXPECT_EQ(Names(tags), "Later,secret,urgent,Work");

    // This tag and the next add a letter outside ASCII and the characters [ ] ? which are
    // wildcards in SQLite's GLOB but must be plain text here.
    ASSERT_EQ(store.AddTag(ann.id, "Ärger", 0, false, 0), S_OK);
    ASSERT_EQ(store.AddTag(ann.id, "w[1]?", 0, false, 0), S_OK);
    // A limit of 0 means no limit. The expected text is the joined names in list order.
    struct Case {
        const char* pattern;
        uint32_t limit;
        const char* expected;
    };
    // A pattern matches from the start of the folded name and may stop before its end, so "w"
    // finds Work; a star stands for any run of characters. In "*?" the question mark is literal
    // and finds one tag; as a wildcard it would match them all. For "w", the '[' at 0x5B sorts
    // before the 'o' at 0x6F, so "w[1]?" comes first.
    const Case cases[] = {
        {"w", 0, "w[1]?,Work"},
        {"WO", 0, "Work"},
        // Name order is the order of the folded UTF-8 bytes.
        {"", 0, "Later,secret,urgent,w[1]?,Work,Ärger"},
        {"*", 2, "Later,secret"},
        {"ä", 0, "Ärger"},
        {"*r*", 0, "Later,secret,urgent,Work,Ärger"},
        {"u*t", 0, "urgent"},
        {"w[", 0, "w[1]?"},
        {"*?", 0, "w[1]?"},
        {"x", 0, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(store.FindTags(ann.id, c.pattern, c.limit, tags), S_OK) << c.pattern;
        EXPECT_EQ(Names(tags), c.expected) << c.pattern;
    }
}

TEST_F(NoteStoreTest, ImportStoresNotesTagsAndSharedResources) {
    TagRecord existing;
    // Made beforehand with a capital, so that the import must reuse it for the lower-case
    // "travel".
    ASSERT_EQ(store.AddTag(ann.id, "Travel", 0, false, 0, &existing), S_OK);
    pf::Resource photo{pf::Image(1, 5000), "image/jpeg", "photo.jpg"};
    pf::Note first{"Rome", "<div>Day one</div>", {"travel", "food"}, {photo, {pf::Image(2)}}};
    first.sourceUrl = "https://example.org/rome";
    // Shares both the tag "food" and the photo with the first note, which is what the counts below
    // depend on.
    pf::Note second{"Rome again", "<div>Day two</div>", {"food"}, {photo}};

    ImportResult result;
    ASSERT_EQ(store.Import(ann.id, clippings.id, pf::Document({first, second}), result), S_OK)
        << store.LastError();
    ASSERT_EQ(result.noteIds.size(), 2u);
    // One id for each different tag of the document, in order of first use: travel, then food. The
    // second note's food adds nothing.
    ASSERT_EQ(result.tagIds.size(), 2u);
    EXPECT_EQ(result.tagIds[0], existing.id); // found regardless of case
    TagRecord food;
    ASSERT_EQ(store.FindTagByName(ann.id, "FOOD", food), S_OK);
    EXPECT_EQ(result.tagIds[1], food.id);

    // The photo is stored once for both notes.
    EXPECT_EQ(Count("resources"), 2);
    EXPECT_EQ(Count("note_resources"), 3);

    NoteRecord note;
    std::string content;
    ASSERT_EQ(store.GetNote(ann.id, result.noteIds[0], note, &content), S_OK);
    EXPECT_EQ(note.title, "Rome");
    EXPECT_EQ(note.created, "20260101T120000Z");
    EXPECT_EQ(note.resourceCount, 2u);
    // The markup must come back character for character, not merely equivalent.
    EXPECT_EQ(content, pf::NoteMarkup(first));
    std::vector<std::string> tags;
    ASSERT_EQ(store.GetNoteTags(ann.id, note.id, tags), S_OK);
    // Sorted by folded name and spelled as the existing tag is, not as the document wrote it.
    EXPECT_EQ(tags, (std::vector<std::string>{"food", "Travel"}));
    std::vector<NoteResourceRecord> resources;
    ASSERT_EQ(store.GetNoteResources(ann.id, note.id, resources), S_OK);
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_EQ(resources[0].data, photo.data);
    EXPECT_EQ(resources[0].md5, pf::Md5Of(photo.data));
    EXPECT_EQ(resources[0].mime, "image/jpeg");
    EXPECT_EQ(resources[0].attributes, (PlexAttributes{{"file-name", "photo.jpg"}}));

    std::vector<NoteRecord> notes;
    ASSERT_EQ(store.ListNotes(ann.id, 0, notes), S_OK);
    ASSERT_EQ(notes.size(), 2u);
    // The notebook that takes clippings at first is the one created with the user.
    EXPECT_EQ(notes[1].notebookName, CNoteStore::kFirstNotebookName);

    // Deleting keeps what the other note still uses.
    ASSERT_EQ(store.DeleteNote(ann.id, result.noteIds[0]), S_OK);
    EXPECT_EQ(store.DeleteNote(ann.id, result.noteIds[0]), PL_E_NOT_FOUND);
    // The second image belonged to the deleted note alone and is gone; the photo is still linked.
    // It goes with its last note, which brings the count to 0.
    EXPECT_EQ(Count("resources"), 1);
    ASSERT_EQ(store.DeleteNote(ann.id, result.noteIds[1]), S_OK);
    EXPECT_EQ(Count("resources"), 0);
    EXPECT_EQ(store.GetNote(ann.id, result.noteIds[1], note), PL_E_NOT_FOUND);
}

TEST_F(NoteStoreTest, BadDocumentsImportNothing) {
    // Placed ahead of the unknown element in one of the cases, so that this document goes wrong
    // after a complete note.
    std::string good = pf::NoteElement({});
    auto doc = [](const std::string& notes) { return "<pl-export>" + notes + "</pl-export>"; };
    // why is a part of the expected message. The result code is the same for all the cases, so
    // without it a document refused for the wrong reason would pass.
    struct Case {
        const char* name;
        std::string document;
        const char* why;
    };
    // The later documents are complete apart from one fault. For example, QUJD is valid base64 for
    // ABC, so in the case without a type the missing mime is what must be reported.
    const Case cases[] = {
        {"not XML", "<pl-export><note>", "not well-formed"},
        {"other root", "<export/>", "root"},
        {"no title", doc("<note><content><![CDATA[<pl-note/>]]></content></note>"), "title"},
        {"empty title", doc("<note><title></title><content>x</content></note>"), "title"},
        {"long title", doc("<note><title>" + std::string(256, 't') + "</title></note>"), "title"},
        {"content not markup",
         doc("<note><title>t</title><content><![CDATA[<html/>]]></content></note>"), "content"},
        {"unknown element", doc(good + "<notes/>"), "unknown element"},
        {"bad date",
         doc("<note><title>t</title><content><![CDATA[<pl-note/>]]></content><created>yesterday"
             "</created></note>"),
         "created"},
        {"bad base64",
         doc("<note><title>t</title><content><![CDATA[<pl-note/>]]></content><resource><data>"
             "!!!</data><mime>image/png</mime></resource></note>"),
         "base64"},
        {"resource without mime",
         doc("<note><title>t</title><content><![CDATA[<pl-note/>]]></content><resource><data>"
             "QUJD</data></resource></note>"),
         "mime"},
        {"comma in tag",
         doc("<note><title>t</title><content><![CDATA[<pl-note/>]]></content><tag>a,b</tag>"
             "</note>"),
         "tag"},
    };
    for (const Case& c : cases) {
        ImportResult result;
        // A good note first: it must not be kept either.
        std::string document = c.document;
        EXPECT_EQ(store.Import(ann.id, clippings.id, document, result), PL_E_BAD_DOCUMENT)
            << c.name;
        EXPECT_NE(store.LastError().find(c.why), std::string::npos)
            << c.name << ": " << store.LastError();
        EXPECT_TRUE(result.noteIds.empty());
    }
    // Counted after all the cases: an import is all or nothing, and that covers the tags it would
    // have created as well as its notes.
    EXPECT_EQ(Count("notes"), 0);
    EXPECT_EQ(Count("tags"), 0);
}

TEST_F(NoteStoreTest, RestrictedNotebooks) {
    // 0x2 refuses new notes. 0x2000 accepts notes but refuses tags that the notebook doesn't
    // already have.
    NotebookRecord readOnly{0, NotebookKind::Linked, "Read only", "", "carol", 0, 0x2};
    NotebookRecord noTags{0, NotebookKind::Linked, "No tags", "", "carol", 0, 0x2000};
    ASSERT_EQ(store.AddNotebook(ann.id, readOnly), S_OK);
    ASSERT_EQ(store.AddNotebook(ann.id, noTags), S_OK);
    // Added directly, which the restriction on imports doesn't prevent. It gives the notebook one
    // tag that an import may use.
    ASSERT_EQ(store.AddTag(ann.id, "known", 0, false, noTags.id), S_OK);
    ImportResult result;
    EXPECT_EQ(store.Import(ann.id, readOnly.id, pf::Document({{}}), result), PL_E_RESTRICTED);
    EXPECT_EQ(store.Import(ann.id, noTags.id, pf::Document({{"t", "<p/>", {"new"}}}), result),
              PL_E_RESTRICTED);
    // "Known" folds to the existing "known", so no tag has to be created and the import is
    // allowed.
    ASSERT_EQ(store.Import(ann.id, noTags.id, pf::Document({{"t", "<p/>", {"Known"}}}), result),
              S_OK);
    std::vector<TagRecord> tags;
    ASSERT_EQ(store.LinkedNotebookTags(ann.id, noTags.id, tags), S_OK);
    // Still one tag: the refused import left no "new" behind. The id in the result is the one from
    // the notebook's own set, not from ann's.
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(result.tagIds, std::vector<uint32_t>{tags[0].id});
    EXPECT_EQ(store.Import(ann.id, 999, pf::Document({{}}), result), PL_E_NOT_FOUND);
}

namespace {

// Runs the same SetUp with limits small enough to be reached by one or two notes.
class LimitedStoreTest : public NoteStoreTest {
protected:
    StoreOptions Options() override {
        StoreOptions options = CStoreTestFolder::FastOptions();
        options.uploadAllowance = 20000;
        options.maxResourcesPerNote = 2;
        return options;
    }
};

} // namespace

TEST_F(LimitedStoreTest, QuotaAndResourceLimit) {
    ImportResult result;
    // Three resources against a limit of two. The limit has an error code of its own, different
    // from the one for the allowance.
    pf::Note three{"t", "<p/>", {}, {{pf::Image(1)}, {pf::Image(2)}, {pf::Image(3)}}};
    EXPECT_EQ(store.Import(ann.id, clippings.id, pf::Document({three}), result), PL_E_LIMIT);
    pf::Note big{"t", "<p/>", {}, {{pf::Image(1, 12000)}}};
    ASSERT_EQ(store.Import(ann.id, clippings.id, pf::Document({big}), result), S_OK);
    uint64_t used = 0;
    ASSERT_EQ(store.UploadedThisMonth(ann.id, used), S_OK);
    // More than the 12000 bytes of the image, so the rest of the note counts too.
    EXPECT_GT(used, 12000u);
    // The allowance counts what was imported, even a resource the store already had.
    EXPECT_EQ(store.Import(ann.id, clippings.id, pf::Document({big}), result), PL_E_QUOTA);
    // The refused imports stored nothing; the one note is the first big one.
    EXPECT_EQ(Count("notes"), 1);
    // Another user has an allowance of their own.
    StoreUser bea;
    ASSERT_EQ(store.AddUser("bea", "pw", 0, &bea), S_OK);
    NotebookRecord beas;
    ASSERT_EQ(store.GetClippingNotebook(bea.id, beas), S_OK);
    EXPECT_EQ(store.Import(bea.id, beas.id, pf::Document({big}), result), S_OK);
}

TEST(NoteStoreSchema, ReopensAndRefusesNewerStores) {
    CStoreTestFolder dir;
    std::string id;
    {
        CNoteStore store;
        ASSERT_EQ(store.Open(dir.folder, CStoreTestFolder::FastOptions()), S_OK);
        id = store.DatabaseId();
        ASSERT_EQ(store.AddUser("ann", "pw", 0), S_OK);
    }
    // A braced GUID in registry form.
    ASSERT_EQ(id.size(), 38u);
    EXPECT_EQ(id.front(), '{');
    EXPECT_EQ(id[9], '-');
    EXPECT_EQ(id.back(), '}');
    {
        CNoteStore store;
        ASSERT_EQ(store.Open(dir.folder, CStoreTestFolder::FastOptions()), S_OK);
        // The id is made once and kept in the store; opening again must not create another.
        EXPECT_EQ(store.DatabaseId(), id);
        StoreUser user;
        EXPECT_EQ(store.FindUser("ann", user), S_OK);
        EXPECT_EQ(store.AddTag(user.id, "Tagged", 0, false, 0), S_OK);
    }
    sqlite3* db = nullptr;
    std::string path = dir.folder + "/" + CNoteStore::kFileName;
    // Captures db by reference, so it can be defined before the connection is opened below, but
    // must not be called until then.
    auto indexes = [&] {
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name = 'tags_find'", -1,
                           &query, nullptr);
        sqlite3_step(query);
        int count = sqlite3_column_int(query, 0);
        sqlite3_finalize(query);
        return count;
    };
    // A store of the first schema gains the index that finds tags.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Turns the current file back into one of the first schema: the index goes and the version
    // says 1, which is what Open looks at to decide whether to migrate.
    ASSERT_EQ(sqlite3_exec(db, "DROP INDEX tags_find; PRAGMA user_version = 1", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    EXPECT_EQ(indexes(), 0);
    {
        CNoteStore store;
        ASSERT_EQ(store.Open(dir.folder, CStoreTestFolder::FastOptions()), S_OK);
        StoreUser user;
        ASSERT_EQ(store.FindUser("ann", user), S_OK);
        std::vector<TagRecord> tags;
        // The search must find a tag that was written before the index was rebuilt, so the new
        // index covers old rows too.
        ASSERT_EQ(store.FindTags(user.id, "tag", 0, tags), S_OK);
        EXPECT_EQ(Names(tags), "Tagged");
    }
    EXPECT_EQ(indexes(), 1);
    // A version far above the current one stands for a store written by a later program. Open must
    // refuse it and still leave a message that can be read.
    sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    CNoteStore store;
    EXPECT_EQ(store.Open(dir.folder, CStoreTestFolder::FastOptions()), PL_E_STORE);
    EXPECT_NE(store.LastError().find("newer"), std::string::npos);
}

// A store of the second schema, with the index of notes by notebook alone, loses the index and
// keeps its notes, tags and resources; a later import still stores a shared resource once.
TEST(NoteStoreSchema, MigratesTheSecondSchemaKeepingTheNotes) {
    CStoreTestFolder dir;
    pf::Resource photo{pf::Image(4, 3000), "image/jpeg", "photo.jpg"};
    pf::Note note{"Kept", "<div>Kept</div>", {"old"}, {photo}};
    // Declared outside the block because the ids are used again after the store is reopened, which
    // also checks that the migration keeps them.
    StoreUser ann;
    ImportResult first;
    {
        CNoteStore store;
        NotebookRecord clippings;
        ASSERT_EQ(store.Open(dir.folder, CStoreTestFolder::FastOptions()), S_OK);
        ASSERT_EQ(store.AddUser("ann", "pw", 0, &ann), S_OK);
        ASSERT_EQ(store.GetClippingNotebook(ann.id, clippings), S_OK);
        ASSERT_EQ(store.Import(ann.id, clippings.id, pf::Document({note}), first), S_OK);
    }
    std::string path = dir.folder + "/" + CNoteStore::kFileName;
    // Opens and closes a connection on each call, so none is left holding the file while the store
    // migrates it. The result is the first column of the first row, or -1 without a row.
    auto query = [&](const char* sql) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        int64_t value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return value;
    };
    // Neither this statement nor the next yields a row, so -1 is the expected answer for both.
    ASSERT_EQ(query("CREATE INDEX notes_notebook ON notes(notebook_id)"), -1);
    ASSERT_EQ(query("PRAGMA user_version = 2"), -1);
    // A failed statement would give -1 as well, so the index is looked up before the migration is
    // judged by its absence.
    ASSERT_EQ(query("SELECT count(*) FROM sqlite_master WHERE name = 'notes_notebook'"), 1);

    CNoteStore store;
    ASSERT_EQ(store.Open(dir.folder, CStoreTestFolder::FastOptions()), S_OK) << store.LastError();
    EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE name = 'notes_notebook'"), 0);
    // Greater than 2, not an exact number, so that adding another schema version doesn't break the
    // test.
    EXPECT_GT(query("PRAGMA user_version"), 2);
    std::vector<NoteRecord> notes;
    ASSERT_EQ(store.ListNotes(ann.id, 0, notes), S_OK);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "Kept");
    std::vector<std::string> tags;
    ASSERT_EQ(store.GetNoteTags(ann.id, notes[0].id, tags), S_OK);
    EXPECT_EQ(tags, std::vector<std::string>{"old"});
    std::vector<NoteResourceRecord> resources;
    ASSERT_EQ(store.GetNoteResources(ann.id, notes[0].id, resources), S_OK);
    ASSERT_EQ(resources.size(), 1u);
    // Compared inside EXPECT_TRUE so that a failure doesn't print thousands of binary bytes.
    EXPECT_TRUE(resources[0].data == photo.data);

    // OLD must find the tag from before the migration by its folded name, and the photo must be
    // recognised as already stored; "new" and the second image are really new.
    pf::Note again{"Again", "<div>Again</div>", {"OLD", "new"}, {photo, {pf::Image(5)}}};
    ImportResult second;
    ASSERT_EQ(store.Import(ann.id, notes[0].notebookId, pf::Document({again}), second), S_OK)
        << store.LastError();
    ASSERT_EQ(second.tagIds.size(), 2u);
    EXPECT_EQ(second.tagIds[0], first.tagIds[0]);
    // The old photo and the one new image. A third row would mean that the migrated resource
    // wasn't recognised.
    EXPECT_EQ(query("SELECT count(*) FROM resources"), 2);
    ASSERT_EQ(store.GetNoteResources(ann.id, second.noteIds[0], resources), S_OK);
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_TRUE(resources[0].data == photo.data);
    EXPECT_EQ(resources[1].md5, pf::Md5Of(pf::Image(5)));
}

namespace {

// Runs body in a child process; returns its exit status.
template <class Body> pid_t Spawn(Body body) {
    // The parent gets the child's process id, which ExitCode later turns into a status.
    pid_t pid = fork();
    if (pid == 0) {
        // With _exit the child ends here: it doesn't go on to run the remaining tests, and it
        // doesn't flush output buffers or run exit handlers copied from the parent. Objects inside
        // body are already destroyed by then, so its store is closed.
        _exit(body());
    }
    return pid;
}

// Waits for the child and folds both kinds of ending into one number, as shells do: the exit
// status itself, or 128 plus the signal, so SIGKILL, 9, gives 137. A failed wait gives -1.
int ExitCode(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TEST(NoteStoreProcesses, TwoWritersLoseNothing) {
    CStoreTestFolder dir;
    StoreUser ann;
    NotebookRecord clippings;
    {
        CNoteStore store;
        ASSERT_EQ(store.Open(dir.folder, CStoreTestFolder::FastOptions()), S_OK);
        ASSERT_EQ(store.AddUser("ann", "pw", 0, &ann), S_OK);
        ASSERT_EQ(store.GetClippingNotebook(ann.id, clippings), S_OK);
    }
    constexpr int kImports = 25;
    // Returns the body for one child. which is copied because this parameter is gone when the body
    // runs; the test's own locals are still there and can be referred to.
    auto writer = [&](int which) {
        return [&, which] {
            CNoteStore store;
            if (FAILED(store.Open(dir.folder, CStoreTestFolder::FastOptions()))) {
                // A failed assertion in the child would stay in the child's memory, so the failing
                // step is reported by exit status instead: 2 for opening, 3 for an import.
                return 2;
            }
            for (int i = 0; i < kImports; ++i) {
                // The same resource from both sides: stored once, used by all.
                pf::Note note{"n" + std::to_string(which) + "-" + std::to_string(i),
                              "<p/>",
                              {"shared", "w" + std::to_string(which)},
                              {{pf::Image(0, 20000)}}};
                ImportResult result;
                if (FAILED(store.Import(ann.id, clippings.id, pf::Document({note}), result))) {
                    return 3;
                }
            }
            return 0;
        };
    };
    // Both children are started before either is waited for; otherwise the writers would run one
    // after the other and never compete.
    pid_t a = Spawn(writer(1));
    pid_t b = Spawn(writer(2));
    EXPECT_EQ(ExitCode(a), 0);
    EXPECT_EQ(ExitCode(b), 0);
    CNoteStore store;
    ASSERT_EQ(store.Open(dir.folder, CStoreTestFolder::FastOptions()), S_OK);
    std::vector<NoteRecord> notes;
    ASSERT_EQ(store.ListNotes(ann.id, 0, notes), S_OK);
    // 2 times 25 imports make 50 notes; fewer would mean that one writer's work was lost or
    // overwritten.
    EXPECT_EQ(notes.size(), size_t(2 * kImports));
    std::vector<TagRecord> tags;
    ASSERT_EQ(store.ListTags(ann.id, tags), S_OK);
    // Both writers may try to create "shared" at the same moment, yet it must exist once.
    EXPECT_EQ(Names(tags), "shared,w1,w2");
}

TEST(NoteStoreProcesses, KilledImportLeavesEarlierNotesAndAConsistentFile) {
    CStoreTestFolder dir;
    StoreUser ann;
    NotebookRecord clippings;
    {
        CNoteStore store;
        ASSERT_EQ(store.Open(dir.folder, CStoreTestFolder::FastOptions()), S_OK);
        ASSERT_EQ(store.AddUser("ann", "pw", 0, &ann), S_OK);
        ASSERT_EQ(store.GetClippingNotebook(ann.id, clippings), S_OK);
    }
    constexpr int kEarlier = 10;
    std::vector<pf::Note> large;
    // 400 different images of 30000 bytes make 12,000,000 bytes of resource data in one import,
    // enough to keep it running when the kill arrives. It is built before the fork, so the child
    // has it ready and the parent can use its size below.
    for (int i = 0; i < 400; ++i) {
        large.push_back(
            {"big " + std::to_string(i), "<div>page</div>", {"bulk"}, {{pf::Image(i, 30000)}}});
    }
    std::string largeDocument = pf::Document(large);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = Spawn([&] {
        close(ready[0]);
        CNoteStore store;
        if (FAILED(store.Open(dir.folder, CStoreTestFolder::FastOptions()))) {
            return 2;
        }
        for (int i = 0; i < kEarlier; ++i) {
            ImportResult result;
            pf::Note note{"early " + std::to_string(i)};
            if (FAILED(store.Import(ann.id, clippings.id, pf::Document({note}), result))) {
                return 3;
            }
        }
        // Sent after the ten small imports have returned, so the parent knows that they must
        // survive whatever follows.
        if (write(ready[1], "r", 1) != 1) {
            return 4;
        }
        for (;;) { // until killed
            ImportResult result;
            store.Import(ann.id, clippings.id, largeDocument, result);
        }
    });
    // Without closing its own writing end the parent would wait forever on a child that failed
    // early. With it closed, the read returns 0 and the assertion reports the failure.
    close(ready[1]);
    char signal = 0;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    close(ready[0]);
    usleep(300 * 1000); // well into the large import
    // SIGKILL can't be caught, so no destructor or rollback runs in the child.
    kill(child, SIGKILL);
    // Shows that the kill ended the child, not one of its early returns of 2, 3 or 4.
    EXPECT_EQ(ExitCode(child), 128 + SIGKILL);

    CNoteStore store;
    // The next process to use the file has to recover it; an unfinished SQLite transaction is
    // undone at that point.
    ASSERT_EQ(store.Open(dir.folder, CStoreTestFolder::FastOptions()), S_OK);
    std::vector<NoteRecord> notes;
    ASSERT_EQ(store.ListNotes(ann.id, 0, notes), S_OK);
    // Fatal, because the loop below indexes the first ten notes.
    ASSERT_GE(notes.size(), size_t(kEarlier));
    for (int i = 0; i < kEarlier; ++i) {
        EXPECT_EQ(notes[size_t(i)].title, "early " + std::to_string(i));
    }
    // Whole imports only: the earlier notes plus some number of complete large ones.
    EXPECT_EQ((notes.size() - kEarlier) % large.size(), 0u) << notes.size();

    sqlite3* db = nullptr;
    std::string path = dir.folder + "/" + CNoteStore::kFileName;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    // integrity_check answers with the single row "ok" when it finds no damage.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_exec(db, "PRAGMA foreign_key_check", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

TEST(NameFold, FoldsAlphabetsAndChecksNames) {
    // Letters are folded one for one: the sharp s stays as it is and doesn't become ss.
    EXPECT_EQ(FoldName("ÄÖÜ Straße ΣΟΦΙΑ Москва Łódź"), "äöü straße σοφια москва łódź");
    // Length is counted in characters, not bytes: the name takes 6 bytes in UTF-8 but fits a limit
    // of 5.
    EXPECT_TRUE(IsValidName("Ärger", 5));
    EXPECT_FALSE(IsValidName("Ärger", 4));
    EXPECT_FALSE(IsValidName("a\nb", 10));
    // The last argument lists characters that are refused in addition to those no name may hold.
    EXPECT_FALSE(IsValidName("a,b", 10, ","));
    EXPECT_FALSE(IsValidName("\xC3", 10)); // cut UTF-8
}

TEST(PlexReader, ResourceDataInLinesAndPadding) {
    struct Case {
        const char* data;
        bool ok;
        const char* bytes;
    };
    // Four characters carry three bytes: in QUJDRA== the first group gives ABC and RA== gives D.
    // Empty data is valid and yields no bytes. QUJ is an incomplete group, and Q=== has 6 bits,
    // too few for one byte.
    const Case cases[] = {
        {"QUJD", true, "ABC"},
        {"QUJDRA==", true, "ABCD"},
        {"QUJDREU=", true, "ABCDE"},
        {"QUJD\nREU=\n", true, "ABCDE"},
        {"QU\r\nJD RA\t==", true, "ABCD"}, // lines of any length
        {"", true, ""},
        {"QUJ", false, ""},
        {"QQ==QUJD", false, ""}, // data after the padding
        {"Q===", false, ""},
        {"QUJD!", false, ""},
        {"QUJDé", false, ""},
    };
    for (const Case& c : cases) {
        std::string document = std::string("<pl-export><note><title>t</title><content><![CDATA["
                                           "<pl-note/>]]></content><resource><data>") +
                               c.data +
                               "</data><mime>image/png</mime></resource></note></pl-export>";
        PlexReadResult read = ReadPlexDocument(document);
        EXPECT_EQ(read.ok, c.ok) << c.data << ": " << read.error;
        // The notes are looked at when both sides agree on success; a disagreement has already
        // been reported above.
        if (read.ok && c.ok) {
            ASSERT_EQ(read.notes.size(), 1u);
            EXPECT_EQ(read.notes[0].resources[0].data, c.bytes) << c.data;
            EXPECT_EQ(read.notes[0].resources[0].md5, pf::Md5Of(c.bytes));
        }
    }
}

// Resource data is decoded while the document is read, in whatever pieces the parser hands
// over: long runs between line breaks, CDATA sections, text split by comments and references.
TEST(PlexReader, ResourceDataInPiecesAndBadCharactersAnywhere) {
    std::string blob = pf::Image(3, 30000);
    // The written value moves on by 7 times 31, or 217, modulo 256. That is odd, so the first 256
    // writes give all 256 values: 0, 217, 178 and so on.
    for (size_t i = 0; i < blob.size(); i += 7) {
        blob[i] = char(i * 31); // every byte value somewhere
    }
    std::string text = Utf16ToUtf8(
        Base64Lines(reinterpret_cast<const uint8_t*>(blob.data()), uint32_t(blob.size())));
    auto read = [](const std::string& data) {
        return ReadPlexDocument("<pl-export><note><title>t</title><content><![CDATA[<pl-note/>]]>"
                                "</content><resource><data>" +
                                data +
                                "</data><mime>image/png</mime></resource></note></pl-export>");
    };
    // The same data without line breaks, so the parser meets one long run.
    std::string flat;
    for (char c : text) {
        if (c != '\n') {
            flat += c;
        }
    }
    // In the third form the cuts are at 1001 and at 1001 + 20000 = 21001, so no character is lost
    // or repeated around the CDATA section and the comment. The last form writes the first
    // character as a numeric reference; a Q would become number 81.
    const std::string ways[] = {
        text, // lines, more than one piece of the loader's size
        flat, // one run
        text.substr(0, 1001) + "<![CDATA[" + text.substr(1001, 20000) + "]]><!-- x -->" +
            text.substr(21001),
        "&#" + std::to_string(int(text[0])) + ";" + text.substr(1),
    };
    for (const std::string& data : ways) {
        PlexReadResult result = read(data);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_TRUE(result.notes[0].resources[0].data == blob);
        EXPECT_EQ(result.notes[0].resources[0].md5, pf::Md5Of(blob));
    }
    // A character outside the alphabet fails wherever it stands: at each place of a run the
    // decoder takes sixteen at a time, and late in the data.
    const char* bad[] = {"!", "\xC3\xA9", "\xE4\xB8\x80", "-", "_", "\x7F"};
    std::vector<size_t> places;
    // 40 places cover two full runs of sixteen and half of a third, so each position within a run
    // is tried.
    for (size_t at = 0; at < 40; ++at) {
        places.push_back(at);
    }
    // 30000 bytes need 40000 characters and no padding, so the fifth from the end is still data,
    // with a whole group after it.
    places.push_back(flat.size() - 5);
    for (const std::string& data : {flat, text}) {
        for (size_t at : places) {
            // Besides plain punctuation these are the dash and underscore of the URL form of
            // base64, which isn't accepted, the highest ASCII character, and letters that take two
            // and three bytes in UTF-8.
            for (const char* c : bad) {
                std::string broken = data;
                broken.replace(at, 1, c);
                EXPECT_FALSE(read(broken).ok) << at << " " << c;
            }
        }
    }
}

TEST(PlexReader, ContentIsAllItsTextInOrder) {
    struct Case {
        const char* content;
        const char* markup;
    };
    // Character references are resolved once, so a doubly escaped ampersand keeps one level of
    // escaping. In the last case the element inside the content contributes its text while its
    // tags are dropped.
    const Case cases[] = {
        {"<![CDATA[<pl-note>Grüße 😀</pl-note>]]>", "<pl-note>Grüße 😀</pl-note>"},
        {"&lt;pl-note&gt;a&amp;amp;b<![CDATA[<b/>]]>&lt;/pl-note&gt;",
         "<pl-note>a&amp;b<b/></pl-note>"},
        {"<![CDATA[<pl-note>]]><i>text</i><![CDATA[</pl-note>]]>", "<pl-note>text</pl-note>"},
    };
    for (const Case& c : cases) {
        PlexReadResult read = ReadPlexDocument(std::string("<pl-export><note><title>t</title>"
                                                           "<content>") +
                                               c.content + "</content></note></pl-export>");
        ASSERT_TRUE(read.ok) << c.content << ": " << read.error;
        EXPECT_EQ(read.notes[0].content, c.markup);
    }
    // Well-formed XML isn't enough: the text of the content must itself be note markup, and
    // another root element is refused.
    EXPECT_FALSE(ReadPlexDocument("<pl-export><note><title>t</title><content><![CDATA[<html/>]]>"
                                  "</content></note></pl-export>")
                     .ok);
}

// Resource data is taken from the document's bytes where nothing but base64 and blanks stand;
// whatever else the data holds, and data-like text elsewhere, is read by the parser as ever.
TEST(PlexReader, ResourceDataAmidMarkupAndLines) {
    const std::string head = "<pl-export><note><title>t</title><content><![CDATA[<pl-note/>]]>"
                             "</content><resource>";
    const std::string tail = "<mime>image/png</mime></resource></note></pl-export>";
    struct Case {
        const char* resource;
        const char* data;
        const char* alternate;
    };
    // Each case puts something in the way of a plain search for the data element: a closing
    // bracket inside an attribute, data inside a comment, a CDATA section, a line break within the
    // tag. QU and JD join to QUJD, which is ABC; taking in the commented RA== as well would
    // wrongly add a D.
    const Case cases[] = {
        {"<data encoding=\"base64\" hint=\"a>b\">QUJD</data>", "ABC", ""},
        {"<data>QU<!-- <data>RA==</data> -->JD</data>", "ABC", ""},
        {"<data>QU<![CDATA[JD]]>RA==</data>", "ABCD", ""},
        {"<data>\r\nQUJD\r\n\r</data>", "ABC", ""},
        {"<data>QUJD&#x0A;RA==</data>", "ABCD", ""},
        {"<!-- <data>QUJD</data> --><data>RA==</data><alternate-data>QUJD\n</alternate-data>", "D",
         "ABC"},
        {"<data\n>QUJD</data><alternate-data/>", "ABC", ""},
    };
    for (const Case& c : cases) {
        PlexReadResult read = ReadPlexDocument(head + c.resource + tail);
        ASSERT_TRUE(read.ok) << c.resource << ": " << read.error;
        EXPECT_EQ(read.notes[0].resources[0].data, c.data) << c.resource;
        EXPECT_EQ(read.notes[0].resources[0].alternateData, c.alternate) << c.resource;
    }
    // Data-like text of the content stays in the content.
    PlexReadResult read = ReadPlexDocument(
        "<pl-export><note><title>t</title><content><![CDATA[<pl-note><data>QUJD</data></pl-note>"
        "]]></content></note></pl-export>");
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.notes[0].content, "<pl-note><data>QUJD</data></pl-note>");

    // An error after the data names the line the parser alone names, whatever the line ends.
    for (const char* lineEnd : {"\n", "\r\n", "\r", "\n\r", "\r\r\n\n"}) {
        std::string data;
        for (int i = 0; i < 300; ++i) {
            data += std::string("QUJD") + lineEnd;
        }
        // The extra element after the root is the error, and it lies behind all the data, so its
        // line number is right only if every line end skipped in the data was counted.
        std::string document = head + "<data>" + data + "</data>" + lineEnd + tail + "<x/>";
        CXMLDocument plain;
        ASSERT_FALSE(plain.LoadUTF8(document));
        std::string line = "(line " + std::to_string(plain.GetLine()) + ":";
        read = ReadPlexDocument(document);
        EXPECT_FALSE(read.ok);
        EXPECT_NE(read.error.find(line), std::string::npos) << read.error << " " << line;
    }

    // Data past 25 MB is refused without being kept.
    std::string huge(kMaxResourceBytes / 3 * 4 + 8, 'A');
    read = ReadPlexDocument(head + "<data>" + huge + "</data>" + tail);
    EXPECT_FALSE(read.ok);
    EXPECT_NE(read.error.find("larger than 25 MB"), std::string::npos) << read.error;
}
