// The attribute rules applied to every element the converter keeps.
#include "markup/AttributeRules.h"

#include "markup/PLMLSchema.h"
#include "markup/PLMLTagTable.h"
#include "markup/StyleRules.h"
#include "markup/UrlRules.h"
#include "xml/XMLElement.h"
#include "xml/XMLName.h"

#include <algorithm>
#include <string>

namespace {

using EVerdict = EAttrVerdict;

// An invalid value is replaced by the default, costs the attribute or refuses the element.
EVerdict Repair(const CAttrDef& def, CXMLAttribute& attribute) {
    switch (def.defaultKind) {
    case kDefaultValue:
    case kDefaultFixed:
        attribute.SetValue(def.defaultValue);
        return EVerdict::Keep;
    case kDefaultRequired:
        return EVerdict::Refuse;
    default:
        return EVerdict::Remove;
    }
}

// The check of an attribute without one of its own, by its value type.
EVerdict CheckByType(const CAttrDef& def, CXMLAttribute& attribute, const CAttrContext& context) {
    switch (def.type) {
    case kAttrText:
        // A definition made without the table's helpers still gets the rule its name calls for.
        return detail::TextCheck(def.name)(def, attribute, context);
    case kAttrEnum:
        return std::ranges::find(def.values, std::u16string_view(attribute.GetValue())) !=
                       def.values.end()
                   ? EVerdict::Keep
                   : Repair(def, attribute);
    case kAttrName:
        return IsXmlName(attribute.GetValue()) ? EVerdict::Keep : Repair(def, attribute);
    case kAttrNameList:
        return IsXmlNameList(attribute.GetValue()) ? EVerdict::Keep : Repair(def, attribute);
    case 4:
    case 5:
    case 8:
        return EVerdict::Keep;
    default:
        return EVerdict::Remove; // 1, 2, 3, 10 and any type this code does not know
    }
}

void ApplyFixups(CXMLElement& element, const CHTMLTag& tag) {
    for (const auto& [name, fixups] : tag.fixups) {
        for (const auto& fixup : fixups) {
            const CXMLAttribute* attribute = element.FindAttribute(name);
            if (!attribute)
                break; // absent, or removed by an earlier fix-up
            if (fixup->match.empty() || fixup->match == attribute->GetValue())
                fixup->Apply(element, name);
        }
    }
}

} // namespace

EAttrVerdict CheckUrlAttr(const CAttrDef& def, CXMLAttribute& attribute,
                          const CAttrContext& context) {
    std::optional<std::u16string> url =
        ApplyUrlRule(context.sourceUrl, context.baseHref, attribute.GetValue());
    if (!url)
        return Repair(def, attribute);
    attribute.SetValue(*url);
    return EVerdict::Keep;
}

EAttrVerdict CheckStyleAttr(const CAttrDef&, CXMLAttribute& attribute, const CAttrContext&) {
    std::u16string style = attribute.GetValue();
    ApplyStyleRule(style);
    attribute.SetValue(style);
    return EVerdict::Keep;
}

EAttrVerdict CheckFreeText(const CAttrDef&, CXMLAttribute&, const CAttrContext&) {
    return EVerdict::Keep;
}

bool ApplyAttributeRules(CXMLElement& element, const CHTMLTag& tag, std::u16string_view sourceUrl,
                         std::u16string_view baseHref) {
    ApplyFixups(element, tag);
    // One pass over the set, however many attributes go: a page may put thousands on one
    // element.
    bool refused = false;
    const CAttrContext context{sourceUrl, baseHref};
    element.RetainAttributes([&](CXMLAttribute& attribute) {
        if (refused)
            return true;
        const CAttrDef* def = FindAttrDef(tag, attribute.GetName());
        const EVerdict verdict = !def         ? EVerdict::Remove
                                 : def->check ? def->check(*def, attribute, context)
                                              : CheckByType(*def, attribute, context);
        if (verdict == EVerdict::Refuse) {
            refused = true;
            return true;
        }
        return verdict != EVerdict::Remove && !attribute.GetValue().empty();
    });
    return !refused;
}
