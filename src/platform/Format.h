// printf-style formatting with UTF-16 formats, and FormatMessage-style numbered inserts.
#pragma once

#include <concepts>
#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

// Formats as swprintf would on the Windows run time: %s takes UTF-16 text (const char16_t*),
// %S 8-bit text (const char*, UTF-8), %c a UTF-16 unit, %C an 8-bit character; %hs/%hc are
// 8-bit and %ls/%lc/%ws/%wc UTF-16 as there. %d %i %u %o %x %X %f %F %e %E %g %G %a %A %p take
// flags (- + 0 space #), width and precision (also *); size prefixes hh h l ll L j z t and the
// Windows I, I32, I64 select the C argument types of this platform (l is long, 64 bits here).
// %% is a percent sign. A null %s or %S prints "(null)". Numbers always use "." as decimal point
// whatever the process locale. %p prints the pointer as 16 upper-case hex digits. %n consumes
// its argument and writes nothing. An unknown conversion is copied as it stands and consumes no
// argument. A null format gives empty text.
std::u16string FormatV(const char16_t* format, va_list args);
std::u16string Format(const char16_t* format, ...);

// One typed argument of FormatInserts: an integer (its width and signedness are kept, so %x of
// -1 as int is "ffffffff"), a floating-point number, UTF-16 text or UTF-8 text. It only refers
// to the text it is given, so it lives no longer than the call it is made for.
class FormatArg {
public:
    enum class Kind { Signed, Unsigned, Float, Text16, Text8 };

    template <std::integral I>
    requires(!std::same_as<I, bool>) FormatArg(I value) {
        if constexpr (std::is_signed_v<I>) {
            m_kind = Kind::Signed;
            m_signed = value;
        } else {
            m_kind = Kind::Unsigned;
            m_unsigned = value;
        }
        m_bytes = sizeof(I);
    }
    FormatArg(bool) = delete;
    FormatArg(double value) : m_kind(Kind::Float), m_float(value) {}
    FormatArg(const char16_t* text) : m_kind(Kind::Text16), m_null(!text) {
        if (text)
            m_text16 = std::u16string_view(text);
    }
    FormatArg(std::u16string_view text) : m_kind(Kind::Text16), m_text16(text) {}
    FormatArg(const std::u16string& text) : m_kind(Kind::Text16), m_text16(text) {}
    FormatArg(const char* text) : m_kind(Kind::Text8), m_null(!text) {
        if (text)
            m_text8 = std::string_view(text);
    }
    FormatArg(std::string_view text) : m_kind(Kind::Text8), m_text8(text) {}
    FormatArg(const std::string& text) : m_kind(Kind::Text8), m_text8(text) {}

    Kind GetKind() const { return m_kind; }
    int64_t GetSigned() const { return m_signed; }
    uint64_t GetUnsigned() const { return m_unsigned; }
    unsigned GetBytes() const { return m_bytes; }
    double GetFloat() const { return m_float; }
    std::u16string_view GetText16() const { return m_text16; }
    std::string_view GetText8() const { return m_text8; }
    // A text made from a null pointer; it prints "(null)".
    bool IsNull() const { return m_null; }

private:
    Kind m_kind;
    int64_t m_signed = 0;
    uint64_t m_unsigned = 0;
    unsigned m_bytes = 8;
    double m_float = 0;
    std::u16string_view m_text16;
    std::string_view m_text8;
    bool m_null = false;
};

// Formats a message with numbered inserts as FormatMessage does: %1 to %99 insert the typed
// argument of that number (1-based) as text, %N!spec! formats it with a printf spec without
// its percent sign (%1!d!, %2!-8s!, %1!04X!, %3!.2f!; a * takes width or precision from the
// insert's own argument and the ones after it, the value from the next). Escapes: %0 ends the
// text, %n is a newline, %r a carriage return, %t a tab, %% %. %! and "% " give the character;
// any other character after % stands for itself. Returns false, with out empty and the last
// error ERROR_INVALID_PARAMETER, when an insert names an argument that is missing or of the
// wrong kind (text for %d, a number for %s), a spec is not closed or unknown, or a width or a
// number's precision is over 4096.
bool FormatInsertsV(std::u16string_view format, std::span<const FormatArg> args,
                    std::u16string& out);
// As FormatInsertsV; empty text on failure.
std::u16string FormatInserts(std::u16string_view format, std::initializer_list<FormatArg> args);
