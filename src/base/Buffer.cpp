// CBuffer: growth rule, byte and UTF-16 text operations.
#include "base/Buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

// Manages one heap block with the malloc family, keeping the length within the capacity and the
// capacity at 0 while the block is null. Growth takes its size from GrownCapacity and its block
// from Realloc, and when it fails the old block and capacity stay in place. The text operations
// build on this by reserving two bytes past the length for a NUL that the length does not count,
// so the next append starts on top of that NUL.
CBuffer::~CBuffer() { std::free(m_data); }

CBuffer::CBuffer(CBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_capacity(std::exchange(other.m_capacity, 0)), m_length(std::exchange(other.m_length, 0)) {}

CBuffer& CBuffer::operator=(CBuffer&& other) noexcept {
    // Without this test a self-move would free the block and then clear the pointer to it, losing
    // the contents.
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_length = std::exchange(other.m_length, 0);
    }
    return *this;
}

// The new capacity is the length plus the larger of the step and n + 4. With capacity and length
// 1000 the step is 282, so n = 10 gives 1282, while n = 500 gives 1504.
uint32_t CBuffer::GrownCapacity(uint32_t capacity, uint32_t length, uint32_t n) {
    uint64_t step = capacity <= 128 ? 32 : uint64_t(capacity) / 4 + 32;
    uint64_t grown = uint64_t(length) + std::max<uint64_t>(step, uint64_t(n) + 4);
    if (uint64_t(length) + n > UINT32_MAX) {
        return 0;
    }
    // Near the 32-bit limit the step is cut back to what still fits.
    return grown > UINT32_MAX ? UINT32_MAX : uint32_t(grown);
}

bool CBuffer::Realloc(uint32_t capacity) {
    // A failed realloc leaves the old block allocated, so the result goes into a local first and
    // m_data still owns the contents.
    void* block = std::realloc(m_data, capacity);
    if (block == nullptr) {
        return false;
    }
    m_data = static_cast<uint8_t*>(block);
    m_capacity = capacity;
    return true;
}

bool CBuffer::Reserve(uint32_t n) {
    if (uint64_t(m_length) + n <= m_capacity) {
        return true;
    }
    uint32_t capacity = GrownCapacity(m_capacity, m_length, n);
    return capacity != 0 && Realloc(capacity);
}

bool CBuffer::SetLength(uint32_t length) {
    // Bytes added by a longer length are not initialised here; CBufferStream::Resize clears them
    // itself.
    if (length > m_length && !Reserve(length - m_length)) {
        return false;
    }
    m_length = length;
    return true;
}

bool CBuffer::Append(const void* bytes, uint32_t count) {
    if (count == 0) {
        return true;
    }
    if (!Reserve(count)) {
        return false;
    }
    std::memmove(m_data + m_length, bytes, count);
    m_length += count;
    return true;
}

bool CBuffer::Assign(const void* bytes, uint32_t count) {
    // Length 0 is passed because the old contents are about to be replaced and need no room of
    // their own.
    if (count > m_capacity && !Realloc(GrownCapacity(m_capacity, 0, count))) {
        return false;
    }
    if (count != 0) {
        std::memmove(m_data, bytes, count);
    }
    m_length = count;
    return true;
}

bool CBuffer::Assign(const CBuffer& other) {
    return this == &other || Assign(other.m_data, other.m_length);
}

void CBuffer::Free() {
    std::free(m_data);
    m_data = nullptr;
    m_capacity = 0;
    m_length = 0;
}

bool CBuffer::TerminateText() {
    // The two bytes are reserved but not added to the length, which also gives an empty buffer a
    // block to hold its NUL.
    if (!Reserve(2)) {
        return false;
    }
    m_data[m_length] = 0;
    m_data[m_length + 1] = 0;
    return true;
}

bool CBuffer::SetText(std::u16string_view text) {
    uint32_t old = m_length;
    // With length 0 AppendText writes from the start of the block. It fails before it writes
    // anything, so putting the old length back restores the old text.
    m_length = 0;
    if (!AppendText(text)) {
        m_length = old;
        return false;
    }
    return true;
}

bool CBuffer::AppendText(const char16_t* text, int32_t count) {
    if (text == nullptr) {
        return TerminateText();
    }
    size_t n = count < 0 ? std::char_traits<char16_t>::length(text) : size_t(count);
    return AppendText(std::u16string_view(text, n));
}

bool CBuffer::AppendText(std::u16string_view text) {
    uint64_t bytes = uint64_t(text.size()) * 2;
    if (bytes + 2 > UINT32_MAX || !Reserve(uint32_t(bytes + 2))) {
        return false;
    }
    if (bytes != 0) {
        std::memmove(m_data + m_length, text.data(), bytes);
    }
    m_length += uint32_t(bytes);
    m_data[m_length] = 0;
    m_data[m_length + 1] = 0;
    return true;
}

void CBuffer::ClearText() {
    m_length = 0;
    // The result can be ignored, since GetText returns an empty literal for length 0 even when
    // there is no block.
    TerminateText();
}

const char16_t* CBuffer::GetText() const {
    if (m_length == 0 || m_data == nullptr) {
        return u"";
    }
    return reinterpret_cast<const char16_t*>(m_data);
}

uint32_t CBuffer::Replace(std::u16string_view find, std::u16string_view replacement) {
    std::u16string_view text = GetTextView();
    if (find.empty() || find.size() > text.size()) {
        return 0;
    }
    uint32_t count = 0;
    for (size_t at = text.find(find); at != text.npos; at = text.find(find, at + find.size())) {
        ++count;
    }
    if (count == 0) {
        return 0;
    }
    // The size difference is in bytes and may be negative. Replacing "X" by "YY" in "aXbX" gives
    // diff 2 and count 2, so the length goes from 8 to 12 and 6 more bytes are reserved, the NUL
    // included.
    int64_t diff = (int64_t(replacement.size()) - int64_t(find.size())) * 2;
    uint64_t newLength = uint64_t(int64_t(m_length) + diff * count);
    if (newLength + 2 > UINT32_MAX) {
        return 0;
    }
    if (!Reserve(diff > 0 ? uint32_t(newLength + 2 - m_length) : 2)) {
        return 0;
    }
    // Taken after Reserve, which may have moved the block and left the view in text dangling.
    auto* chars = reinterpret_cast<char16_t*>(m_data);
    size_t length = m_length / 2;
    size_t pos = 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string_view current(chars, length);
        size_t at = current.find(find, pos);
        size_t tail = at + find.size();
        // Move the rest of the text, hidden NUL included, then copy the replacement in.
        std::memmove(chars + at + replacement.size(), chars + tail, (length - tail) * 2);
        std::memcpy(chars + at, replacement.data(), replacement.size() * 2);
        length = length - find.size() + replacement.size();
        pos = at + replacement.size();
    }
    m_length = uint32_t(newLength);
    // The moves above shift just the units that belong to the text, so the terminator is written
    // once at the final length.
    chars[length] = 0;
    return count;
}
