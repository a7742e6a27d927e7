// plclip ping: asks the service's window whether it is there.
#include "Command.h"

#include "app/MainAppMessages.h"
#include "platform/WindowMessage.h"

#include <cstdio>

namespace {

// Checks that the service is alive by finding its window by class name and sending it a ping
// message. The answer is printed in hexadecimal even when it is not the expected one, but only the
// expected one gives exit code 0.
constexpr char kHelp[] = "usage: plclip ping\n"
                         "Sends PLCLIPPER_PING to the service's window and prints the answer\n"
                         "(0x40 from a running service). Exits 0 only for that answer.\n";

int Run(const std::vector<std::string_view>& args) {
    // The command takes no arguments, so the first one already ends it, as help or as an error.
    for (std::string_view arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return plclip::kExitOk;
        }
        plclip::Error("unexpected argument '%.*s'", int(arg.size()), arg.data());
        std::fputs(kHelp, stderr);
        return plclip::kExitUsage;
    }
    HWND window = FindWindow(kClipperWindowClass, nullptr);
    if (!window) {
        plclip::Error("the service is not running (no PLClipperWindow)");
        return plclip::kExitFailed;
    }
    LRESULT answer = 0;
    // The call gives up after 3000 ms, or sooner if the system considers the window hung, so a
    // stuck service cannot block the command.
    if (!SendMessageTimeout(window, g_msgClipperPing, 0, 0, SMTO_ABORTIFHUNG, 3000, &answer)) {
        plclip::Error("the service did not answer");
        return plclip::kExitFailed;
    }
    std::printf("0x%llx\n", static_cast<unsigned long long>(answer));
    return answer == kClipperPingAnswer ? plclip::kExitOk : plclip::kExitFailed;
}

const plclip::Registrar registrar({"ping", "check that the service answers", Run});

} // namespace
