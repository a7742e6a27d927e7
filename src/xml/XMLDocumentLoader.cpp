// CXMLDocumentLoader: builds the tree from parser events and records what went wrong.
#include "xml/XMLDocumentLoader.h"

#include "xml/XMLArena.h"
#include "xml/XMLCodes.h"
#include "xml/XMLDocument.h"
#include "xml/XMLElement.h"
#include "xml/XMLPInstr.h"
#include "xml/XMLParser.h"

#include <new>

// Turns the parser's events into nodes and records failures in the document; a false return
// refuses the input. m_stack holds the open elements, borrowed from the tree, and decides which
// child list a new node joins. Attributes gather from the name and value events until
// OnStartTagEnd hands them to the innermost element in one go. Text gathers in m_pending, and
// events that add another node or end an element call Flush first, so nodes keep document order.
// Begin must run before each load.
CXMLDocumentLoader::CXMLDocumentLoader(CXMLDocument& document, uint32_t options)
    : m_document(&document), m_options(options) {}

// Drops what an earlier load left, so a loader can be used again; the options stay. The arena
// pointer must go too, since the document gives up its arena on reset.
void CXMLDocumentLoader::Begin(CXMLDocument& document) {
    m_document = &document;
    m_arena = nullptr;
    m_valueDue = false;
    m_attributes.Clear();
    m_pinstr = nullptr;
    m_stack.clear();
    m_pending.clear();
    m_pendingList = nullptr;
}

CXMLArena* CXMLDocumentLoader::Arena() {
    if (m_arena == nullptr) {
        m_arena = m_document->GetLoadArena();
    }
    return m_arena;
}

// The innermost open element's children, or the prolog before the root. Null once the root has
// closed, which makes callers skip the node.
CXMLNodeList* CXMLDocumentLoader::CurrentList() const {
    if (!m_stack.empty()) {
        return &m_stack.back()->GetChildren();
    }
    return m_document->GetRoot() ? nullptr : &m_document->GetProlog();
}

bool CXMLDocumentLoader::OnElementBegin(CXMLParser& parser) {
    if (!Flush()) {
        return false;
    }
    std::u16string_view name = parser.GetCurrentText();
    if (!m_stack.empty()) {
        // The root is already in the document, so it can still be read after the cancelled load.
        if (m_options & XML_LOAD_ROOT_ONLY) {
            m_document->SetError(XML_ERROR_CANCELLED, name);
            return false;
        }
        if (m_stack.size() >= kXMLMaxDepth) {
            m_document->SetError(XML_ERROR_INVALID_DOC, name);
            return false;
        }
    } else if (m_document->GetRoot() != nullptr) {
        m_document->SetError(XML_ERROR_INVALID_DOC, name);
        return false;
    }
    CXMLElement* element = nullptr;
    if (m_stack.empty()) {
        CXMLArena* arena = Arena();
        element = arena ? arena->New<CXMLElement>(name) : nullptr;
        // The document owns the root from here, so a later failure leaks nothing; a null element
        // is reported as NO_MEMORY below.
        m_document->SetRoot(element);
    } else {
        element = m_stack.back()->GetChildren().AddElementUnchecked(name, Arena());
    }
    if (element == nullptr) {
        m_document->SetError(XML_ERROR_NO_MEMORY, name);
        return false;
    }
    m_stack.push_back(element);
    return true;
}

bool CXMLDocumentLoader::OnStartTagEnd(CXMLParser&) {
    m_valueDue = false;
    if (m_attributes.IsEmpty() || m_stack.empty()) {
        m_attributes.Clear();
        return true;
    }
    std::u16string duplicate;
    const bool adopted = m_stack.back()->AdoptAttributes(m_attributes, duplicate, Arena());
    m_attributes.Clear();
    if (!adopted) {
        // Both failures return false; a filled duplicate tells them apart, so x given twice
        // reports DUPLICATE_ATTR with the text x.
        if (duplicate.empty()) {
            m_document->SetError(XML_ERROR_NO_MEMORY, u"attributes");
        } else {
            m_document->SetError(XML_ERROR_DUPLICATE_ATTR, duplicate);
        }
        return false;
    }
    return true;
}

bool CXMLDocumentLoader::OnElementEnd(CXMLParser& parser) {
    if (!Flush()) {
        return false;
    }
    std::u16string_view name = parser.GetCurrentText();
    if (!m_stack.empty() && m_stack.back()->IsNamed(name)) {
        m_stack.pop_back();
        return true;
    }
    m_document->SetError(XML_ERROR_INVALID_DOC, name);
    // The stack is left as it was. With b open inside a, the end tags a, b, a under GO_ON_MISMATCH
    // record an error at the first, then close b and a.
    return (m_options & XML_LOAD_GO_ON_MISMATCH) != 0;
}

bool CXMLDocumentLoader::OnAttributeName(CXMLParser& parser) {
    std::u16string_view name = parser.GetCurrentText();
    if (m_stack.empty()) {
        m_document->SetError(XML_ERROR_INVALID_DOC, name);
        return false;
    }
    if (!m_attributes.AddName(name)) {
        m_document->SetError(XML_ERROR_NO_MEMORY, u"attributes");
        return false;
    }
    m_valueDue = true;
    return true;
}

bool CXMLDocumentLoader::OnAttributeValue(CXMLParser& parser) {
    // Only the first value after a name counts; a name with no value keeps the empty one from
    // AddName.
    if (m_valueDue) {
        m_valueDue = false;
        if (!m_attributes.SetLastValue(parser.GetCurrentText())) {
            m_document->SetError(XML_ERROR_NO_MEMORY, u"attributes");
            return false;
        }
    }
    return true;
}

