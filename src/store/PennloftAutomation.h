// The automation object of the Pennloft application: the application, collection, notebook, tag
// and note interfaces with their ids, the results they fail with, and the registration of the
// class so that CoCreateInstance(CLSID_PennloftApplication, ...) creates it in process.
#pragma once

#include "platform/com/Bstr.h"
#include "platform/com/ClassTable.h"
#include "platform/com/Dispatch.h"
#include "platform/com/EnumVariant.h"
#include "platform/com/SafeArray.h"

#include <cstdint>
#include <string>

class IPennloftCollection;
class IPennloftNotebook;

// Every operation returns S_OK or a failure result; out pointers are null (or empty) after a
// failure. Objects come with one reference for the caller. Every operation but SignIn,
// get_UserList, IsQuotaError, IsLimitError and GetErrorText needs a signed-in user
// (PL_E_NOT_SIGNED_IN otherwise).
class IPennloftApplication : public IDispatch {
public:
    static constexpr IID kIid{
        0xF07B63BC, 0x5984, 0x4490, {0x83, 0xF5, 0x39, 0x00, 0x67, 0x9B, 0x82, 0xB7}};

    // 9, 10, 11: the user's personal, linked and business notebooks, in name order.
    virtual HRESULT get_PersonalNotebooks(IPennloftCollection** notebooks) = 0;
    virtual HRESULT get_LinkedNotebooks(IPennloftCollection** notebooks) = 0;
    virtual HRESULT get_BusinessNotebooks(IPennloftCollection** notebooks) = 0;
    // 12: the user's business id, 0 when the user belongs to no business.
    virtual HRESULT get_BusinessId(int32_t* id) = 0;
    // 14: every tag of the user (linked notebooks' tags aside), hidden ones included.
    virtual HRESULT get_Tags(IPennloftCollection** tags) = 0;
    // 17: the id of the store, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
    virtual HRESULT get_DatabaseId(CComBSTR* id) = 0;
    // 20: a new personal notebook; reserved must be 0. PL_E_NAME_EXISTS when the user has a
    // personal notebook of that name, PL_E_INVALID_NAME for an empty or overlong name.
    virtual HRESULT CreatePersonalNotebook(int32_t reserved, const CComBSTR& name,
                                           IPennloftNotebook** notebook) = 0;
    // 21: a new business notebook; PL_E_NO_BUSINESS when the user has no business.
    virtual HRESULT CreateBusinessNotebook(const CComBSTR& name, IPennloftNotebook** notebook) = 0;
    // 28: signs the object in. With a null option the password is checked; with password ""
    // and option "_from_vault" the user's cached credentials are. PL_E_NO_LOCAL_DATABASE for an
    // unknown user, PL_E_SIGN_IN_REQUIRED when the user has no valid cached credentials,
    // PL_E_INVALID_PASSWORD for a wrong password, E_INVALIDARG for another option.
    virtual HRESULT SignIn(const CComBSTR& user, const CComBSTR& password,
                           const CComBSTR& option) = 0;
    // 31, 32: whether a result is the quota (upload allowance used up) or the limit (too many
    // resources in a note) failure of an import.
    virtual HRESULT IsQuotaError(HRESULT result, VARIANT_BOOL* isQuota) = 0;
    virtual HRESULT IsLimitError(HRESULT result, VARIANT_BOOL* isLimit) = 0;
    // 33: every user of the store, in name order, joined with "|"; PL_E_NO_LOCAL_DATABASE when
    // there is none.
    virtual HRESULT get_UserList(CComBSTR* users) = 0;
    // 34: tags whose name starts with pattern, ignoring case ("" and "*" match all; a "*"
    // inside the pattern matches any run of characters); at most limit of them (0: all), in
    // name order, hidden ones included.
    virtual HRESULT FindTags(const CComBSTR& pattern, int32_t limit,
                             IPennloftCollection** tags) = 0;
    // 35: a readable text for any result; never empty.
    virtual HRESULT GetErrorText(HRESULT result, CComBSTR* text) = 0;
    // 36: the notebook clips go to when no other is chosen.
    virtual HRESULT get_ClippingNotebook(IPennloftNotebook** notebook) = 0;
    // 39: the children of a tag (0: the top-level tags); PL_E_NOT_FOUND for an unknown parent.
    virtual HRESULT GetChildTags(uint32_t parentId, IPennloftCollection** tags) = 0;
    // 40: the tags of a linked notebook; PL_E_NOT_FOUND unless id names a linked notebook.
    virtual HRESULT GetLinkedNotebookTags(uint32_t notebookId, IPennloftCollection** tags) = 0;

protected:
    ~IPennloftApplication() = default;
};

