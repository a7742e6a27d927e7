// CFile: one open file with the last error of its operations, in the manner of a Windows file
// handle.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CFile {
public:
    // How Open finds or creates the file.
    enum Mode : uint32_t {
        OpenRead = 0,      // existing file, read only
        CreateAlways = 1,  // create or truncate, write only
        OpenAlways = 2,    // open or create, read and write, position 0
        OpenExisting = 3,  // existing file, read and write
    };

    CFile() = default;
    ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Opens the file (closing any open one); false with the error stored when it cannot.
    // Files created get the usual mode (0666 less the umask).
    bool Open(std::u16string_view path, Mode mode);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Each operation returns false and stores the error when it fails; false with
    // ERROR_INVALID_HANDLE when no file is open.
    bool Read(void* buffer, uint32_t count, uint32_t* read);
    // A write that completes short stores ERROR_DISK_FULL and returns false.
    bool Write(const void* buffer, uint32_t count, uint32_t* written);
    bool Seek(int64_t offset, uint32_t origin, uint64_t* newPosition);
    // Moves the position to size and ends the file there.
    bool SetSize(uint64_t size);
    bool GetSize(uint64_t* size);
    bool GetPosition(uint64_t* position);
    bool Flush();

    // The Windows-numbered error of the last failed operation (0 when none failed), its text,
    // and the path given to Open.
    uint32_t GetError() const { return m_error; }
    const std::u16string& GetErrorText() const { return m_errorText; }
    const std::u16string& GetFileName() const { return m_name; }

protected:
    bool Fail(uint32_t error);

    int m_fd = -1;
    uint32_t m_error = 0;
    std::u16string m_errorText;
    std::u16string m_name;
};
