// The daily log file: opening with the purge of old files, the line format, closing.
#include "app/AppLog.h"

#include "app/PathUtil.h"
#include "base/Utf8.h"
#include "platform/Format.h"
#include "platform/LastError.h"
#include "platform/com/HResult.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// localtime_r fills a struct of the caller's own, so threads that log at the same moment do not
// share the static buffer of localtime. It also sets tm_gmtoff, which StampWithOffset needs.
std::tm LocalNow() {
    time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// "2013/05/14 14:03:12 (UTC+2:00)" for the opening and closing lines.
std::u16string StampWithOffset() {
    std::tm local = LocalNow();
    // tm_year counts from 1900 and tm_mon from 0, so May 2013 is held as 113 and 4.
    return Format(u"%04d/%02u/%02u %02u:%02u:%02u", local.tm_year + 1900,
                  unsigned(local.tm_mon + 1), unsigned(local.tm_mday), unsigned(local.tm_hour),
                  unsigned(local.tm_min), unsigned(local.tm_sec)) +
           u" " + logfmt::FormatUtcOffset(logfmt::OffsetMinutes(local.tm_gmtoff));
}

// Deletes this log's files last written more than 14 days ago; other files, and files that
// cannot be deleted, are left alone.
void PurgeOldLogs(const std::u16string& folder, const std::u16string& baseName) {
    std::string dir = Utf16ToUtf8(folder);
    DIR* listing = opendir(dir.c_str());
    if (!listing) {
        return;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Age is judged by the last write, not by the date in the name. The nanoseconds settle a tie
    // in the seconds: at 2000000.5 the limit is 790400.5, so a file written at 790400.4 goes and
    // one written at 790400.5 stays.
    const time_t limit = now.tv_sec - logfmt::kKeepSeconds;
    while (dirent* entry = readdir(listing)) {
        std::u16string name = Utf8ToUtf16(entry->d_name);
        if (name.empty() || !logfmt::IsLogFileName(name, baseName)) {
            continue;
        }
        // No separator is added here, so the folder must already end in one; Open calls
        // AddBackslash before the purge for this.
        std::string path = dir + entry->d_name;
        struct stat st;
        // lstat does not follow links, so a symbolic link with a matching name fails the
        // regular-file test and is kept.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        if (st.st_mtim.tv_sec < limit ||
            (st.st_mtim.tv_sec == limit && st.st_mtim.tv_nsec < now.tv_nsec)) {
            unlink(path.c_str());
        }
    }
    closedir(listing);
}

} // namespace

