// CXMLAttribute: one name and value of an element's attribute set.
#pragma once

#include <string>
#include <string_view>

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