// A fixed list of notebooks, tags or notes, taken when the collection was made.
class IPennloftCollection : public IDispatch {
public:
    static constexpr IID kIid{
        0x19A833A6, 0x2D60, 0x4865, {0xAF, 0x0C, 0xCD, 0x4D, 0x84, 0x6A, 0x3B, 0x35}};

    // 7
    virtual HRESULT get_Count(int32_t* count) = 0;
    // 8: the item at a 1-based index; DISP_E_BADINDEX outside 1..count.
    virtual HRESULT get_Item(int32_t index, IDispatch** item) = 0;
    // 9: an object answering IEnumVARIANT whose items are VT_DISPATCH.
    virtual HRESULT get__NewEnum(IUnknown** enumerator) = 0;

protected:
    ~IPennloftCollection() = default;
};

// Restriction bits of a linked notebook.
inline constexpr int32_t kNotebookNoNewNotes = 0x2;
inline constexpr int32_t kNotebookNoNewTags = 0x2000;

class IPennloftNotebook : public IDispatch {
public:
    static constexpr IID kIid{
        0xCB62D7F1, 0x8188, 0x457C, {0xB0, 0x5F, 0xCE, 0xE9, 0xE0, 0x14, 0x1C, 0xCB}};

    // 7
    virtual HRESULT get_Name(CComBSTR* name) = 0;
    // 12
    virtual HRESULT get_Id(uint32_t* id) = 0;
    // 13: "" when the notebook is in no stack.
    virtual HRESULT get_Stack(CComBSTR* stack) = 0;
    // 14: the owner of a linked notebook, "" for the user's own notebooks.
    virtual HRESULT get_OwnerName(CComBSTR* owner) = 0;
    // 16: the business a linked or business notebook belongs to, 0 for none.
    virtual HRESULT get_BusinessId(int32_t* id) = 0;
    // 17: kNotebookNoNewNotes, kNotebookNoNewTags; 0 for the user's own notebooks.
    virtual HRESULT get_Restrictions(int32_t* restrictions) = 0;
    // 21: imports the export document held by *document (UTF-8 bytes) in one transaction and
    // gives the new notes and the tags they carry. Nothing is imported on failure:
    // PL_E_BAD_DOCUMENT for a malformed document, PL_E_QUOTA, PL_E_LIMIT, PL_E_RESTRICTED for a
    // notebook that takes no new notes (or no new tags when a tag must be made), E_POINTER for
    // a null array.
    virtual HRESULT Import(SAFEARRAY** document, IPennloftCollection** notes,
                           IPennloftCollection** tags) = 0;

protected:
    ~IPennloftNotebook() = default;
};

class IPennloftTag : public IDispatch {
public:
    static constexpr IID kIid{
        0xD8990372, 0x728D, 0x444D, {0x97, 0x33, 0x22, 0xB6, 0x71, 0x6C, 0x7A, 0x51}};

    // 7
    virtual HRESULT get_Id(uint32_t* id) = 0;
    // 8
    virtual HRESULT get_Name(CComBSTR* name) = 0;
    // 14: the number of direct children.
    virtual HRESULT get_ChildCount(int32_t* count) = 0;
    // 16: VARIANT_TRUE for a tag that is never listed.
    virtual HRESULT get_Hidden(VARIANT_BOOL* hidden) = 0;

protected:
    ~IPennloftTag() = default;
};

class IPennloftNote : public IDispatch {
public:
    static constexpr IID kIid{
        0xA0805C6D, 0xFEDA, 0x403E, {0xB6, 0x92, 0x1F, 0x4D, 0xFE, 0xC8, 0xDC, 0xFB}};

    // 9: the note markup document; PL_E_NOT_FOUND once the note is deleted.
    virtual HRESULT get_Content(CComBSTR* content) = 0;
    // 47
    virtual HRESULT get_Id(int32_t* id) = 0;
    // 54: deletes the note; PL_E_NOT_FOUND when it is gone already.
    virtual HRESULT Delete() = 0;

protected:
    ~IPennloftNote() = default;
};

inline constexpr CLSID CLSID_PennloftApplication{
    0xAD25E45F, 0x0EC4, 0x47E8, {0xBE, 0xF9, 0x30, 0xD4, 0xFB, 0x22, 0x37, 0xDB}};
inline constexpr IID IID_IPennloftApplication = IPennloftApplication::kIid;
inline constexpr IID IID_IPennloftCollection = IPennloftCollection::kIid;
inline constexpr IID IID_IPennloftNotebook = IPennloftNotebook::kIid;
inline constexpr IID IID_IPennloftTag = IPennloftTag::kIid;
inline constexpr IID IID_IPennloftNote = IPennloftNote::kIid;

// Puts CLSID_PennloftApplication into the class table. Each object made afterwards opens the
// store in dataFolder, or, when it is empty, in the data folder of the settings at the time the
// object is made.
HRESULT RegisterPennloftClasses(const std::u16string& dataFolder = {});