namespace logfmt {

std::u16string FormatUtcOffset(int minutes) {
    // Sign from the minutes themselves, so that -30 reads -0:30 rather than +0:30.
    unsigned absolute = unsigned(minutes < 0 ? -minutes : minutes);
    return Format(u"(UTC%c%u:%02u)", minutes < 0 ? '-' : '+', absolute / 60, absolute % 60);
}

int OffsetMinutes(long seconds) {
    // floor((seconds + 29) / 60): rounds to the nearest minute, halves downwards.
    long shifted = seconds + 29;
    // Division truncates toward zero, so a negative value with a remainder needs one less to
    // become a floor. For -90 seconds, shifted is -61, the quotient is -1 and the result is -2;
    // for 90 seconds it is 119 / 60 = 1.
    long minutes = shifted / 60;
    if (shifted % 60 != 0 && shifted < 0) {
        --minutes;
    }
    return int(minutes);
}

std::u16string FormatSize(uint64_t bytes) {
    static constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    // The comparison is strict, so 1024 bytes read "1024B" and 1025 read "1.0KB". The limit of 4
    // keeps the index inside kUnits, so larger counts stay in TB.
    while (unit < 4 && value > 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    // One decimal is shown only below 100 and never for plain bytes: 1536 gives "1.5KB" and 199680
    // gives "195KB".
    int decimals = (unit != 0 && value < 100.0) ? 1 : 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.*f%s", decimals, value, kUnits[unit]);
    return Utf8ToUtf16(text);
}

uint32_t ProgressPercent(uint32_t current, uint32_t total) {
    // This also keeps a zero total away from the division below. 0 of 0 reads 0, while 5 of 0
    // reads 100.
    if (current >= total) {
        return total == 0 && current == 0 ? 0 : 100;
    }
    // Rounds to the nearest percent: 2 of 3 is (400 + 3) / 6 = 67. 199 of 200 already gives 100.
    // The 64-bit product is needed because current * 200 would overflow 32 bits from about 21
    // million.
    return uint32_t((uint64_t(current) * 200 + total) / (uint64_t(total) * 2));
}

// The order of the parts is fixed, whatever the flags. Time, seconds and thread together give
// "14:03:12 [71] ". LOG_SECONDS has no effect without LOG_TIME, and with no flags at all the
// prefix is still one space.
std::u16string LinePrefix(uint32_t flags, const std::tm& local, uint32_t threadId,
                          uint32_t progressCurrent, uint32_t progressTotal, uint64_t size) {
    std::u16string prefix;
    if (flags & CLogFmt::LOG_DATE) {
        prefix += Format(u"%04d/%02u/%02u", local.tm_year + 1900, unsigned(local.tm_mon + 1),
                         unsigned(local.tm_mday));
    }
    if (flags & CLogFmt::LOG_TIME) {
        if (flags & CLogFmt::LOG_DATE) {
            prefix += u" ";
        }
        prefix += (flags & CLogFmt::LOG_SECONDS)
                      ? Format(u"%02u:%02u:%02u", unsigned(local.tm_hour), unsigned(local.tm_min),
                               unsigned(local.tm_sec))
                      : Format(u"%02u:%02u", unsigned(local.tm_hour), unsigned(local.tm_min));
    }
    prefix += u" ";
    if (flags & CLogFmt::LOG_THREAD) {
        prefix += Format(u"[%u] ", threadId);
    }
    if (flags & CLogFmt::LOG_PROGRESS) {
        prefix += Format(u"%u%% ", ProgressPercent(progressCurrent, progressTotal));
    }
    if (flags & CLogFmt::LOG_SIZE) {
        prefix += FormatSize(size) + u" ";
    }
    return prefix;
}

bool IsLogFileName(std::u16string_view name, std::u16string_view baseName) {
    // The underscore belongs to the prefix, so the base "plclipper" does not claim
    // "plclipper2_2013-05-14.txt". The middle is not checked to be a date: "plclipper_old.txt"
    // matches too.
    std::u16string prefix = std::u16string(baseName) + u"_";
    constexpr std::u16string_view suffix = u".txt";
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
}

} // namespace logfmt

CAppLog::CAppLog(std::u16string folder, std::u16string baseName, uint32_t flags)
    : CLogFmt(flags), m_folder(std::move(folder)), m_baseName(std::move(baseName)) {
    // During construction and destruction a virtual call cannot reach an override in a derived
    // class; the qualified name makes that plain. A class that overrides Open or Close must call
    // its own version itself.
    CAppLog::Open();
}

CAppLog::~CAppLog() {
    CAppLog::Close();
}

bool CAppLog::Open() {
    // Opening again ends the current file first, so that it gets its closing line.
    if (m_file.IsOpen()) {
        Close();
    }
    AddBackslash(m_folder);
    // The length test also turns away a folder that is just "/".
    if (m_folder.size() < 2 || m_folder[0] != u'/') {
        // Only an absolute folder: an empty or relative one would put the log wherever the
        // program happens to be started (an empty one even at the file-system root).
        return false;
    }
    EnsureFolder(m_folder);
    PurgeOldLogs(m_folder, m_baseName);
    std::tm local = LocalNow();
    std::u16string date = Format(u"%04u-%02u-%02u", unsigned(local.tm_year + 1900),
                                 unsigned(local.tm_mon + 1), unsigned(local.tm_mday));
    std::u16string path = m_folder + m_baseName + u"_" + date + u".txt";
    if (!m_file.Open(path.c_str())) {
        return false;
    }
    m_file.Printf(u"\nLog opened on %s\n", StampWithOffset().c_str());
    return true;
}

bool CAppLog::Close() {
    // Only a file gets the closing line: without one it would land on standard error of
    // every program that merely links the log.
    if (m_file.IsOpen()) {
        m_file.Printf(u"\nLog closed on %s\n", StampWithOffset().c_str());
        m_file.Close();
    }
    return true;
}

void CAppLog::WriteLine(const char16_t* text) {
    if (text && *text) {
        m_file.WriteLine(text);
    }
}

void CAppLog::LogV(const char16_t* format, va_list args) {
    // Tested before the line is built: the prefix is never empty, so WriteLine's own check would
    // not stop a line holding only a prefix.
    if (!format || !*format) {
        return;
    }
    std::u16string line = logfmt::LinePrefix(m_flags, LocalNow(), uint32_t(gettid()),
                                             m_progressCurrent, m_progressTotal, m_size) +
                          FormatV(format, args);
    WriteLine(line.c_str());
}

void CAppLog::Log(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    // LogV is virtual, so a class that overrides it receives the lines of Log as well.
    LogV(format, args);
    va_end(args);
}

void CAppLog::Trace(const char16_t* /*format*/, ...) {}

std::u16string CAppLog::FormatError(uint32_t code) {
    // The top bit marks a failed HRESULT: 0x80004005 is looked up by GetHResultText, while 2 goes
    // to GetErrorText.
    std::u16string text = (code & 0x80000000u) ? GetHResultText(HRESULT(code)) : GetErrorText(code);
    if (text.empty()) {
        text = u"Unknown error";
    }
    return Format(u"0x%X:%s", code, text.c_str());
}

std::u16string CAppLog::FormatSize(uint64_t bytes) {
    return logfmt::FormatSize(bytes);
}

std::u16string CAppLog::GetFileName() const {
    return m_file.IsOpen() ? m_file.GetFileName() : std::u16string();
}
