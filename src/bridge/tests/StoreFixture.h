// A store of its own for one test: fresh XDG folders, a user made and signed in with the
// pennloft command line (so the service's silent sign-in with cached credentials works), and
// helpers to fill it the way a person would.
#pragma once

#include "app/AppGlobal.h"
#include "app/AppLog.h"
#include "bridge/AppTypes.h"
#include "store/NoteStore.h"
#include "store/StoreSettings.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Fresh per-user folders (configuration, data, session) for one test.
class CTempHome : public ::testing::Test {
public:
    static constexpr const char* kUser = "reader";
    static constexpr const char* kPassword = "correct horse battery staple";

    static std::string PennloftPath() { return std::string(PL_BINARY_DIR) + "/bin/pennloft"; }

    // Runs pennloft with the arguments (and stdin text); its exit code.
    static int Pennloft(const std::vector<std::string>& args, const std::string& input = {},
                        std::string* output = nullptr) {
        std::string command = "'" + PennloftPath() + "'";
        for (const std::string& arg : args) {
            std::string quoted;
            for (char c : arg) {
                quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            }
            command += " '" + quoted + "'";
        }
        std::string inputFile = Root() + "/stdin.txt";
        FILE* in = std::fopen(inputFile.c_str(), "w");
        std::fputs(input.c_str(), in);
        std::fclose(in);
        command += " <'" + inputFile + "' 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return -1;
        }
        std::string text;
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
            text.append(chunk, n);
        }
        int status = pclose(pipe);
        if (output) {
            *output = text;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string& Root() {
        static std::string root;
        return root;
    }

protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "plsvcXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        Root() = pattern;
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const char* old = std::getenv(name);
            m_saved.emplace_back(name, old ? std::string(old) : std::string("\x01"));
        }
        std::filesystem::create_directories(Root() + "/run");
        chmod((Root() + "/run").c_str(), 0700);
        setenv("XDG_CONFIG_HOME", (Root() + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (Root() + "/data").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (Root() + "/run").c_str(), 1);
        RegisterPennloftClasses();
        m_apartment = EnterApartment();
    }

    void TearDown() override {
        if (SUCCEEDED(m_apartment)) {
            LeaveApartment();
        }
        for (const auto& [name, value] : m_saved) {
            if (value == "\x01") {
                unsetenv(name.c_str());
            } else {
                setenv(name.c_str(), value.c_str(), 1);
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(Root(), ignored);
    }

    // Runs pennloft and expects success.
    static void Run(const std::vector<std::string>& args) {
        std::string output;
        ASSERT_EQ(Pennloft(args, {}, &output), 0) << output;
    }

    // A signed-in application object.
    static CComPtr<IPennloftApplication> SignedIn() {
        CComPtr<IPennloftApplication> app;
        EXPECT_EQ(CreateApplication(app), S_OK);
        if (app) {
            char16_t user[32] = {};
            for (size_t i = 0; kUser[i]; ++i) {
                user[i] = char16_t(kUser[i]);
            }
            EXPECT_EQ(app->SignIn(CComBSTR(user), CComBSTR(u""), CComBSTR(u"_from_vault")), S_OK);
        }
        return app;
    }

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
    HRESULT m_apartment = E_FAIL;
};

// The same with a user made and signed in (its cached credentials written and "LastLogin"
// set, as signing in to the main application does), and the store at hand to fill.
class CStoreFixture : public CTempHome {
public:
    // Makes a user and signs it in the way the main application does.
    static void AddAndSignIn(CNoteStore& store, const std::string& name,
                             const std::string& password) {
        StoreUser user;
        ASSERT_EQ(store.AddUser(name, password, 0, &user), S_OK) << store.LastError();
        ASSERT_EQ(store.RememberUser(user), S_OK) << store.LastError();
        ASSERT_TRUE(g_AppGlobal.Key().SetString(std::u16string(name.begin(), name.end()),
                                                u"LastLogin"));
    }

protected:
    void SetUp() override {
        CTempHome::SetUp();
        // Password hashing at its lowest cost: these tests are about the service, not the hash.
        StoreOptions options = ReadStoreOptions();
        options.hashOps = crypto_pwhash_OPSLIMIT_MIN;
        options.hashMemory = crypto_pwhash_MEMLIMIT_MIN;
        ASSERT_EQ(m_store.Open(GetStoreFolder(), options), S_OK) << m_store.LastError();
        AddAndSignIn(m_store, kUser, kPassword);
        ASSERT_EQ(m_store.FindUser(kUser, m_user), S_OK);
    }
    void AddTag(const std::string& name, const std::string& parent = {}, bool hidden = false) {
        TagRecord parentTag;
        if (!parent.empty()) {
            ASSERT_EQ(m_store.FindTagByName(m_user.id, parent, parentTag), S_OK);
        }
        ASSERT_EQ(m_store.AddTag(m_user.id, name, parentTag.id, hidden, 0), S_OK)
            << m_store.LastError();
    }
    uint32_t AddNotebook(const std::string& name, NotebookKind kind = NotebookKind::Personal,
                         const std::string& owner = {}, int32_t restrictions = 0,
                         const std::string& stack = {}) {
        NotebookRecord notebook;
        notebook.name = name;
        notebook.kind = kind;
        notebook.owner = owner;
        notebook.restrictions = restrictions;
        notebook.stack = stack;
        EXPECT_EQ(m_store.AddNotebook(m_user.id, notebook), S_OK) << m_store.LastError();
        return notebook.id;
    }
    // Every note of the user: notebook 0 lists all.
    std::vector<NoteRecord> Notes(uint32_t notebookId = 0) {
        std::vector<NoteRecord> notes;
        EXPECT_EQ(m_store.ListNotes(m_user.id, notebookId, notes), S_OK) << m_store.LastError();
        return notes;
    }
    std::string Content(uint32_t noteId) {
        NoteRecord note;
        std::string content;
        EXPECT_EQ(m_store.GetNote(m_user.id, noteId, note, &content), S_OK);
        return content;
    }

    CNoteStore m_store;
    StoreUser m_user;
};

// A store home of its own inside one test (for tables whose cases each need a fresh store).
class CStoreHome : public CStoreFixture {
public:
    CStoreHome() { SetUp(); }
    ~CStoreHome() override { TearDown(); }
    void TestBody() override {}
};

// The service's log file of today, whole.
inline std::string ReadAppLog() {
    std::u16string name = g_AppLog.GetFileName();
    FILE* file = std::fopen(std::string(name.begin(), name.end()).c_str(), "rb");
    std::string text;
    if (file != nullptr) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
            text.append(chunk, n);
        }
        std::fclose(file);
    }
    return text;
}
