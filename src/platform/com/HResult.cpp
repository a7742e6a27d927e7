// Names and texts of the result codes, looked up in one table.
#include "platform/com/HResult.h"

#include "platform/LastError.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns result codes into names and sentences for people to read. Find searches the constant
// table; GetHResultName and GetHResultText fall back in their own ways when it has no entry, and
// DescribeHResult joins both into one line.
struct ResultInfo {
    HRESULT hr;
    const char16_t* name;
    const char16_t* text;
};

constexpr ResultInfo kResults[] = {
    {S_OK, u"S_OK", u"The operation completed successfully."},
    {S_FALSE, u"S_FALSE", u"The operation completed with a negative or partial answer."},
    {E_NOTIMPL, u"E_NOTIMPL", u"The operation is not implemented."},
    {E_NOINTERFACE, u"E_NOINTERFACE", u"No such interface is supported."},
    {E_POINTER, u"E_POINTER", u"A required pointer is null."},
    {E_FAIL, u"E_FAIL", u"Unspecified failure."},
    {E_UNEXPECTED, u"E_UNEXPECTED", u"An unexpected failure occurred."},
    {E_ACCESSDENIED, u"E_ACCESSDENIED", u"Access is denied."},
    {E_OUTOFMEMORY, u"E_OUTOFMEMORY", u"Not enough memory to complete the operation."},
    {E_INVALIDARG, u"E_INVALIDARG", u"One or more arguments are not valid."},
    {STG_E_INVALIDFUNCTION, u"STG_E_INVALIDFUNCTION",
     u"The stream cannot perform the requested "
     u"operation."},
    {REGDB_E_CLASSNOTREG, u"REGDB_E_CLASSNOTREG", u"The class is not registered."},
    {CO_E_NOTINITIALIZED, u"CO_E_NOTINITIALIZED",
     u"COM has not been initialised on this "
     u"thread."},
    {CLASS_E_NOAGGREGATION, u"CLASS_E_NOAGGREGATION", u"The class cannot be aggregated."},
    {RPC_E_CHANGED_MODE, u"RPC_E_CHANGED_MODE",
     u"The thread is already in an apartment of another concurrency model."},
    {DISP_E_BADINDEX, u"DISP_E_BADINDEX", u"The index is out of range."},
    {DISP_E_ARRAYISLOCKED, u"DISP_E_ARRAYISLOCKED", u"The array is locked."},
};

// The pointer refers to the static table, so it stays valid; null means the code is not listed.
const ResultInfo* Find(HRESULT hr) {
    for (const ResultInfo& info : kResults) {
        if (info.hr == hr) {
            return &info;
        }
    }
    return nullptr;
}

// Each char becomes one UTF-16 unit, which is right for ASCII only; the callers pass nothing but
// formatted hex and fixed English text.
std::u16string Widen(const char* ascii) {
    return std::u16string(ascii, ascii + strlen(ascii));
}

} // namespace

// Null tells DescribeHResult to leave the name out.
const char16_t* GetHResultName(HRESULT hr) {
    const ResultInfo* info = Find(hr);
    return info != nullptr ? info->name : nullptr;
}

std::u16string GetHResultText(HRESULT hr) {
    if (const ResultInfo* info = Find(hr)) {
        return info->text;
    }
    // Reached only for codes missing from the table, so E_ACCESSDENIED (0x80070005) keeps its own
    // text although its facility is Win32, while 0x80070002 asks GetErrorText for error 2.
    if (FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32) {
        return GetErrorText(HRESULT_CODE(hr));
    }
    char text[64];
    // The unsigned cast prints the bit pattern, as in 0x80004005, and the result takes 25
    // characters plus the terminator.
    snprintf(text, sizeof text, "Unknown error 0x%08X.", unsigned(hr));
    return Widen(text);
}

std::u16string DescribeHResult(HRESULT hr) {
    char code[16];
    snprintf(code, sizeof code, "0x%08X", unsigned(hr));
    std::u16string line = Widen(code);
    line += u' ';
    // An unlisted code gives only the number, a space and the text, with no name or colon.
    if (const char16_t* name = GetHResultName(hr)) {
        line += name;
        line += u": ";
    }
    return line + GetHResultText(hr);
}
