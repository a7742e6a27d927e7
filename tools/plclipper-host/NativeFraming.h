// The browsers' native-messaging framing on a pair of file descriptors: each message is a 32-bit
// length in native byte order followed by that many bytes of UTF-8 JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Largest message a browser sends to a host, and the largest it takes back.
inline constexpr uint32_t kMaxIncoming = 64u * 1024u * 1024u;
inline constexpr uint32_t kMaxOutgoing = 1024u * 1024u;
// Room left after a message read, for parsers that read ahead past a text's end.
inline constexpr size_t kFramePadding = 64;

enum class ReadStatus {
    Message,         // a whole message is in the output
    End,             // the browser closed the stream between messages
    TruncatedLength, // the stream ended inside the length
    TooLarge,        // the length is over the limit; nothing of the body was read
    TruncatedBody,   // the stream ended before the length's bytes arrived
    Failed,          // the read itself failed
};

// Human words for a status, for the log and the error answer.
std::string_view Describe(ReadStatus status);

// Reads one message from fd into out (replaced), with at least kFramePadding bytes of capacity
// after it. After anything but Message the stream cannot be trusted to be at a message
// boundary, so the caller stops reading.
ReadStatus ReadFrame(int fd, std::string& out, uint32_t limit = kMaxIncoming);

// Writes one message; false when it is larger than kMaxOutgoing or the write fails.
bool WriteFrame(int fd, std::string_view message);

} // namespace host
