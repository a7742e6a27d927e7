// Reading and writing native-messaging frames with plain read and write calls, so that a
// browser that goes away mid-message is noticed as such and never blocks a reader for more.
#include "NativeFraming.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace host {

namespace {

// Reads up to count bytes; the number read (less only at the end of the stream), -1 on error.
ssize_t ReadFull(int fd, void* buffer, size_t count) {
    // Pipes may hand over a message in pieces, so reading goes on until count bytes are there.
    // With count 0 nothing is read and 0 is returned, which makes an empty message valid.
    size_t done = 0;
    while (done < count) {
        const ssize_t got = read(fd, static_cast<char*>(buffer) + done, count - done);
        // A signal that interrupts the call moved no bytes, so the same read is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += size_t(got);
    }
    return ssize_t(done);
}

bool WriteFull(int fd, const void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t put = write(fd, static_cast<const char*>(buffer) + done, count - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing counts as failed, otherwise the loop could turn forever.
        if (put <= 0) {
            return false;
        }
        done += size_t(put);
    }
    return true;
}

} // namespace

std::string_view Describe(ReadStatus status) {
    switch (status) {
    case ReadStatus::Message:
        return "message";
    case ReadStatus::End:
        return "end of input";
    case ReadStatus::TruncatedLength:
        return "input ended inside a message length";
    case ReadStatus::TooLarge:
        return "message length over the limit";
    case ReadStatus::TruncatedBody:
        return "input ended inside a message";
    case ReadStatus::Failed:
        return "read failed";
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return "unknown";
}

ReadStatus ReadFrame(int fd, std::string& out, uint32_t limit) {
    out.clear();
    uint32_t length = 0;
    const ssize_t got = ReadFull(fd, &length, sizeof length);
    if (got < 0) {
        return ReadStatus::Failed;
    }
    if (got == 0) {
        return ReadStatus::End;
    }
    if (size_t(got) < sizeof length) {
        return ReadStatus::TruncatedLength;
    }
    // Checked before any memory is taken, so a huge length costs nothing.
    if (length > limit) {
        return ReadStatus::TooLarge;
    }
    // Reserved before resizing, so that the padding exists as capacity behind the text while
    // size() stays the message's length.
    out.reserve(size_t(length) + kFramePadding);
    out.resize(length);
    const ssize_t body = ReadFull(fd, out.data(), length);
    if (body < 0) {
        out.clear();
        return ReadStatus::Failed;
    }
    if (size_t(body) < length) {
        out.clear();
        return ReadStatus::TruncatedBody;
    }
    return ReadStatus::Message;
}

bool WriteFrame(int fd, std::string_view message) {
    if (message.size() > kMaxOutgoing) {
        return false;
    }
    const uint32_t length = uint32_t(message.size());
    char header[sizeof length];
    std::memcpy(header, &length, sizeof length);
    // If the body fails after the header went out, the reader is left inside a frame, so nothing
    // more should be written after false.
    return WriteFull(fd, header, sizeof header) && WriteFull(fd, message.data(), message.size());
}

} // namespace host
