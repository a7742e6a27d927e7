// The automation object as the service sees it: created by class id, signed in, and asked for
// notebooks, tags and imports through the automation interfaces.
#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "store/NoteStore.h"
#include "store/PennloftAutomation.h"
#include "store/StoreErrors.h"
#include "store/tests/PlexFixtures.h"
#include "store/tests/StoreTestFolder.h"

#include <gtest/gtest.h>

#include <cstring>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace pf = plex_fixtures;

namespace {

// Drives the store from outside, through COM interfaces, against a folder filled beforehand. SetUp
// writes users, tags and a linked notebook with CNoteStore, closes it, registers the classes for
// that folder and creates the application object the tests call. Items and TagNames read the
// returned collections through their enumerators, so comparing their results checks the order too.
// TearDown revokes the class, which lets the registration test at the end find it unregistered in
// the same process.
class AutomationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(apartment.Result(), S_OK);
        {
            // Scoped, so that this store is destroyed before the application object comes to use
            // the same folder.
            CNoteStore store;
            ASSERT_EQ(store.Open(dir.folder, CStoreTestFolder::FastOptions()), S_OK);
            ASSERT_EQ(store.AddUser("ann", "secret", 17, &ann), S_OK);
            // Bob belongs to no business and is not remembered below, so the sign-in cases can
            // tell him from ann.
            ASSERT_EQ(store.AddUser("bob", "pw", 0), S_OK);
            TagRecord work, hidden;
            ASSERT_EQ(store.AddTag(ann.id, "work", 0, false, 0, &work), S_OK);
            // Made a child of work, so that top-level tags and child tags differ in the catalogue
            // test.
            ASSERT_EQ(store.AddTag(ann.id, "meetings", work.id, false, 0), S_OK);
            ASSERT_EQ(store.AddTag(ann.id, "private", 0, true, 0), S_OK);
            NotebookRecord shared{0, NotebookKind::Linked, "Shared", "", "carol", 17, 0x2000};
            ASSERT_EQ(store.AddNotebook(ann.id, shared), S_OK);
            // AddNotebook writes the new id into the record; the tag after it and the linked-tags
            // query need it.
            linkedId = shared.id;
            ASSERT_EQ(store.AddTag(ann.id, "theirs", 0, false, linkedId), S_OK);
            // This is what lets ann sign in without a password through the "_from_vault" option.
            ASSERT_EQ(store.RememberUser(ann), S_OK);
        }
        std::u16string folder(dir.folder.begin(), dir.folder.end());
        // Must come before CoCreateInstance, which fails with REGDB_E_CLASSNOTREG for a class that
        // is not registered.
        ASSERT_EQ(RegisterPennloftClasses(folder), S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_PennloftApplication, nullptr, CLSCTX_ALL,
                                   IID_IPennloftApplication, reinterpret_cast<void**>(app.Put())),
                  S_OK);
    }
    void TearDown() override { CoRevokeClass(CLSID_PennloftApplication); }

    // The items of a collection through its enumerator, as interface T.
    template <class T> std::vector<CComPtr<T>> Items(IPennloftCollection* collection) {
        std::vector<CComPtr<T>> items;
        CComPtr<IUnknown> unknown;
        EXPECT_EQ(collection->get__NewEnum(unknown.Put()), S_OK);
        CComPtr<IEnumVARIANT> enumerator;
        EXPECT_EQ(unknown.QueryInterface(enumerator), S_OK);
        enumerator->Reset();
        VARIANT item;
        uint32_t fetched = 0;
        // One item is asked for at a time, so the end of the collection shows as a result other
        // than S_OK.
        while (enumerator->Next(1, &item, &fetched) == S_OK && fetched == 1) {
            EXPECT_TRUE(item.vt == VT_DISPATCH);
            CComPtr<T> typed;
            // IDispatch derives from IUnknown and both pointers share the VARIANT's storage, so
            // punkVal reads the VT_DISPATCH item.
            EXPECT_EQ(item.punkVal->QueryInterface(T::kIid, reinterpret_cast<void**>(typed.Put())),
                      S_OK);
            items.push_back(typed);
        }
        return items;
    }
    std::string TagNames(IPennloftCollection* tags) {
        std::string names;
        for (auto& tag : Items<IPennloftTag>(tags)) {
            CComBSTR name;
            EXPECT_EQ(tag->get_Name(&name), S_OK);
            // Narrows character by character, which is enough for the ASCII names used in these
            // tests.
            names +=
                (names.empty() ? "" : ",") + std::string(name.Text().begin(), name.Text().end());
        }
        return names;
    }

    // Declared first and so destroyed last: the interface pointer below must be released while the
    // apartment still exists.
    CComApartment apartment;
    CStoreTestFolder dir;
    StoreUser ann;
    uint32_t linkedId = 0;
    CComPtr<IPennloftApplication> app;
};

} // namespace

