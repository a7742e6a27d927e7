// CXMLAttribute: one name and value of an element's attribute set.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CXMLAttribute {
public:
    CXMLAttribute() = default;
    CXMLAttribute(std::u16string_view name, std::u16string_view value)
        : m_name(name), m_value(value) {}

    const std::u16string& GetName() const { return m_name; }
    const std::u16string& GetValue() const { return m_value; }
    void SetValue(std::u16string_view value) { m_value.assign(value); }

private:
    // The name is fixed: renaming would break the order of the element's set.
    friend class CXMLElement;
    std::u16string m_name;
    std::u16string m_value;
};

// The attributes of one start tag as a loader reads them, in the order written: names and values
// side by side in one text, with a small span record per attribute. A tag with very many
// attributes then grows two compact arrays instead of moving string records about each time its
// list outgrows its memory.
class CXMLAttributeSpans {
public:
    void Clear() {
        m_text.clear();
        m_spans.clear();
    }
    bool IsEmpty() const { return m_spans.empty(); }
    size_t GetCount() const { return m_spans.size(); }
    std::u16string_view GetName(size_t i) const {
        return std::u16string_view(m_text).substr(m_spans[i].name, m_spans[i].nameLength);
    }
    std::u16string_view GetValue(size_t i) const {
        return std::u16string_view(m_text).substr(m_spans[i].value, m_spans[i].valueLength);
    }
    // Adds an attribute with an empty value; false (nothing added) when the text would pass
    // what a span can address.
    bool AddName(std::u16string_view name) {
        const uint32_t at = uint32_t(m_text.size());
        if (name.size() > UINT32_MAX - at) {
            return false;
        }
        m_text.append(name);
        m_spans.push_back({at, uint32_t(name.size()), 0, 0});
        return true;
    }
    // Gives the last attribute added its value; false as for AddName.
    bool SetLastValue(std::u16string_view value) {
        const uint32_t at = uint32_t(m_text.size());
        if (m_spans.empty() || value.size() > UINT32_MAX - at) {
            return false;
        }
        m_text.append(value);
        m_spans.back().value = at;
        m_spans.back().valueLength = uint32_t(value.size());
        return true;
    }

private:
    struct SSpan {
        uint32_t name;
        uint32_t nameLength;
        uint32_t value;
        uint32_t valueLength;
    };
    std::u16string m_text;
    std::vector<SSpan> m_spans;
};
