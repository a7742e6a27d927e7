// The attribute rules applied to every element the converter keeps.
#include "markup/AttributeRules.h"

#include "markup/PLMLSchema.h"
#include "markup/StyleRules.h"
#include "markup/UrlRules.h"
#include "xml/XMLElement.h"
#include "xml/XMLName.h"

#include <algorithm>
#include <string>

namespace {

enum class EVerdict {
    Keep,   // the attribute stays (unless its value is empty)
    Remove, // the attribute goes
    Refuse, // the element goes
};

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

EVerdict CheckText(const CAttrDef& def, CXMLAttribute& attribute, std::u16string_view sourceUrl,
                   std::u16string_view baseHref) {
    const std::u16string& name = attribute.GetName();
    if (name == u"href" || name == u"src") {
        std::u16string url;
        if (!ApplyUrlRule(sourceUrl, baseHref, attribute.GetValue(), url))
            return Repair(def, attribute);
        attribute.SetValue(url);
        return EVerdict::Keep;
    }
    if (name == u"style") {
        std::u16string style = attribute.GetValue();
        ApplyStyleRule(style);
        attribute.SetValue(style);
    }
    return EVerdict::Keep;
}

EVerdict Check(const CAttrDef& def, CXMLAttribute& attribute, std::u16string_view sourceUrl,
               std::u16string_view baseHref) {
    switch (def.type) {
    case kAttrText:
        return CheckText(def, attribute, sourceUrl, baseHref);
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

bool ApplyAttributeRules(CXMLElement& element, const CHTMLTag& tag, std::u16string_view sourceUrl,
                         std::u16string_view baseHref) {
    ApplyFixups(element, tag);
    // One pass over the set, however many attributes go: a page may put thousands on one
    // element.
    bool refused = false;
    element.RetainAttributes([&](CXMLAttribute& attribute) {
        if (refused)
            return true;
        const CAttrDef* def = FindAttrDef(tag, attribute.GetName());
        const EVerdict verdict =
            def ? Check(*def, attribute, sourceUrl, baseHref) : EVerdict::Remove;
        if (verdict == EVerdict::Refuse) {
            refused = true;
            return true;
        }
        return verdict != EVerdict::Remove && !attribute.GetValue().empty();
    });
    return !refused;
}
