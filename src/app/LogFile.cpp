// Log file writer.
#include "app/LogFile.h"

#include "app/PathUtil.h"
#include "base/Utf8.h"
#include "platform/Folders.h"
#include "platform/Format.h"

#include <fcntl.h>
#include <unistd.h>

// Appends UTF-16 text as UTF-8 lines to a named file, or to stderr while no file is open. Printf
// formats through VPrintf, which hands the text to WriteLine for conversion, writing and flushing.
// m_stream starts as stderr, Open replaces it and Close puts stderr back; m_open tells whether the
// stream belongs to this object. The mutex is recursive because Open calls Close and SetFileName
// while holding it.
CLogFile::CLogFile(const char16_t* name, bool open) : m_stream(stderr) {
    SetFileName(name);
    if (open) {
        Open();
    }
}

CLogFile::~CLogFile() {
    Close();
}

bool CLogFile::IsOpen() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_open;
}

void CLogFile::SetFileName(const char16_t* name) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!name || !*name) {
        SetDefaultFileName();
    } else {
        m_name = name;
    }
}

void CLogFile::SetDefaultFileName() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::u16string module = Utf8ToUtf16(GetModulePath());
    if (module.empty()) {
        m_name = u"LogFile.log";
        return;
    }
    // A program at "/opt/x/tool" gives "tool.log", a relative name, so the file lands in the
    // current directory.
    m_name = module.substr(FindFileName(module));
    RenameExtension(m_name, u".log");
}

std::u16string CLogFile::GetFileName() const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_name;
}

bool CLogFile::Open() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The copy keeps the argument apart from m_name, which SetFileName assigns to.
    return Open(std::u16string(m_name).c_str());
}

bool CLogFile::Open(const char16_t* name) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    Close();
    SetFileName(name);
    // Readable by the user only (lines carry user names), and not inherited by programs the
    // service starts.
    int fd = open(Utf16ToUtf8(m_name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    FILE* stream = fdopen(fd, "a");
    if (!stream) {
        // Without a stream to own it, the descriptor has to be closed by hand.
        close(fd);
        return false;
    }
    m_stream = stream;
    m_open = true;
    return true;
}

void CLogFile::Close() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_open) {
        std::fclose(m_stream);
        m_stream = stderr;
        m_open = false;
    }
}

void CLogFile::WriteLine(const char16_t* text) {
    if (!text) {
        return;
    }
    std::string line = Utf16ToUtf8(std::u16string_view(text));
    // Added before writing so that text and line break go out in one fwrite.
    line.push_back('\n');
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    std::fwrite(line.data(), 1, line.size(), m_stream);
    std::fflush(m_stream);
}

void CLogFile::VPrintf(const char16_t* format, va_list args) {
    std::u16string text = FormatV(format ? format : u"", args);
    WriteLine(text.c_str());
}

void CLogFile::Printf(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}
