// The session folder's creation and refusal rules, the XDG folders and the program's own path.
#include "platform/Folders.h"

#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedEnv {
public:
    // The old value is copied before setenv can overwrite it. A null value removes the variable,
    // which is a different case from setting it to an empty string.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = getenv(name))
            m_old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // An empty optional means the variable was not set, so it is removed again instead of being
    // left as an empty string.
    ~ScopedEnv() {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Kept as a bare pointer, so the name must outlive the object; the callers here pass literals.
    const char* m_name;
    std::optional<std::string> m_old;
};

class SessionFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs side by side from sharing a folder. The "run"
        // folder is not made here, so a test can see it being created.
        m_root = fs::path(PL_BINARY_DIR) / "testhome" /
                 ("folders-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override {
        // Taking an error code keeps a failed clean-up from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    std::string Runtime() const { return (m_root / "run").string(); }
    fs::path m_root;
};

// Uses lstat so that a link is described itself, not its target. If that fails, the zeroed struct
// gives mode 0, which fails the comparison with 0700.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST_F(SessionFolder, CreatedPrivateUnderRuntimeFolder) {
    // The trailing slash must not end up doubled in the result, and the missing "run" folder has
    // to be created along the way.
    ScopedEnv env("XDG_RUNTIME_DIR", (Runtime() + "/").c_str());
    std::string path;
    ASSERT_TRUE(GetSessionFolder(path));
    EXPECT_EQ(path, Runtime() + "/pennloft");
    EXPECT_EQ(ModeOf(path), 0700u);
    // A second call accepts the folder it made.
    std::string again;
    EXPECT_TRUE(GetSessionFolder(again));
    EXPECT_EQ(again, path);
}

TEST_F(SessionFolder, RefusesWhatIsNotOursAlone) {
    struct Case {
        const char* name;
        void (*plant)(const std::string& folder, const fs::path& root);
    };
    // Modes are set with chmod because those given at creation are reduced by the umask. The
    // link's target is itself private and ours, so the link alone can be the reason for the
    // refusal.
    const Case cases[] = {
        {"link to a private folder",
         [](const std::string& folder, const fs::path& root) {
             fs::create_directory(root / "elsewhere");
             chmod((root / "elsewhere").c_str(), 0700);
             fs::create_directory_symlink(root / "elsewhere", folder);
         }},
        {"open to others",
         [](const std::string& folder, const fs::path&) {
             fs::create_directory(folder);
             chmod(folder.c_str(), 0755);
         }},
        {"open to the group",
         [](const std::string& folder, const fs::path&) {
             fs::create_directory(folder);
             chmod(folder.c_str(), 0770);
         }},
        {"a file",
         [](const std::string& folder, const fs::path&) { std::ofstream(folder) << "x"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_root / "run");
        fs::create_directories(m_root / "run");
        std::string folder = Runtime() + "/pennloft";
        c.plant(folder, m_root);
        ScopedEnv env("XDG_RUNTIME_DIR", Runtime().c_str());
        // A non-empty path and a cleared error show that the failing call itself empties the one
        // and sets the other.
        std::string path = "stale";
        SetLastError(0);
        EXPECT_FALSE(GetSessionFolder(path));
        EXPECT_TRUE(path.empty());
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        // This folder lies beside "run", so rebuilding "run" for the next case would not remove
        // it.
        fs::remove_all(m_root / "elsewhere");
    }
}

TEST_F(SessionFolder, TmpFallbackWithoutAbsoluteRuntimeFolder) {
    // Unset, relative and empty must act alike. The cast gives the list one element type, since a
    // bare nullptr would not match the literals.
    for (const char* value : {static_cast<const char*>(nullptr), "relative/run", ""}) {
        ScopedEnv env("XDG_RUNTIME_DIR", value);
        std::string path;
        ASSERT_TRUE(GetSessionFolder(path));
        // This is the real folder in /tmp, outside the test's own root, and it is not removed; for
        // user 1000 it is /tmp/pennloft-1000. The later rounds therefore accept the one already
        // there.
        EXPECT_EQ(path, "/tmp/pennloft-" + std::to_string(getuid()));
        EXPECT_EQ(ModeOf(path), 0700u);
    }
}

TEST(Folders, XdgFoldersAndHomeFallback) {
    {
        // The inner block restores both variables before the fallback part sets its own. There a
        // relative path counts as unset, so the result is built from HOME.
        ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
        ScopedEnv data("XDG_DATA_HOME", "/x/data");
        EXPECT_EQ(GetConfigHome(), "/x/config");
        EXPECT_EQ(GetDataHome(), "/x/data");
    }
    ScopedEnv home("HOME", "/home/someone");
    ScopedEnv config("XDG_CONFIG_HOME", "not/absolute");
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(GetConfigHome(), "/home/someone/.config");
    EXPECT_EQ(GetDataHome(), "/home/someone/.local/share");
}

TEST(Folders, ModulePath) {
    std::string path = GetModulePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // Tied to the name of the test program, so renaming that target means changing this line too.
    EXPECT_EQ(fs::path(path).filename(), "pl_platform_tests");
    EXPECT_EQ(GetModuleFolder(), fs::path(path).parent_path().string());
}