bool CXMLDocumentLoader::Flush() {
    CXMLNodeList* list = m_pendingList;
    if (list == nullptr) {
        return true;
    }
    m_pendingList = nullptr;
    // Indentation is judged on the whole text between two pieces of markup: a line feed that
    // follows a reference belongs to the text, not to the layout.
    if ((m_options & XML_LOAD_DROP_INDENT) && !m_pending.empty() && m_pending[0] == u'\n' &&
        m_pending.find_first_not_of(u'\t', 1) == m_pending.npos) {
        // A line feed with two tabs goes, and so does a lone line feed; a line feed followed by a
        // space or another line feed stays.
        m_pending.clear();
        return true;
    }
    bool added = list->AddContent(m_pending, Arena()) != nullptr;
    m_pending.clear();
    if (!added) {
        m_document->SetError(XML_ERROR_NO_MEMORY, u"root content");
    }
    return added;
}

bool CXMLDocumentLoader::OnContent(CXMLParser& parser) {
    std::u16string_view text = parser.GetCurrentText();
    if (m_pendingList == nullptr) {
        // Chosen at the first piece and kept for the rest, as the stack changes only after a
        // Flush.
        m_pendingList = CurrentList();
        if (m_pendingList == nullptr) {
            return true; // after the root: ignored
        }
    }
    if (m_stack.empty() && text.find_first_not_of(u" \t\n\r") != text.npos) {
        // Only white space may stand before the root; anything else is not a document.
        m_pendingList = nullptr;
        // With nothing pending, the last Flush in Load succeeds and this error is the one
        // reported.
        m_pending.clear();
        m_document->SetError(XML_ERROR_INVALID_DOC, text);
        return false;
    }
    if (m_pending.empty()) {
        // Swapping spares a copy of the first piece; text views the parser's buffer, so it is not
        // read after this.
        parser.SwapCurrentText(m_pending);
    } else {
        m_pending.append(text);
    }
    return true;
}

bool CXMLDocumentLoader::OnUnknownEntity(CXMLParser&) {
    return true;
}

bool CXMLDocumentLoader::OnBadCharRef(CXMLParser&) {
    return true;
}

bool CXMLDocumentLoader::OnComment(CXMLParser& parser) {
    // Flushed even when the comment is dropped, so a, comment, b gives two content nodes, not one
    // ab.
    if (!Flush()) {
        return false;
    }
    CXMLNodeList* list = CurrentList();
    if ((m_options & XML_LOAD_DROP_COMMENTS) || list == nullptr) {
        return true;
    }
    if (list->AddComment(parser.GetCurrentText(), Arena()) == nullptr) {
        m_document->SetError(XML_ERROR_NO_MEMORY, u"root comment");
        return false;
    }
    return true;
}

bool CXMLDocumentLoader::OnPInstrTarget(CXMLParser& parser) {
    if (!Flush()) {
        return false;
    }
    // Keeps the data of a dropped instruction from landing in an earlier one.
    m_pinstr = nullptr;
    CXMLNodeList* list = CurrentList();
    if ((m_options & XML_LOAD_DROP_PINSTR) || list == nullptr) {
        return true;
    }
    m_pinstr = list->AddPInstr(parser.GetCurrentText(), {}, Arena());
    if (m_pinstr == nullptr) {
        m_document->SetError(XML_ERROR_NO_MEMORY, u"root PInstr");
        return false;
    }
    return true;
}

bool CXMLDocumentLoader::OnPInstrData(CXMLParser& parser) {
    if (m_pinstr != nullptr) {
        bool stored = m_pinstr->SetData(parser.GetCurrentText());
        m_pinstr = nullptr;
        if (!stored) {
            m_document->SetError(XML_ERROR_NO_MEMORY, u"root PInstr");
            return false;
        }
    }
    return true;
}

bool CXMLDocumentLoader::OnCData(CXMLParser& parser) {
    if (!Flush()) {
        return false;
    }
    CXMLNodeList* list = CurrentList();
    // Dropping loses the section's own text as well; the text on either side stays in separate
    // nodes.
    if ((m_options & XML_LOAD_DROP_CDATA) || list == nullptr) {
        return true;
    }
    if (list->AddCData(parser.GetCurrentText(), Arena()) == nullptr) {
        m_document->SetError(XML_ERROR_NO_MEMORY, u"root CDATA");
        return false;
    }
    return true;
}

bool CXMLDocumentLoader::OnDocType(CXMLParser& parser) {
    if (!Flush()) {
        return false;
    }
    // Tested before the drop option, so a misplaced declaration fails the load even when
    // declarations are dropped.
    if (!m_stack.empty() || m_document->GetRoot() != nullptr) {
        // A declaration inside or after the root would be moved before it: refused.
        m_document->SetError(XML_ERROR_INVALID_DOC, u"DOCTYPE");
        return false;
    }
    if (m_options & XML_LOAD_DROP_DOCTYPE) {
        return true;
    }
    if (m_document->GetProlog().AddDocType(parser.GetCurrentText(), Arena()) == nullptr) {
        m_document->SetError(XML_ERROR_NO_MEMORY, u"root DocType");
        return false;
    }
    return true;
}

bool CXMLDocumentLoader::OnNewLine(CXMLParser&) {
    // Counted in the document, so after a failure GetLine tells how far parsing came.
    m_document->AddLine();
    return true;
}
