// Thread-local last-error codes with the Windows numbers the program tests, and their texts.
#pragma once

#include <cstdint>
#include <string>

uint32_t GetLastError();
void SetLastError(uint32_t code);
