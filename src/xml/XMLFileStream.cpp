// CXMLFileStream: IXMLStream over CFile, converting UTF-16 text to UTF-8 unless told not to.
#include "xml/XMLFileStream.h"

#include "base/Utf8.h"
#include "platform/LastError.h"

// Passes stream calls on to the CFile base, with Write converting UTF-16 to UTF-8 through
// m_scratch unless Raw is set. The CFile:: prefix on the forwarded calls matters: without it each
// override would call itself.
bool CXMLFileStream::Read(void* buffer, uint32_t count, uint32_t* read) {
    return CFile::Read(buffer, count, read);
}

bool CXMLFileStream::Write(const void* buffer, uint32_t count, uint32_t* written) {
    if (m_flags & Raw) {
        return CFile::Write(buffer, count, written);
    }
    if (written) {
        *written = 0;
    }
    m_scratch.Clear();
    uint32_t units = count / 2;
    // A result of 0 counts as failure, so empty input must skip the conversion; a count of 5 gives
    // 2 units, a count of 1 gives none.
    if (units != 0 && Utf16ToUtf8(static_cast<const char16_t*>(buffer), units, m_scratch) == 0) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    return CFile::Write(m_scratch.GetData(), m_scratch.GetLength(), written);
}

bool CXMLFileStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
    return CFile::Seek(offset, origin, newPosition);
}

bool CXMLFileStream::SetSize(uint64_t size) {
    return CFile::SetSize(size);
}

bool CXMLFileStream::GetSize(uint64_t* size) {
    return CFile::GetSize(size);
}

bool CXMLFileStream::GetPosition(uint64_t* position) {
    return CFile::GetPosition(position);
}

bool CXMLFileStream::Flush() {
    return CFile::Flush();
}

std::u16string CXMLFileStream::GetName() {
    return m_name;
}

std::u16string CXMLFileStream::GetErrorText() {
    return m_errorText;
}
