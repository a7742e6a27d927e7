// A request processor's session with the main application: sign-in state, cached lists and
// the import of ready-made notes.
#include "bridge/AppSession.h"

#include "app/AppGlobal.h"
#include "app/AppStrings.h"
#include "base/Utf8.h"
#include "bridge/Catalogue.h"
#include "bridge/Enumerate.h"
#include "platform/Format.h"
#include "xml/XMLElement.h"

#include <cstdio>

namespace {

std::u16string Decimal(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%u", value);
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Tags whose exclusion flag reads false; a flag that cannot be read keeps the tag out.
bool IsListed(IPLTag* tag) {
    VARIANT_BOOL excluded = VARIANT_TRUE;
    return SUCCEEDED(tag->GetExcluded(&excluded)) && excluded == VARIANT_FALSE;
}

} // namespace

CAppSession::CAppSession() = default;

CAppSession::~CAppSession() {
    Detach();
}

bool CAppSession::Attach(IPLApplication* app) {
    Detach();
    m_app.Attach(app);
    if (app != nullptr) {
        m_userName = g_AppGlobal.GetLastLogin();
    }
    m_attached = app != nullptr;
    return m_attached;
}

void CAppSession::Detach() {
    if (!m_attached) {
        return;
    }
    m_notebooksType = kNotebooksNone;
    m_businessIdKnown = false;
    m_notebooks.clear();
    m_tags.clear();
    m_tagTree.clear();
    m_linkedTags.clear();
    m_app.Release();
    m_tagsCached = false;
    m_attached = false;
}

bool CAppSession::IsSignedIn() const {
    return m_attached && m_userName == g_AppGlobal.GetLastLogin();
}

bool CAppSession::BuildTagTree(int32_t parentId, std::vector<CTagNode>& nodes, uint32_t depth) {
    CComPtr<IPLCollection> children;
    if (FAILED(m_app->GetChildTags(parentId, children.Put())) || !children) {
        return false;
    }
    bool ok = true;
    HRESULT hr = EnumerateCollection<IPLTag>(children.Get(), [&](IPLTag* tag) {
        if (!ok || !IsListed(tag)) {
            return;
        }
        CTagNode node{CComPtr<IPLTag>(tag), {}};
        uint32_t id = 0;
        int32_t childCount = 0;
        if (SUCCEEDED(tag->GetId(&id)) && SUCCEEDED(tag->GetChildCount(&childCount)) &&
            childCount != 0) {
            ok = BuildTagTree(int32_t(id), node.children, depth + 1);
        }
        nodes.push_back(std::move(node));
    });
    return ok && SUCCEEDED(hr);
}

void CAppSession::WriteTag(CXMLElement& parent, const CTagNode& node) {
    std::u16string name;
    uint32_t id = 0;
    if (FAILED(node.tag->GetName(&name)) || FAILED(node.tag->GetId(&id))) {
        return;
    }
    CXMLElement* element = parent.AddElement(u"tag");
    if (element == nullptr) {
        return;
    }
    element->AddAttribute(u"name", name);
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
    if (hierarchy) {
        if (m_tagTree.empty()) {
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
    if (!m_tagsCached || m_tagMask != mask) {
        CComPtr<IPLCollection> all;
        HRESULT hr = mask == u"*" ? m_app->GetAllTags(all.Put())
                                  : m_app->FindTags(mask, 0, all.Put());
        if (FAILED(hr) || !all) {
            return false;
        }
        std::vector<CTagNode> tags;
        hr = EnumerateCollection<IPLTag>(all.Get(), [&](IPLTag* tag) {
            if (IsListed(tag)) {
                tags.push_back(CTagNode{CComPtr<IPLTag>(tag), {}});
            }
        });
        if (FAILED(hr)) {
            return false;
        }
        m_tags = std::move(tags);
        m_tagMask = mask;
        m_tagsCached = true;
    }
    uint32_t length = uint32_t(m_tags.size());
    uint32_t end = (max == 0 || uint64_t(offset) + max >= length) ? length : offset + max;
    for (uint32_t i = offset; i < end; ++i) {
        WriteTag(element, m_tags[i]);
    }
    return true;
}

bool CAppSession::LoadNotebooks(uint32_t type) {
    if (m_notebooksType == type && !m_notebooks.empty()) {
        return true;
    }
    CComPtr<IPLCollection> collection;
    HRESULT hr = E_INVALIDARG;
    switch (type) {
    case kNotebooksPersonal: hr = m_app->GetPersonalNotebooks(collection.Put()); break;
    case kNotebooksLinked: hr = m_app->GetLinkedNotebooks(collection.Put()); break;
    case kNotebooksBusiness: hr = m_app->GetBusinessNotebooks(collection.Put()); break;
    default: break;
    }
    if (FAILED(hr) || !collection) {
        return false;
    }
    std::vector<CComPtr<IPLNotebook>> notebooks;
    hr = EnumerateCollection<IPLNotebook>(collection.Get(), [&](IPLNotebook* notebook) {
        notebooks.emplace_back(notebook);
    });
    if (FAILED(hr)) {
        return false;
    }
    m_notebooks = std::move(notebooks);
    m_notebooksType = type;
    return true;
}

void CAppSession::WriteNotebook(CXMLElement& element, IPLNotebook* notebook, uint32_t type) {
    uint32_t id = 0;
    std::u16string name;
    if (FAILED(notebook->GetId(&id)) || FAILED(notebook->GetName(&name))) {
        return;
    }
    CXMLElement* item = element.AddElement(u"notebook");
    if (item == nullptr) {
        return;
    }
    item->AddAttribute(u"name", name);
    item->AddAttribute(u"uid", Decimal(id));
    std::u16string stack;
    if (SUCCEEDED(notebook->GetStackName(&stack))) {
        item->AddAttribute(u"stack", stack);
    }
    if (type == kNotebooksLinked || type == kNotebooksBusiness) {
        int32_t restrictions = 0;
        if (SUCCEEDED(notebook->GetRestrictions(&restrictions))) {
            if (!(restrictions & kRestrictNoNewNotes)) {
                item->AddAttribute(u"writable", u"1");
            }
            if (!(restrictions & kRestrictNoNewTags)) {
                item->AddAttribute(u"can_create_tags", u"1");
            }
        }
    }
    if (type == kNotebooksLinked) {
        int32_t userBusiness = GetBusinessId();
        int32_t notebookBusiness = 0;
        std::u16string owner;
        if (userBusiness != 0 && SUCCEEDED(notebook->GetBusinessId(&notebookBusiness)) &&
            notebookBusiness == userBusiness) {
            item->AddAttribute(u"business", u"1");
        } else if (SUCCEEDED(notebook->GetOwnerName(&owner))) {
            item->AddAttribute(u"owner", owner);
        }
    }
}

bool CAppSession::WriteNotebooks(CXMLElement& element, uint32_t type) {
    if (!m_attached || !LoadNotebooks(type)) {
        return false;
    }
    // The list is held while it is written: the business id query below may not refill it,
    // but a copy keeps the loop safe whatever it does.
    std::vector<CComPtr<IPLNotebook>> notebooks = m_notebooks;
    for (const CComPtr<IPLNotebook>& notebook : notebooks) {
        WriteNotebook(element, notebook.Get(), type);
    }
    return true;
}

bool CAppSession::WriteLinkedNotebookTags(CXMLElement& element, uint32_t linkedNotebookId) {
    if (!m_attached) {
        return false;
    }
    m_linkedTags.clear();
    CComPtr<IPLCollection> tags;
    HRESULT hr = m_app->GetLinkedNotebookTags(linkedNotebookId, tags.Put());
    if (FAILED(hr) || !tags) {
        return false;
    }
    hr = EnumerateCollection<IPLTag>(tags.Get(), [&](IPLTag* tag) {
        m_linkedTags.push_back(CTagNode{CComPtr<IPLTag>(tag), {}});
    });
    if (FAILED(hr)) {
        return false;
    }
    for (const CTagNode& node : m_linkedTags) {
        WriteTag(element, node);
    }
    return true;
}

CComPtr<IPLNotebook> CAppSession::FindNotebookById(uint32_t id) {
    if (!m_attached) {
        return nullptr;
    }
    for (uint32_t type : {kNotebooksPersonal, kNotebooksBusiness, kNotebooksLinked}) {
        if (!LoadNotebooks(type)) {
            continue;
        }
        for (const CComPtr<IPLNotebook>& notebook : m_notebooks) {
            uint32_t notebookId = 0;
            if (SUCCEEDED(notebook->GetId(&notebookId)) && notebookId == id) {
                return notebook;
            }
        }
    }
    return nullptr;
}

CComPtr<IPLNotebook> CAppSession::FindOrCreateNotebook(const std::u16string& name, uint32_t type) {
    if (!m_attached) {
        return nullptr;
    }
    if (LoadNotebooks(type)) {
        for (const CComPtr<IPLNotebook>& notebook : m_notebooks) {
            std::u16string notebookName;
            if (SUCCEEDED(notebook->GetName(&notebookName)) && notebookName == name) {
                return notebook;
            }
        }
    }
    CComPtr<IPLNotebook> created;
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
    m_notebooksType = kNotebooksNone;
    return created;
}

CComPtr<IPLNotebook> CAppSession::GetClippingNotebook() {
    CComPtr<IPLNotebook> notebook;
    if (!m_attached || FAILED(m_app->GetClippingNotebook(notebook.Put()))) {
        return nullptr;
    }
    return notebook;
}

int32_t CAppSession::GetBusinessId() {
    if (!m_attached) {
        return 0;
    }
    if (!m_businessIdKnown) {
        int32_t id = 0;
        if (FAILED(m_app->GetBusinessId(&id))) {
            return 0;
        }
        m_businessId = id;
        m_businessIdKnown = true;
    }
    return m_businessId;
}

bool CAppSession::ImportPLEX(IPLNotebook* notebook, std::string_view plex, CImportReport& report) {
    m_problems.clear();
    if (!m_attached || notebook == nullptr) {
        return false;
    }
    CSafeByteArray bytes;
    if (!bytes.Assign(plex.data(), uint32_t(plex.size()))) {
        m_problems.push_back(LoadAppString(150));
        return false;
    }
    CComPtr<IPLCollection> notes;
    CComPtr<IPLCollection> tags;
    HRESULT hr = notebook->Import(bytes.GetAddress(), notes.Put(), tags.Put());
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
        std::u16string text;
        if (FAILED(m_app->GetErrorText(hr, &text))) {
            return false;
        }
        m_problems.push_back(Format(LoadAppString(149).c_str(), text.c_str()));
        return false;
    }
    int32_t count = 0;
    if (!notes || FAILED(notes->GetCount(&count)) || count <= 0) {
        return false;
    }
    for (int32_t index = 1; index <= count; ++index) {
        CComPtr<IUnknown> item;
        CComPtr<IPLNote> note;
        if (FAILED(notes->GetItem(index, item.Put())) || FAILED(item.QueryInterface(note))) {
            m_problems.push_back(u"Failed to access imported note");
            continue;
        }
        std::u16string content;
        if (FAILED(note->GetContent(&content))) {
            m_problems.push_back(u"Failed to retrieve imported note content");
            continue;
        }
        // The store must not keep markup that did not survive its own parsing as valid note
        // markup: such a note is taken out again.
        if (m_validator.ValidatePLML(Utf16ToUtf8(content))) {
            int32_t id = 0;
            if (SUCCEEDED(note->GetId(&id))) {
                report.noteIds.push_back(uint32_t(id));
            }
        } else if (FAILED(note->Delete())) {
            m_problems.push_back(u"Failed to delete invalid note");
        }
    }
    std::u16string databaseId;
    if (SUCCEEDED(m_app->GetDatabaseId(&databaseId))) {
        report.databaseId = std::move(databaseId);
    }
    int32_t tagCount = 0;
    if (tags && SUCCEEDED(tags->GetCount(&tagCount))) {
        for (int32_t index = 1; index <= tagCount; ++index) {
            CComPtr<IUnknown> item;
            CComPtr<IPLTag> tag;
            uint32_t id = 0;
            if (SUCCEEDED(tags->GetItem(index, item.Put())) &&
                SUCCEEDED(item.QueryInterface(tag)) && SUCCEEDED(tag->GetId(&id))) {
                report.tagIds.push_back(id);
            }
        }
    }
    return m_problems.empty();
}
