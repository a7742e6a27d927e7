// Names a thread for debuggers, ps and /proc.
#pragma once

#include <cstdint>

// Gives the thread threadId (0xFFFFFFFF: the calling thread) the name, as UTF-8 cut to the
// 15 bytes the kernel keeps (never inside a character). A null name, thread id 0, an unknown thread
// or a refusal leaves the name as it was; the call always returns normally.
void SetThreadName(const char16_t* name, uint32_t threadId = 0xFFFFFFFF);
