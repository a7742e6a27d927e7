// The log's file name, purge, opening and closing lines and line format; many threads writing
// at once; a folder that cannot be made.
#include "AppTestFolders.h"

#include "app/AppGlobal.h"
#include "app/AppLog.h"
#include "base/Utf8.h"
#include "platform/LastError.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs logs against real files and compares what lands on disk, then checks the text helpers of
// logfmt with fixed inputs. The tests that write files build a log over a fresh temporary folder,
// mostly inside an inner block, because the log's destructor writes the closing lines and the file
// is read back only after that. The process-wide g_AppLog is checked separately, including before
// and after main through a static object. With these flags a line starts with hours, minutes,
// seconds and the thread id in brackets, a form the expected patterns below depend on.
constexpr uint32_t kFlags = CLogFmt::LOG_TIME | CLogFmt::LOG_SECONDS | CLogFmt::LOG_THREAD;

// Binary mode keeps the bytes as they were written. A file that cannot be opened gives an empty
// string, so a missing log shows up as a failed comparison in the caller.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A final newline ends the last line and adds no empty one: "a\n" gives one line, "a\n\n" gives
// "a" and "". The expected list of the append test is counted this way.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Logged from a static object's constructor and destructor: the log is there before main and
// still there during static destruction.
struct CLogsOutsideMain {
    CLogsOutsideMain() {
        g_AppLog.Log(u"static start, notifications %d", g_AppGlobal.IsShowNotifications());
    }
    ~CLogsOutsideMain() { g_AppLog.Log(u"static end, %s", g_AppGlobal.GetLogPath().c_str()); }
} s_logsOutsideMain;

TEST(AppLog, ProcessLogIsOpenInTheLogFolder) {
    EXPECT_TRUE(g_AppLog.IsOpen());
    std::u16string name = g_AppLog.GetFileName();
    EXPECT_THAT(Utf16ToUtf8(name),
                testing::MatchesRegex(".*/plclipper_[0-9]{4}-[0-9]{2}-[0-9]{2}\\.txt"));
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: a result of 0 means that the name begins with the log folder.
    EXPECT_EQ(name.rfind(g_AppGlobal.GetLogPath(), 0), 0u);
}

TEST(AppLog, OpensAppendsAndClosesTodaysFile) {
    CTestFolders folders;
    // Neither "new" nor "Logs" exists yet, so opening the log has to create both levels.
    fs::path dir = folders.Root() / "new" / "Logs";
    std::string file;
    {
        CAppLog log(Utf8ToUtf16(dir.string()), u"plclipper", kFlags);
        ASSERT_TRUE(log.IsOpen());
        file = Utf16ToUtf8(log.GetFileName());
        EXPECT_EQ(fs::path(file).parent_path(), dir);
        log.Log(u"x");
        // An empty text and a null format are accepted and leave no line, not even a prefix; the
        // expected list goes straight from "x" to the login line.
        log.Log(u"");
        log.Log(nullptr);
        log.Log(u"Login attempt failed: 0x%X", 0x80004005u);
        // The format brings its own newline, and the file still gets just one line break after
        // "gone".
        log.Log(u"Mutex creation failed! %s\n", u"gone");
        // Trace text does not reach the file with these flags, as no expected line exists for it.
        log.Trace(u"Performing login");
    }
    {
        // A second log over the same folder, now spelled with a trailing slash, must arrive at the
        // identical file name. It opens after the first has closed, so its opening lines follow
        // the first closing lines.
        CAppLog again(Utf8ToUtf16(dir.string() + "/"), u"plclipper", kFlags);
        EXPECT_EQ(Utf16ToUtf8(again.GetFileName()), file) << "the same day appends";
    }
    std::vector<std::string> lines = Lines(ReadFile(file));
    const std::string stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
                              "\\(UTC[+-][0-9]+:[0-9]{2}\\)";
    // The bracketed number is the kernel's id of the calling thread. It can be built here because
    // the lines above were logged from this same thread.
    const std::string prefix = "[0-9]{2}:[0-9]{2}:[0-9]{2} \\[" + std::to_string(gettid()) + "\\] ";
    const std::vector<std::string> expected = {
        "",
        "Log opened on " + stamp,
        "",
        prefix + "x",
        prefix + "Login attempt failed: 0x80004005",
        prefix + "Mutex creation failed! gone",
        "",
        "",
        "Log closed on " + stamp,
        "",
        "",
        "Log opened on " + stamp,
        "",
        "",
        "Log closed on " + stamp,
        "",
    };
    // Stops the test on a different count, since the loop below indexes the expected list by the
    // position in the file.
    ASSERT_EQ(lines.size(), expected.size()) << ReadFile(file);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_THAT(lines[i], testing::MatchesRegex(expected[i])) << "line " << i + 1;
    }
}

