// plreg as an administrator uses it: each step is one command line with its exit code and
// what it prints, run against a private hive.
#include "platform/registry/Registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// exitCode is -1 if the shell could not be started or ended abnormally.
struct Result {
    int exitCode;
    std::string output; // stdout and stderr together
};

// The shell parses args, so keys need single quotes to keep their backslashes. The input is a
// printf format: "yes\\n" in a step arrives as yes and a line end, and a percent sign would be
// taken as a directive.
Result RunPlreg(const std::string& args, const std::string& input = "") {
    std::string command = std::string(PLREG_PATH) + " " + args + " 2>&1";
    if (!input.empty()) {
        command = "printf '" + input + "' | " + command;
    } else {
        // An empty standard input makes a confirmation question read the end of input at once,
        // which plreg treats as a refusal.
        command += " </dev/null";
    }
    FILE* pipe = popen(command.c_str(), "r");
    Result result{-1, {}};
    if (!pipe) {
        return result;
    }
    std::array<char, 4096> buf;
    // Collects everything before pclose, so plreg can't block on a full pipe.
    while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) {
        result.output.append(buf.data(), n);
    }
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Gives each test its own empty configuration folder through XDG_CONFIG_HOME. The plreg processes
// inherit the variable, so they read and write a hive there and not the user's own.
class PlregTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plregtoolXXXXXX").string();
        // mkdtemp replaces the X characters inside pattern, so the real folder name can be copied
        // only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied into a string before setenv, which may invalidate the pointer getenv returned.
        m_old = old ? old : "";
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    void TearDown() override {
        setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
        fs::remove_all(m_dir);
    }
    std::string m_dir, m_old;
};

