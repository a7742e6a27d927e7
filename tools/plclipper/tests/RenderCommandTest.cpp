// plclipper --render: each window of the user interface into a PNG, and its usage errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the built plclipper binary through the shell and judges its --render option by exit code
// and by the file it leaves. RunClipper quotes the binary's path, while callers quote paths inside
// their own arguments. The test draws five windows into a folder that carries the process id, so
// parallel runs stay apart, then tries four bad calls and removes the folder.
int RunClipper(const std::string& arguments) {
    std::string command =
        "'" + std::string(PL_BINARY_DIR) + "/bin/plclipper' " + arguments + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    // A status that is not a normal exit becomes -1, which no expectation below lists, so it fails
    // the test.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RenderCommandTest, DrawsEveryWindowAndRefusesBadUse) {
    std::string folder = ::testing::TempDir() + "plclipper-render-" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    for (const char* window :
         {"newclip", "newclip-several", "signin", "notification", "completion"}) {
        std::string path = folder + "/" + window + ".png";
        ASSERT_EQ(RunClipper(std::string("--render ") + window + " --out '" + path + "'"), 0)
            << window;
        std::ifstream in(path, std::ios::binary);
        // Zero-filled, so a missing or short file compares unequal to the PNG signature.
        char magic[8] = {};
        in.read(magic, sizeof(magic));
        EXPECT_EQ(std::string(magic, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << window;
    }
    // Code 1 stands for a request that parses but cannot be carried out, code 2 for a missing
    // --out or a missing value.
    struct Case {
        const char* arguments;
        int exitCode;
    } cases[] = {
        {"--render nosuchwindow --out /dev/null", 1},
        {"--render newclip", 2},
        {"--render newclip --out", 2},
        {"--render newclip --out '/nonexistent-folder/x.png'", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunClipper(c.arguments), c.exitCode) << c.arguments;
    }
    std::system(("rm -rf '" + folder + "'").c_str());
}

} // namespace
