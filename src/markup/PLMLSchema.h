// The note-markup schema: the 64 element definitions with their attributes, the child rule, the
// per-element conversion handlers and attribute fix-ups, and the look-ups the converter makes.
#pragma once

#include "markup/HTMLConvertor.h"
#include "xml/XMLIdentifiers.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CXMLAttribute;
class CXMLElement;

// The address the note DTD is published under: the system identifier of note headers, the fixed
// xmlns of pl-note and the key validation finds the DTD by.
inline constexpr std::u16string_view kPLMLDtdUrl = xmlid::kPLMLSystemId16;

// Value types of an attribute definition. Only kAttrText and kAttrEnum occur in the note markup;
// the others are known to the attribute rules.
enum : int32_t {
    kAttrText = 0,     // free text
    kAttrEnum = 9,     // one of CAttrDef::values
    kAttrName = 6,     // one XML name
    kAttrNameList = 7, // XML names separated by single spaces
};
// Default kinds of an attribute definition.
enum : int32_t {
    kDefaultValue = 0,    // defaultValue is used when the value is invalid
    kDefaultRequired = 1, // an invalid value refuses the element
    kDefaultOptional = 2, // an invalid value costs the attribute
    kDefaultFixed = 3,    // defaultValue is the only value
};
// Content kinds of an element definition.
enum : int32_t { kContentEmpty = 0, kContentMixed = 2 };

// One attribute an element may carry.
struct CAttrDef;

// What the attribute rules decide about one attribute.
enum class EAttrVerdict {
    Keep,   // the attribute stays (unless its value is empty)
    Remove, // the attribute goes
    Refuse, // the element goes
};
// Where the element's links are resolved against.
struct CAttrContext {
    std::u16string_view sourceUrl;
    std::u16string_view baseHref;
};
// The check of one attribute's value; it may rewrite the value.
using AttrCheck = EAttrVerdict (*)(const CAttrDef& def, CXMLAttribute& attribute,
                                   const CAttrContext& context);
// The checks the attribute table names (AttributeRules.cpp): links and image sources through
// the URL rule, style through the style rule, other free text as it is.
EAttrVerdict CheckUrlAttr(const CAttrDef& def, CXMLAttribute& attribute,
                          const CAttrContext& context);
EAttrVerdict CheckStyleAttr(const CAttrDef& def, CXMLAttribute& attribute,
                            const CAttrContext& context);
EAttrVerdict CheckFreeText(const CAttrDef& def, CXMLAttribute& attribute,
                           const CAttrContext& context);

struct CAttrDef {
    std::u16string_view name; // prefixed names (xml:lang, xml:space, xmlns) as written
    int32_t type = kAttrText;
    std::span<const std::u16string_view> values; // the allowed values of kAttrEnum
    int32_t defaultKind = kDefaultOptional;
    std::u16string_view defaultValue; // for kDefaultValue and kDefaultFixed
    AttrCheck check = nullptr;        // the attribute's own check; null: by its value type
};

// One element of the note markup. The 64 definitions exist for the whole process and are
// read-only once InitTagTables has returned.
struct CHTMLTag {
    // One fix-up of an attribute value; owned by the definition it is registered with.
    class CAttrFixup {
    public:
        explicit CAttrFixup(std::u16string_view matchValue) : match(matchValue) {}
        virtual ~CAttrFixup() = default;
        // Performs the fix-up on the element's attribute of that name; false when there was
        // nothing to change.
        virtual bool Apply(CXMLElement& element, std::u16string_view attribute) const = 0;

        std::u16string match; // the value this applies to; empty applies to any value
    };
    // Sets the value to replacement.
    class CReplaceAttrValue final : public CAttrFixup {
    public:
        CReplaceAttrValue(std::u16string_view matchValue, std::u16string_view replacementValue)
            : CAttrFixup(matchValue), replacement(replacementValue) {}
        // True when the attribute existed.
        bool Apply(CXMLElement& element, std::u16string_view attribute) const override;

        std::u16string replacement;
    };
    // Removes the attribute.
    class CRemoveAttrValue final : public CAttrFixup {
    public:
        using CAttrFixup::CAttrFixup;
        // True when the attribute existed.
        bool Apply(CXMLElement& element, std::u16string_view attribute) const override;
    };
    // Attribute name to its fix-ups in registration order.
    using FixupMap =
        std::map<std::u16string, std::vector<std::unique_ptr<CAttrFixup>>, std::less<>>;

    uint32_t id = 0;          // 1 to 64; child lists refer to elements by this number
    std::u16string_view name; // lower case, as written in the markup
    int32_t contentKind = kContentMixed;
    std::u16string_view contentModel;   // in DTD notation; descriptive only
    std::span<const CAttrDef> attrDefs; // in the order of the note DTD
    std::span<const uint32_t> childIds; // ascending; empty for pl-crypt, pl-media, pl-todo
    int32_t childCount = 0;             // entries in childIds: 63 for mixed elements, else 0
    HTMLTagHandler handler = nullptr;   // from the tag table: img, table, ul, ol
    FixupMap fixups;                    // set by InitTagTables
};

// The definition with exactly this name (case-sensitive, no trimming); null when there is none.
const CHTMLTag* FindTag(std::u16string_view name);
// The definition with this id (1 to 64); null for any other number.
const CHTMLTag* FindTag(uint32_t id);
// True when childId is among the parent's childIds; false for parents without a child list.
bool IsChildAllowed(const CHTMLTag& parent, uint32_t childId);
// The attribute definition with exactly this name; null when the element does not define it.
const CAttrDef* FindAttrDef(const CHTMLTag& tag, std::u16string_view name);
// Registers the attribute fix-ups. Does its work once in the process; every caller, on any
// thread, returns only after it is done.
void InitTagTables();
