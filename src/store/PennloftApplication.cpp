// The automation object over a CNoteStore. Collections are snapshots taken when they are asked
// for; notebooks, tags and notes carry their record and reach the store for what changes.
#include "store/PennloftAutomation.h"

#include "base/Utf8.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "store/NoteStore.h"
#include "store/StoreErrors.h"
#include "store/StoreSettings.h"

#include <memory>
#include <mutex>
#include <new>

namespace {

using StorePtr = std::shared_ptr<CNoteStore>;

// The store's records hold UTF-8 while the COM interfaces speak UTF-16, so text is converted by
// this function on the way out and by Narrow on the way in.
std::u16string Wide(const std::string& text) {
    return Utf8ToUtf16(text);
}

std::string Narrow(const CComBSTR& text) {
    return Utf16ToUtf8(text.Text());
}

template <class T> HRESULT Out(T* out) {
    return out == nullptr ? E_POINTER : S_OK;
}

// Stores a property's value in the caller's out-parameter.
template <class T, class V> HRESULT ReturnOut(T* out, V&& value) {
    // The value has been computed by the time this test runs, so a caller passing null costs a
    // conversion but writes nothing.
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = std::forward<V>(value);
    return S_OK;
}

// The items are set in the constructor and not changed by any method, so the count, the indexes
// and the order stay the same for the collection's whole life.
class CCollection final : public CComObjectRoot<IPennloftCollection> {
public:
    explicit CCollection(std::vector<VARIANT> items) : m_items(std::move(items)) {}

    HRESULT get_Count(int32_t* count) override { return ReturnOut(count, int32_t(m_items.size())); }
    HRESULT get_Item(int32_t index, IDispatch** item) override {
        if (item == nullptr) {
            return E_POINTER;
        }
        *item = nullptr;
        // The index is tested for being below 1 before the cast, since a negative number would
        // turn into a huge size_t. With three items, 1 reads m_items[0], 3 reads m_items[2], and 0
        // or 4 fails; an empty collection refuses every index.
        if (index < 1 || size_t(index) > m_items.size()) {
            return DISP_E_BADINDEX;
        }
        *item = m_items[size_t(index) - 1].pdispVal();
        (*item)->AddRef();
        return S_OK;
    }
    HRESULT get__NewEnum(IUnknown** enumerator) override {
        if (enumerator == nullptr) {
            return E_POINTER;
        }
        *enumerator = nullptr;
        // The variable starts out null, so the caller's pointer is null too if the creation fails
        // without setting it. The result is passed on unchanged.
        IEnumVARIANT* items = nullptr;
        HRESULT hr = CreateEnumVARIANT(m_items, &items);
        *enumerator = items;
        return hr;
    }

private:
    std::vector<VARIANT> m_items;
};

// Makes a collection of new objects, one per record; the records move into them (a listing
// of thousands of tags copies no name twice).
template <class Object, class Record, class... Context>
HRESULT MakeCollection(std::vector<Record>&& records, IPennloftCollection** out,
                       const Context&... context) {
    // The out pointer is not tested here: callers must have checked it, as Ready and Import do. An
    // empty list of records gives an empty collection, not a failure.
    std::vector<VARIANT> items;
    items.reserve(records.size());
    for (Record& record : records) {
        CComPtr<Object> object;
        // Attach takes over the reference the new object is born with instead of adding one. The
        // context arguments come before the record, so a note is built from store, user id and
        // note id, and a tag from its record alone.
        object.Attach(new Object(context..., std::move(record)));
        // The smart pointer drops its reference at the end of each pass, so the item needs one of
        // its own to keep the object alive. The cast stores the interface that get_Item reads back
        // through pdispVal.
        items.emplace_back(static_cast<IDispatch*>(object.Get()));
    }
    *out = new CCollection(std::move(items));
    return S_OK;
}

// A tag holds no store pointer: its answers all come from the record it was made with, so a later
// change in the store does not show in an existing object.
class CTag final : public CComObjectRoot<IPennloftTag> {
public:
    explicit CTag(TagRecord tag) : m_tag(std::move(tag)) {}

    HRESULT get_Id(uint32_t* id) override { return ReturnOut(id, m_tag.id); }
    HRESULT get_Name(CComBSTR* name) override { return ReturnOut(name, Wide(m_tag.name)); }
    HRESULT get_ChildCount(int32_t* count) override { return ReturnOut(count, m_tag.childCount); }
    HRESULT get_Hidden(VARIANT_BOOL* hidden) override {
        return ReturnOut(hidden, m_tag.hidden ? VARIANT_TRUE : VARIANT_FALSE);
    }

private:
    TagRecord m_tag;
};

// Unlike a tag, a note keeps just its ids and asks the store again each time its content is read,
// so two reads of the same object may differ.
class CNote final : public CComObjectRoot<IPennloftNote> {
public:
    CNote(const StorePtr& store, int64_t userId, uint32_t id)
        : m_store(store), m_userId(userId), m_id(id) {}