// The steps share one hive and build on each other, so their order matters. SkipDialog goes from 1
// to 2 to 3, a refused overwrite changes nothing, and the query after the bad inputs must still
// find 3.
TEST_F(PlregTest, AdministratorSession) {
    // The single quotes are for the shell; plreg receives the key with single backslashes.
    const std::string key = "'HKCU\\Software\\Pennloft\\Pennloft5\\PlClipper'";
    // A literal backslash in output takes four in the source: the compiler halves them and the
    // regular expression needs the remaining two. In args two are enough inside shell quotes, but
    // an unquoted key needs four.
    const struct {
        std::string args;
        std::string input;
        int exitCode;
        std::string output; // a regular expression the whole output must match
    } steps[] = {
        {"add " + key + " /v SkipDialog /t REG_DWORD /d 1", "", 0,
         "The operation completed successfully.\n"},
        {"add " + key + " /v ShowNotifications /t reg_dword /d 0x0", "", 0, ".*successfully.*"},
        {"add " + key + " /v LastLogin /d 'anna \"a\" \\ b'", "", 0, ".*successfully.*"},
        {"query " + key, "", 0,
         "\nHKEY_CURRENT_USER\\\\Software\\\\Pennloft\\\\Pennloft5\\\\PlClipper\n"
         "    SkipDialog    REG_DWORD    0x1\n"
         "    ShowNotifications    REG_DWORD    0x0\n"
         "    LastLogin    REG_SZ    anna \"a\" \\\\ b\n"},
        {"query 'HKEY_CURRENT_USER\\Software\\Pennloft' ", "", 0,
         "\nHKEY_CURRENT_USER\\\\Software\\\\Pennloft\n\n"
         "HKEY_CURRENT_USER\\\\Software\\\\Pennloft\\\\Pennloft5\n"},
        {"query " + key + " /v skipdialog", "", 0, ".*REG_DWORD    0x1\n"},
        // An existing value is overwritten only after a yes, or with /f.
        {"add " + key + " /v SkipDialog /t REG_DWORD /d 2", "", 1,
         ".*overwrite.*ERROR: .*cancelled.*\n"},
        {"add " + key + " /v SkipDialog /t REG_DWORD /d 2", "yes\\n", 0, ".*successfully.*"},
        {"add " + key + " /v SkipDialog /t REG_DWORD /d 3 /f", "", 0, ".*successfully.*"},
        {"query " + key + " /v SkipDialog", "", 0, ".*0x3\n"},
        // Bad input: one line, exit 1, nothing changed.
        {"add " + key + " /v SkipDialog /t REG_DWORD /d 4294967296 /f", "", 1,
         "ERROR: REG_DWORD data must be .*\n"},
        {"add " + key + " /v SkipDialog /t REG_DWORD /d -1 /f", "", 1, "ERROR: .*\n"},
        {"add " + key + " /v X /t REG_BINARY /d 00", "", 1, "ERROR: the type must be .*\n"},
        {"add " + key + " /v", "", 1, "ERROR: /v needs a value\n"},
        {"query " + key + " /f", "", 1, "ERROR: .*\n"},
        {"query Software\\\\Pennloft", "", 1, "ERROR: the key must begin with HKCU or HKLM.*\n"},
        {"query " + key + " /v Missing", "", 1, "ERROR: the value does not exist\n"},
        {"query 'HKCU\\Software\\Nothing'", "", 1, "ERROR: the key does not exist\n"},
        {"frobnicate " + key, "", 1, "ERROR: unknown command.*\n"},
        {"", "", 1, "ERROR: usage: .*\n"},
        {"add 'HKLM\\Software\\PlregTest' /v X /d y /f", "", 1, "ERROR: .*\n"},
        {"query " + key + " /v SkipDialog", "", 0, ".*0x3\n"},
        // Deleting.
        {"delete " + key + " /v SkipDialog", "no\\n", 1,
         "Delete the registry value SkipDialog.*ERROR: .*cancelled.*\n"},
        {"delete " + key + " /v SkipDialog /f", "", 0, ".*successfully.*"},
        {"query " + key + " /v SkipDialog", "", 1, "ERROR: the value does not exist\n"},
        {"delete " + key + " /va /f", "", 0, ".*successfully.*"},
        {"query " + key, "", 0,
         "\nHKEY_CURRENT_USER\\\\Software\\\\Pennloft\\\\Pennloft5\\\\PlClipper\n"},
        {"delete 'HKCU\\Software\\Pennloft' /f", "", 0, ".*successfully.*"},
        {"query 'HKCU\\Software\\Pennloft'", "", 1, "ERROR: the key does not exist\n"},
        {"delete HKCU /f", "", 1, "ERROR: a whole hive cannot be deleted.*\n"},
    };
    // A failed step doesn't stop the loop, so later steps may fail as a consequence; the first
    // failure reported is the one to look at.
    for (const auto& step : steps) {
        Result result = RunPlreg(step.args, step.input);
        EXPECT_EQ(result.exitCode, step.exitCode) << step.args << "\n" << result.output;
        // The match covers the whole output, and .* also crosses line ends. A pattern that begins
        // with "ERROR:" therefore proves that nothing was printed before the error.
        EXPECT_THAT(result.output, testing::MatchesRegex(step.output)) << step.args;
    }
}

TEST_F(PlregTest, BrokenHiveIsReportedWithItsLineAndLeftAlone) {
    fs::create_directories(fs::path(m_dir) / "pennloft");
    const std::string broken = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\A]\n"
                               "\"v\"=dword:nonsense\n";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // plreg first reads it.
    std::ofstream(fs::path(m_dir) / "pennloft" / "registry.reg") << broken;
    // One command of each kind. The /f switches rule out a question, so exit 1 must come from
    // reading the hive.
    for (const char* args :
         {"query 'HKCU\\A'", "add 'HKCU\\A' /v v /t REG_DWORD /d 1 /f", "delete 'HKCU\\A' /f"}) {
        Result result = RunPlreg(args);
        EXPECT_EQ(result.exitCode, 1) << args;
        EXPECT_THAT(result.output, testing::MatchesRegex("ERROR: .*registry.reg line 4: .*\n"))
            << args;
    }
    std::ifstream in(fs::path(m_dir) / "pennloft" / "registry.reg");
    std::stringstream text;
    text << in.rdbuf();
    // The text must be unchanged, which shows that neither add nor delete wrote over a hive it
    // could not read.
    EXPECT_EQ(text.str(), broken);
}

} // namespace
