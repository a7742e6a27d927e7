// The program's four-part version (major.minor.patch.build), carried in the executable as a
// resource made from the project's version when it is built.
#pragma once

#include <cstdint>
#include <string_view>

// Fills the four 16-bit parts from the program's version resource; false (parts untouched)
// when the program carries none or it does not read as four numbers of 0..65535.
bool GetExecutableVersion(uint16_t parts[4]);
// The reading itself: "5.0.0.0" style, up to four parts (missing ones are 0), white space
// around the text allowed; false for anything else.
bool ParseVersion(std::string_view text, uint16_t parts[4]);
