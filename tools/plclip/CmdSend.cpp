// plclip send: hands a clip message to the service with WM_COPYDATA.
#include "Command.h"

#include <cstdio>

namespace {

// Loads a finished clip message from a file or standard input and passes it unchanged to SendClip,
// whose result becomes the exit code. The content is not parsed here, and an empty message is
// turned down by SendClip.
constexpr char kHelp[] =
    "usage: plclip send [--tag N] [FILE]\n"
    "Sends the clip message in FILE (standard input without FILE or for \"-\") to the service's\n"
    "window and prints its answer: 1 queued, 0 refused. Exits 0 only when it was queued.\n"
    "  --tag N   the message's tag; non-zero adds the notes without asking (default 0)\n";

int Run(const std::vector<std::string_view>& args) {
    uint32_t tag = 0;
    std::string_view path;
    bool havePath = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kHelp, stdout);
            return plclip::kExitOk;
        }
        if (args[i] == "--tag") {
            if (i + 1 >= args.size()) {
                plclip::Error("--tag needs a number");
                return plclip::kExitUsage;
            }
            if (!plclip::ParseNumber("--tag", args[++i], tag))
                return plclip::kExitUsage;
        } else if (!havePath && (args[i] == "-" || args[i].substr(0, 2) != "--")) {
            path = args[i];
            havePath = true;
        } else {
            plclip::Error("unexpected argument '%.*s'", int(args[i].size()), args[i].data());
            std::fputs(kHelp, stderr);
            return plclip::kExitUsage;
        }
    }
    std::string message;
    if (!plclip::ReadInput(path, message))
        return plclip::kExitFailed;
    return plclip::SendClip(message, tag);
}

// Constructing this object during static initialization puts the command into the table before
// main looks it up.
const plclip::Registrar registrar({"send", "send a clip message with WM_COPYDATA", Run});

} // namespace
