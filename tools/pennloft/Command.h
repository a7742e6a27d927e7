// The command table of pennloft: each command's words, options, help and handler, and the
// context every handler gets (the store, the user it acts for, the output helpers).
#pragma once

#include "store/NoteStore.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pennloft {

struct OptionSpec {
    const char* name; // "--stack"
    bool takesValue;
};

// The parsed command line of one command.
struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options; // flags map to ""

    bool Has(const char* name) const { return options.count(name) != 0; }
    std::string Get(const char* name) const {
        auto found = options.find(name);
        return found != options.end() ? found->second : std::string();
    }
};

class CContext {
public:
    // Prints "error: text" on standard error; returns the exit code 1.
    static int Error(const std::string& text);
    // The same with the store's account of its last failure.
    int StoreError(const std::string& what);
    // One record: the fields joined by TABs (TABs and line breaks inside a field become spaces).
    static void Print(const std::vector<std::string>& fields);

    // Opens the store of the data folder on first use; false after printing why.
    bool OpenStore();
    // The user named by --user, else the one last signed in; false after printing why.
    bool ResolveUser(const Args& args);

    CNoteStore store;
    StoreUser user;
};

struct Command {
    const char* words; // "note show"
    const char* usage; // "note show ID [--html DIR]"
    const char* help;  // what it does, lines of at most 79 characters
    std::vector<OptionSpec> options;
    size_t minArgs;
    size_t maxArgs;
    int (*run)(CContext& context, const Args& args);
};

// Every command, in the order help lists them.
const std::vector<Command>& Commands();

// Strict numbers: decimal or 0x hexadecimal, no sign, within the type; false otherwise.
bool ParseUnsigned(const std::string& text, uint32_t& value);

// The folder a note is rendered into to be opened (its parents made 0700).
std::string NoteCacheFolder(uint32_t id);

// The listener window's command (ListenerCommand.cpp).
int RunServe(CContext& context, const Args& args);

} // namespace pennloft
