// plconvert's subcommand table: each subcommand lives in its own file and registers itself here.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace plconvert {

// Runs a subcommand with the arguments after its name; returns the process exit code.
using CommandFn = int (*)(const std::vector<std::string_view>& args);

struct Command {
    std::string_view name;
    std::string_view usage;
    CommandFn run;
    std::string_view help; // what --help prints below the usage line
};

// Adds a subcommand to the table; used through a static Registrar in each subcommand's file.
void Register(const Command& command);
const std::vector<Command>& Commands();

struct Registrar {
    explicit Registrar(const Command& command) { Register(command); }
};

// The largest input a command reads; more is refused rather than read until memory runs out.
inline constexpr size_t kMaxInputBytes = size_t(128) << 20;

// Reads FILE, or standard input for "-" or no FILE; false with one line on standard error when
// it is a folder, cannot be read or is larger than kMaxInputBytes. Callers then exit with 2.
bool ReadInput(std::string_view path, std::string& out);

} // namespace plconvert
