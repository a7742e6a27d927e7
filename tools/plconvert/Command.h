// plconvert's subcommand table: each subcommand lives in its own file and registers itself here.
#pragma once

#include <string_view>
#include <vector>

namespace plconvert {

// Runs a subcommand with the arguments after its name; returns the process exit code.
using CommandFn = int (*)(const std::vector<std::string_view>& args);

struct Command {
    std::string_view name;
    std::string_view usage;
    CommandFn run;
};

// Adds a subcommand to the table; used through a static Registrar in each subcommand's file.
void Register(const Command& command);
const std::vector<Command>& Commands();

struct Registrar {
    explicit Registrar(const Command& command) { Register(command); }
};

// Reads FILE, or standard input for "-" or no FILE; false with a message on standard error when
// it cannot be read.
bool ReadInput(std::string_view path, std::string& out);

} // namespace plconvert
