// plconvert: offline conversions and checks with the service's own converters.
#include "Command.h"

#include "platform/Heap.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace plconvert {

namespace {
// Keeps the table of subcommands, picks one by name and gives them all a common way to read input.
// The static Registrar objects in the command files call Register before main looks a name up. The
// table is a local static, built on first use, because the order in which different files run
// their initialisers is not fixed. A command then calls back into ReadInput and returns the
// process exit code.
std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}
} // namespace

void Register(const Command& command) { Table().push_back(command); }

const std::vector<Command>& Commands() { return Table(); }

namespace {
// Returns false in every case, so ReadInput can report and fail in a single return statement.
bool ReadFailed(std::string_view path, std::string_view why) {
    std::string name = path.empty() || path == "-" ? "standard input" : std::string(path);
    std::fprintf(stderr, "plconvert: %s: %.*s\n", name.c_str(), int(why.size()), why.data());
    return false;
}
} // namespace

bool ReadInput(std::string_view path, std::string& out) {
    out.clear();
    // Descriptor 0 stands for standard input, which this function did not open; the tests for fd
    // != 0 below keep it from being closed.
    int fd = 0;
    if (!path.empty() && path != "-") {
        // The view need not end in a null, so open gets a std::string copy.
        fd = open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return ReadFailed(path, std::strerror(errno));
        }
    }
    struct stat st;
    // Opening a folder for reading succeeds, so it is caught here with a clear message. If fstat
    // itself fails, the read loop decides.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        if (fd != 0) {
            close(fd);
        }
        return ReadFailed(path, "is a folder, not a file");
    }
    // Read in pieces up to the limit, so endless input (a device, a pipe) ends with an error.
    char piece[1 << 16];
    bool ok = true;
    std::string why;
    while (true) {
        ssize_t n = read(fd, piece, sizeof piece);
        // A signal that arrives before any data is not an error, so the read is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ok = false;
            why = std::strerror(errno);
            break;
        }
        if (n == 0) {
            break;
        }
        // Checked before appending, so out never exceeds the limit: 134217728 bytes are accepted,
        // one more is refused and reported as larger than 128 MB.
        if (out.size() + size_t(n) > kMaxInputBytes) {
            ok = false;
            why = "the input is larger than " + std::to_string(kMaxInputBytes >> 20) + " MB";
            break;
        }
        out.append(piece, size_t(n));
    }
    if (fd != 0) {
        close(fd);
    }
    if (!ok) {
        // Drops what was read before the failure, so a caller cannot work on part of an input.
        out.clear();
        return ReadFailed(path, why);
    }
    return true;
}

} // namespace plconvert

namespace {

void PrintUsage(FILE* out) {
    std::fprintf(out, "usage: plconvert COMMAND [OPTIONS] [FILE]\n");
    // Sorts a copy, which leaves the table alone and makes the listing independent of registration
    // order.
    std::vector<plconvert::Command> commands = plconvert::Commands();
    std::sort(commands.begin(), commands.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& command : commands) {
        std::fprintf(out, "  plconvert %.*s\n", int(command.usage.size()), command.usage.data());
    }
    std::fprintf(out, "plconvert COMMAND --help describes a command.\n");
}

int Usage() {
    PrintUsage(stderr);
    return 2;
}

bool IsHelp(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

} // namespace

int main(int argc, char** argv) {
    KeepFreedHeap();
    if (argc < 2) {
        return Usage();
    }
    std::string_view name = argv[1];
    // The bare word "help" counts in this position alone; after a command it may be a file name.
    if (IsHelp(name) || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    for (const auto& command : plconvert::Commands()) {
        if (command.name != name) {
            continue;
        }
        std::vector<std::string_view> args(argv + 2, argv + argc);
        // Looks through all the arguments before the command runs, so "xml --load-options --help"
        // prints the help and reads no input.
        if (std::any_of(args.begin(), args.end(), IsHelp)) {
            std::printf("usage: plconvert %.*s\n\n%.*s\n", int(command.usage.size()),
                        command.usage.data(), int(command.help.size()), command.help.data());
            return 0;
        }
        // Commands hold whole inputs in memory; a failed allocation becomes a message and exit
        // code 1 instead of ending the process.
        try {
            return command.run(args);
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "plconvert %s: out of memory\n", argv[1]);
            return 1;
        }
    }
    std::fprintf(stderr, "plconvert: unknown command '%s'\n", argv[1]);
    return Usage();
}
