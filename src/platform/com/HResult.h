// COM result codes: the HRESULT type, the values the program returns and tests, and their texts
// for log lines.
#pragma once

#include <cstdint>
#include <string>

// Bit 31 set means failure; bits 16-26 name the facility, bits 0-15 the code within it.
using HRESULT = int32_t;

constexpr HRESULT MakeHResult(uint32_t severity, uint32_t facility, uint32_t code) {
    return HRESULT((severity << 31) | ((facility & 0x7FF) << 16) | (code & 0xFFFF));
}

constexpr uint32_t FACILITY_NULL = 0;
constexpr uint32_t FACILITY_ITF = 4;
constexpr uint32_t FACILITY_STORAGE = 3;
constexpr uint32_t FACILITY_WIN32 = 7;

constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
constexpr uint32_t HRESULT_FACILITY(HRESULT hr) {
    return (uint32_t(hr) >> 16) & 0x7FF;
}
constexpr uint32_t HRESULT_CODE(HRESULT hr) {
    return uint32_t(hr) & 0xFFFF;
}

// A system error number as a result: 0 stays success, anything else becomes a failure of the
// Win32 facility. A value that already looks like a failure result passes unchanged.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t error) {
    return HRESULT(error) <= 0 ? HRESULT(error) : MakeHResult(1, FACILITY_WIN32, error);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(1, FACILITY_NULL, 0x4001);
constexpr HRESULT E_NOINTERFACE = MakeHResult(1, FACILITY_NULL, 0x4002);
constexpr HRESULT E_POINTER = MakeHResult(1, FACILITY_NULL, 0x4003);
constexpr HRESULT E_FAIL = MakeHResult(1, FACILITY_NULL, 0x4005);
constexpr HRESULT E_UNEXPECTED = MakeHResult(1, FACILITY_NULL, 0xFFFF);
// These four are system errors seen through COM: access denied (5), out of memory (14),
// invalid parameter (87).
constexpr HRESULT E_ACCESSDENIED = HRESULT_FROM_WIN32(5);
constexpr HRESULT E_OUTOFMEMORY = HRESULT_FROM_WIN32(14);
constexpr HRESULT E_INVALIDARG = HRESULT_FROM_WIN32(87);
constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHResult(1, FACILITY_STORAGE, 0x0001);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(1, FACILITY_ITF, 0x0154);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(1, FACILITY_ITF, 0x01F0);
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(1, FACILITY_ITF, 0x0110);
constexpr HRESULT RPC_E_CHANGED_MODE = MakeHResult(1, 0x1, 0x0106);
constexpr HRESULT DISP_E_BADINDEX = MakeHResult(1, 0x2, 0x000B);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHResult(1, 0x2, 0x000D);

// The symbolic name of a known result ("E_NOINTERFACE"), or null.
const char16_t* GetHResultName(HRESULT hr);
// A one-sentence text for the result, never empty: the known ones have their own text, a Win32
// facility result the text of its system error (GetErrorText), anything else reads
// "Unknown error 0x%08X.".
std::u16string GetHResultText(HRESULT hr);
// The result as a log line fragment: "0x%08X" followed by " NAME: text" ("0x80004002
// E_NOINTERFACE: No such interface is supported.").
std::u16string DescribeHResult(HRESULT hr);
