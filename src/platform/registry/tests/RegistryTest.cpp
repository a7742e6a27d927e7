// Registry calls against a hive file in a private folder: typed values, the read-only machine
// hive, a hand-broken file that must be left alone, and several processes writing at once.
#include "platform/registry/Registry.h"
#include "platform/LastError.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Points XDG_CONFIG_HOME at a fresh folder so that the user's hive lands there and each test
// starts without one. Forked children inherit the variable, so they work on the same file.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plregXXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the
        // name can be stored only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // Copied because setenv may invalidate the pointer from getenv. An unset variable is put
        // back as an empty one, which the XDG rules treat the same way.
        m_oldConfig = old ? old : "";
        setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    void TearDown() override {
        setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
        fs::remove_all(m_dir);
    }
    // Reads the raw bytes without going through the registry calls, so tests can compare the file
    // itself. A missing file gives an empty string.
    static std::string ReadHive() {
        std::ifstream in(RegHivePath(HKEY_CURRENT_USER), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Replaces the file outside the registry calls, as an editor would. The temporary stream
    // closes at the end of the statement, so the next call sees the whole text. It does not create
    // folders, so a registry write must have made the hive's folder first.
    static void WriteHive(const std::string& text) {
        std::ofstream(RegHivePath(HKEY_CURRENT_USER), std::ios::binary) << text;
    }

    std::string m_dir;
    std::string m_oldConfig;
};

LSTATUS SetDword(HKEY key, const char16_t* name, uint32_t v) {
    return RegSetValueEx(key, name, REG_DWORD, reinterpret_cast<const uint8_t*>(&v), 4);
}

// The size is in bytes and includes the terminator that c_str() guarantees: u"x" is passed as 4
// bytes. The string is taken by value, so the pointer stays valid during the call.
LSTATUS SetText(HKEY key, const char16_t* name, std::u16string text, uint32_t type = REG_SZ) {
    return RegSetValueEx(key, name, type, reinterpret_cast<const uint8_t*>(text.c_str()),
                         uint32_t((text.size() + 1) * 2));
}

TEST_F(RegistryTest, ValuesKeepTheirTypesAndNamesIgnoreCase) {
    EXPECT_EQ(RegHivePath(HKEY_CURRENT_USER), m_dir + "/pennloft/registry.reg");
    HKEY key = nullptr;
    uint32_t disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Pennloft\\Pennloft5", 0,
                             KEY_READ | KEY_WRITE, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, uint32_t(REG_CREATED_NEW_KEY));
    ASSERT_EQ(SetDword(key, u"SkipDialog", 7), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, u"LogPath", u"/var/log/\u00E9"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(key, u"Expand", u"$HOME/x", REG_EXPAND_SZ), ERROR_SUCCESS);
    // Overwrites the 7 without renaming: the enumeration below still expects three names and the
    // spelling SkipDialog.
    ASSERT_EQ(SetDword(key, u"SKIPDIALOG", 9), ERROR_SUCCESS); // same value, other case
    RegCloseKey(key);

    HKEY again = nullptr;
    // Creating a key that exists opens it, here with read access alone, which the refused write
    // further down depends on.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"software\\PENNLOFT\\pennloft5", 0, KEY_READ,
                             &again, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, uint32_t(REG_OPENED_EXISTING_KEY));
    uint32_t type = 0, dword = 0, size = 4;
    ASSERT_EQ(
        RegQueryValueEx(again, u"skipdialog", &type, reinterpret_cast<uint8_t*>(&dword), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, uint32_t(REG_DWORD));
    EXPECT_EQ(dword, 9u);

    // Four units are 8 bytes, while the stored text needs 11 units with its terminator, 22 bytes.
    // The call must fail and still report the 22.
    char16_t text[4];
    size = sizeof text;
    EXPECT_EQ(RegQueryValueEx(again, u"LogPath", &type, reinterpret_cast<uint8_t*>(text), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, uint32_t(sizeof(u"/var/log/\u00E9")));
    char16_t big[32];
    // size still holds the 22 from the failed call, which is exactly enough and fits in the 64
    // bytes of big.
    ASSERT_EQ(RegQueryValueEx(again, u"LogPath", &type, reinterpret_cast<uint8_t*>(big), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, uint32_t(REG_SZ));
    EXPECT_EQ(std::u16string(big), u"/var/log/\u00E9");
    // Without a buffer the call succeeds and still gives the type, so existence and type can be
    // asked for without fetching the data.
    ASSERT_EQ(RegQueryValueEx(again, u"Expand", &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, uint32_t(REG_EXPAND_SZ));
    EXPECT_EQ(RegQueryValueEx(again, u"Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

    std::u16string name;
    std::vector<std::u16string> names;
    for (uint32_t i = 0; RegEnumValue(again, i, name, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"SkipDialog", u"LogPath", u"Expand"}));
    // A handle opened for reading cannot write.
    EXPECT_EQ(SetDword(again, u"SkipDialog", 1), ERROR_ACCESS_DENIED);
    RegCloseKey(again);

    // The file is readable text in the export format.
    std::string hive = ReadHive();
    EXPECT_NE(hive.find("[HKEY_CURRENT_USER\\Software\\Pennloft\\Pennloft5]"), std::string::npos)
        << hive;
    EXPECT_NE(hive.find("\"SkipDialog\"=dword:00000009"), std::string::npos) << hive;
    // The file stores text as UTF-8, so U+00E9 appears as the two bytes C3 A9.
    EXPECT_NE(hive.find("\"LogPath\"=\"/var/log/\xC3\xA9\""), std::string::npos) << hive;
}

TEST_F(RegistryTest, KeysAreOpenedCreatedEnumeratedAndDeleted) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Missing", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
    // A doubled backslash leaves an empty key name in the middle, and the trailing one in the next
    // call leaves an empty name at the end. Both are malformed paths, which is a different error
    // from a key that is not there.
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\\\Bad", 0, KEY_WRITE, &key),
              ERROR_BADKEY);
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\", 0, KEY_WRITE, &key), ERROR_BADKEY);

    // Creates P and A on the way to Deep, which is why A shows up when P is enumerated below.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\P\\A\\Deep", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\P\\B", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"v", 1), ERROR_SUCCESS);
    HKEY parent = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\P", 0, KEY_ALL_ACCESS, &parent),
              ERROR_SUCCESS);
    std::u16string name;
    std::vector<std::u16string> names;
    for (uint32_t i = 0; RegEnumKeyEx(parent, i, name) == ERROR_SUCCESS; ++i) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"B"}));

    // key is still open on B here, so the delete happens under a live handle. The second delete
    // shows that the first one, given in lower case, really removed it.
    EXPECT_EQ(RegDeleteTree(parent, u"b"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTree(parent, u"B"), ERROR_FILE_NOT_FOUND);
    // A handle to a key removed behind its back fails instead of bringing the key back.
    EXPECT_EQ(SetDword(key, u"v", 2), ERROR_BADKEY);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\P\\B", 0, KEY_READ, &gone),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteValue(parent, u"nothing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(parent, nullptr), ERROR_SUCCESS); // empties, keeps the key
    EXPECT_EQ(RegEnumKeyEx(parent, 0, name), ERROR_NO_MORE_ITEMS);
    RegCloseKey(parent);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\P", 0, KEY_READ, &parent), ERROR_SUCCESS);
    RegCloseKey(parent);
}

