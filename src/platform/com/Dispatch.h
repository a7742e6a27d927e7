// IDispatch and the automation boolean. Automation interfaces derive from IDispatch so that a
// VARIANT can carry them as VT_DISPATCH; late binding by name is not offered.
#pragma once

#include "platform/com/Unknown.h"

#include <cstdint>

// 16-bit boolean of automation: -1 true, 0 false.
using VARIANT_BOOL = int16_t;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

class IDispatch : public IUnknown {
public:
    static constexpr IID kIid{
        0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

protected:
    ~IDispatch() = default;
};

inline constexpr IID IID_IDispatch = IDispatch::kIid;