    HRESULT get_Content(CComBSTR* content) override {
        if (content == nullptr) {
            return E_POINTER;
        }
        *content = CComBSTR();
        NoteRecord note;
        std::string text;
        // The call wants a record to fill as well as the text; the record is dropped, as only the
        // text is returned.
        HRESULT hr = m_store->GetNote(m_userId, m_id, note, &text);
        if (SUCCEEDED(hr)) {
            *content = Wide(text);
        }
        return hr;
    }
    HRESULT get_Id(int32_t* id) override { return ReturnOut(id, int32_t(m_id)); }
    HRESULT Delete() override { return m_store->DeleteNote(m_userId, m_id); }

private:
    // Shared ownership keeps the store object alive for as long as a note or notebook is held,
    // even after the application object has been released.
    StorePtr m_store;
    // The user is fixed when the object is made. A later SignIn on the application as somebody
    // else does not change whose data this object works on.
    int64_t m_userId;
    uint32_t m_id;
};

class CNotebook final : public CComObjectRoot<IPennloftNotebook> {
public:
    CNotebook(const StorePtr& store, int64_t userId, const NotebookRecord& notebook)
        : m_store(store), m_userId(userId), m_notebook(notebook) {}

    HRESULT get_Name(CComBSTR* name) override { return ReturnOut(name, Wide(m_notebook.name)); }
    HRESULT get_Id(uint32_t* id) override { return ReturnOut(id, m_notebook.id); }
    HRESULT get_Stack(CComBSTR* stack) override { return ReturnOut(stack, Wide(m_notebook.stack)); }
    HRESULT get_OwnerName(CComBSTR* owner) override {
        return ReturnOut(owner, Wide(m_notebook.owner));
    }
    HRESULT get_BusinessId(int32_t* id) override { return ReturnOut(id, m_notebook.businessId); }
    HRESULT get_Restrictions(int32_t* restrictions) override {
        return ReturnOut(restrictions, m_notebook.restrictions);
    }
    HRESULT Import(SAFEARRAY** document, IPennloftCollection** notes,
                   IPennloftCollection** tags) override {
        // Both out pointers are checked and cleared before the document is looked at, so every
        // later failure leaves them null.
        if (notes == nullptr || tags == nullptr) {
            return E_POINTER;
        }
        *notes = nullptr;
        *tags = nullptr;
        if (document == nullptr || *document == nullptr) {
            return E_POINTER;
        }
        SAFEARRAY* array = *document;
        // Only a one-dimensional array of single bytes can be read as one run of text. An array of
        // 2-byte characters, for example, has an element size of 2 and is refused.
        if (SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1) {
            return E_INVALIDARG;
        }
        void* data = nullptr;
        HRESULT hr = SafeArrayAccessData(array, &data);
        if (FAILED(hr)) {
            return hr;
        }
        ImportResult result;
        // The view points straight into the array's memory without a copy, so it is valid only
        // until SafeArrayUnaccessData. Its length is the element count, which equals the byte
        // count because of the check above.
        hr = m_store->Import(
            m_userId, m_notebook.id,
            std::string_view(static_cast<const char*>(data), array->rgsabound[0].cElements),
            result);
        // The array is unlocked before the result is tested, so that a failed import does not
        // leave the caller's array locked.
        SafeArrayUnaccessData(array);
        if (FAILED(hr)) {
            return hr;
        }
        std::vector<TagRecord> tagRecords;
        // Tag objects are built from full records, so each id is looked up first, while notes need
        // no more than their ids. A tag whose lookup fails is left out and the call still
        // succeeds, since the import itself is already done by then.
        for (uint32_t id : result.tagIds) {
            TagRecord tag;
            if (SUCCEEDED(m_store->GetTag(m_userId, id, tag))) {
                tagRecords.push_back(std::move(tag));
            }
        }
        MakeCollection<CNote>(std::move(result.noteIds), notes, m_store, m_userId);
        MakeCollection<CTag>(std::move(tagRecords), tags);
        return S_OK;
    }

private:
    StorePtr m_store;
    int64_t m_userId;
    NotebookRecord m_notebook;
};

// SignIn sets the user that the other methods pass to the store, and Ready guards them until it
// has succeeded. The usual pattern is to call Ready, then the store if that went well, then to
// wrap the records in objects.
class CApplication final : public CComObjectRoot<IPennloftApplication> {
public:
    explicit CApplication(StorePtr store) : m_store(std::move(store)) {}

