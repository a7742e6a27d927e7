// Note markup to HTML and back through the import sanitiser: a note it accepts comes out as
// markup that, sanitised again, is accepted and stays exactly the same.
#include "FuzzCheck.h"

#include "base/Utf8.h"
#include "markup/ExportSanitizer.h"
#include "xml/XML.h"

#include <cstdint>
#include <memory>
#include <string>

namespace {

// A note element whose content is the given note markup, as a ready-made note carries it.
std::unique_ptr<CXMLDocument> MakeNote(std::u16string_view markup) {
    auto document = std::make_unique<CXMLDocument>();
    if (!document->LoadUTF8(std::string_view("<note><title>t</title><content/></note>"))) {
        return nullptr;
    }
    CXMLElement* content = document->GetRoot()->FindChild(u"content");
    return content->GetChildren().AddCData(markup) != nullptr ? std::move(document) : nullptr;
}

std::u16string Content(CXMLDocument& document) {
    CXMLElement* content = document.GetRoot()->FindChild(u"content");
    CXMLCData* cdata = content != nullptr ? content->GetNthCData(0) : nullptr;
    return cdata != nullptr ? std::u16string(cdata->GetText()) : std::u16string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 18) {
        return 0;
    }
    const std::u16string markup =
        Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
    auto once = MakeNote(markup);
    if (once == nullptr || !SanitizeNote(*once->GetRoot())) {
        return 0;
    }
    const std::u16string first = Content(*once);
    auto twice = MakeNote(first);
    FUZZ_CHECK(twice != nullptr);
    FUZZ_CHECK(SanitizeNote(*twice->GetRoot()));
    FUZZ_CHECK(Content(*twice) == first);
    return 0;
}
