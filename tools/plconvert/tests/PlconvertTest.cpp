// plconvert from the command line: input it cannot read, error lines and --help, each command
// run as a process with its exit code and what it prints.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// exitCode stays -1 when the shell could not be started or did not exit normally, so it never
// matches an expected code.
struct Result {
    int exitCode;
    std::string output; // stdout and stderr together
};

// The shell parses args as written, which lets a case carry its own redirection such as "- </tmp".
// The input goes between single quotes, so it must not contain one.
Result RunPlconvert(const std::string& args, const std::string& input = "") {
    std::string command = std::string(PLCONVERT_PATH) + " " + args + " 2>&1";
    if (!input.empty()) {
        command = "printf '%s' '" + input + "' | " + command;
    } else if (args.find('<') == std::string::npos) {
        // Without input or a redirection the command gets an empty standard input, so one that
        // reads it sees the end at once instead of waiting on the terminal.
        command += " </dev/null";
    }
    FILE* pipe = popen(command.c_str(), "r");
    Result result{-1, {}};
    if (!pipe) {
        return result;
    }
    std::array<char, 4096> buf;
    // Reads until the pipe is at its end before pclose, so the command can't block on a full pipe.
    while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) {
        result.output.append(buf.data(), n);
    }
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Counts line ends, not pieces of text: "a\nb" gives 1, and an unterminated message gives 0.
size_t Lines(const std::string& text) {
    size_t lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    return lines;
}

// "validate plml" includes its first argument, so a file name can be appended to each entry alike.
const char* const kCommands[] = {"clip", "html2plml", "plml2html", "sanitize", "validate plml",
                                 "xml"};

TEST(Plconvert, InputThatCannotBeReadIsOneLineAndExitTwo) {
    // /dev/zero has no end, so that case passes only if reading stops at the size limit.
    const struct {
        const char* args;
        const char* says;
    } cases[] = {
        {"/tmp", "/tmp: is a folder, not a file"},
        {"/nonexistent/page.html", "/nonexistent/page.html: No such file or directory"},
        {"/dev/zero", "/dev/zero: the input is larger than 128 MB"},
        {"- </tmp", "standard input: is a folder, not a file"},
    };
    for (const char* command : kCommands) {
        for (const auto& c : cases) {
            Result result = RunPlconvert(std::string(command) + " " + c.args);
            EXPECT_EQ(result.exitCode, 2) << command << " " << c.args << ": " << result.output;
            EXPECT_EQ(Lines(result.output), 1u) << command << " " << c.args << ": "
                                                << result.output;
            EXPECT_NE(result.output.find(c.says), std::string::npos)
                << command << " " << c.args << ": " << result.output;
        }
    }
}

TEST(Plconvert, EveryCommandAnswersHelp) {
    for (const char* command : kCommands) {
        // Keeps the part before the first space: "validate plml" becomes "validate".
        std::string name(command, std::string(command).find(' ') == std::string::npos
                                      ? std::string(command).size()
                                      : std::string(command).find(' '));
        Result result = RunPlconvert(name + " --help");
        EXPECT_EQ(result.exitCode, 0) << name << ": " << result.output;
        // rfind from position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(result.output.rfind("usage: plconvert " + name, 0), 0u) << result.output;
        EXPECT_GT(Lines(result.output), 3u) << name << ": " << result.output;
    }
    Result all = RunPlconvert("--help");
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_NE(all.output.find("plconvert html2plml"), std::string::npos) << all.output;
}

TEST(Plconvert, ConverterErrorsHaveNamesAndTexts) {
    const struct {
        const char* input;
        const char* line;
    } cases[] = {
        {"<html><frameset><frame src=a></frameset></html>",
         "error 5 NO_BODY: the page has no body (a frameset)\n"},
    };
    for (const auto& c : cases) {
        Result result = RunPlconvert("html2plml", c.input);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        // Compares the whole output, so any extra text on either stream fails the case.
        EXPECT_EQ(result.output, c.line);
    }
}

} // namespace