    HRESULT get_PersonalNotebooks(IPennloftCollection** notebooks) override {
        return Notebooks(NotebookKind::Personal, notebooks);
    }
    HRESULT get_LinkedNotebooks(IPennloftCollection** notebooks) override {
        return Notebooks(NotebookKind::Linked, notebooks);
    }
    HRESULT get_BusinessNotebooks(IPennloftCollection** notebooks) override {
        return Notebooks(NotebookKind::Business, notebooks);
    }
    HRESULT get_BusinessId(int32_t* id) override {
        // The answer comes from the user data captured at sign-in, so a change of business shows
        // after the next SignIn.
        HRESULT hr = Ready(id);
        if (SUCCEEDED(hr)) {
            *id = m_user.businessId;
        }
        return hr;
    }
    HRESULT get_Tags(IPennloftCollection** tags) override {
        HRESULT hr = Ready(tags);
        std::vector<TagRecord> records;
        hr = SUCCEEDED(hr) ? m_store->ListTags(m_user.id, records) : hr;
        return SUCCEEDED(hr) ? MakeCollection<CTag>(std::move(records), tags) : hr;
    }
    HRESULT get_DatabaseId(CComBSTR* id) override {
        HRESULT hr = Ready(id);
        if (SUCCEEDED(hr)) {
            *id = Wide(m_store->DatabaseId());
        }
        return hr;
    }
    HRESULT CreatePersonalNotebook(int32_t reserved, const CComBSTR& name,
                                   IPennloftNotebook** notebook) override {
        if (reserved != 0) {
            return E_INVALIDARG;
        }
        return CreateNotebook(NotebookKind::Personal, name, notebook);
    }
    HRESULT CreateBusinessNotebook(const CComBSTR& name, IPennloftNotebook** notebook) override {
        return CreateNotebook(NotebookKind::Business, name, notebook);
    }
    HRESULT SignIn(const CComBSTR& user, const CComBSTR& password,
                   const CComBSTR& option) override {
        // Cleared first, so a failed attempt signs out a user who was signed in before. The old
        // m_user stays in place but Ready keeps it from being used.
        m_signedIn = false;
        StoreUser found;
        HRESULT hr;
        // A null option and an empty one differ: null selects the password check, while an empty
        // string reaches the last branch and is refused. So is "_from_vault" together with a
        // password that is not empty.
        if (option.IsNull()) {
            hr = m_store->CheckPassword(Narrow(user), Narrow(password), found);
        } else if (option.Text() == u"_from_vault" && password.IsEmpty()) {
            hr = m_store->CheckCachedCredentials(Narrow(user), found);
        } else {
            hr = E_INVALIDARG;
        }
        if (SUCCEEDED(hr)) {
            m_user = found;
            m_signedIn = true;
        }
        return hr;
    }
    HRESULT IsQuotaError(HRESULT result, VARIANT_BOOL* isQuota) override {
        if (isQuota == nullptr) {
            return E_POINTER;
        }
        *isQuota = result == PL_E_QUOTA ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT IsLimitError(HRESULT result, VARIANT_BOOL* isLimit) override {
        if (isLimit == nullptr) {
            return E_POINTER;
        }
        *isLimit = result == PL_E_LIMIT ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_UserList(CComBSTR* users) override {
        if (users == nullptr) {
            return E_POINTER;
        }
        *users = CComBSTR();
        std::vector<std::string> names;
        HRESULT hr = m_store->ListUsers(names);
        if (FAILED(hr)) {
            return hr;
        }
        // An empty list is turned into a failure here, because the store's call itself succeeded.
        if (names.empty()) {
            return PL_E_NO_LOCAL_DATABASE;
        }
        std::string joined;
        for (const std::string& name : names) {
            // The separator goes before each name but the first, so "ann" and "bob" give "ann|bob"
            // with no trailing bar.
            joined += (joined.empty() ? "" : "|") + name;
        }
        *users = Wide(joined);
        return S_OK;
    }
    HRESULT FindTags(const CComBSTR& pattern, int32_t limit, IPennloftCollection** tags) override {
        HRESULT hr = Ready(tags);
        // Negative limits are refused before the cast below, which would turn -1 into 4294967295.
        // When nobody is signed in, that failure is the one reported.
        if (SUCCEEDED(hr) && limit < 0) {
            hr = E_INVALIDARG;
        }
        std::vector<TagRecord> records;
        hr = SUCCEEDED(hr) ? m_store->FindTags(m_user.id, Narrow(pattern), uint32_t(limit), records)
                           : hr;
        return SUCCEEDED(hr) ? MakeCollection<CTag>(std::move(records), tags) : hr;
    }
    HRESULT GetErrorText(HRESULT result, CComBSTR* text) override {
        if (text == nullptr) {
            return E_POINTER;
        }
        std::u16string message = GetStoreErrorText(result);
        // The store's own account of its last failure, when it failed this way.
        std::string detail = m_store->LastErrorFor(result);
        // The detail follows the general text in brackets. Notes and notebooks share this store
        // object, so a failure of one of their calls can be explained here as well.
        if (!detail.empty()) {
            message += u" (" + Wide(detail) + u")";
        }
        *text = message;
        return S_OK;
    }
    HRESULT get_ClippingNotebook(IPennloftNotebook** notebook) override {
        HRESULT hr = Ready(notebook);
        NotebookRecord record;
        hr = SUCCEEDED(hr) ? m_store->GetClippingNotebook(m_user.id, record) : hr;
        if (SUCCEEDED(hr)) {
            *notebook = new CNotebook(m_store, m_user.id, record);
        }
        return hr;
    }
    HRESULT GetChildTags(uint32_t parentId, IPennloftCollection** tags) override {
        HRESULT hr = Ready(tags);
        std::vector<TagRecord> records;
        hr = SUCCEEDED(hr) ? m_store->ChildTags(m_user.id, parentId, records) : hr;
        return SUCCEEDED(hr) ? MakeCollection<CTag>(std::move(records), tags) : hr;
    }
    HRESULT GetLinkedNotebookTags(uint32_t notebookId, IPennloftCollection** tags) override {
        HRESULT hr = Ready(tags);
        std::vector<TagRecord> records;
        hr = SUCCEEDED(hr) ? m_store->LinkedNotebookTags(m_user.id, notebookId, records) : hr;
        return SUCCEEDED(hr) ? MakeCollection<CTag>(std::move(records), tags) : hr;
    }

private:
    // T is what the out-parameter points to, so T() clears an interface pointer to null, a number
    // to 0 and a string to empty. Clearing comes before the sign-in test, so the caller gets a
    // defined value in either case.
    template <class T> HRESULT Ready(T* out) {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = T();
        return m_signedIn ? S_OK : PL_E_NOT_SIGNED_IN;
    }
    // A failure from Ready skips the store call and passes through both conditionals unchanged,
    // leaving the out pointer null as Ready set it.
    HRESULT Notebooks(NotebookKind kind, IPennloftCollection** notebooks) {
        HRESULT hr = Ready(notebooks);
        std::vector<NotebookRecord> records;
        hr = SUCCEEDED(hr) ? m_store->ListNotebooks(m_user.id, kind, records) : hr;
        return SUCCEEDED(hr)
                   ? MakeCollection<CNotebook>(std::move(records), notebooks, m_store, m_user.id)
                   : hr;
    }
    HRESULT CreateNotebook(NotebookKind kind, const CComBSTR& name, IPennloftNotebook** notebook) {
        HRESULT hr = Ready(notebook);
        NotebookRecord record;
        // The record is filled in even when Ready has failed, which is harmless because it reaches
        // the store only on success.
        record.kind = kind;
        record.name = Narrow(name);
        hr = SUCCEEDED(hr) ? m_store->AddNotebook(m_user.id, record) : hr;
        if (SUCCEEDED(hr)) {
            *notebook = new CNotebook(m_store, m_user.id, record);
        }
        return hr;
    }

    StorePtr m_store;
    StoreUser m_user;
    bool m_signedIn = false;
};

// Guards g_folder, which registration writes and object creation reads, possibly on different
// threads.
std::mutex g_folderLock;
std::u16string g_folder;

HRESULT CreateApplication(REFIID iid, void** object) {
    std::u16string folder;
    {
        // The folder is copied under the lock and the lock released at once, so opening the store
        // does not hold up other creations or a registration.
        std::lock_guard<std::mutex> hold(g_folderLock);
        folder = g_folder;
    }
    // Each application object gets a store object of its own, shared only with the notebooks and
    // notes it hands out.
    auto store = std::make_shared<CNoteStore>();
    HRESULT hr =
        store->Open(folder.empty() ? GetStoreFolder() : Utf16ToUtf8(folder), ReadStoreOptions());
    if (FAILED(hr)) {
        return hr;
    }
    // The non-throwing form of new is what makes the null test below meaningful.
    CApplication* application = new (std::nothrow) CApplication(std::move(store));
    if (application == nullptr) {
        return E_OUTOFMEMORY;
    }
    // QueryInterface adds the caller's reference and Release gives up the one from creation. If
    // the interface is not supported, that Release destroys the object, and its hold on the store
    // goes with it.
    hr = application->QueryInterface(iid, object);
    application->Release();
    return hr;
}

} // namespace

HRESULT RegisterPennloftClasses(const std::u16string& dataFolder) {
    {
        // The folder is stored before the class is registered, so an object created right after
        // registration already finds it. Calling this again affects later objects; existing ones
        // keep the store they opened.
        std::lock_guard<std::mutex> hold(g_folderLock);
        g_folder = dataFolder;
    }
    return CoRegisterClass(CLSID_PennloftApplication, &CreateApplication);
}
