// Clip message to export document: whatever export document the converter hands out validates
// against the export DTD.
#include "FuzzCheck.h"

#include "base/Buffer.h"
#include "clip/ClipperMessage.h"
#include "clip/PLCEConversionResult.h"
#include "clip/PLCEConverter.h"
#include "clip/PlclipperOptions.h"
#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <cstdint>

// Wraps the fuzzer's bytes in a clip message and passes it through the converter, the export
// output and the validator in turn. Input above 1048576 bytes, a refused conversion or an export
// that cannot be produced ends the run quietly; an export that was produced but does not validate
// aborts it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) {
        return 0;
    }
    CClipperMessage message(1, data, uint32_t(size), 0);
    CPLCEConverter converter;
    CPLCEConversionResult result;
    CPlclipperOptions options;
    if (!converter.Convert(&message, result, options)) {
        return 0;
    }
    CBuffer plex;
    if (!result.GetPLEX(plex)) {
        return 0;
    }
    CXMLValidator validator;
    FUZZ_CHECK(validator.Validate({xmlid::kPLEXSystemId},
                                  reinterpret_cast<const char*>(plex.GetData()),
                                  int32_t(plex.GetLength())));
    return 0;
}
