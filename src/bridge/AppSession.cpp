// A request processor's session with the main application: sign-in state, cached lists and
// the import of ready-made notes.
#include "bridge/AppSession.h"

#include "app/AppGlobal.h"
#include "app/AppStrings.h"
#include "base/Utf8.h"
#include "bridge/Catalogue.h"
#include "bridge/Enumerate.h"
#include "platform/Format.h"
#include "base/Buffer.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"

#include <cstdio>

namespace {

// The largest value, 4294967295, has ten digits and fits the buffer. The digits are ASCII, so
// widening them one by one gives valid UTF-16.
std::u16string Decimal(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%u", value);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Tags whose exclusion flag reads false; a flag that cannot be read keeps the tag out.
bool IsListed(IPennloftTag* tag) {
    // Starts as true and is compared with VARIANT_FALSE, so a tag is listed only on a successful
    // read of an explicit false.
    VARIANT_BOOL excluded = VARIANT_TRUE;
    return SUCCEEDED(tag->get_Hidden(&excluded)) && excluded == VARIANT_FALSE;
}

} // namespace

CAppSession::CAppSession() = default;

CAppSession::~CAppSession() {
    Detach();
}

bool CAppSession::Attach(IPennloftApplication* app) {
    // Must come first: lists cached from the earlier object would otherwise be served for the new
    // one.
    Detach();
    m_app.Attach(app);
    if (app != nullptr) {
        // Remembers who was logged in at this moment; IsSignedIn compares it with the current
        // login on each call.
        m_userName = g_AppGlobal.GetLastLogin();
    }
    m_attached = app != nullptr;
    return m_attached;
}

// Lets go of the cached tags and notebooks before the application object they came from. m_tagMask
// may stay, since it counts only while m_tagsCached is set, and the problems of the last import
// stay readable.
void CAppSession::Detach() {
    if (!m_attached) {
        return;
    }
    m_notebooksType = kNotebooksNone;
    m_businessIdKnown = false;
    m_notebooks.clear();
    m_tags.clear();
    m_tagLines.clear();
    m_tagTree.clear();
    m_linkedTags.clear();
    m_app.Release();
    m_tagsCached = false;
    m_attached = false;
}

// A change of user makes this false but clears nothing: the session stays attached, with its
// lists, until Detach or another Attach.
bool CAppSession::IsSignedIn() const {
    return m_attached && m_userName == g_AppGlobal.GetLastLogin();
}

// Reads the children of parentId and recurses into those that have children themselves; WriteTags
// starts it with 0. A tag that is not listed is left out with its whole subtree, because the
// recursion comes after the IsListed check.
bool CAppSession::BuildTagTree(uint32_t parentId, std::vector<CTagNode>& nodes, uint32_t depth) {
    CComPtr<IPennloftCollection> children;
    if (FAILED(m_app->GetChildTags(parentId, children.Put())) || !children) {
        return false;
    }
    bool ok = true;
    HRESULT hr = EnumerateCollection<IPennloftTag>(children.Get(), [&](IPennloftTag* tag) {
        // The callback returns nothing that could end the enumeration, so after a failed subtree
        // the remaining tags are passed over here.
        if (!ok || !IsListed(tag)) {
            return;
        }
        CTagNode node{CComPtr<IPennloftTag>(tag), {}};
        uint32_t id = 0;
        int32_t childCount = 0;
        // A tag whose id or child count cannot be read stays in the tree as a leaf instead of
        // failing the whole tree.
        if (SUCCEEDED(tag->get_Id(&id)) && SUCCEEDED(tag->get_ChildCount(&childCount)) &&
            childCount != 0) {
            ok = BuildTagTree(id, node.children, depth + 1);
        }
        // The node is added even when its subtree failed; that does no harm, as the false result
        // makes WriteTags drop the tree.
        nodes.push_back(std::move(node));
    });
    return ok && SUCCEEDED(hr);
}

// Writes the tag and, recursively, its children. Nodes of the flat lists have no children, so they
// come out as single elements. When the name or id cannot be read, nothing is written for the tag
// or anything below it.
void CAppSession::WriteTag(CXMLElement& parent, const CTagNode& node) {
    CComBSTR name;
    uint32_t id = 0;
    if (FAILED(node.tag->get_Name(&name)) || FAILED(node.tag->get_Id(&id))) {
        return;
    }
    CXMLElement* element = parent.AddElement(u"tag");
    if (element == nullptr) {
        return;
    }
    element->AddAttribute(u"name", name.Text());
    element->AddAttribute(u"uid", Decimal(id));
    for (const CTagNode& child : node.children) {
        WriteTag(*element, child);
    }
}

bool CAppSession::WriteTags(CXMLElement& element, bool hierarchy, const std::u16string& mask,
                            uint32_t max, uint32_t offset) {
    if (!m_attached) {
        return false;
    }
    // The tree form ignores mask, max and offset.
    if (hierarchy) {
        // An empty tree counts as not yet loaded, so an application without listed tags is asked
        // again on each call.
        if (m_tagTree.empty()) {
            // Built in a local first: a failure halfway leaves m_tagTree empty, and the next call
            // tries again.
            std::vector<CTagNode> tree;
            if (!BuildTagTree(0, tree, 0)) {
                return false;
            }
            m_tagTree = std::move(tree);
        }
        for (const CTagNode& node : m_tagTree) {
            WriteTag(element, node);
        }
        return true;
    }
    if (!LoadFlatTags(mask)) {
        return false;
    }
    uint32_t length = uint32_t(m_tags.size());
    // The sum is taken in 64 bits because it can exceed 32: offset 10 with max 0xFFFFFFFF would
    // wrap to 9. With 25 tags, offset 5 and max 10 end at 15, and offset 20 and max 10 end at 25.
    // An offset past the end writes nothing and still succeeds.
    uint32_t end = (max == 0 || uint64_t(offset) + max >= length) ? length : offset + max;
    for (uint32_t i = offset; i < end; ++i) {
        WriteTag(element, m_tags[i]);
    }
    return true;
}

// Keeps one flat list, that of the last mask; asking for another mask replaces it.
bool CAppSession::LoadFlatTags(const std::u16string& mask) {
    if (m_tagsCached && m_tagMask == mask) {
        return true;
    }
    CComPtr<IPennloftCollection> all;
    // The mask "*" takes the complete collection; any other mask is left to the application's own
    // search.
    HRESULT hr = mask == u"*" ? m_app->get_Tags(all.Put()) : m_app->FindTags(mask, 0, all.Put());
    if (FAILED(hr) || !all) {
        return false;
    }
    std::vector<CTagNode> tags;
    hr = EnumerateCollection<IPennloftTag>(all.Get(), [&](IPennloftTag* tag) {
        if (IsListed(tag)) {
            tags.push_back(CTagNode{CComPtr<IPennloftTag>(tag), {}});
        }
    });
    if (FAILED(hr)) {
        return false;
    }
    // Replaced only after the enumeration succeeded, so a failure leaves the earlier list together
    // with its mask intact.
    m_tags = std::move(tags);
    // The rendered lines belong to the old list. GetTagLines compares sizes alone, so a new list
    // of equal length would otherwise be answered with the old text.
    m_tagLines.clear();
    m_tagMask = mask;
    m_tagsCached = true;
    return true;
}

// Appends pointers into m_tagLines to lines. They stay valid until another mask is loaded or the
// session is detached, so they have to be used before either.
bool CAppSession::GetTagLines(const std::u16string& mask, uint32_t max, uint32_t offset,
                              std::vector<const std::string*>& lines) {
    if (!m_attached || !LoadFlatTags(mask)) {
        return false;
    }
    // Equal sizes mean the list has been rendered already, because the loop below adds one line
    // for each tag, even an empty one.
    if (m_tagLines.size() != m_tags.size()) {
        m_tagLines.clear();
        m_tagLines.reserve(m_tags.size());
        for (const CTagNode& node : m_tags) {
            // The writer of the response renders each element, so the text is the one the
            // tree would give.
            CXMLDocument document;
            // WriteTag appends to a parent, so a throwaway element serves as one.
            CXMLElement* holder = document.Create(u"r");
            CBuffer text;
            if (holder != nullptr) {
                WriteTag(*holder, node);
                if (CXMLNode* tag = holder->GetFirstChild()) {
                    // The tag element is taken out of its holder and saved as the root of a
                    // document of its own, so the text does not contain the holder.
                    CXMLDocument single(static_cast<CXMLElement*>(holder->DetachChild(tag)));
                    single.SaveUTF8(text, 0);
                }
            }
            // When WriteTag produced no element, text is still empty and an empty line is stored,
            // which keeps the indices of m_tagLines and m_tags in step.
            m_tagLines.emplace_back(reinterpret_cast<const char*>(text.GetData()),
                                    text.GetLength());
        }
    }
    uint32_t length = uint32_t(m_tags.size());
    uint32_t end = (max == 0 || uint64_t(offset) + max >= length) ? length : offset + max;
    for (uint32_t i = offset; i < end; ++i) {
        // A tag that could not be written is left out but still counts towards offset and max, as
        // it does in WriteTags.
        if (!m_tagLines[i].empty()) {
            lines.push_back(&m_tagLines[i]);
        }
    }
    return true;
}

// One list is cached at a time, so loading a different type replaces it. An empty list does not
// count as cached and is fetched again.
bool CAppSession::LoadNotebooks(uint32_t type) {
    if (m_notebooksType == type && !m_notebooks.empty()) {
        return true;
    }
    CComPtr<IPennloftCollection> collection;
    // Stays in force for an unknown type, which then fails below without a call to the
    // application.
    HRESULT hr = E_INVALIDARG;
    switch (type) {
    case kNotebooksPersonal: hr = m_app->get_PersonalNotebooks(collection.Put()); break;
    case kNotebooksLinked: hr = m_app->get_LinkedNotebooks(collection.Put()); break;
    case kNotebooksBusiness: hr = m_app->get_BusinessNotebooks(collection.Put()); break;
    default: break;
    }
    if (FAILED(hr) || !collection) {
        return false;
    }
    std::vector<CComPtr<IPennloftNotebook>> notebooks;
    hr = EnumerateCollection<IPennloftNotebook>(collection.Get(), [&](IPennloftNotebook* notebook) {
        notebooks.emplace_back(notebook);
    });
    if (FAILED(hr)) {
        return false;
    }
    // List and type change together, and only after a complete enumeration; on failure the earlier
    // pair remains usable.
    m_notebooks = std::move(notebooks);
    m_notebooksType = type;
    return true;
}

void CAppSession::WriteNotebook(CXMLElement& element, IPennloftNotebook* notebook, uint32_t type) {
    uint32_t id = 0;
    CComBSTR name;
    // Both values are read before the element is added, so a notebook that cannot be read leaves
    // no half-filled element behind.
    if (FAILED(notebook->get_Id(&id)) || FAILED(notebook->get_Name(&name))) {
        return;
    }
    CXMLElement* item = element.AddElement(u"notebook");
    if (item == nullptr) {
        return;
    }
    item->AddAttribute(u"name", name.Text());
    item->AddAttribute(u"uid", Decimal(id));
    CComBSTR stack;
    if (SUCCEEDED(notebook->get_Stack(&stack))) {
        item->AddAttribute(u"stack", stack.Text());
    }
    // The flags state what is forbidden, the attributes what is allowed, hence the negations: with
    // kNotebookNoNewTags alone set, writable is written and can_create_tags is not. If the
    // restrictions cannot be read, neither is claimed.
    if (type == kNotebooksLinked || type == kNotebooksBusiness) {
        int32_t restrictions = 0;
        if (SUCCEEDED(notebook->get_Restrictions(&restrictions))) {
            if (!(restrictions & kNotebookNoNewNotes)) {
                item->AddAttribute(u"writable", u"1");
            }
            if (!(restrictions & kNotebookNoNewTags)) {
                item->AddAttribute(u"can_create_tags", u"1");
            }
        }
    }
    if (type == kNotebooksLinked) {
        int32_t userBusiness = GetBusinessId();
        int32_t notebookBusiness = 0;
        CComBSTR owner;
        // A user without a business has id 0, which must not match a notebook that also reports 0.
        // Whenever the match fails, including when the notebook's id cannot be read, the owner's
        // name is written instead, so business and owner exclude each other.
        if (userBusiness != 0 && SUCCEEDED(notebook->get_BusinessId(&notebookBusiness)) &&
            notebookBusiness == userBusiness) {
            item->AddAttribute(u"business", u"1");
        } else if (SUCCEEDED(notebook->get_OwnerName(&owner))) {
            item->AddAttribute(u"owner", owner.Text());
        }
    }
}

bool CAppSession::WriteNotebooks(CXMLElement& element, uint32_t type) {
    if (!m_attached || !LoadNotebooks(type)) {
        return false;
    }
    // The list is held while it is written: the business id query below may not refill it,
    // but a copy keeps the loop safe whatever it does.
    std::vector<CComPtr<IPennloftNotebook>> notebooks = m_notebooks;
    for (const CComPtr<IPennloftNotebook>& notebook : notebooks) {
        WriteNotebook(element, notebook.Get(), type);
    }
    return true;
}

bool CAppSession::WriteLinkedNotebookTags(CXMLElement& element, uint32_t linkedNotebookId) {
    if (!m_attached) {
        return false;
    }
    // The list is refilled on each call and is never answered from, so a partly filled one left by
    // a failure does no harm. Unlike the other tag lists, this one is not filtered through
    // IsListed.
    m_linkedTags.clear();
    CComPtr<IPennloftCollection> tags;
    HRESULT hr = m_app->GetLinkedNotebookTags(linkedNotebookId, tags.Put());
    if (FAILED(hr) || !tags) {
        return false;
    }
    hr = EnumerateCollection<IPennloftTag>(tags.Get(), [&](IPennloftTag* tag) {
        m_linkedTags.push_back(CTagNode{CComPtr<IPennloftTag>(tag), {}});
    });
    if (FAILED(hr)) {
        return false;
    }
    for (const CTagNode& node : m_linkedTags) {
        WriteTag(element, node);
    }
    return true;
}

// Goes through the three types in turn, and each load replaces the single cached list. Afterwards
// the cache holds the last type loaded, not necessarily the one cached before the call.
CComPtr<IPennloftNotebook> CAppSession::FindNotebookById(uint32_t id) {
    if (!m_attached) {
        return nullptr;
    }
    for (uint32_t type : {kNotebooksPersonal, kNotebooksBusiness, kNotebooksLinked}) {
        // A type whose list cannot be had is passed over, so the notebook can still be found among
        // the others.
        if (!LoadNotebooks(type)) {
            continue;
        }
        for (const CComPtr<IPennloftNotebook>& notebook : m_notebooks) {
            uint32_t notebookId = 0;
            if (SUCCEEDED(notebook->get_Id(&notebookId)) && notebookId == id) {
                return notebook;
            }
        }
    }
    return nullptr;
}

CComPtr<IPennloftNotebook> CAppSession::FindOrCreateNotebook(const std::u16string& name, uint32_t type) {
    if (!m_attached) {
        return nullptr;
    }
    if (LoadNotebooks(type)) {
        for (const CComPtr<IPennloftNotebook>& notebook : m_notebooks) {
            CComBSTR notebookName;
            // The names must match exactly, including case.
            if (SUCCEEDED(notebook->get_Name(&notebookName)) && notebookName.Text() == name) {
                return notebook;
            }
        }
    }
    CComPtr<IPennloftNotebook> created;
    // Linked notebooks have no creation call, so for them this value remains and the result is
    // null.
    HRESULT hr = E_INVALIDARG;
    if (type == kNotebooksPersonal) {
        hr = m_app->CreatePersonalNotebook(0, name, created.Put());
    } else if (type == kNotebooksBusiness) {
        hr = m_app->CreateBusinessNotebook(name, created.Put());
    }
    if (FAILED(hr) || !created) {
        return nullptr;
    }
    // The cached list no longer holds every notebook of that type.
    m_notebooks.clear();
    // Resetting the list makes the next LoadNotebooks fetch it anew, with the created notebook in
    // it.
    m_notebooksType = kNotebooksNone;
    return created;
}

CComPtr<IPennloftNotebook> CAppSession::GetClippingNotebook() {
    CComPtr<IPennloftNotebook> notebook;
    if (!m_attached || FAILED(m_app->get_ClippingNotebook(notebook.Put()))) {
        return nullptr;
    }
    return notebook;
}

int32_t CAppSession::GetBusinessId() {
    if (!m_attached) {
        return 0;
    }
    // The separate flag is needed because 0 is a valid answer, meaning no business. A successful 0
    // is remembered, while a failed query is not and will be repeated on the next call.
    if (!m_businessIdKnown) {
        int32_t id = 0;
        if (FAILED(m_app->get_BusinessId(&id))) {
            return 0;
        }
        m_businessId = id;
        m_businessIdKnown = true;
    }
    return m_businessId;
}

// The steps are: hand over the bytes, import, check each note, then collect ids. Problems in
// single notes do not stop the import, so a false result can come with a filled report; the caller
// has to look at both.
bool CAppSession::ImportPLEX(IPennloftNotebook* notebook, std::string_view plex, CImportReport& report) {
    // GetProblems therefore describes the latest import alone.
    m_problems.clear();
    if (!m_attached || notebook == nullptr) {
        return false;
    }
    CSafeByteArray bytes;
    if (!bytes.Assign(plex.data(), uint32_t(plex.size()))) {
        m_problems.push_back(LoadAppString(150));
        return false;
    }
    CComPtr<IPennloftCollection> notes;
    CComPtr<IPennloftCollection> tags;
    HRESULT hr = notebook->Import(bytes.GetAddress(), notes.Put(), tags.Put());
    // The error is sorted by asking the application in turn: quota, then limit, then its general
    // text. If one of these queries itself fails, the import ends in false without a message.
    if (FAILED(hr)) {
        VARIANT_BOOL flag = VARIANT_FALSE;
        if (FAILED(m_app->IsQuotaError(hr, &flag))) {
            return false;
        }
        if (flag != VARIANT_FALSE) {
            m_problems.push_back(LoadAppString(151));
            return false;
        }
        if (FAILED(m_app->IsLimitError(hr, &flag))) {
            return false;
        }
        if (flag != VARIANT_FALSE) {
            m_problems.push_back(LoadAppString(168));
            return false;
        }
        CComBSTR text;
        if (FAILED(m_app->GetErrorText(hr, &text))) {
            return false;
        }
        m_problems.push_back(Format(LoadAppString(149).c_str(), text.Text().c_str()));
        return false;
    }
    int32_t count = 0;
    // An import that succeeded but brought no notes is reported as false with no problem listed.
    if (!notes || FAILED(notes->get_Count(&count)) || count <= 0) {
        return false;
    }
    // COM collections count from 1, so the last index is count itself.
    for (int32_t index = 1; index <= count; ++index) {
        CComPtr<IDispatch> item;
        CComPtr<IPennloftNote> note;
        // Items arrive as plain IDispatch and have to be asked for the note interface.
        if (FAILED(notes->get_Item(index, item.Put())) || FAILED(item.QueryInterface(note))) {
            m_problems.push_back(u"Failed to access imported note");
            // One note that cannot be reached does not keep the rest from being checked.
            continue;
        }
        CComBSTR content;
        if (FAILED(note->get_Content(&content))) {
            m_problems.push_back(u"Failed to retrieve imported note content");
            continue;
        }
        // The store must not keep markup that did not survive its own parsing as valid note
        // markup: such a note is taken out again.
        if (m_validator.ValidatePLML(Utf16ToUtf8(content.Text()))) {
            int32_t id = 0;
            if (SUCCEEDED(note->get_Id(&id))) {
                report.noteIds.push_back(uint32_t(id));
            }
        } else if (FAILED(note->Delete())) {
            m_problems.push_back(u"Failed to delete invalid note");
        }
    }
    CComBSTR databaseId;
    // Failing to get the database id leaves that field of the report as it was and does not count
    // as a problem.
    if (SUCCEEDED(m_app->get_DatabaseId(&databaseId))) {
        report.databaseId = databaseId.Detach();
    }
    int32_t tagCount = 0;
    // Tags are collected as far as possible: a missing collection or an unreadable tag is skipped
    // without a message, unlike a note that cannot be read.
    if (tags && SUCCEEDED(tags->get_Count(&tagCount))) {
        for (int32_t index = 1; index <= tagCount; ++index) {
            CComPtr<IDispatch> item;
            CComPtr<IPennloftTag> tag;
            uint32_t id = 0;
            if (SUCCEEDED(tags->get_Item(index, item.Put())) &&
                SUCCEEDED(item.QueryInterface(tag)) && SUCCEEDED(tag->get_Id(&id))) {
                report.tagIds.push_back(id);
            }
        }
    }
    return m_problems.empty();
}
