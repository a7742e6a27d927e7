// plclip: sends clips and requests to the running service, as a clipping client would.
#include "Command.h"

#include "app/MainAppMessages.h"
#include "platform/Heap.h"
#include "platform/LastError.h"
#include "platform/TextCodec.h"
#include "platform/WindowMessage.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace plclip {

namespace {

// Holds the command table, picks the command named by the first argument and supplies the helpers
// that the commands share. Registrar objects in the command files fill the table during static
// initialization, whose order across source files is not fixed. The table is therefore a local
// static, built on first use, so that it exists whichever Registrar runs first. By the time main
// searches it, the commands are registered.
std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}

// How long the service's window may take to answer.
constexpr uint32_t kAnswerTimeoutMs = 3000;

} // namespace

void Register(const Command& command) {
    Table().push_back(command);
}

const std::vector<Command>& Commands() {
    return Table();
}

void Error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::fputs("error: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

// Standard input is copied through a stream buffer, a file through iterators in binary mode, so
// the file's bytes, zeros included, arrive unchanged.
bool ReadInput(std::string_view path, std::string& out) {
    if (path.empty() || path == "-") {
        std::ostringstream content;
        content << std::cin.rdbuf();
        out = content.str();
        return true;
    }
    std::ifstream file{std::string(path), std::ios::binary};
    if (!file) {
        Error("cannot open %.*s: %s", int(path.size()), path.data(), std::strerror(errno));
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        Error("cannot read %.*s", int(path.size()), path.data());
        return false;
    }
    return true;
}

// Base 0 lets strtoull choose the base from the prefix, so "0x40" gives 64. On failure out keeps
// its old value, which callers use as the default.
bool ParseNumber(std::string_view option, std::string_view text, uint32_t& out) {
    std::string s(text);
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an older error would
    // otherwise look like a bad number.
    errno = 0;
    unsigned long long value = std::strtoull(s.c_str(), &end, 0);
    // An empty text would parse as 0 without an error, and strtoull accepts a minus sign and wraps
    // the value. The *end test refuses trailing characters, as in "12a".
    if (s.empty() || s[0] == '-' || *end != '\0' || errno != 0 || value > 0xFFFFFFFFull) {
        Error("%.*s needs a number, not '%s'", int(option.size()), option.data(), s.c_str());
        return false;
    }
    out = uint32_t(value);
    return true;
}

int SendClip(const std::string& message, uint32_t tag) {
    if (message.empty()) {
        Error("the clip message is empty");
        return kExitFailed;
    }
    // COPYDATASTRUCT holds the size in 32 bits, so a larger message would be cut short by the cast
    // below.
    if (message.size() > 0xFFFFFFFFu) {
        Error("the clip message is too large");
        return kExitFailed;
    }
    HWND window = FindWindow(kClipperWindowClass, nullptr);
    if (!window) {
        Error("the service is not running (no PLClipperWindow)");
        return kExitFailed;
    }
    // The structure only points at message, so both must outlive the call. WM_COPYDATA has to be
    // sent, not posted, for that reason.
    COPYDATASTRUCT data{tag, uint32_t(message.size()), message.data()};
    LRESULT answer = 0;
    if (!SendMessageTimeout(window, WM_COPYDATA, 0, LPARAM(reinterpret_cast<uintptr_t>(&data)),
                            SMTO_ABORTIFHUNG, kAnswerTimeoutMs, &answer)) {
        Error("the service did not answer: %s",
              pl::detail::NarrowUtf16(GetErrorText(GetLastError())).c_str());
        return kExitFailed;
    }
    std::printf("%lld\n", static_cast<long long>(answer));
    // The answer is printed whatever it is, but only 1 counts as queued.
    return answer == 1 ? kExitOk : kExitFailed;
}

} // namespace plclip

namespace {

void Usage(FILE* out) {
    std::fprintf(out, "usage: plclip COMMAND [OPTIONS]\n"
                      "Sends clips and requests to the running Pennloft Clipper service.\n"
                      "Commands (each takes --help):\n");
    // Sorts a copy, since the table is read-only here and its order follows static initialization.
    std::vector<plclip::Command> commands = plclip::Commands();
    std::sort(commands.begin(), commands.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& command : commands)
        std::fprintf(out, "  %-16.*s %.*s\n", int(command.name.size()), command.name.data(),
                     int(command.summary.size()), command.summary.data());
}

} // namespace

int main(int argc, char** argv) {
    KeepFreedHeap();
    if (argc < 2) {
        Usage(stderr);
        return plclip::kExitUsage;
    }
    std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        Usage(stdout);
        return plclip::kExitOk;
    }
    for (const auto& command : plclip::Commands()) {
        if (command.name == name) {
            // Leaves out the program and command names. The views point into argv, which lasts as
            // long as the process.
            std::vector<std::string_view> args(argv + 2, argv + argc);
            return command.run(args);
        }
    }
    plclip::Error("unknown command '%s'", argv[1]);
    Usage(stderr);
    return plclip::kExitUsage;
}
