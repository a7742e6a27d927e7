// printf-style formatting with UTF-16 formats, and FormatMessage-style numbered inserts.
#include "platform/Format.h"

#include "platform/LastError.h"
#include "platform/TextCodec.h"

#include <climits>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <sys/types.h>

namespace {

// Turns a UTF-16 format and its arguments into UTF-16 text through one shared path with two
// entrances. ParseSpec reads a conversion into a Spec, Classify sorts its letter, and the argument
// becomes a Value: FetchVa takes it from a va_list, ValueFromArg from a typed insert. ApplyStars
// must settle width and precision before Emit prints the Value. Numbers go through snprintf in the
// C locale, while text is cut and padded here. FormatV copies what it does not understand into the
// output, whereas the insert functions fail as a whole.
enum class Size { None, HH, H, L, LL, BigL, I32, I64, Z, J, T, W };

// A width or precision of -1 means none was given. Precision 0 is a real value: it prints no
// characters of a text and no decimals of a number.
struct Spec {
    bool minus = false, plus = false, space = false, zero = false, hash = false;
    bool widthStar = false, precisionStar = false;
    int width = -1;
    int precision = -1;
    Size size = Size::None;
    char16_t conv = 0;
};

// One value ready to print, whichever way it arrived.
struct Value {
    // The kind decides which of the fields below Emit reads; the others keep their defaults.
    enum Kind { Signed, Unsigned, Float, LongFloat, Text16, Text8, Char, Pointer, Nothing } kind;
    int64_t s = 0;
    uint64_t u = 0;
    long double f = 0;
    const char16_t* text16 = nullptr;
    const char* text8 = nullptr;
    size_t length = SIZE_MAX; // SIZE_MAX: NUL-terminated
    char16_t ch = 0;
};

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Reads decimal digits, saturating instead of overflowing on absurd widths.
int ReadNumber(const char16_t*& p, const char16_t* end) {
    int n = 0;
    while (p < end && IsDigit(*p)) {
        // The limit leaves room for one more digit: (INT_MAX - 9) / 10 is 214748363, and
        // 2147483630 + 9 still fits an int. Once n is INT_MAX, further digits are consumed but
        // leave it there.
        n = n > (INT_MAX - 9) / 10 ? INT_MAX : n * 10 + (*p - u'0');
        ++p;
    }
    return n;
}

// The length is compared first, so a prefix longer than the remaining text is never read past end.
bool StartsWith(const char16_t* p, const char16_t* end, std::u16string_view s) {
    return size_t(end - p) >= s.size() && std::u16string_view(p, s.size()) == s;
}

// Parses flags, width, precision, size and conversion; p points after the '%'. Returns false
// when the text ends before a conversion character.
bool ParseSpec(const char16_t*& p, const char16_t* end, Spec& spec) {
    // Flags come before the width, so in "%08d" the 0 is the zero flag and only the 8 is read as
    // the width. Flags may repeat and stand in any order.
    for (; p < end; ++p) {
        if (*p == u'-')
            spec.minus = true;
        else if (*p == u'+')
            spec.plus = true;
        else if (*p == u' ')
            spec.space = true;
        else if (*p == u'0')
            spec.zero = true;
        else if (*p == u'#')
            spec.hash = true;
        else
            break;
    }
    if (p < end && *p == u'*') {
        spec.widthStar = true;
        ++p;
    } else if (p < end && IsDigit(*p)) {
        spec.width = ReadNumber(p, end);
    }
    if (p < end && *p == u'.') {
        ++p;
        if (p < end && *p == u'*') {
            spec.precisionStar = true;
            ++p;
        } else {
            // A "." without digits gives precision 0, because ReadNumber returns 0 when it finds
            // none: "%.f" prints no decimals.
            spec.precision = ReadNumber(p, end);
        }
    }
    struct Prefix {
        std::u16string_view text;
        Size size;
    };
    // The first match wins, so longer prefixes must stand before their own beginnings. With "I"
    // ahead of "I64", "%I64d" would leave "64d" and take 6 for the conversion.
    static constexpr Prefix kPrefixes[] = {
        {u"hh", Size::HH},  {u"h", Size::H},     {u"ll", Size::LL},   {u"l", Size::L},
        {u"L", Size::BigL}, {u"I64", Size::I64}, {u"I32", Size::I32}, {u"I", Size::Z},
        {u"z", Size::Z},    {u"j", Size::J},     {u"t", Size::T},     {u"w", Size::W},
    };
    for (const auto& prefix : kPrefixes) {
        if (StartsWith(p, end, prefix.text)) {
            spec.size = prefix.size;
            p += prefix.text.size();
            break;
        }
    }
    if (p >= end)
        return false;
    // Any character is accepted here; whether it is a known conversion is for Classify to say.
    spec.conv = *p++;
    return true;
}

// Count and Unknown are kept apart because FormatV consumes an argument for %n but none for an
// unknown letter.
enum class ConvClass { Signed, Unsigned, Float, Char, Text, Pointer, Count, Unknown };

ConvClass Classify(char16_t c) {
    switch (c) {
    case u'd':
    case u'i':
        return ConvClass::Signed;
    case u'u':
    case u'o':
    case u'x':
    case u'X':
        return ConvClass::Unsigned;
    case u'f':
    case u'F':
    case u'e':
    case u'E':
    case u'g':
    case u'G':
    case u'a':
    case u'A':
        return ConvClass::Float;
    case u'c':
    case u'C':
        return ConvClass::Char;
    case u's':
    case u'S':
        return ConvClass::Text;
    case u'p':
        return ConvClass::Pointer;
    case u'n':
        return ConvClass::Count;
    default:
        return ConvClass::Unknown;
    }
}

// Whether a %s/%c style conversion takes 8-bit text under the Windows rules.
bool IsNarrow(const Spec& spec) {
    // The size prefix outranks the letter: %hS and %hs are both 8-bit, %lS and %ls both UTF-16.
    // Only without one of these prefixes does the capital letter mean 8-bit.
    if (spec.size == Size::H || spec.size == Size::HH)
        return true;
    if (spec.size == Size::L || spec.size == Size::W)
        return false;
    return spec.conv == u'S' || spec.conv == u'C';
}

locale_t CLocale() {
    // Created once, on first use, and kept for the life of the process. If newlocale fails it
    // stays null, and AppendPrintf then formats in the current locale.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

// Runs snprintf in the C locale so "." stays the decimal point whatever the process chose.
template <typename T> void AppendPrintf(std::u16string& out, const char* spec, T value) {
    locale_t loc = CLocale();
    // uselocale switches the calling thread only, so other threads keep their locale. The old one
    // must be put back on the way out, or the caller would go on in the C locale.
    locale_t old = loc ? uselocale(loc) : locale_t(0);
    char small[128];
    // snprintf returns the full length even when it had to cut. A result of 200 characters misses
    // the 128-byte buffer and is printed again into 201 bytes, the last one for the NUL. A
    // negative return adds nothing to out.
    int n = snprintf(small, sizeof small, spec, value);
    if (n >= 0 && size_t(n) < sizeof small) {
        out.append(small, small + n);
    } else if (n >= 0) {
        std::string big(size_t(n) + 1, '\0');
        snprintf(big.data(), big.size(), spec, value);
        out.append(big.begin(), big.begin() + n);
    }
    if (loc)
        uselocale(old);
}

// The narrow printf spec for a numeric conversion with the given length modifier.
std::string NumericSpec(const Spec& spec, const char* length, char conv) {
    std::string s = "%";
    if (spec.minus)
        s += '-';
    if (spec.plus)
        s += '+';
    if (spec.space)
        s += ' ';
    if (spec.zero)
        s += '0';
    if (spec.hash)
        s += '#';
    if (spec.width >= 0)
        s += std::to_string(spec.width);
    if (spec.precision >= 0)
        s += "." + std::to_string(spec.precision);
    // The length comes from the caller, not from spec.size, since the value has been widened by
    // now. "%08I64x" thus becomes "%08llx".
    s += length;
    s += conv;
    return s;
}

// Pads with spaces only, so the zero flag has no effect on text, characters or pointers. The width
// counts UTF-16 units and never cuts: width 5 with "abc" adds two spaces, width 2 adds none.
void Pad(std::u16string& out, const Spec& spec, std::u16string_view body) {
    size_t width = spec.width > 0 ? size_t(spec.width) : 0;
    size_t fill = width > body.size() ? width - body.size() : 0;
    if (!spec.minus)
        out.append(fill, u' ');
    out.append(body);
    if (spec.minus)
        out.append(fill, u' ');
}

// Cuts text to at most max UTF-16 units without splitting a surrogate pair. The text may
// already have been cut at max while being measured, so a high surrogate in the last place
// that the precision allows goes too.
std::u16string_view Cut(std::u16string_view text, size_t max) {
    if (text.size() < max)
        return text;
    // For the units a, b, D83D, DE00 and max 3, the unit at index 2 is a high surrogate, so only
    // "ab" is kept. The test of max keeps precision 0 from reading before the text.
    if (max > 0 && text[max - 1] >= 0xD800 && text[max - 1] <= 0xDBFF)
        --max;
    return text.substr(0, max);
}

void Emit(std::u16string& out, const Spec& spec, const Value& v) {
    char conv = char(spec.conv);
    switch (v.kind) {
    case Value::Signed:
        // Integers reach this point as 64-bit values, already narrowed to the size asked for, so
        // "ll" fits whatever prefix the format had.
        AppendPrintf(out, NumericSpec(spec, "ll", conv == 'i' ? 'd' : conv).c_str(),
                     static_cast<long long>(v.s));
        return;
    case Value::Unsigned:
        AppendPrintf(out, NumericSpec(spec, "ll", conv).c_str(),
                     static_cast<unsigned long long>(v.u));
        return;
    case Value::Float:
        AppendPrintf(out, NumericSpec(spec, "", conv).c_str(), static_cast<double>(v.f));
        // The value was a double before it was stored in the long double field, so casting it back
        // loses nothing.
        return;
    case Value::LongFloat:
        AppendPrintf(out, NumericSpec(spec, "L", conv).c_str(), v.f);
        return;
    case Value::Char:
        Pad(out, spec, std::u16string_view(&v.ch, 1));
        return;
    case Value::Pointer: {
        // The sixteen digits are built first and then padded as text. Of the flags and numbers in
        // the spec, only "-" and the width count here.
        std::u16string digits;
        AppendPrintf(digits, "%016llX", static_cast<unsigned long long>(v.u));
        Pad(out, spec, digits);
        return;
    }
    case Value::Text16: {
        size_t max = spec.precision >= 0 ? size_t(spec.precision) : SIZE_MAX;
        if (!v.text16) {
            // The replacement text obeys the precision too: "%.3s" with a null pointer prints
            // "(nu".
            Pad(out, spec, Cut(u"(null)", max));
            return;
        }
        size_t length = v.length;
        if (length == SIZE_MAX) {
            // With a precision the text need not be terminated: never read past it.
            length = 0;
            while (length < max && v.text16[length])
                ++length;
        }
        Pad(out, spec, Cut(std::u16string_view(v.text16, length), max));
        return;
    }
    case Value::Text8: {
        size_t max = spec.precision >= 0 ? size_t(spec.precision) : SIZE_MAX;
        if (!v.text8) {
            Pad(out, spec, Cut(u"(null)", max));
            return;
        }
        // strnlen stops at max, so 8-bit text with a precision need not be terminated either.
        size_t length = v.length == SIZE_MAX ? strnlen(v.text8, max) : v.length;
        // The precision counts bytes of the 8-bit text, as in C.
        if (length > max)
            length = max;
        // The width is applied after widening and so counts UTF-16 units, while the precision
        // counted bytes. A two-byte character that widens to one unit gets three spaces in a field
        // of 4.
        Pad(out, spec, pl::detail::WidenUtf8(std::string_view(v.text8, length)));
        return;
    }
    case Value::Nothing:
        return;
    }
}

// Takes one argument from the list. args is a reference so that the next call goes on behind it.
// The type given to va_arg must match what the caller passed after promotion, or this value and
// those after it are misread.
Value FetchVa(const Spec& spec, ConvClass cls, va_list& args) {
    Value v{Value::Nothing};
    switch (cls) {
    case ConvClass::Signed:
        v.kind = Value::Signed;
        switch (spec.size) {
        case Size::HH:
            // char and short arrive promoted to int, so they are read as int and then narrowed:
            // 300 with %hhd prints 44.
            v.s = static_cast<signed char>(va_arg(args, int));
            break;
        case Size::H:
            v.s = static_cast<short>(va_arg(args, int));
            break;
        case Size::L:
            v.s = va_arg(args, long);
            break;
        case Size::LL:
        case Size::BigL:
        case Size::I64:
            v.s = va_arg(args, long long);
            break;
        case Size::Z:
        case Size::T:
            v.s = va_arg(args, ptrdiff_t);
            break;
        case Size::J:
            v.s = va_arg(args, intmax_t);
            break;
        default:
            // No prefix, I32 and w all read a plain int.
            v.s = va_arg(args, int);
            break;
        }
        break;
    case ConvClass::Unsigned:
        v.kind = Value::Unsigned;
        switch (spec.size) {
        case Size::HH:
            v.u = static_cast<unsigned char>(va_arg(args, unsigned));
            break;
        case Size::H:
            v.u = static_cast<unsigned short>(va_arg(args, unsigned));
            break;
        case Size::L:
            v.u = va_arg(args, unsigned long);
            break;
        case Size::LL:
        case Size::BigL:
        case Size::I64:
            v.u = va_arg(args, unsigned long long);
            break;
        case Size::Z:
        case Size::T:
            v.u = va_arg(args, size_t);
            break;
        case Size::J:
            v.u = va_arg(args, uintmax_t);
            break;
        default:
            v.u = va_arg(args, unsigned);
            break;
        }
        break;
    case ConvClass::Float:
        // A long double is passed differently from a double, so the prefix must choose the type
        // that is read as well as the one that is printed.
        if (spec.size == Size::BigL) {
            v.kind = Value::LongFloat;
            v.f = va_arg(args, long double);
        } else {
            v.kind = Value::Float;
            v.f = va_arg(args, double);
        }
        break;
    case ConvClass::Char: {
        v.kind = Value::Char;
        int c = va_arg(args, int);
        // Going through unsigned char keeps a negative char from spreading its sign: -23 becomes
        // 0xE9, not 0xFFE9.
        v.ch = IsNarrow(spec) ? char16_t(static_cast<unsigned char>(c)) : char16_t(c);
        break;
    }
    case ConvClass::Text:
        if (IsNarrow(spec)) {
            v.kind = Value::Text8;
            v.text8 = va_arg(args, const char*);
        } else {
            v.kind = Value::Text16;
            v.text16 = va_arg(args, const char16_t*);
        }
        break;
    case ConvClass::Pointer:
        v.kind = Value::Pointer;
        v.u = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        break;
    case ConvClass::Count:
        // Writing through a pointer taken from the argument list is how format strings become
        // memory writes: the argument is consumed and nothing is written.
        (void)va_arg(args, void*);
        break;
    case ConvClass::Unknown:
        break;
    }
    return v;
}

// The widest field and the longest number precision an insert may ask for.
constexpr int kMaxInsertField = 4096;

// Applies a '*' value: a negative width means left alignment, a negative precision none.
void ApplyStars(Spec& spec, int width, int precision) {
    if (spec.widthStar) {
        if (width < 0) {
            spec.minus = true;
            // Negating INT_MIN would overflow, so it becomes the largest width instead. An
            // ordinary -8 gives left alignment in a field of 8.
            width = width == INT_MIN ? INT_MAX : -width;
        }
        spec.width = width;
    }
    if (spec.precisionStar)
        spec.precision = precision < 0 ? -1 : precision;
}

} // namespace

std::u16string FormatV(const char16_t* format, va_list args) {
    std::u16string out;
    if (!format)
        return out;
    va_list ap;
    // Working on a copy leaves the caller's list where it was. Where va_list is an array type, a
    // parameter of that type is really a pointer, and FetchVa's reference could not bind to it.
    va_copy(ap, args);
    const char16_t* end = format + std::char_traits<char16_t>::length(format);
    const char16_t* p = format;
    while (p < end) {
        if (*p != u'%') {
            const char16_t* run = p;
            while (p < end && *p != u'%')
                ++p;
            out.append(run, p);
            continue;
        }
        // Remembers the "%" so that a conversion that is unfinished or unknown can be copied from
        // its beginning.
        const char16_t* start = p++;
        if (p < end && *p == u'%') {
            out.push_back(u'%');
            ++p;
            continue;
        }
        Spec spec;
        if (!ParseSpec(p, end, spec)) {
            // The text ended inside a conversion, so the rest is kept as written: "50%" stays
            // "50%".
            out.append(start, end);
            break;
        }
        ConvClass cls = Classify(spec.conv);
        // Tested before any star is fetched, so an unknown conversion with a "*" leaves the
        // argument list untouched too.
        if (cls == ConvClass::Unknown) {
            out.append(start, p);
            continue;
        }
        // The arguments lie in the order width, precision, value. Separate statements fix that
        // order, which the operands of a single call would not.
        int width = spec.widthStar ? va_arg(ap, int) : 0;
        int precision = spec.precisionStar ? va_arg(ap, int) : 0;
        ApplyStars(spec, width, precision);
        Emit(out, spec, FetchVa(spec, cls, ap));
    }
    va_end(ap);
    return out;
}

std::u16string Format(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string out = FormatV(format, args);
    va_end(args);
    return out;
}

namespace {

// Converts one typed insert for the spec; false when the kinds do not fit.
bool ValueFromArg(const Spec& spec, ConvClass cls, const FormatArg& arg, Value& v) {
    using K = FormatArg::Kind;
    bool integer = arg.GetKind() == K::Signed || arg.GetKind() == K::Unsigned;
    switch (cls) {
    case ConvClass::Signed:
    case ConvClass::Unsigned:
    case ConvClass::Char:
        if (!integer)
            return false;
        if (cls == ConvClass::Char) {
            v.kind = Value::Char;
            // Only the low 16 bits are kept, so one insert gives one UTF-16 unit.
            v.ch = char16_t(arg.GetKind() == K::Signed ? uint64_t(arg.GetSigned())
                                                       : arg.GetUnsigned());
        } else if (cls == ConvClass::Signed) {
            v.kind = Value::Signed;
            v.s = arg.GetKind() == K::Signed ? arg.GetSigned() : int64_t(arg.GetUnsigned());
        } else {
            v.kind = Value::Unsigned;
            if (arg.GetKind() == K::Unsigned) {
                v.u = arg.GetUnsigned();
            } else {
                // A negative number prints in its own width, as the C argument would have.
                v.u = uint64_t(arg.GetSigned());
                // -1 from a 4-byte int is masked with 0xFFFFFFFF and prints as ffffffff under x.
                // Eight bytes are left alone, because shifting a 64-bit value by 64 is undefined.
                if (arg.GetBytes() < 8)
                    v.u &= (uint64_t(1) << (arg.GetBytes() * 8)) - 1;
            }
        }
        return true;
    case ConvClass::Float:
        // The kind is Float even with an L prefix, since FormatArg holds a double; Emit then
        // leaves the L out. Integers are accepted and converted, unlike text.
        v.kind = Value::Float;
        if (arg.GetKind() == K::Float)
            v.f = arg.GetFloat();
        else if (arg.GetKind() == K::Signed)
            v.f = double(arg.GetSigned());
        else if (arg.GetKind() == K::Unsigned)
            v.f = double(arg.GetUnsigned());
        else
            return false;
        return true;
    case ConvClass::Text:
        // The argument's own kind decides between UTF-16 and 8-bit text, so %1!S! prints a UTF-16
        // argument correctly and the prefix does not matter.
        if (arg.GetKind() == K::Text16) {
            v.kind = Value::Text16;
            if (!arg.IsNull()) {
                // A null pointer here would make Emit print "(null)", so an empty view without
                // data gets an empty literal. The length is passed along because a view need not
                // be terminated.
                v.text16 = arg.GetText16().data() ? arg.GetText16().data() : u"";
                v.length = arg.GetText16().size();
            }
        } else if (arg.GetKind() == K::Text8) {
            v.kind = Value::Text8;
            if (!arg.IsNull()) {
                v.text8 = arg.GetText8().data() ? arg.GetText8().data() : "";
                v.length = arg.GetText8().size();
            }
        } else {
            return false;
        }
        (void)spec;
        return true;
    default:
        return false;
    }
}

bool IntArg(std::span<const FormatArg> args, size_t index, int& value) {
    if (index >= args.size())
        return false;
    // Fetches a star value. An unsigned value above INT_MAX becomes INT_MAX, so 3000000000 as a
    // width is refused by the field limit instead of turning negative.
    const FormatArg& a = args[index];
    if (a.GetKind() == FormatArg::Kind::Signed)
        value = int(a.GetSigned());
    else if (a.GetKind() == FormatArg::Kind::Unsigned)
        value = int(a.GetUnsigned() > INT_MAX ? INT_MAX : a.GetUnsigned());
    else
        return false;
    return true;
}

// May leave partial text in out when it returns false; FormatInsertsV clears it.
bool FormatInsertsImpl(std::u16string_view format, std::span<const FormatArg> args,
                       std::u16string& out) {
    const char16_t* p = format.data();
    const char16_t* end = p + format.size();
    while (p < end) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        if (++p >= end)
            return true; // a lone % at the end stands for nothing
        char16_t c = *p;
        // Ends the text whatever follows, so "%05" stops here as well. It also keeps the insert
        // numbers below from starting with 0.
        if (c == u'0')
            return true;
        if (!IsDigit(c)) {
            ++p;
            switch (c) {
            case u'n':
                out.push_back(u'\n');
                break;
            case u'r':
                out.push_back(u'\r');
                break;
            case u't':
                out.push_back(u'\t');
                break;
            default:
                out.push_back(c);
                break;
            }
            continue;
        }
        // Insert numbers have one or two digits: "%123" is insert 12 followed by "3".
        size_t number = size_t(*p++ - u'0');
        if (p < end && IsDigit(*p))
            number = number * 10 + size_t(*p++ - u'0');
        // The number is at least 1 here, so the subtraction cannot wrap.
        size_t index = number - 1;
        Spec spec;
        if (p < end && *p == u'!') {
            const char16_t* specEnd = p + 1;
            while (specEnd < end && *specEnd != u'!')
                ++specEnd;
            if (specEnd >= end)
                return false;
            const char16_t* q = p + 1;
            // The conversion must fill the space between the marks exactly: "!dd!" leaves a "d"
            // over and fails, and "!!" fails for want of a conversion.
            if (!ParseSpec(q, specEnd, spec) || q != specEnd)
                return false;
            p = specEnd + 1;
        } else {
            // A bare insert means text, so "%1" with an integer argument fails; it needs "%1!d!".
            spec.conv = u's';
        }
        ConvClass cls = Classify(spec.conv);
        if (cls == ConvClass::Unknown || cls == ConvClass::Count || cls == ConvClass::Pointer)
            return false;
        int width = 0, precision = 0;
        // Each star moves index on, so "%1!*.*f!" takes its width from argument 1, its precision
        // from 2 and its value from 3. Where the next insert starts depends on its own number, not
        // on this one.
        if (spec.widthStar && !IntArg(args, index++, width))
            return false;
        if (spec.precisionStar && !IntArg(args, index++, precision))
            return false;
        ApplyStars(spec, width, precision);
        // An insert's width or precision may come from an argument: a huge one would build a
        // text of gigabytes. A text's precision only bounds what is read, so it may be larger.
        if (spec.width > kMaxInsertField ||
            (spec.precision > kMaxInsertField && cls != ConvClass::Text))
            return false;
        Value v{Value::Nothing};
        // Checked after the stars, which may have moved index past the last argument.
        if (index >= args.size() || !ValueFromArg(spec, cls, args[index], v))
            return false;
        Emit(out, spec, v);
    }
    return true;
}

} // namespace

bool FormatInsertsV(std::u16string_view format, std::span<const FormatArg> args,
                    std::u16string& out) {
    // out is emptied before format and args are read, so neither may refer to its text.
    out.clear();
    if (FormatInsertsImpl(format, args, out))
        return true;
    out.clear();
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
}

std::u16string FormatInserts(std::u16string_view format, std::initializer_list<FormatArg> args) {
    std::u16string out;
    // The result need not be tested, as out is empty after a failure. The span views the
    // initializer list, which lives until this call returns.
    FormatInsertsV(format, std::span<const FormatArg>(args.begin(), args.size()), out);
    return out;
}
