// UTF-8 <-> UTF-16 for the platform layer itself, which sits below the base library's buffers.
// Invalid input is never refused here: it becomes U+FFFD (or "?" when encoding), because these
// texts are only shown (system error texts, %S arguments, names given to the kernel).
#pragma once

#include <string>
#include <string_view>

namespace pl::detail {

// The UTF-16 form of UTF-8 bytes; an invalid or truncated sequence becomes U+FFFD.
std::u16string WidenUtf8(std::string_view bytes);
// Appends the UTF-16 form of UTF-8 bytes to out.
void AppendWidened(std::u16string& out, std::string_view bytes);
// The UTF-8 form of UTF-16 text; a lone surrogate becomes "?".
std::string NarrowUtf16(std::u16string_view text);

// Strict forms for text that is stored, not only shown: false (out incomplete) on a malformed
// sequence or a lone surrogate.
bool WidenUtf8Strict(std::string_view bytes, std::u16string& out);
bool NarrowUtf16Strict(std::u16string_view text, std::string& out);

} // namespace pl::detail
