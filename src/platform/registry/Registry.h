// The registry: typed values under keys, one text file per hive. Every call takes the hive's
// lock, reads the file afresh and writes a change through a temporary file renamed over it, so
// processes sharing a hive neither lose each other's changes nor see half a file.
//
// HKEY_CURRENT_USER is $XDG_CONFIG_HOME/pennloft/registry.reg (~/.config by default);
// HKEY_LOCAL_MACHINE is /etc/pennloft/registry.reg and read-only. Calls return ERROR_SUCCESS
// or a Windows error number; they do not touch the last error.
#pragma once

#include "platform/LastError.h"
#include "platform/registry/RegHive.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using LSTATUS = int32_t;

struct RegKeyHandle;
using HKEY = RegKeyHandle*;

namespace detail {
extern RegKeyHandle g_regCurrentUser;
extern RegKeyHandle g_regLocalMachine;
} // namespace detail

// The predefined roots: always open, never closed.
inline constexpr HKEY HKEY_CURRENT_USER = &detail::g_regCurrentUser;
inline constexpr HKEY HKEY_LOCAL_MACHINE = &detail::g_regLocalMachine;

// Access rights a handle is opened with.
enum : uint32_t {
    KEY_QUERY_VALUE = 0x0001,
    KEY_SET_VALUE = 0x0002,
    KEY_CREATE_SUB_KEY = 0x0004,
    KEY_ENUMERATE_SUB_KEYS = 0x0008,
    KEY_READ = 0x20019,
    KEY_WRITE = 0x20006,
    KEY_ALL_ACCESS = 0xF003F,
};

enum : uint32_t {
    REG_OPTION_NON_VOLATILE = 0,
    REG_CREATED_NEW_KEY = 1,
    REG_OPENED_EXISTING_KEY = 2,
};

// Opens subKey of key (null or empty: key itself), creating it and every missing parent.
// ERROR_BADKEY for a malformed name, ERROR_ACCESS_DENIED in a read-only hive when the key is
// missing, ERROR_REGISTRY_CORRUPT when the hive file cannot be parsed.
LSTATUS RegCreateKeyEx(HKEY key, const char16_t* subKey, uint32_t options, uint32_t access,
                       HKEY* result, uint32_t* disposition = nullptr);
// Opens an existing key; ERROR_FILE_NOT_FOUND when it is missing.
LSTATUS RegOpenKeyEx(HKEY key, const char16_t* subKey, uint32_t options, uint32_t access,
                     HKEY* result);
// Releases a handle from RegCreateKeyEx or RegOpenKeyEx; the predefined roots are left alone.
LSTATUS RegCloseKey(HKEY key);

// Reads a value (name null or empty: the default value). With data null only the type and size
// are reported; a buffer smaller than the value gives ERROR_MORE_DATA with *size set to the
// value's size. ERROR_FILE_NOT_FOUND when the value is missing.
LSTATUS RegQueryValueEx(HKEY key, const char16_t* name, uint32_t* type, uint8_t* data,
                        uint32_t* size);
// Writes a value of any type; strings are passed with their terminating NUL.
// ERROR_INVALID_PARAMETER for a name with control characters, ERROR_ACCESS_DENIED without
// KEY_SET_VALUE or in a read-only hive.
LSTATUS RegSetValueEx(HKEY key, const char16_t* name, uint32_t type, const uint8_t* data,
                      uint32_t size);
// Removes a value; ERROR_FILE_NOT_FOUND when it is missing.
LSTATUS RegDeleteValue(HKEY key, const char16_t* name);
// Removes subKey with all its subkeys and values; with subKey null or empty, removes the
// subkeys and values of key but keeps key. ERROR_FILE_NOT_FOUND when the key is missing.
LSTATUS RegDeleteTree(HKEY key, const char16_t* subKey);

// The name of the index-th direct subkey; ERROR_NO_MORE_ITEMS past the last.
LSTATUS RegEnumKeyEx(HKEY key, uint32_t index, std::u16string& name);
// The index-th value with its type and data; ERROR_NO_MORE_ITEMS past the last.
LSTATUS RegEnumValue(HKEY key, uint32_t index, std::u16string& name, uint32_t* type,
                     std::vector<uint8_t>* data);

// The data bytes of a REG_DWORD value (little-endian) and of a REG_SZ/REG_EXPAND_SZ value
// (UTF-16LE with its terminating NUL), as RegSetValueEx takes them.
std::vector<uint8_t> RegDwordBytes(uint32_t value);
std::vector<uint8_t> RegStringBytes(std::u16string_view text);

// The hive file of a root ("" for anything else); the per-user one follows XDG_CONFIG_HOME as
// it is at the time of the call.
std::string RegHivePath(HKEY root);
// Why the calling thread's last failed call failed, with the file and line for a hive that
// cannot be parsed ("registry.reg line 3: missing closing quote"); empty after a success.
std::string RegGetErrorDetail();