TEST(AppLog, PurgeDeletesOnlyThisLogsFilesOlderThanFourteenDays) {
    CTestFolders folders;
    fs::path dir = folders.Root() / "Logs";
    fs::create_directories(dir / "plclipper_dir.txt");
    // A file goes only if its name is "plclipper_", anything, then ".txt", in that letter case,
    // and its modification time is more than 14 days back. The date in the name plays no part:
    // "plclipper_anything.txt" goes at 14.01 days, while a name dated 2013 stays at 13.
    const struct {
        const char* name;
        double ageDays;
        bool kept;
    } files[] = {
        {"plclipper_2013-01-01.txt", 15, false},    {"plclipper_2013-01-03.txt", 13, true},
        {"plclipper_anything.txt", 14.01, false},   {"plclipper_.txt", 13.99, true},
        {"other_2013-01-01.txt", 15, true},         {"plclipper_2013-01-01.log", 15, true},
        {"plclipper2013-01-01.txt", 15, true},      {"Plclipper_2013-01-01.txt", 15, true},
        {"plclipper_2013-01-01.txt.bak", 15, true}, {"notes.txt", 400, true},
    };
    time_t now = time(nullptr);
    for (const auto& f : files) {
        fs::path path = dir / f.name;
        // The temporary stream is closed at the end of this statement, so no later write can
        // replace the modification time set below.
        std::ofstream(path) << "old";
        timespec times[2];
        // 14.01 days are 1210464 seconds, 864 more than the limit of 1209600, and 13.99 days are
        // 864 fewer. That margin keeps the seconds the test itself takes from changing a result.
        times[0].tv_sec = times[1].tv_sec = now - time_t(f.ageDays * 86400);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    // The purge is part of opening the log, so the files must exist with their ages set before
    // this line.
    CAppLog log(Utf8ToUtf16(dir.string()), u"plclipper", kFlags);
    ASSERT_TRUE(log.IsOpen());
    for (const auto& f : files) {
        EXPECT_EQ(fs::exists(dir / f.name), f.kept) << f.name;
    }
    EXPECT_TRUE(fs::is_directory(dir / "plclipper_dir.txt")) << "only files are purged";
}

TEST(AppLog, FolderThatCannotBeCreatedLeavesTheProgramRunningWithoutALog) {
    CTestFolders folders;
    // A plain file where a folder would be needed makes creating "a-file/Logs" fail, whatever
    // rights the user running the test has.
    std::ofstream(folders.Root() / "a-file") << "in the way";
    for (const std::string& folder :
         {(folders.Root() / "a-file" / "Logs").string(), std::string("*:\\Logs"), std::string()}) {
        CAppLog log(Utf8ToUtf16(folder), u"plclipper", kFlags);
        EXPECT_FALSE(log.IsOpen()) << folder;
        EXPECT_EQ(log.GetFileName(), u"");
        // Capturing starts once the log is built, so only the output of the Log call is compared.
        // Without a file the line goes to standard error, and its prefix is why just the ending is
        // checked.
        testing::internal::CaptureStderr();
        log.Log(u"lost %d", 1);
        EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::EndsWith("lost 1\n"));
    }
}

TEST(AppLog, ThreadsNeverMixLines) {
    CTestFolders folders;
    std::string file;
    constexpr int kThreads = 4, kLines = 200;
    {
        CAppLog log(Utf8ToUtf16(folders.Root().string()), u"plclipper", kFlags);
        file = Utf16ToUtf8(log.GetFileName());
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The log is shared by reference, but t is copied: the loop changes it while the
            // threads already run.
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) {
                    log.Log(u"thread %d line %d %s", t, i, u"abcdefghijklmnopqrstuvwxyz");
                }
            });
        }
        for (std::thread& thread : threads) {
            // Every thread has to finish inside this block, as the log is destroyed at its end.
            thread.join();
        }
    }
    // Holds for each thread the line number expected next. Threads may interleave in the file, but
    // the numbers of one thread must rise by one without gaps.
    std::vector<int> next(kThreads, 0);
    const std::regex line(
        "[0-9:]{8} \\[[0-9]+\\] thread ([0-9]) line ([0-9]+) abcdefghijklmnopqrstuvwxyz");
    for (const std::string& text : Lines(ReadFile(file))) {
        std::smatch m;
        if (text.empty() || text.starts_with("Log ")) {
            continue;
        }
        // Two lines written into each other would no longer fit the whole pattern. The thread
        // number has a single digit in it, so kThreads cannot go above ten.
        ASSERT_TRUE(std::regex_match(text, m, line)) << text;
        int t = std::stoi(m[1]);
        EXPECT_EQ(std::stoi(m[2]), next[t]++) << "each thread's lines in its own order";
    }
    // Each counter ends at 200, which shows that none of the 800 lines was lost.
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}

