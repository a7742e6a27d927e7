// Reading the option flags of a clip message.
#include "clip/PlclipperOptions.h"

#include "xml/XMLElement.h"

#include <string>
#include <string_view>

namespace {

// Turns a clip message's option elements into flags through one table that pairs each element name
// with the setter it drives. Read walks the table both to clear the flags and to fill them, so a
// new option needs just its setter and a row.
struct OptionElement {
    std::u16string_view name;
    void (CPlclipperOptions::*set)(bool);
};

constexpr OptionElement kOptionElements[] = {
    {u"ask-notebook", &CPlclipperOptions::SetAskNotebook},
    {u"ask-tags", &CPlclipperOptions::SetAskTags},
    {u"show-preview", &CPlclipperOptions::SetShowPreview},
};

bool IsTrueIgnoringCase(std::u16string_view text) {
    constexpr std::u16string_view kTrue = u"true";
    if (text.size() != kTrue.size()) {
        return false;
    }
    // Lowers ASCII capitals only, and nothing is trimmed: "TRUE" matches, while " true" has five
    // characters and fails the length test.
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z') {
            c = char16_t(c - u'A' + u'a');
        }
        if (c != kTrue[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

void CPlclipperOptions::Read(const CXMLElement* root, uint32_t tag) {
    // A non-zero tag wins over the message: its options element is not looked at.
    if (tag != 0) {
        for (const OptionElement& option : kOptionElements) {
            (this->*option.set)(false);
        }
        return;
    }
    const CXMLElement* options = root ? root->FindChild(u"options") : nullptr;
    if (!options) {
        return;
    }
    for (const OptionElement& option : kOptionElements) {
        const CXMLElement* element = options->FindChild(option.name);
        if (element) {
            std::u16string text;
            element->GetText(text, false);
            (this->*option.set)(IsTrueIgnoringCase(text));
        }
    }
}
