// Security descriptors from their string form. On Linux a pipe's access is fixed (socket 0600
// in the private session folder, same-user peers only), so a descriptor is parsed and checked
// but changes nothing; a string that does not parse fails as it would on Windows.
#pragma once

#include <cstdint>

constexpr uint32_t SDDL_REVISION_1 = 1;

using PSECURITY_DESCRIPTOR = void*;

// Parses a descriptor string ("O:", "G:", "D:" and "S:" parts, each at most once, with their
// ACL flags and "(type;flags;rights;object guid;inherited guid;sid)" entries). On success
// *descriptor receives a block to release with LocalFree and *size (when given) its size.
// False with ERROR_INVALID_PARAMETER for a string that does not parse (an empty one included),
// ERROR_UNKNOWN_REVISION for a revision other than 1.
bool ConvertStringSecurityDescriptorToSecurityDescriptor(const char16_t* text, uint32_t revision,
                                                         PSECURITY_DESCRIPTOR* descriptor,
                                                         uint32_t* size);
// Releases a block the layer gave out; returns null. Null is ignored.
void* LocalFree(void* memory);
