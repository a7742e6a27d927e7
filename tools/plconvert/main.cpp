// plconvert: offline conversions and checks with the service's own converters.
#include "Command.h"

#include "platform/Heap.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

namespace plconvert {

namespace {
std::vector<Command>& Table() {
    static std::vector<Command> table;
    return table;
}
} // namespace

void Register(const Command& command) { Table().push_back(command); }

const std::vector<Command>& Commands() { return Table(); }

bool ReadInput(std::string_view path, std::string& out) {
    if (path.empty() || path == "-") {
        std::ostringstream content;
        content << std::cin.rdbuf();
        out = content.str();
        return true;
    }
    std::ifstream file{std::string(path), std::ios::binary};
    if (!file) {
        std::fprintf(stderr, "plconvert: cannot open %.*s: %s\n", int(path.size()), path.data(),
                     std::strerror(errno));
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

} // namespace plconvert

namespace {

int Usage() {
    std::fprintf(stderr, "usage: plconvert COMMAND [OPTIONS] [FILE]\n");
    std::vector<plconvert::Command> commands = plconvert::Commands();
    std::sort(commands.begin(), commands.end(),
              [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& command : commands) {
        std::fprintf(stderr, "  plconvert %.*s\n", int(command.usage.size()),
                     command.usage.data());
    }
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    KeepFreedHeap();
    if (argc < 2) {
        return Usage();
    }
    std::string_view name = argv[1];
    for (const auto& command : plconvert::Commands()) {
        if (command.name == name) {
            std::vector<std::string_view> args(argv + 2, argv + argc);
            return command.run(args);
        }
    }
    std::fprintf(stderr, "plconvert: unknown command '%s'\n", argv[1]);
    return Usage();
}
