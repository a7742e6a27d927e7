// The open log file: appends whole lines, UTF-8, each flushed at once, under one lock so that
// lines from different threads never mix. Without an open file lines go to standard error, so
// they never mix into what a tool writes on standard output.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

class CLogFile {
public:
    // name may be null or empty (then the default name is stored); open opens it at once.
    explicit CLogFile(const char16_t* name = nullptr, bool open = false);
    virtual ~CLogFile();
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    // True while a file opened by this object is open.
    virtual bool IsOpen() const;
    // Stores the name; null or empty stores the default name.
    virtual void SetFileName(const char16_t* name);
    // The program's own file name with the extension ".log", or "LogFile.log".
    virtual void SetDefaultFileName();
    virtual std::u16string GetFileName() const;
    // Opens the stored name for appending, creating the file; false (writing to standard
    // output) when it cannot be opened.
    virtual bool Open();
    // Closes, stores name and opens it.
    virtual bool Open(const char16_t* name);
    virtual void Close();
    // Writes the text and a line break and flushes; null writes nothing.
    virtual void WriteLine(const char16_t* text);
    virtual void VPrintf(const char16_t* format, va_list args);
    virtual void Printf(const char16_t* format, ...);

private:
    std::u16string m_name;
    FILE* m_stream;
    bool m_open = false;
    mutable std::recursive_mutex m_lock;
};
