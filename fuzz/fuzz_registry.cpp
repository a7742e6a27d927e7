// The registry hive parser: a hive that parses writes text that parses to the same hive, and
// writing that again gives the same text.
#include "FuzzCheck.h"

#include "platform/registry/RegHive.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 18) {
        return 0;
    }
    CRegHive hive(u"HKEY_CURRENT_USER");
    std::string error;
    if (!hive.Parse(std::string_view(reinterpret_cast<const char*>(data), size), error)) {
        return 0;
    }
    const std::string text = hive.Serialize();
    CRegHive again(u"HKEY_CURRENT_USER");
    FUZZ_CHECK(again.Parse(text, error));
    FUZZ_CHECK(again.Serialize() == text);
    return 0;
}