TEST(AppLog, LineFormatAndTexts) {
    std::tm t{};
    // tm counts years from 1900 and months from 0, so these fields mean 2013/05/14.
    t.tm_year = 2013 - 1900;
    t.tm_mon = 4;
    t.tm_mday = 14;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 12;
    // 0x01 gives the date, 0x02 hours and minutes, 0x04 adds the seconds and 0x20 the thread id.
    // 0x08 with 0x10 gives progress and size. The prefix ends in a space even when no flag is set.
    const struct {
        uint32_t flags;
        const char16_t* prefix;
    } prefixes[] = {
        {0x02 | 0x04 | 0x20, u"14:03:12 [4312] "},
        {0x02 | 0x20, u"14:03 [4312] "},
        {0x01, u"2013/05/14 "},
        {0x01 | 0x02 | 0x04, u"2013/05/14 14:03:12 "},
        {0, u" "},
        {0x08 | 0x10, u" 33% 1.5KB "},
    };
    for (const auto& p : prefixes) {
        EXPECT_EQ(logfmt::LinePrefix(p.flags, t, 4312, 1, 3, 1536), p.prefix) << p.flags;
    }

    // The next unit starts above 1024, not at it: 1024 stays "1024B" and 1025 becomes "1.0KB".
    // Small values keep one decimal and larger ones such as 195KB none. TB is the last unit, so
    // the largest 64-bit count rounds to 16777216TB.
    const struct {
        uint64_t bytes;
        const char16_t* text;
    } sizes[] = {
        {0, u"0B"},
        {512, u"512B"},
        {1024, u"1024B"},
        {1025, u"1.0KB"},
        {1536, u"1.5KB"},
        {200000, u"195KB"},
        {1024 * 1024, u"1024KB"},
        {1024 * 1024 + 1, u"1.0MB"},
        {150ull * 1024 * 1024, u"150MB"},
        {5ull << 40, u"5.0TB"},
        {UINT64_MAX, u"16777216TB"},
    };
    for (const auto& s : sizes) {
        EXPECT_EQ(logfmt::FormatSize(s.bytes), s.text) << s.bytes;
    }

    // The sign has to come from the whole offset: -30 minutes has zero hours, yet must read
    // "-0:30".
    const struct {
        int minutes;
        const char16_t* text;
    } offsets[] = {
        {60, u"(UTC+1:00)"}, {600, u"(UTC+10:00)"}, {-300, u"(UTC-5:00)"}, {330, u"(UTC+5:30)"},
        {0, u"(UTC+0:00)"},  {-210, u"(UTC-3:30)"}, {-30, u"(UTC-0:30)"},  {765, u"(UTC+12:45)"},
    };
    for (const auto& o : offsets) {
        EXPECT_EQ(logfmt::FormatUtcOffset(o.minutes), o.text) << o.minutes;
    }
    // Seconds round to the nearest minute, and an exact half goes to the lower one: 90 gives 1,
    // -90 gives -2.
    const struct {
        long seconds;
        int minutes;
    } rounding[] = {{3600, 60}, {90, 1},   {91, 2}, {89, 1},
                    {-90, -2},  {-89, -1}, {29, 0}, {-31, -1}};
    for (const auto& r : rounding) {
        EXPECT_EQ(logfmt::OffsetMinutes(r.seconds), r.minutes) << r.seconds;
    }

    // A total of 0 gives 0 instead of a division by zero, and a current value above the total is
    // held at 100. Halves round up, as 1 of 200 shows. The last row needs more than 32 bits once
    // multiplied by 100.
    const struct {
        uint32_t current, total, percent;
    } progress[] = {{0, 0, 0},  {5, 5, 100}, {7, 5, 100}, {1, 3, 33},
                    {2, 3, 67}, {1, 200, 1}, {0, 9, 0},   {0xFFFFFFFE, 0xFFFFFFFF, 100}};
    for (const auto& p : progress) {
        EXPECT_EQ(logfmt::ProgressPercent(p.current, p.total), p.percent)
            << p.current << "/" << p.total;
    }

    EXPECT_EQ(g_AppLog.FormatError(5), u"0x5:" + GetErrorText(5));
    EXPECT_EQ(g_AppLog.FormatError(0x80004002u).rfind(u"0x80004002:", 0), 0u);
    // The number and its colon take 11 characters, so a longer result means that a description
    // follows.
    EXPECT_GT(g_AppLog.FormatError(0x80004002u).size(), 11u);
}

} // namespace