// Tries both ways of writing: creating a key below the root, and setting a value directly on the
// predefined handle, which needs no open. Asking for full access must not get past the refusal.
TEST_F(RegistryTest, MachineHiveIsReadOnly) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Software\\PlTestNoSuchKey", 0, KEY_ALL_ACCESS, &key);
    EXPECT_EQ(status, ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"x", 1), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, HiveEditedIntoNonsenseIsReportedAndLeftAsItIs) {
    HKEY key = nullptr;
    // Opened while the file is still good, so the failures below come from the file's content and
    // not from the handle. It also creates the folder that WriteHive needs.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\P", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const std::string head = "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_CURRENT_USER\\Software\\P]\n";
    std::string deep;
    // 600 must stay above CRegHive::kMaxDepth; raising that limit past it would turn this hive
    // into a valid one.
    for (int i = 0; i < 600; ++i) {
        deep += "\\k";
    }
    const std::string brokenHives[] = {
        head + "\"LogPath\"=\"C:\\Logs\"\n", // a lone backslash
        // A name that could not be written back: the next change would turn it into the
        // key's default value.
        head + "\"Log\x01Path\"=\"x\"\n",
        head + "\"LogPath\"=\"x\"\n\n[HKEY_CURRENT_USER" + deep + "]\n", // 600 levels
    };
    const char* lines[] = {"registry.reg line 4:", "registry.reg line 4:", "registry.reg line 6:"};
    for (size_t i = 0; i < std::size(brokenHives); ++i) {
        const std::string& broken = brokenHives[i];
        WriteHive(broken);
        uint32_t size = 0;
        EXPECT_EQ(RegQueryValueEx(key, u"LogPath", nullptr, nullptr, &size),
                  ERROR_REGISTRY_CORRUPT);
        // Read right after the failing query, because later calls change the detail; a successful
        // one clears it, as checked at the end.
        EXPECT_NE(RegGetErrorDetail().find(lines[i]), std::string::npos) << RegGetErrorDetail();
        // Each kind of change has to be refused before anything is written. Saving a hive that was
        // only partly read would replace the user's text with whatever had been understood, which
        // the byte comparison at the end of the loop would show.
        EXPECT_EQ(SetDword(key, u"v", 1), ERROR_REGISTRY_CORRUPT);
        HKEY other = nullptr;
        EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Q", 0, KEY_ALL_ACCESS, &other),
                  ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, u"Software"), ERROR_REGISTRY_CORRUPT);
        EXPECT_EQ(ReadHive(), broken);
    }
    uint32_t size = 0;

    // Mended by hand, the hive works again and the fix is seen at once.
    WriteHive("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\P]\n"
              "\"LogPath\"=\"C:\\\\Logs\"\n");
    // The same handle works again without being reopened, so each call has to go by the file's
    // present content. The size is 16 bytes: seven characters and the terminator.
    ASSERT_EQ(RegQueryValueEx(key, u"LogPath", nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, uint32_t(sizeof(u"C:\\Logs")));
    EXPECT_TRUE(RegGetErrorDetail().empty());
    RegCloseKey(key);
}

