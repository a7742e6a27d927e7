// printf-style formatting with UTF-16 formats, and FormatMessage-style numbered inserts.
#pragma once

#include <cstdarg>
#include <string>

// Formats as swprintf would on the Windows run time: %s takes UTF-16 text (const char16_t*),
// %S 8-bit text (const char*), %d %i %u %x %X %c %f %e %g %p with flags (- + 0 space #), width
// and precision (also *), size prefixes l, ll, h, I64, z; %% is a percent sign. A null %s or %S
// prints "(null)". An unknown conversion is copied as it stands.
std::u16string FormatV(const char16_t* format, va_list args);
std::u16string Format(const char16_t* format, ...);
