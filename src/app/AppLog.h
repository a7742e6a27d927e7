// The service's log: one UTF-8 text file per local day in the log folder, named
// <base>_YYYY-MM-DD.txt, kept 14 days. Every line starts with the time and the thread id.
#pragma once

#include "app/AppStatics.h"
#include "app/LogFile.h"
#include "app/LogFmt.h"

#include <cstdarg>
#include <cstdint>
#include <ctime>
#include <string>

class CAppLog : public CLogFmt {
public:
    // Stores the folder, base name and flags and opens the log at once.
    CAppLog(std::u16string folder, std::u16string baseName, uint32_t flags);
    // Writes the closing line and closes the file.
    virtual ~CAppLog();

    // Creates the folder, deletes this log's files older than 14 days, opens today's file and
    // writes the opening line; false (lines then go to standard error) when it cannot.
    virtual bool Open();
    // Writes the closing line if a file is open and closes it; always true.
    virtual bool Close();
    // Writes a finished line; null or empty writes nothing.
    virtual void WriteLine(const char16_t* text);
    // Builds a line from the prefixes and the formatted text; a null or empty format writes
    // nothing.
    virtual void LogV(const char16_t* format, va_list args);
    virtual void Log(const char16_t* format, ...);
    // Takes Log's arguments and writes nothing: step-by-step progress stays out of the log.
    virtual void Trace(const char16_t* format, ...);
    // "0x%X:%s" with the code and its text.
    virtual std::u16string FormatError(uint32_t code);
    // The byte count in B, KB, MB, GB or TB ("512B", "1.5KB", "195KB").
    virtual std::u16string FormatSize(uint64_t bytes);

    // The full name of the file being written; empty before a successful open.
    std::u16string GetFileName() const;
    bool IsOpen() const { return m_file.IsOpen(); }

protected:
    CLogFile m_file;
    uint32_t m_progressCurrent = 0;
    uint32_t m_progressTotal = 0;
    uint64_t m_size = 0;
    std::u16string m_folder;
    std::u16string m_baseName;
};

// Pure pieces of the line format, for the log and its tests.
namespace logfmt {
// The log's age limit.
inline constexpr int64_t kKeepSeconds = 14 * 24 * 60 * 60;
// "(UTC+5:30)" for 330 minutes east of UTC.
std::u16string FormatUtcOffset(int minutes);
// The offset of local time from UTC (seconds east) rounded to whole minutes, an exact half
// toward the lower value.
int OffsetMinutes(long seconds);
// The text of FormatSize.
std::u16string FormatSize(uint64_t bytes);
// The progress percentage (0..100) of current against total.
uint32_t ProgressPercent(uint32_t current, uint32_t total);
// The prefixes of a line for flags, the local time and the thread id.
std::u16string LinePrefix(uint32_t flags, const std::tm& local, uint32_t threadId,
                          uint32_t progressCurrent, uint32_t progressTotal, uint64_t size);
// True for a file name the log's purge may delete: <baseName>_*.txt.
bool IsLogFileName(std::u16string_view name, std::u16string_view baseName);
} // namespace logfmt

// Constructed after g_AppGlobal (its folder is a setting) and destroyed before it; usable
// before main and during static destruction from every file that includes this header.
extern CAppLog& g_AppLog;
