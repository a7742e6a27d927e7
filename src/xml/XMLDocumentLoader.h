// CXMLDocumentLoader: the parser callback that builds a CXMLDocument and records the first
// error of a load (later errors replace it).
#pragma once

#include "xml/XMLAttribute.h"
#include "xml/XMLParserCallback.h"

#include <cstdint>
#include <string>
#include <vector>

class CXMLArena;
class CXMLDocument;
class CXMLElement;
class CXMLNodeList;
class CXMLPInstr;

// Elements nested deeper than this end the load with INVALID_DOC: the tree's destructor,
// writers and clone recurse once per level, so hostile nesting must not reach them.
inline constexpr uint32_t kXMLMaxDepth = 1024;

class CXMLDocumentLoader : public IXMLParserCallback {
public:
    CXMLDocumentLoader(CXMLDocument& document, uint32_t options);

    // Starts a new load into document (forgets open elements and the pending attribute).
    void Begin(CXMLDocument& document);
    CXMLDocument& GetDocument() const { return *m_document; }
    uint32_t GetOptions() const { return m_options; }
    // The open elements, root first; empty when the document is complete.
    const std::vector<CXMLElement*>& GetOpenElements() const { return m_stack; }

    // Adds character data still held back to the tree; false (NO_MEMORY) when it cannot.
    // LoadUTF8 and LoadUTF16 call it when the input ends.
    bool Flush();

    bool OnElementBegin(CXMLParser& parser) override;
    bool OnStartTagEnd(CXMLParser& parser) override;
    bool OnElementEnd(CXMLParser& parser) override;
    bool OnAttributeName(CXMLParser& parser) override;
    bool OnAttributeValue(CXMLParser& parser) override;
    bool OnContent(CXMLParser& parser) override;
    bool OnUnknownEntity(CXMLParser& parser) override;
    bool OnBadCharRef(CXMLParser& parser) override;
    bool OnComment(CXMLParser& parser) override;
    bool OnPInstrTarget(CXMLParser& parser) override;
    bool OnPInstrData(CXMLParser& parser) override;
    bool OnCData(CXMLParser& parser) override;
    bool OnDocType(CXMLParser& parser) override;
    bool OnNewLine(CXMLParser& parser) override;

protected:
    // The list new nodes go to; null once the root has been closed (they are ignored then).
    CXMLNodeList* CurrentList() const;
    // The document's arena for this load (null when memory runs out: nodes then come from the
    // heap).
    CXMLArena* Arena();

    CXMLDocument* m_document;
    CXMLArena* m_arena = nullptr;
    uint32_t m_options;
    // The attributes of the start tag being read; the element gets them, sorted, when the tag
    // ends, so a tag with many attributes costs n log n rather than n squared. A value is due
    // after each name.
    CXMLAttributeSpans m_attributes;
    bool m_valueDue = false;
    // The processing instruction whose data comes next; null when it was dropped or ignored.
    CXMLPInstr* m_pinstr = nullptr;
    std::vector<CXMLElement*> m_stack;
    // Character data arrives in pieces split at references; the pieces of one run are joined
    // here and become one node (one allocation) when the next markup arrives.
    std::u16string m_pending;
    CXMLNodeList* m_pendingList = nullptr;
};
