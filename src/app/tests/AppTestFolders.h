// A fresh per-user folder set for one test: XDG_CONFIG_HOME and XDG_DATA_HOME point into a new
// temporary folder for the test's lifetime.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// Points the two XDG variables at a new temporary folder on construction, and on destruction puts
// the old values back and deletes the folder with its contents. The environment belongs to the
// whole process, so instances must end in the reverse order of their creation, and whatever uses
// the folders should be declared after this object.
class CTestFolders {
public:
    CTestFolders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "plappXXXXXX").string();
        // mkdtemp writes the chosen name over the X characters, hence the writable pattern.
        if (mkdtemp(pattern.data())) {
            m_root = pattern;
        }
        Save("XDG_CONFIG_HOME", m_oldConfig);
        Save("XDG_DATA_HOME", m_oldData);
        setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    }
    ~CTestFolders() {
        Restore("XDG_CONFIG_HOME", m_oldConfig);
        Restore("XDG_DATA_HOME", m_oldData);
        std::error_code ignored;
        // The overload with an error code does not throw on a file system error, as suits a
        // destructor.
        std::filesystem::remove_all(m_root, ignored);
    }
    CTestFolders(const CTestFolders&) = delete;
    CTestFolders& operator=(const CTestFolders&) = delete;

    const std::filesystem::path& Root() const { return m_root; }
    std::filesystem::path Hive() const { return m_root / "config" / "pennloft" / "registry.reg"; }

private:
    static void Save(const char* name, std::string& old) {
        const char* value = std::getenv(name);
        old = value ? value : "\x01"; // \x01: was not set
    }
    static void Restore(const char* name, const std::string& old) {
        if (old == "\x01") {
            unsetenv(name);
        } else {
            setenv(name, old.c_str(), 1);
        }
    }

    std::filesystem::path m_root;
    std::string m_oldConfig;
    std::string m_oldData;
};