TEST_F(AutomationTest, SignInWaysAndFailures) {
    CComPtr<IPennloftCollection> tags;
    EXPECT_EQ(app->get_Tags(tags.Put()), PL_E_NOT_SIGNED_IN);
    CComBSTR users;
    ASSERT_EQ(app->get_UserList(&users), S_OK);
    EXPECT_EQ(users.Text(), u"ann|bob");

    struct Case {
        const char16_t* user;
        const char16_t* password;
        // A null option and an empty one differ: null asks for the password check, while an empty
        // string is refused with E_INVALIDARG.
        const char16_t* option; // null: the password is checked
        HRESULT expected;
    };
    // The cases share one application object, so their order matters. The second follows a
    // successful sign-in with a wrong password, and the last shows that a password together with
    // "_from_vault" is refused even when it is correct.
    const Case cases[] = {
        {u"ann", u"secret", nullptr, S_OK},
        {u"ann", u"wrong", nullptr, PL_E_INVALID_PASSWORD},
        {u"ann", u"", u"_from_vault", S_OK},
        {u"bob", u"", u"_from_vault", PL_E_SIGN_IN_REQUIRED}, // never signed in through login
        {u"zed", u"", u"_from_vault", PL_E_NO_LOCAL_DATABASE},
        {u"zed", u"x", nullptr, PL_E_NO_LOCAL_DATABASE},
        {u"ann", u"secret", u"", E_INVALIDARG},
        {u"ann", u"secret", u"_from_vault", E_INVALIDARG},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app->SignIn(c.user, c.password, CComBSTR(c.option)), c.expected)
            << std::string(c.user, c.user + 3);
        // A failed attempt also ends the earlier sign-in: after ann's wrong password the tags are
        // out of reach again.
        EXPECT_EQ(app->get_Tags(tags.Put()), SUCCEEDED(c.expected) ? S_OK : PL_E_NOT_SIGNED_IN);
    }
    EXPECT_EQ(HRESULT_CODE(PL_E_NO_LOCAL_DATABASE), 0x203u);
    EXPECT_EQ(HRESULT_CODE(PL_E_SIGN_IN_REQUIRED), 0x20Cu);

    // Every result of the store has its own text; the quota and limit questions know theirs.
    for (const StoreErrorInfo& info : kStoreErrors) {
        CComBSTR text;
        ASSERT_EQ(app->GetErrorText(info.hr, &text), S_OK);
        // Only the start is compared, because the object may add the reason of the last failure
        // after the table's text.
        EXPECT_EQ(text.Text().substr(0, std::u16string(info.text).size()), info.text);
        // 1 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that left its output
        // unwritten would fail the checks.
        VARIANT_BOOL quota = 1, limit = 1;
        ASSERT_EQ(app->IsQuotaError(info.hr, &quota), S_OK);
        ASSERT_EQ(app->IsLimitError(info.hr, &limit), S_OK);
        EXPECT_EQ(quota, info.hr == PL_E_QUOTA ? VARIANT_TRUE : VARIANT_FALSE);
        EXPECT_EQ(limit, info.hr == PL_E_LIMIT ? VARIANT_TRUE : VARIANT_FALSE);
    }
    CComBSTR text;
    // A result outside the store's table must still get some text from the general lookup.
    ASSERT_EQ(app->GetErrorText(E_NOINTERFACE, &text), S_OK);
    EXPECT_FALSE(text.IsEmpty());
}

