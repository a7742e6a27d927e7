// CAppSession: one signed-in application object of the main application with the notebook and
// tag lists a request processor answers from, kept until the user changes or it is detached.
#pragma once

#include "bridge/AppTypes.h"
#include "bridge/ImportReport.h"
#include "xml/XMLValidator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CXMLElement;

// Notebook list types.
enum NotebookListType : uint32_t {
    kNotebooksNone = 0,
    kNotebooksPersonal = 1,
    kNotebooksLinked = 2,
    kNotebooksBusiness = 3,
};

class CAppSession {
public:
    CAppSession();
    ~CAppSession();
    CAppSession(const CAppSession&) = delete;
    CAppSession& operator=(const CAppSession&) = delete;

    // Detaches any earlier object and takes over app's reference (no extra one). True when an
    // object is now attached; null leaves the session detached.
    bool Attach(IPennloftApplication* app);
    // Forgets every cached list and releases the object; nothing when detached.
    void Detach();
    // Attached, and the main application's last user is still the one seen at Attach.
    bool IsSignedIn() const;
    bool IsAttached() const { return m_attached; }

    // Appends tag elements (name, uid) under element; false when detached or a collection
    // cannot be had. The flat list holds the tags matching mask ("*": all) from offset on, at
    // most max of them (0: no limit); the tree holds every listed tag with its children.
    bool WriteTags(CXMLElement& element, bool hierarchy, const std::u16string& mask, uint32_t max,
                   uint32_t offset);
    // The flat list's tag elements exactly as a document writer writes them (UTF-8, one
    // element each, no line break), from offset on, at most max (0: no limit). Rendered once
    // per cached list, so a large list is answered without building its elements again. False
    // as WriteTags.
    bool GetTagLines(const std::u16string& mask, uint32_t max, uint32_t offset,
                     std::vector<const std::string*>& lines);
    // Appends notebook elements of the list type (1 personal, 2 linked, 3 business); false when
    // detached, for another type or when the list cannot be had.
    bool WriteNotebooks(CXMLElement& element, uint32_t type);
    // Appends the tags of a linked notebook, fetched anew; false when detached or on failure.
    bool WriteLinkedNotebookTags(CXMLElement& element, uint32_t linkedNotebookId);

    // The notebook with that id among personal, business and linked notebooks; null when none.
    CComPtr<IPennloftNotebook> FindNotebookById(uint32_t id);
    // The notebook of that type and exact name, created when missing (personal and business
    // only); null on failure.
    CComPtr<IPennloftNotebook> FindOrCreateNotebook(const std::u16string& name, uint32_t type);
    // The main application's clipping notebook; null on failure.
    CComPtr<IPennloftNotebook> GetClippingNotebook();
    // The user's business id, asked once; 0 when none or when it cannot be had.
    int32_t GetBusinessId();

    // Imports one export document (UTF-8, without its terminating NUL) into notebook, deletes
    // imported notes whose markup does not validate, and fills report with the kept notes, the
    // tags and the database id. False when the import failed (problems says why) or imported
    // nothing.
    bool ImportPLEX(IPennloftNotebook* notebook, std::string_view plex, CImportReport& report);
    const std::vector<std::u16string>& GetProblems() const { return m_problems; }

    IPennloftApplication* GetApp() const { return m_app.Get(); }

private:
    struct CTagNode {
        CComPtr<IPennloftTag> tag;
        std::vector<CTagNode> children;
    };

    bool LoadNotebooks(uint32_t type);
    bool LoadFlatTags(const std::u16string& mask);
    bool BuildTagTree(uint32_t parentId, std::vector<CTagNode>& nodes, uint32_t depth);
    static void WriteTag(CXMLElement& parent, const CTagNode& node);
    void WriteNotebook(CXMLElement& element, IPennloftNotebook* notebook, uint32_t type);

    bool m_attached = false;
    CComPtr<IPennloftApplication> m_app;
    std::u16string m_userName;
    std::u16string m_tagMask;
    bool m_tagsCached = false;
    int32_t m_businessId = 0;
    bool m_businessIdKnown = false;
    uint32_t m_notebooksType = kNotebooksNone;
    std::vector<CComPtr<IPennloftNotebook>> m_notebooks;
    std::vector<CTagNode> m_tags;
    std::vector<std::string> m_tagLines; // m_tags rendered; empty until asked for
    std::vector<CTagNode> m_tagTree;
    std::vector<CTagNode> m_linkedTags;
    std::vector<std::u16string> m_problems;
    CXMLValidator m_validator;
};