// Runs fn in a child process; the child's exit status says whether fn held.
template <class Fn> pid_t Spawn(Fn fn) {
    // The child leaves through _exit, so it neither returns into the test runner, where it would
    // go on with the remaining tests, nor flushes output buffers copied from the parent.
    pid_t pid = fork();
    if (pid == 0) {
        _exit(fn() ? 0 : 1);
    }
    return pid;
}

constexpr int kWriters = 4;
// Names and numbers are built as writer * 100 + i, so this must stay at or below 100 or two
// writers would share values in the root.
constexpr int kValuesEach = 25;

std::u16string Numbered(const char16_t* prefix, int n) {
    std::u16string text(prefix);
    for (char c : std::to_string(n)) {
        text.push_back(char16_t(c));
    }
    return text;
}

// Each writer sets its own values, some under its own key and some side by side with the other
// writers' values in the root, one locked read-modify-write per value.
bool WriteOwnValues(int writer) {
    // The key is opened anew for each value, so creating and opening compete with the other
    // processes as well. Writer 2 in round 3 sets v3 = 203 under its own key W2 and w203 = 3 in
    // the root.
    for (int i = 0; i < kValuesEach; ++i) {
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, Numbered(u"Software\\Race\\W", writer).c_str(), 0,
                           KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
            return false;
        }
        bool ok =
            SetDword(key, Numbered(u"v", i).c_str(), uint32_t(writer * 100 + i)) == ERROR_SUCCESS &&
            SetDword(HKEY_CURRENT_USER, Numbered(u"w", writer * 100 + i).c_str(), uint32_t(i)) ==
                ERROR_SUCCESS;
        RegCloseKey(key);
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Reads the raw file without the lock, as a careless reader would, until the stop pipe reaches
// its end. Every version it sees must parse and, since writers only add, hold at least as many
// values as the one before: a file written in place would show up cut short or empty.
bool ReadWhileOthersWrite(int stopFd) {
    size_t seen = 0;
    for (int round = 0;; ++round) {
        // If the file were missing or empty for a moment, the text would parse as an empty hive.
        // It is the falling value count, not Parse, that reveals this.
        std::ifstream in(RegHivePath(HKEY_CURRENT_USER), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        CRegHive hive(u"HKEY_CURRENT_USER");
        std::string error;
        if (!hive.Parse(text.str(), error)) {
            return false;
        }
        size_t values = 0;
        for (const RegKey& key : hive.Keys()) {
            values += key.values.size();
        }
        if (values < seen) {
            return false;
        }
        seen = values;
        char c;
        // The pipe does not block: while some process holds the write end, read returns -1 and the
        // loop goes on. It returns 0 once the last write end is closed.
        if (read(stopFd, &c, 1) == 0) {
            // A single round has nothing to compare with, so at least two reads are needed to
            // pass.
            return round > 0;
        }
    }
}

TEST_F(RegistryTest, ConcurrentWritersInSeveralProcessesLoseNothing) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Race", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, u"first", 1), ERROR_SUCCESS); // the file exists before the reader
    RegCloseKey(key);
    // Carries no data; closing the write end is the whole signal. The flag set below belongs to
    // the open pipe end itself, so setting it before the fork also covers the reader's copy.
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    fcntl(stop[0], F_SETFL, O_NONBLOCK);
    pid_t reader = Spawn([&] {
        // The reader must drop its own copy of the write end, or it would keep the pipe open
        // itself and wait for an end that cannot come.
        close(stop[1]);
        return ReadWhileOthersWrite(stop[0]);
    });
    close(stop[0]);
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        // Capturing w by reference works because fork copies the memory: each child keeps the
        // value w had then, whatever the parent's loop does next.
        writers.push_back(Spawn([&] {
            close(stop[1]); // only the parent may hold the reader's stop signal
            return WriteOwnValues(w);
        }));
    }
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Closed only after the writers have been waited for, so the reader keeps checking for as long
    // as there are writes. Waiting for the reader before this line would hang.
    close(stop[1]);
    int status = 0;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader saw half a file";

    for (int w = 0; w < kWriters; ++w) {
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, Numbered(u"Software\\Race\\W", w).c_str(), 0,
                               KEY_READ, &key),
                  ERROR_SUCCESS);
        for (int i = 0; i < kValuesEach; ++i) {
            // size is both the buffer size going in and the data size coming out, so it is set to
            // 4 again for each value.
            uint32_t v = 0, size = 4;
            ASSERT_EQ(RegQueryValueEx(key, Numbered(u"v", i).c_str(), nullptr,
                                      reinterpret_cast<uint8_t*>(&v), &size),
                      ERROR_SUCCESS)
                << w << " " << i;
            EXPECT_EQ(v, uint32_t(w * 100 + i));
            EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, Numbered(u"w", w * 100 + i).c_str(),
                                      nullptr, nullptr, &size),
                      ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }
}

} // namespace
