// The pennloft command line run as a program against a store in a temporary home: every
// command, its records and its errors.
#include "platform/WindowMessage.h"
#include "platform/registry/Registry.h"
#include "store/NoteStore.h"
#include "store/tests/PlexFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
namespace pf = plex_fixtures;

namespace {

// exit stays -1 unless the program ended by itself, so a crash or a fatal signal matches neither
// the 0 of a success nor the 1 of an error.
struct Outcome {
    int exit = -1;
    std::string out;
    std::string err;
};

// Gives an empty string for a file that cannot be opened, so a missing output file reads like an
// empty one.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every test gets its own temporary home. Start forks the real program with its streams redirected
// to files there, Run waits for it and collects the outcome, and Ok and Fails add the checks
// shared by successful and failing commands. State carries over between runs only through the
// files under root.
class PennloftTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char path[] = "/tmp/pl-pennloft-test-XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        root = path;
        fs::create_directories(root + "/run");
        // The runtime directory is meant to be accessible to its owner alone; chmod sets that mode
        // regardless of the umask.
        chmod((root + "/run").c_str(), 0700);
        // The test's own registry reads and window lookups follow the same home.
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    }
    void TearDown() override {
        // The overload taking an error_code does not throw on a file system error, so a failed
        // cleanup does not fail the test.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Runs pennloft with the arguments and standard input, in its own session (no terminal).
    Outcome Run(const std::vector<std::string>& args, const std::string& input = {}) {
        // The empty suffix means each Run overwrites the files of the one before. The outcome is
        // therefore read into strings before returning.
        pid_t child = Start(args, input, "");
        int status = 0;
        waitpid(child, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(root + "/stdout"),
                ReadAll(root + "/stderr")};
    }

    // Starts pennloft; its output goes to root/stdout<suffix> and root/stderr<suffix>.
    pid_t Start(const std::vector<std::string>& args, const std::string& input,
                const std::string& suffix) {
        std::string in = root + "/stdin" + suffix, out = root + "/stdout" + suffix,
                    err = root + "/stderr" + suffix;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the child opens it.
        std::ofstream(in, std::ios::binary) << input;
        pid_t child = fork();
        if (child == 0) {
            // A new session has no controlling terminal, so opening /dev/tty fails in the child.
            // Without this, a test that leaves out --password-stdin could stop and wait at the
            // developer's terminal.
            setsid();
            int fds[3] = {open(in.c_str(), O_RDONLY),
                          open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                          open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
            for (int i = 0; i < 3; ++i) {
                dup2(fds[i], i);
            }
            // The environment is built from nothing rather than inherited. DISPLAY and
            // WAYLAND_DISPLAY are thus unset, and serve prints the notes it is asked to show
            // without starting xdg-open.
            std::vector<std::string> env = {"XDG_CONFIG_HOME=" + root + "/config",
                                            "XDG_DATA_HOME=" + root + "/data",
                                            "XDG_RUNTIME_DIR=" + root + "/run",
                                            "XDG_CACHE_HOME=" + root + "/cache",
                                            "HOME=" + root,
                                            "PATH=/usr/bin:/bin"};
            // Sanitizer settings are the one thing passed on from the test's environment, so a
            // sanitized build runs the same way in the child.
            if (const char* asan = getenv("ASAN_OPTIONS")) {
                env.push_back(std::string("ASAN_OPTIONS=") + asan);
            }
            std::vector<char*> argv = {const_cast<char*>(PENNLOFT_PATH)};
            for (const std::string& arg : args) {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            std::vector<char*> envp;
            // The pointers are taken only after the last push_back to env, since a later one could
            // reallocate it and leave them dangling.
            for (std::string& entry : env) {
                envp.push_back(entry.data());
            }
            envp.push_back(nullptr);
            execve(PENNLOFT_PATH, argv.data(), envp.data());
            // Reached only if execve fails. _exit skips the exit handlers and the buffered output
            // copied from the test process, and 127 satisfies neither Ok nor Fails.
            _exit(127);
        }
        return child;
    }

    // Expects success and gives the output.
    std::string Ok(const std::vector<std::string>& args, const std::string& input = {}) {
        Outcome outcome = Run(args, input);
        EXPECT_EQ(outcome.exit, 0) << args[0] << ": " << outcome.err;
        // Success also requires a silent error stream, so a warning printed by a command that
        // exits with 0 fails the test.
        EXPECT_EQ(outcome.err, "");
        return outcome.out;
    }
    // Expects failure with one error line containing why.
    void Fails(const std::vector<std::string>& args, const std::string& why,
               const std::string& input = {}) {
        Outcome outcome = Run(args, input);
        EXPECT_EQ(outcome.exit, 1) << args[0];
        // Checks the promise made in the program's overview: exit code 1 and a single line
        // starting with "error:".
        EXPECT_EQ(outcome.err.rfind("error: ", 0), 0u) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        EXPECT_NE(outcome.err.find(why), std::string::npos) << outcome.err;
    }

    // Adding a user does not sign them in, so both commands are needed before others can act for
    // ann without --user.
    void SignedInUser() {
        Ok({"user", "add", "ann", "--password-stdin"}, "s3cret pass\n");
        Ok({"login", "ann", "--password-stdin"}, "s3cret pass\n");
    }

    std::string root;
};

} // namespace

TEST_F(PennloftTest, UsersAndSignIn) {
    EXPECT_EQ(Ok({"user", "list"}), "");
    EXPECT_EQ(Ok({"user", "add", "ann", "--password-stdin"}, "s3cret pass\n"), "ann\n");
    // The carriage return belongs to the line end and is stripped with it, leaving "pw".
    Ok({"user", "add", "bob", "--password-stdin", "--business-id", "7"}, "pw\r\n");
    EXPECT_EQ(Ok({"user", "list"}), "ann\nbob\n");
    Fails({"user", "add", "ann", "--password-stdin"}, "exists", "x\n");
    Fails({"user", "add", "carl"}, "--password-stdin"); // no terminal to ask on
    // A lone newline is a line that was read but is empty once stripped, which gives a different
    // error from having no input at all.
    Fails({"user", "add", "carl", "--password-stdin"}, "empty", "\n");
    // Two users exist by now, but neither has logged in.
    Fails({"note", "list"}, "no user is signed in");

    Fails({"login", "ann", "--password-stdin"}, "wrong password", "nope\n");
    Fails({"login", "zed", "--password-stdin"}, "zed", "x\n");
    Ok({"login", "ann", "--password-stdin"}, "s3cret pass\n");
    struct stat info {};
    ASSERT_EQ(stat((root + "/data/Pennloft/Pennloft4/credentials").c_str(), &info), 0);
    // The mask keeps only the permission bits of st_mode, which also holds the file type. 0600
    // means that no one but the owner can read or write the credentials.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // "LastLogin" names the user the commands act for.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Pennloft\\Pennloft5", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    char16_t value[64] = {};
    // The size goes in as bytes, not characters: 128 for 64 char16_t. The zeroed array keeps the
    // text terminated when it is turned into a string below.
    uint32_t size = sizeof value;
    EXPECT_EQ(RegQueryValueEx(key, u"LastLogin", nullptr, reinterpret_cast<uint8_t*>(value), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(std::u16string(value), u"ann");
    EXPECT_EQ(Ok({"notebook", "list"}), "1\tpersonal\tClippings\t\n");
    // Each user starts with a Clippings notebook, and ids are counted across users: ann's is 1 and
    // bob's is 2. --user reads bob's list while ann stays signed in.
    EXPECT_EQ(Ok({"notebook", "list", "--user", "bob"}), "2\tpersonal\tClippings\t\n");
    Fails({"notebook", "list", "--user", "zed"}, "no user \"zed\"");
}

TEST_F(PennloftTest, NotebooksAndTags) {
    SignedInUser();
    EXPECT_EQ(Ok({"notebook", "add", "Work", "--stack", "Jobs"}), "2\tpersonal\tWork\tJobs\n");
    Ok({"notebook", "add", "Shared", "--linked", "--owner", "carol", "--restrictions", "0x2000"});
    // SignedInUser adds ann without --business-id, unlike bob in the test above.
    Fails({"notebook", "add", "Team", "--business"}, "business");
    // --linked and --owner are only accepted together; this call and the next each leave one of
    // them out.
    Fails({"notebook", "add", "X", "--linked"}, "--owner");
    Fails({"notebook", "add", "X", "--owner", "carol"}, "--linked");
    Fails({"notebook", "add", "X", "--linked", "--owner", "o", "--restrictions", "lots"},
          "--restrictions");
    Fails({"notebook", "add", "Work"}, "exists");
    Ok({"notebook", "add", "Inbox", "--default"});
    // Personal notebooks come before linked ones, by name within each group. Inbox has id 4
    // because Clippings, Work and Shared took 1 to 3; the refused additions used up none.
    EXPECT_EQ(Ok({"notebook", "list"}), "1\tpersonal\tClippings\t\n4\tpersonal\tInbox\t\n"
                                        "2\tpersonal\tWork\tJobs\n3\tlinked\tShared\t\n");

    Ok({"tag", "add", "work"});
    // The parent is found regardless of case: "WORK" matches the tag "work", and the list below
    // shows the stored spelling.
    Ok({"tag", "add", "meetings", "--parent", "WORK"});
    Ok({"tag", "add", "private", "--hidden"});
    Ok({"tag", "add", "recipes", "--notebook", "Shared"});
    Fails({"tag", "add", "x", "--parent", "none"}, "no tag");
    // Work exists but is a personal notebook, and --notebook accepts only linked ones for tags.
    Fails({"tag", "add", "x", "--notebook", "Work"}, "no linked notebook");
    Fails({"tag", "add", "a,b"}, "comma");
    // Tags of a linked notebook stay out of the plain list, so "recipes" with id 4 appears only
    // when Shared is named.
    EXPECT_EQ(Ok({"tag", "list"}), "2\tmeetings\twork\t\n3\tprivate\t\thidden\n1\twork\t\t\n");
    EXPECT_EQ(Ok({"tag", "list", "--notebook", "Shared"}), "4\trecipes\t\t\n");
}

TEST_F(PennloftTest, ImportShowRenderAndDelete) {
    SignedInUser();
    std::string image = pf::Image(3, 2000);
    // The title is written as it stands in the XML, so "&lt;&amp;&gt;" must come out as "<&>" in
    // the listings. The two attachments cover an image, shown in the page, and another file type,
    // which is linked.
    pf::Note note{
        "Harbour &lt;&amp;&gt; dusk",
        "<div>Boats &amp; gulls</div>",
        {"sea"},
        {{image, "image/png", "boats.png"}, {"%PDF-1.4 tiny", "application/pdf", "chart.pdf"}}};
    note.sourceUrl = "https://example.org/harbour?a=1&amp;b=2";
    std::string file = root + "/clip.plex";
    std::ofstream(file, std::ios::binary) << pf::Document({note});
    EXPECT_EQ(Ok({"import", file}), "1\tClippings\tHarbour <&> dusk\n");
    std::ofstream(root + "/bad.plex") << "<pl-export><note><title>t</title></note></pl-export>";
    Fails({"import", root + "/bad.plex"}, "nothing imported");
    Fails({"import", root + "/missing.plex"}, "No such file");
    Fails({"import", file, "--notebook", "Nowhere"}, "no notebook");
    EXPECT_EQ(Ok({"note", "list"}), "1\tClippings\tHarbour <&> dusk\t2\n");
    // Clippings holds the only note, so filtering by it must give the same output as no filter.
    // This also shows that the refused imports left nothing behind.
    EXPECT_EQ(Ok({"note", "list", "--notebook", "Clippings"}), Ok({"note", "list"}));
    EXPECT_EQ(Ok({"note", "show", "1"}),
              "Source: https://example.org/harbour?a=1&b=2\n" + pf::NoteMarkup(note) + "\n");
    Fails({"note", "show", "x1"}, "not a note id");
    Fails({"note", "show", "9"}, "no note 9");

    std::string dir = root + "/page";
    EXPECT_EQ(Ok({"note", "show", "1", "--html", dir}), dir + "/index.html\n");
    std::string page = ReadAll(dir + "/index.html");
    // Attachments are written under the MD5 of their bytes plus an extension for their type. The
    // original name survives only as the link text, as with chart.pdf.
    std::string png = pf::Md5Of(image) + ".png";
    std::string pdf = pf::Md5Of("%PDF-1.4 tiny") + ".pdf";
    EXPECT_NE(page.find("<img src=\"" + png + "\""), std::string::npos) << page;
    EXPECT_NE(page.find("<a href=\"" + pdf + "\">chart.pdf</a>"), std::string::npos) << page;
    // The title was unescaped on import and has to be escaped again here, or its "<&>" would be
    // read as markup.
    EXPECT_NE(page.find("<title>Harbour &lt;&amp;&gt; dusk</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("Boats &amp; gulls"), std::string::npos) << page;
    EXPECT_EQ(ReadAll(dir + "/" + png), image);
    EXPECT_EQ(ReadAll(dir + "/" + pdf), "%PDF-1.4 tiny");

    Ok({"note", "delete", "1"});
    // Deleting the same note again is an error, not a silent success.
    Fails({"note", "delete", "1"}, "no note 1");
    EXPECT_EQ(Ok({"note", "list"}), "");
}

TEST_F(PennloftTest, HelpUsageAndInstall) {
    // Each help text must start with the command's own usage line. Commands that need arguments
    // are called without them, which works because help is answered before arguments are counted.
    for (const char* command :
         {"user add", "user list", "login", "notebook add", "notebook list", "tag add", "tag list",
          "note list", "note show", "note open", "note delete", "import", "serve", "install"}) {
        std::vector<std::string> args;
        std::istringstream words(command);
        for (std::string word; words >> word;) {
            args.push_back(word);
        }
        args.push_back("--help");
        std::string help = Ok(args);
        EXPECT_EQ(help.rfind(std::string("usage: pennloft ") + command, 0), 0u) << help;
    }
    EXPECT_NE(Ok({"--help"}).find("pennloft note show"), std::string::npos);
    Fails({"frobnicate"}, "unknown command");
    Fails({"note", "list", "--colour"}, "unknown option --colour");
    // The command is found but has too few arguments, so the error line is its usage.
    Fails({"note", "show"}, "usage: pennloft note show");
    Fails({"login"}, "usage: pennloft login");

    std::string out = Ok({"install"});
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER,
                           u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\pennloft", 0,
                           KEY_READ, &key),
              ERROR_SUCCESS);
    char16_t value[512] = {};
    uint32_t size = sizeof value;
    // A null value name reads the key's default value, which is where App Paths entries hold the
    // program's full path.
    ASSERT_EQ(RegQueryValueEx(key, nullptr, nullptr, reinterpret_cast<uint8_t*>(value), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    std::u16string path(value);
    // Copying char16_t to char one by one is right only for an ASCII path.
    EXPECT_EQ(std::string(path.begin(), path.end()) + "\n", out);
    // The output's trailing newline is cut off first. canonical resolves links and relative parts,
    // so two spellings of the same file compare equal.
    EXPECT_EQ(fs::canonical(out.substr(0, out.size() - 1)), fs::canonical(PENNLOFT_PATH));
}

TEST_F(PennloftTest, ServeAnswersTheClipService) {
    // Plays the other side of the listener protocol: it starts serve as a separate process, finds
    // its window, sends well-formed and malformed messages, and then stops it with a signal. What
    // serve printed is compared only after it has exited, when its output files are complete.
    SignedInUser();
    std::string file = root + "/clip.plex";
    std::ofstream(file, std::ios::binary) << pf::Document({{"First"}, {"Second"}});
    Ok({"import", file});
    std::string database;
    {
        // The block ends this store object's life before serve opens the same store from its own
        // process.
        CNoteStore store;
        ASSERT_EQ(store.Open(root + "/data/Pennloft/Pennloft4"), S_OK);
        database = store.DatabaseId();
    }
    // The text's byte pairs in the binary layout: Data1-3 little-endian, Data4 as written.
    std::string hex;
    for (char c : database) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            hex += c;
        }
    }
    ASSERT_EQ(hex.size(), 32u);
    // Entry i names the byte pair of the text that becomes byte i. An id starting 01234567-89ab
    // gives the bytes 67 45 23 01 ab 89, while the last eight pairs keep their order.
    const size_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    uint8_t guid[16];
    for (size_t i = 0; i < 16; ++i) {
        guid[i] = uint8_t(std::stoul(hex.substr(2 * order[i], 2), nullptr, 16));
    }
    // Builds an optional kind, the 16 id bytes, a count and the note ids. A negative kind leaves
    // that field out, as the show-notes message has none. The count is passed separately from the
    // ids so that a payload can claim more than it carries.
    auto payload = [&](int32_t kind, uint32_t count, std::vector<uint32_t> ids) {
        std::string out;
        auto put = [&](uint32_t v) {
            // Writes the value with its lowest byte first whatever the machine's own order: 13
            // becomes 0d 00 00 00.
            for (int i = 0; i < 4; ++i) {
                out += char(v >> (8 * i));
            }
        };
        if (kind >= 0) {
            put(uint32_t(kind));
        }
        out.append(reinterpret_cast<const char*>(guid), 16);
        put(count);
        for (uint32_t id : ids) {
            put(id);
        }
        return out;
    };

    // The suffix gives the server its own output files; the second serve started through Run below
    // would otherwise truncate them.
    pid_t server = Start({"serve"}, "", ".serve");
    HWND window = nullptr;
    // The window's appearance is the sign that serve is ready for messages, so the test polls for
    // it: 600 tries, 100 ms apart.
    for (int i = 0; i < 600 && window == nullptr; ++i) { // up to a minute on a busy machine
        window = FindWindow(u"PLListenerWindow", nullptr);
        if (window == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ASSERT_NE(window, nullptr) << ReadAll(root + "/stderr.serve");
    LRESULT answer = 0;
    ASSERT_TRUE(SendMessageTimeout(window, RegisterWindowMessage(u"PLM_CHECKLISTENER"), 0, 0,
                                   SMTO_ABORTIFHUNG, 10000, &answer));
    EXPECT_NE(answer, 0);
    auto send = [&](const char16_t* format, const std::string& data) {
        COPYDATASTRUCT copy{RegisterClipboardFormat(format), uint32_t(data.size()), data.data()};
        // Preset to a value that no check expects, so a message that was never answered cannot
        // pass as accepted (1) or refused (0).
        LRESULT result = -1;
        EXPECT_TRUE(SendMessageTimeout(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy),
                                       SMTO_ABORTIFHUNG, 10000, &result));
        return result;
    };
    // The ids are deliberately out of order; the output checked at the end must list note 2 before
    // note 1.
    EXPECT_EQ(send(u"PLCD_SHOWNOTES", payload(-1, 2, {2, 1})), 1);
    // Five ids would need 16 + 4 + 20 = 40 bytes, but the payload has 16 + 4 + 8 = 28, the size
    // quoted in the expected refusal.
    EXPECT_EQ(send(u"PLCD_SHOWNOTES", payload(-1, 5, {2, 1})), 0);
    EXPECT_EQ(send(u"PLCD_REPORTBASECHANGES", payload(13, 2, {1, 2})), 1);
    // One id follows a count of two, so the payload has 4 + 16 + 4 + 4 = 28 bytes where 32 are
    // needed.
    EXPECT_EQ(send(u"PLCD_REPORTBASECHANGES", payload(4, 2, {1})), 0);
    // The first server is still running and holds the listener window, so this one has to give up
    // with an error instead of entering its loop.
    Outcome second = Run({"serve"});
    EXPECT_EQ(second.exit, 1);
    EXPECT_NE(second.err.find("another listener"), std::string::npos) << second.err;

    kill(server, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(server, &status, 0), server);
    // SIGTERM is blocked in serve and taken by its waiting thread, which ends the message loop
    // with code 0. A normal exit therefore shows that the orderly path ran; death by the signal
    // would fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Only the two accepted messages leave records here: one line for each note shown, then one
    // line for the reported changes with the ids joined by commas. The refused ones appear on the
    // error stream alone.
    EXPECT_EQ(ReadAll(root + "/stdout.serve"),
              "2\tClippings\tSecond\n1\tClippings\tFirst\nnotes\t" + database + "\t1,2\n");
    std::string errors = ReadAll(root + "/stderr.serve");
    EXPECT_NE(errors.find("refused a message: show notes: a payload of 28 bytes cannot hold 5 ids"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("refused a message: base changes"), std::string::npos) << errors;
}
