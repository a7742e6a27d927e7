// plclipper-host: the native-messaging host the browser extension talks to. The browser starts
// it with the caller's identity as arguments and speaks framed JSON on its standard input and
// output; the host serves only the project's own extension.
#include "HostIdentity.h"
#include "HostLog.h"
#include "HostSession.h"
#include "NativeFraming.h"
#include "ServiceLink.h"
#include "platform/Heap.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// Chromium passes the caller's origin first; Firefox passes the host manifest's path and then
// the add-on id. Anything else is not a browser starting the host for our extension.
bool IsOurExtension(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]).starts_with("chrome-extension://")) {
        return argv[1] == host::kChromiumOrigin;
    }
    return argc >= 3 && argv[2] == host::kGeckoExtensionId;
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: plclipper-host ORIGIN | plclipper-host MANIFEST ADDON-ID\n"
        "The browser starts this program for the Pennloft Clipper extension and talks\n"
        "to it on standard input and output; install it with \"plclip install-browser\".\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    KeepFreedHeap();
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        Usage();
        return 0;
    }
    if (!IsOurExtension(argc, argv)) {
        host::HostLog("refused a caller that is not the Pennloft Clipper extension");
        Usage();
        return 3;
    }
    // A browser that closes the pipe while an answer is written ends the host through EPIPE,
    // not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // A larger pipe lets the browser hand over a large message in fewer writes: a browser that
    // writes what fits, waits and copies the rest at each round pays per round. When standard
    // input is no pipe, or the system's limit is lower, the pipe stays as it is.
    fcntl(STDIN_FILENO, F_SETPIPE_SZ, 1 << 20);

    host::CServiceLink link;
    host::CHostSession session(link);
    std::string message;
    for (;;) {
        const host::ReadStatus status = host::ReadFrame(STDIN_FILENO, message);
        if (status == host::ReadStatus::End) {
            return 0;
        }
        if (status != host::ReadStatus::Message) {
            // The stream is no longer at a message boundary: answer once and stop.
            host::HostLog(std::string("stopped: ") + std::string(host::Describe(status)));
            host::WriteFrame(STDOUT_FILENO, host::CHostSession::FrameError(host::Describe(status)));
            return 1;
        }
        const std::string answer = session.Handle(message);
        message.clear();
        message.shrink_to_fit();
        if (!answer.empty() && !host::WriteFrame(STDOUT_FILENO, answer)) {
            host::HostLog("stopped: the browser no longer reads");
            return 1;
        }
    }
}
