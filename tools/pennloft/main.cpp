// pennloft: manages the users, notebooks, tags and notes of the Pennloft note store, shows notes,
// and runs the application's listener window.
#include "Command.h"
#include "platform/Heap.h"

#include <cstdio>
#include <cstring>
#include <string_view>

using namespace pennloft;

namespace {

// The command list comes from the same table that FindCommand searches, so a new entry in
// Commands() is both listed and found.
void PrintOverview() {
    std::printf("usage: pennloft [--user NAME] COMMAND [ARGS]\n\n"
                "Commands act for the user last signed in (pennloft login) unless --user NAME\n"
                "is given. Records are printed one per line, fields separated by a TAB.\n"
                "Exit code 0 on success, 1 with one \"error:\" line otherwise.\n\n");
    for (const Command& command : Commands()) {
        std::printf("  pennloft %s\n", command.usage);
    }
    std::printf("\n\"pennloft COMMAND --help\" describes a command.\n");
}

void PrintHelp(const Command& command) {
    std::printf("usage: pennloft %s\n\n%s\n", command.usage, command.help);
}

// Finds the command whose words start the arguments; the words used are counted in used.
const Command* FindCommand(const std::vector<std::string>& words, size_t& used) {
    for (const Command& command : Commands()) {
        std::vector<std::string> parts;
        std::string all = command.words;
        // Splits the command's words at single spaces. For "note list", start goes 0, 5, then 10,
        // one past the size of 9, which ends the loop after the parts "note" and "list".
        for (size_t start = 0; start <= all.size();) {
            size_t space = all.find(' ', start);
            parts.push_back(all.substr(start, space == std::string::npos ? space : space - start));
            start = space == std::string::npos ? all.size() + 1 : space + 1;
        }
        // The size check comes first because std::equal reads as many elements of words as there
        // are parts. Words beyond the parts are ignored here and become positional arguments
        // later; the first match in table order wins.
        if (words.size() >= parts.size() && std::equal(parts.begin(), parts.end(), words.begin())) {
            used = parts.size();
            return &command;
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    KeepFreedHeap();
    std::vector<std::string> words;
    std::string user;
    bool help = false;
    std::vector<std::string> rest;
    // The first pass takes --user and --help out wherever they stand, before or after the command,
    // and leaves everything else in order in rest. If --user is repeated, the last name wins.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--user") {
            if (i + 1 >= argc) {
                return CContext::Error("--user needs a name");
            }
            user = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            help = true;
        } else {
            rest.emplace_back(arg);
        }
    }
    // The command's words are the leading arguments that are not options.
    for (const std::string& arg : rest) {
        // Because words stops at the first option, it is an exact prefix of rest, so the count
        // FindCommand puts in used is also a valid index into rest.
        if (arg.rfind("--", 0) == 0) {
            break;
        }
        words.push_back(arg);
    }
    if (words.empty() || words[0] == "help") {
        // A call that asks for nothing prints the overview but exits with 1, while "help" and a
        // lone --help exit with 0.
        if (words.empty() && !help && rest.empty()) {
            PrintOverview();
            return 1;
        }
        PrintOverview();
        return 0;
    }
    size_t used = 0;
    const Command* command = FindCommand(words, used);
    if (command == nullptr) {
        return CContext::Error("unknown command \"" + words[0] +
                               (words.size() > 1 ? " " + words[1] : std::string()) +
                               "\"; \"pennloft --help\" lists the commands");
    }
    // Help is answered before options and argument counts are checked, so "pennloft note show
    // --help" works without a note id.
    if (help) {
        PrintHelp(*command);
        return 0;
    }
    Args args;
    for (size_t i = used; i < rest.size(); ++i) {
        const std::string& arg = rest[i];
        if (arg.rfind("--", 0) != 0) {
            args.positional.push_back(arg);
            continue;
        }
        const OptionSpec* spec = nullptr;
        for (const OptionSpec& option : command->options) {
            if (arg == option.name) {
                spec = &option;
            }
        }
        if (spec == nullptr) {
            return CContext::Error("unknown option " + arg + " for \"pennloft " + command->words +
                                   "\"");
        }
        // The next argument is taken as the value whatever it looks like, even if it starts with
        // "--". A repeated option replaces its earlier value.
        if (spec->takesValue) {
            if (i + 1 >= rest.size()) {
                return CContext::Error(arg + " needs a value");
            }
            args.options[arg] = rest[++i];
        } else {
            // For an option without a value, the presence of the key is what tells the command it
            // was given.
            args.options[arg] = "";
        }
    }
    if (args.positional.size() < command->minArgs || args.positional.size() > command->maxArgs) {
        return CContext::Error("usage: pennloft " + std::string(command->usage));
    }
    // The first pass removed --user from rest, so it never meets the check against the command's
    // own options; it is added here for any command to read.
    if (!user.empty()) {
        args.options["--user"] = user;
    }
    CContext context;
    return command->run(context, args);
}
