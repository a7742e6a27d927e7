// plclip's command table and the helpers its commands share; each command lives in its own
// Cmd*.cpp file and registers itself here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plclip {

// Runs a command with the arguments after its name; returns the exit code (0 success, 1
// failure, 2 usage error).
using CommandFn = int (*)(const std::vector<std::string_view>& args);

struct Command {
    std::string_view name;
    std::string_view summary; // one line for the command list
    CommandFn run;
};

void Register(const Command& command);
const std::vector<Command>& Commands();

struct Registrar {
    explicit Registrar(const Command& command) { Register(command); }
};

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Reads FILE, or standard input for "-" or an empty path; false after an "error:" line.
bool ReadInput(std::string_view path, std::string& out);
// Parses a decimal or 0x-prefixed number that fits 32 bits; false after an "error:" line.
bool ParseNumber(std::string_view option, std::string_view text, uint32_t& out);
// Prints "error: ..." (printf-style) to standard error.
void Error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sends a clip message to the service's window; prints its answer (1 queued, 0 refused).
// Returns kExitOk only when the message was queued.
int SendClip(const std::string& message, uint32_t tag);

} // namespace plclip
