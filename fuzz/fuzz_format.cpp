// FormatInserts: any format with any arguments formats or fails cleanly, and never produces a
// text out of proportion to its format and arguments.
#include "FuzzCheck.h"

#include "base/Utf8.h"
#include "platform/Format.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Eight bytes of argument material, then the format.
    if (size < 8 || size > 4096) {
        return 0;
    }
    int32_t number = 0;
    uint32_t unsignedNumber = 0;
    std::memcpy(&number, data, 4);
    std::memcpy(&unsignedNumber, data + 4, 4);
    const std::u16string format =
        Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data) + 8, size - 8));
    const std::vector<FormatArg> args = {number,        unsignedNumber, int64_t(number) << 20,
                                         u"text",       "bytes",        double(number) / 7,
                                         int32_t(data[0]), int32_t(data[1])};
    std::u16string out;
    if (FormatInsertsV(format, args, out)) {
        FUZZ_CHECK(out.size() <= 64 * (format.size() + 64) + 1024 * 1024);
    } else {
        FUZZ_CHECK(out.empty());
    }
    return 0;
}
