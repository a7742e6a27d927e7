// The service's window and request pipe are Unix stream sockets in the session folder; both
// carry frames of a 32-bit little-endian byte count and the bytes. A data-copy message is the
// message number, the two parameters (the tag in the second) and the data; its answer is one
// 64-bit result.
#include "ServiceLink.h"

#include "platform/Folders.h"

#include <cerrno>
#include <cstring>
#include <endian.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace host {

namespace {

constexpr uint32_t kWmCopyData = 0x004A;
constexpr char kWindowClass[] = "PLClipperWindow";
constexpr char kPipeName[] = "plclipper_pipe0";
// A window that does not answer a data-copy message within this time counts as hung.
constexpr int kWindowTimeoutMs = 3000;
// A request may wait for a sign-in; the pipe's answer gets more time.
constexpr int kRequestTimeoutMs = 30000;
constexpr uint32_t kMaxResponse = 128u * 1024u * 1024u;

class CSocket {
public:
    ~CSocket() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    // NotRunning when nothing listens at path.
    SendStatus Connect(const std::string& path, int timeoutMs) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) {
            return SendStatus::NotRunning;
        }
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        m_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            return SendStatus::Failed;
        }
        timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            return errno == ENOENT || errno == ECONNREFUSED ? SendStatus::NotRunning
                                                            : SendStatus::Failed;
        }
        return SendStatus::Queued;
    }
    bool Write(const void* bytes, size_t count) {
        size_t done = 0;
        while (done < count) {
            const ssize_t put =
                send(m_fd, static_cast<const char*>(bytes) + done, count - done, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                return false;
            }
            done += size_t(put);
        }
        return true;
    }
    bool Read(void* bytes, size_t count) {
        size_t done = 0;
        while (done < count) {
            const ssize_t got = recv(m_fd, static_cast<char*>(bytes) + done, count - done, 0);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            done += size_t(got);
        }
        return true;
    }
    bool WriteFrameHeader(uint32_t count) {
        const uint32_t wire = htole32(count);
        return Write(&wire, sizeof wire);
    }
    bool ReadFrame(std::string& out, uint32_t limit) {
        uint32_t wire = 0;
        if (!Read(&wire, sizeof wire)) {
            return false;
        }
        const uint32_t count = le32toh(wire);
        if (count > limit) {
            return false;
        }
        out.resize(count);
        return Read(out.data(), count);
    }

private:
    int m_fd = -1;
};

bool SessionPath(const std::string& name, std::string& path) {
    if (!GetSessionFolder(path)) {
        return false;
    }
    path += "/" + name;
    return true;
}

} // namespace

SendStatus CServiceLink::SendClip(std::string_view message, uint32_t tag) {
    std::string path;
    if (!SessionPath(std::string("windows/") + kWindowClass, path)) {
        return SendStatus::NotRunning;
    }
    constexpr size_t kHeader = sizeof(uint32_t) + 2 * sizeof(uint64_t);
    if (message.size() > UINT32_MAX - kHeader) {
        return SendStatus::Failed;
    }
    CSocket socket;
    const SendStatus connected = socket.Connect(path, kWindowTimeoutMs);
    if (connected != SendStatus::Queued) {
        return connected;
    }
    const uint32_t msg = htole32(kWmCopyData);
    const uint64_t wParam = 0; // no sender window
    const uint64_t lParam = htole64(tag);
    std::string answer;
    if (!socket.WriteFrameHeader(uint32_t(kHeader + message.size())) ||
        !socket.Write(&msg, sizeof msg) || !socket.Write(&wParam, sizeof wParam) ||
        !socket.Write(&lParam, sizeof lParam) || !socket.Write(message.data(), message.size()) ||
        !socket.ReadFrame(answer, 64) || answer.size() != sizeof(int64_t)) {
        return SendStatus::Failed;
    }
    int64_t result = 0;
    std::memcpy(&result, answer.data(), sizeof result);
    return le64toh(uint64_t(result)) != 0 ? SendStatus::Queued : SendStatus::Refused;
}

SendStatus CServiceLink::Request(std::string_view request, std::string& response) {
    response.clear();
    std::string path;
    if (!SessionPath(kPipeName, path)) {
        return SendStatus::NotRunning;
    }
    if (request.size() > kMaxResponse) {
        return SendStatus::Failed;
    }
    CSocket socket;
    const SendStatus connected = socket.Connect(path, kRequestTimeoutMs);
    if (connected != SendStatus::Queued) {
        return connected;
    }
    if (!socket.WriteFrameHeader(uint32_t(request.size())) ||
        !socket.Write(request.data(), request.size()) ||
        !socket.ReadFrame(response, kMaxResponse)) {
        response.clear();
        return SendStatus::Failed;
    }
    return SendStatus::Queued;
}

} // namespace host
