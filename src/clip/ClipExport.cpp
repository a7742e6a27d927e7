// Writing the export document with the resource data written from its bytes.
#include "clip/ClipExport.h"

#include "base/Base64.h"
#include "base/Buffer.h"
#include "base/Utf8.h"
#include "xml/XMLElement.h"
#include "xml/XMLNodeList.h"
#include "xml/XMLWriter.h"

#include <string_view>

namespace {

// Only these lead down to a data element; everything else is written whole by the tree writer.
bool LeadsToData(const CXMLElement& element) {
    return element.IsNamed(u"pl-export") || element.IsNamed(u"note") ||
           element.IsNamed(u"resource");
}

bool Put(std::string_view text, CBuffer& out) {
    return out.Append(text.data(), uint32_t(text.size()));
}

bool PutStartTag(const CXMLElement& element, CBuffer& out) {
    // The tree writer escapes the attributes; an element without children ends in "/>".
    CXMLElement empty(element.GetName());
    for (const CXMLAttribute& attribute : element.GetAttributes()) {
        if (!empty.AddAttribute(attribute.GetName(), attribute.GetValue())) {
            return false;
        }
    }
    const CXMLNodeList none;
    if (!detail::WriteDocumentUtf8(none, &empty, out, 0)) {
        return false;
    }
    out.SetLength(out.GetLength() - 2);
    return Put(">", out);
}

bool PutEndTag(const CXMLElement& element, CBuffer& out) {
    return Put("</", out) && Utf16ToUtf8(element.GetName(), out) != 0 && Put(">", out);
}

bool PutElement(const CXMLElement& element, const CHeldResourceData& held, CBuffer& out);

bool PutNode(const CXMLNode& node, const CHeldResourceData& held, CBuffer& out) {
    if (const CXMLElement* element = node.AsElement()) {
        return PutElement(*element, held, out);
    }
    // Text, comments and the like between elements: small, written through UTF-16.
    CBuffer text;
    detail::WriteNode(node, text, 0, 0);
    return text.GetCharCount() == 0 || Utf16ToUtf8(text.GetText(), text.GetCharCount(), out) != 0;
}

bool PutElement(const CXMLElement& element, const CHeldResourceData& held, CBuffer& out) {
    auto found = held.find(&element);
    if (found != held.end()) {
        const CBuffer& bytes = *found->second;
        return PutStartTag(element, out) &&
               AppendBase64Lines(bytes.GetData(), bytes.GetLength(), out) &&
               PutEndTag(element, out);
    }
    if (!LeadsToData(element) || !element.HasChildren()) {
        const CXMLNodeList none;
        return detail::WriteDocumentUtf8(none, &element, out, 0);
    }
    if (!PutStartTag(element, out)) {
        return false;
    }
    for (const CXMLNode* child : element.GetChildren()) {
        if (!PutNode(*child, held, out)) {
            return false;
        }
    }
    return PutEndTag(element, out);
}

} // namespace

bool WriteExportElement(const CXMLElement& root, const CHeldResourceData& held, CBuffer& out) {
    const uint32_t start = out.GetLength();
    if (!PutElement(root, held, out)) {
        out.SetLength(start);
        return false;
    }
    return true;
}
