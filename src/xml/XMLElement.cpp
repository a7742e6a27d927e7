// CXMLElement: the sorted attribute set, child look-ups, text gathering, clone and writer.
#include "xml/XMLElement.h"

#include "xml/XMLCData.h"
#include "xml/XMLContent.h"
#include "xml/XMLName.h"

#include <algorithm>
#include <new>

std::vector<CXMLAttribute>::iterator CXMLElement::LowerBound(std::u16string_view name) {
    return std::lower_bound(
        m_attributes.begin(), m_attributes.end(), name,
        [](const CXMLAttribute& attribute, std::u16string_view n) { return attribute.m_name < n; });
}

std::vector<CXMLAttribute>::const_iterator CXMLElement::LowerBound(std::u16string_view name) const {
    return const_cast<CXMLElement*>(this)->LowerBound(name);
}

bool CXMLElement::GetAttribute(std::u16string_view name, std::u16string& value) const {
    const CXMLAttribute* attribute = FindAttribute(name);
    if (attribute == nullptr) {
        return false;
    }
    value = attribute->m_value;
    return true;
}

CXMLAttribute* CXMLElement::FindAttribute(std::u16string_view name) {
    auto it = LowerBound(name);
    return it != m_attributes.end() && it->m_name == name ? &*it : nullptr;
}

const CXMLAttribute* CXMLElement::FindAttribute(std::u16string_view name) const {
    return const_cast<CXMLElement*>(this)->FindAttribute(name);
}

CXMLAttribute* CXMLElement::AddAttribute(std::u16string_view name, std::u16string_view value) {
    if (!IsXmlName(name)) {
        return nullptr;
    }
    // Parsed and built attributes mostly arrive in order: try the end first.
    auto it = m_attributes.empty() || m_attributes.back().m_name < name ? m_attributes.end()
                                                                        : LowerBound(name);
    if (it != m_attributes.end() && it->m_name == name) {
        return nullptr;
    }
    return &*m_attributes.insert(it, CXMLAttribute(name, value));
}

CXMLAttribute* CXMLElement::SetAttribute(std::u16string_view name, std::u16string_view value) {
    if (CXMLAttribute* attribute = FindAttribute(name)) {
        attribute->SetValue(value);
        return attribute;
    }
    return AddAttribute(name, value);
}

bool CXMLElement::AdoptAttributes(std::vector<CXMLAttribute>& attributes,
                                  std::u16string& duplicate) {
    auto byName = [](const CXMLAttribute& a, const CXMLAttribute& b) {
        return a.m_name < b.m_name;
    };
    // Documents this program wrote are in order already.
    if (!std::is_sorted(attributes.begin(), attributes.end(), byName)) {
        std::sort(attributes.begin(), attributes.end(), byName);
    }
    auto same = std::adjacent_find(
        attributes.begin(), attributes.end(),
        [](const CXMLAttribute& a, const CXMLAttribute& b) { return a.m_name == b.m_name; });
    if (same != attributes.end()) {
        duplicate = same->m_name;
        return false;
    }
    m_attributes.clear();
    m_attributes.reserve(attributes.size());
    for (CXMLAttribute& attribute : attributes) {
        m_attributes.push_back(std::move(attribute));
    }
    attributes.clear();
    return true;
}

bool CXMLElement::RemoveAttribute(std::u16string_view name) {
    auto it = LowerBound(name);
    if (it == m_attributes.end() || it->m_name != name) {
        return false;
    }
    m_attributes.erase(it);
    return true;
}

CXMLElement* CXMLElement::FindChild(std::u16string_view name, uint32_t index) const {
    for (CXMLNode* node : m_children) {
        CXMLElement* element = node->AsElement();
        if (element != nullptr && element->m_name == name && index-- == 0) {
            return element;
        }
    }
    return nullptr;
}

bool CXMLElement::GetText(std::u16string& out, bool recursive) const {
    for (CXMLNode* node : m_children) {
        if (CXMLContent* content = node->AsContent()) {
            out.append(content->GetText());
        } else if (CXMLElement* element = recursive ? node->AsElement() : nullptr) {
            element->GetText(out, true);
        }
    }
    return !out.empty();
}

void CXMLElement::GetAllText(CBuffer& out) const {
    for (CXMLNode* node : m_children) {
        if (CXMLContent* content = node->AsContent()) {
            out.AppendText(content->GetText());
        } else if (CXMLCData* cdata = node->AsCData()) {
            out.AppendText(cdata->GetText());
        } else if (CXMLElement* element = node->AsElement()) {
            element->GetAllText(out);
        }
    }
    out.AppendText(std::u16string_view());
}

void CXMLElement::GetAllText(std::u16string& out) const {
    for (CXMLNode* node : m_children) {
        if (CXMLContent* content = node->AsContent()) {
            out.append(content->GetText());
        } else if (CXMLCData* cdata = node->AsCData()) {
            out.append(cdata->GetText());
        } else if (CXMLElement* element = node->AsElement()) {
            element->GetAllText(out);
        }
    }
}

CXMLContent* CXMLElement::GetNthContent(uint32_t n) const {
    for (CXMLNode* node : m_children) {
        CXMLContent* content = node->AsContent();
        if (content != nullptr && n-- == 0) {
            return content;
        }
    }
    return nullptr;
}

CXMLCData* CXMLElement::GetNthCData(uint32_t n) const {
    for (CXMLNode* node : m_children) {
        CXMLCData* cdata = node->AsCData();
        if (cdata != nullptr && n-- == 0) {
            return cdata;
        }
    }
    return nullptr;
}

CXMLNode* CXMLElement::Clone() const {
    CXMLElement* copy = new (std::nothrow) CXMLElement(m_name);
    if (copy == nullptr) {
        return nullptr;
    }
    copy->m_attributes = m_attributes;
    for (CXMLNode* child : m_children) {
        copy->m_children.AppendChild(child->Clone()); // a child that fails is skipped
    }
    return copy;
}
