// plclip request: one request of the request protocol on the service's pipe, and its response.
#include "Command.h"

#include "base/Event.h"
#include "platform/LastError.h"
#include "platform/NamedPipe.h"
#include "platform/TextCodec.h"

#include <cstdio>

namespace {

// Performs one exchange with the service over its named pipe: read the request, optionally wait
// for the ready event, open the pipe, write once, then read until the response is complete. The
// request is loaded and checked before the pipe is touched, so a bad file or slow standard input
// never holds a connection open.
constexpr char16_t kPipeName[] = u"\\\\.\\pipe\\plclipper_pipe0";
constexpr char16_t kReadyEvent[] = u"PLCLIPPER_PIPE0_READY";

constexpr char kHelp[] =
    "usage: plclip request [--wait-ready MS] [FILE]\n"
    "Sends the request message in FILE (standard input without FILE or for \"-\") on\n"
    "\\\\.\\pipe\\plclipper_pipe0 and prints the response.\n"
    "  --wait-ready MS   first wait up to MS milliseconds for the pipe's ready event\n";

// Reads the calling thread's last error, so it must run before another system call can overwrite
// it. That is why the error paths below report first and close the pipe afterwards.
std::string ErrorText() {
    return pl::detail::NarrowUtf16(GetErrorText(GetLastError()));
}

int Run(const std::vector<std::string_view>& args) {
    uint32_t waitMs = 0;
    bool wait = false;
    std::string_view path;
    // Records that a file argument was seen, so a second one is refused. Without one, path stays
    // empty and ReadInput takes standard input.
    bool havePath = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kHelp, stdout);
            return plclip::kExitOk;
        }
        if (args[i] == "--wait-ready") {
            if (i + 1 >= args.size()) {
                plclip::Error("--wait-ready needs a number of milliseconds");
                return plclip::kExitUsage;
            }
            if (!plclip::ParseNumber("--wait-ready", args[++i], waitMs))
                return plclip::kExitUsage;
            wait = true;
        } else if (!havePath && (args[i] == "-" || args[i].substr(0, 2) != "--")) {
            path = args[i];
            havePath = true;
        } else {
            plclip::Error("unexpected argument '%.*s'", int(args[i].size()), args[i].data());
            std::fputs(kHelp, stderr);
            return plclip::kExitUsage;
        }
    }
    std::string request;
    if (!plclip::ReadInput(path, request))
        return plclip::kExitFailed;
    if (request.empty()) {
        plclip::Error("the request is empty");
        return plclip::kExitFailed;
    }
    if (wait) {
        // The service sets this automatic-reset event each time a pipe instance waits.
        CEvent ready;
        // A successful wait on an automatic-reset event consumes its signal, so each signal lets
        // one waiter through.
        if (!ready.Create(kReadyEvent, false, false) || !ready.Wait(waitMs)) {
            plclip::Error("the service's pipe was not ready within %u ms", waitMs);
            return plclip::kExitFailed;
        }
    }
    HANDLE pipe = OpenNamedPipe(kPipeName, 5000);
    if (pipe == INVALID_HANDLE_VALUE) {
        plclip::Error("cannot open the service's pipe: %s", ErrorText().c_str());
        return plclip::kExitFailed;
    }
    uint32_t written = 0;
    // The whole request goes out in a single write, so a message-mode pipe carries it as one
    // message.
    if (!WriteFile(pipe, request.data(), uint32_t(request.size()), &written)) {
        plclip::Error("cannot send the request: %s", ErrorText().c_str());
        CloseHandle(pipe);
        return plclip::kExitFailed;
    }
    std::string response;
    // ReadFile fails with ERROR_MORE_DATA while a message has bytes left beyond the buffer, and
    // succeeds on its last part. A response of 150000 bytes takes three reads: 65536, 65536 and
    // 18928.
    for (;;) {
        char chunk[65536];
        uint32_t read = 0;
        bool ok = ReadFile(pipe, chunk, sizeof chunk, &read);
        // Appended before the result is checked, because a read that ends in ERROR_MORE_DATA has
        // still filled the chunk.
        response.append(chunk, read);
        if (ok)
            break;
        if (GetLastError() != ERROR_MORE_DATA) {
            plclip::Error("no response: %s", ErrorText().c_str());
            CloseHandle(pipe);
            return plclip::kExitFailed;
        }
    }
    CloseHandle(pipe);
    std::fwrite(response.data(), 1, response.size(), stdout);
    // Ends the output with a newline only where the response lacks one; an empty response prints
    // as a blank line.
    if (response.empty() || response.back() != '\n')
        std::fputc('\n', stdout);
    return plclip::kExitOk;
}

const plclip::Registrar registrar({"request", "send one request on the service's pipe", Run});

} // namespace