TEST_F(AutomationTest, CatalogueOfNotebooksAndTags) {
    ASSERT_EQ(app->SignIn(u"ann", u"", u"_from_vault"), S_OK);
    int32_t business = 0;
    ASSERT_EQ(app->get_BusinessId(&business), S_OK);
    EXPECT_EQ(business, 17);
    CComBSTR databaseId;
    ASSERT_EQ(app->get_DatabaseId(&databaseId), S_OK);
    // A GUID in braces: 32 hex digits, 4 hyphens and 2 braces.
    EXPECT_EQ(databaseId.Length(), 38u);

    CComPtr<IPennloftNotebook> created;
    ASSERT_EQ(app->CreatePersonalNotebook(0, u"Ideas", created.Put()), S_OK);
    EXPECT_EQ(app->CreatePersonalNotebook(0, u"Ideas", created.Put()), PL_E_NAME_EXISTS);
    // The failed call must clear the output, which still held the notebook made just before.
    EXPECT_FALSE(created);
    EXPECT_EQ(app->CreatePersonalNotebook(1, u"Other", created.Put()), E_INVALIDARG);
    ASSERT_EQ(app->CreateBusinessNotebook(u"Team", created.Put()), S_OK);
    ASSERT_EQ(created->get_BusinessId(&business), S_OK);
    // The new notebook takes the business of the signed-in user, 17 for ann.
    EXPECT_EQ(business, 17);

    CComPtr<IPennloftCollection> notebooks;
    ASSERT_EQ(app->get_PersonalNotebooks(notebooks.Put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(notebooks->get_Count(&count), S_OK);
    // Ideas is one of the two; the user has another personal notebook that this test did not
    // create.
    EXPECT_EQ(count, 2);
    CComPtr<IDispatch> item;
    // Items count from 1, so with two notebooks both 0 and 3 are out of range.
    EXPECT_EQ(notebooks->get_Item(0, item.Put()), DISP_E_BADINDEX);
    EXPECT_EQ(notebooks->get_Item(3, item.Put()), DISP_E_BADINDEX);
    ASSERT_EQ(notebooks->get_Item(2, item.Put()), S_OK);
    CComPtr<IPennloftNotebook> ideas;
    ASSERT_EQ(item.QueryInterface(ideas), S_OK);
    CComBSTR name;
    ASSERT_EQ(ideas->get_Name(&name), S_OK);
    EXPECT_EQ(name.Text(), u"Ideas");

    ASSERT_EQ(app->get_LinkedNotebooks(notebooks.Put()), S_OK);
    auto linked = Items<IPennloftNotebook>(notebooks.Get());
    ASSERT_EQ(linked.size(), 1u);
    int32_t restrictions = 0;
    ASSERT_EQ(linked[0]->get_Restrictions(&restrictions), S_OK);
    EXPECT_EQ(restrictions, 0x2000);
    ASSERT_EQ(linked[0]->get_OwnerName(&name), S_OK);
    EXPECT_EQ(name.Text(), u"carol");
    ASSERT_EQ(app->get_BusinessNotebooks(notebooks.Put()), S_OK);
    // Only Team is listed: the linked notebook carries business 17 too but is not repeated here.
    EXPECT_EQ(Items<IPennloftNotebook>(notebooks.Get()).size(), 1u);

    CComPtr<IPennloftNotebook> clipping;
    ASSERT_EQ(app->get_ClippingNotebook(clipping.Put()), S_OK);
    ASSERT_EQ(clipping->get_Name(&name), S_OK);
    EXPECT_EQ(name.Text(), u"Clippings");

    CComPtr<IPennloftCollection> tags;
    ASSERT_EQ(app->get_Tags(tags.Put()), S_OK);
    // Sorted by name, hidden tags included; "theirs" is missing because it belongs to the linked
    // notebook.
    EXPECT_EQ(TagNames(tags.Get()), "meetings,private,work");
    // Parent 0 asks for the top level, which leaves out meetings and gives private, then work.
    ASSERT_EQ(app->GetChildTags(0, tags.Put()), S_OK);
    auto top = Items<IPennloftTag>(tags.Get());
    ASSERT_EQ(top.size(), 2u);
    VARIANT_BOOL hidden = 0;
    ASSERT_EQ(top[0]->get_Hidden(&hidden), S_OK);
    EXPECT_EQ(hidden, VARIANT_TRUE);
    int32_t children = 0;
    uint32_t workId = 0;
    ASSERT_EQ(top[1]->get_ChildCount(&children), S_OK);
    ASSERT_EQ(top[1]->get_Id(&workId), S_OK);
    EXPECT_EQ(children, 1);
    ASSERT_EQ(app->GetChildTags(workId, tags.Put()), S_OK);
    EXPECT_EQ(TagNames(tags.Get()), "meetings");
    // An unknown parent is an error, not an empty collection.
    EXPECT_EQ(app->GetChildTags(9999, tags.Put()), PL_E_NOT_FOUND);
    ASSERT_EQ(app->GetLinkedNotebookTags(linkedId, tags.Put()), S_OK);
    EXPECT_EQ(TagNames(tags.Get()), "theirs");
    // The capital M finds meetings, so case is ignored, and 0 does not limit the result to
    // nothing.
    ASSERT_EQ(app->FindTags(u"M", 0, tags.Put()), S_OK);
    EXPECT_EQ(TagNames(tags.Get()), "meetings");
    // The pattern matches all three tags, but the limit of 2 cuts off work, the last by name.
    ASSERT_EQ(app->FindTags(u"*", 2, tags.Put()), S_OK);
    EXPECT_EQ(TagNames(tags.Get()), "meetings,private");
}

TEST_F(AutomationTest, ImportThroughAByteArray) {
    ASSERT_EQ(app->SignIn(u"ann", u"secret", CComBSTR()), S_OK);
    CComPtr<IPennloftNotebook> notebook;
    ASSERT_EQ(app->get_ClippingNotebook(notebook.Put()), S_OK);

    // Captures notebook by reference, so pointing that variable at another notebook later
    // redirects the import.
    auto import = [&](const std::string& document, CComPtr<IPennloftCollection>& notes,
                      CComPtr<IPennloftCollection>& tags) {
        SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, uint32_t(document.size()));
        memcpy(array->pvData, document.data(), document.size());
        HRESULT hr = notebook->Import(&array, notes.Put(), tags.Put());
        // Import takes the array's address but leaves it to the caller, who frees it whether the
        // import worked or not.
        SafeArrayDestroy(array);
        return hr;
    };
    CComPtr<IPennloftCollection> notes, tags;
    // "Work" differs from ann's existing tag only in case, while "fresh" does not exist yet.
    pf::Note note{"Hello", "<div>World</div>", {"Work", "fresh"}, {{pf::Image(5)}}};
    ASSERT_EQ(import(pf::Document({note, note}), notes, tags), S_OK);
    auto imported = Items<IPennloftNote>(notes.Get());
    ASSERT_EQ(imported.size(), 2u);
    // The existing tag is reused with its own spelling, and each tag is listed once although both
    // notes carry it.
    EXPECT_EQ(TagNames(tags.Get()), "work,fresh");
    CComBSTR content;
    ASSERT_EQ(imported[0]->get_Content(&content), S_OK);
    EXPECT_EQ(content.Text(), Utf8ToUtf16(pf::NoteMarkup(note)));
    ASSERT_EQ(imported[1]->Delete(), S_OK);
    EXPECT_EQ(imported[1]->Delete(), PL_E_NOT_FOUND);
    EXPECT_EQ(imported[1]->get_Content(&content), PL_E_NOT_FOUND);
    // The output held the first note's content until now, so the failed call must have cleared it.
    EXPECT_TRUE(content.IsNull());

    // The note has no title, so the whole document is refused and the collection from the earlier
    // import is cleared.
    HRESULT hr = import("<pl-export><note/></pl-export>", notes, tags);
    EXPECT_EQ(hr, PL_E_BAD_DOCUMENT);
    EXPECT_FALSE(notes);
    CComBSTR text;
    ASSERT_EQ(app->GetErrorText(hr, &text), S_OK);
    EXPECT_NE(text.Text().find(u"title"), std::u16string::npos); // says why
    EXPECT_EQ(notebook->Import(nullptr, notes.Put(), tags.Put()), E_POINTER);

    // A linked notebook that takes no new tags refuses a note that would make one.
    CComPtr<IPennloftCollection> linked;
    ASSERT_EQ(app->get_LinkedNotebooks(linked.Put()), S_OK);
    notebook = Items<IPennloftNotebook>(linked.Get())[0];
    // The linked notebook has only the tag "theirs", so ann's own "work" does not help and the
    // note would need new tags.
    EXPECT_EQ(import(pf::Document({note}), notes, tags), PL_E_RESTRICTED);
}

TEST(AutomationRegistration, UnregisteredClassAndMissingApartment) {
    CComPtr<IPennloftApplication> app;
    // No apartment exists on this thread yet, and that is reported before the class is looked up.
    EXPECT_EQ(CoCreateInstance(CLSID_PennloftApplication, nullptr, CLSCTX_ALL,
                               IID_IPennloftApplication, reinterpret_cast<void**>(app.Put())),
              CO_E_NOTINITIALIZED);
    CComApartment apartment;
    EXPECT_EQ(CoCreateInstance(CLSID_PennloftApplication, nullptr, CLSCTX_ALL,
                               IID_IPennloftApplication, reinterpret_cast<void**>(app.Put())),
              REGDB_E_CLASSNOTREG);
}
