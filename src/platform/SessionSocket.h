// Unix stream sockets in the session folder that stand in for named pipes and windows: binding
// with replacement of a dead server's socket, connecting, the same-user check and whole reads
// and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace pl::detail {

// The largest message a pipe or window frame may carry; a larger count ends the connection.
constexpr uint32_t kMaxFrameBytes = 128u << 20;

// "<session folder>/<relative>" for a socket; relative may name a subfolder, which is created
// 0700. False with the last error set when the folder is refused or the path does not fit a
// socket address (ERROR_FILENAME_EXCED_RANGE).
bool SessionSocketPath(const std::string& relative, std::string& path);

// A listening socket bound at path, mode 0600. A socket file that no live server answers is
// replaced; one that a live server answers is left alone and the call fails with
// ERROR_ACCESS_DENIED. Checking and replacing are serialised between processes by a lock on
// "<path>.lock". Returns the descriptor (close-on-exec), or -1 with the last error set;
// inode receives the bound file's inode so that only our own file is removed later.
int ListenAt(const std::string& path, ino_t& inode);
// Removes path when it is still the socket file with that inode.
void UnlinkIfOurs(const std::string& path, ino_t inode);

// Connects to the socket at path, waiting at most timeoutMs (0xFFFFFFFF: no limit) when the
// server's queue is full. -1 with ERROR_FILE_NOT_FOUND when nobody listens there, ERROR_TIMEOUT
// on time-out, else the mapped errno.
int ConnectTo(const std::string& path, uint32_t timeoutMs);

// The peer's process id when it runs as the same user as this process; -1 otherwise, since a
// process of another user must never reach our pipes and windows.
pid_t SameUserPeer(int fd);
// The user id peers must have; a test may set another to see the refusal without a second
// account (0xFFFFFFFF restores the process's own).
void SetExpectedPeerUserForTest(uint32_t uid);

// Accepts the next peer of the same user, closing others before reading a byte of theirs.
// Blocks (a cancellation point); -1 with the last error set when the socket fails.
int AcceptSameUser(int listenFd);

// Reads exactly n bytes, blocking. 1 on success, 0 when the peer closed before the first
// byte, -1 on failure or when it closed in the middle (ERROR_BROKEN_PIPE).
int ReadExact(int fd, void* data, size_t n);
// Writes head then body as one stream write where the system takes it in one, blocking until
// all is written; false with the last error set (ERROR_BROKEN_PIPE when the peer left).
bool WriteAll(int fd, const void* head, size_t headBytes, const void* body, size_t bodyBytes);

// Waits until fd is readable (or closed) or writable; false on time-out (ERROR_TIMEOUT).
// timeoutMs 0xFFFFFFFF waits without limit. A cancellation point.
bool WaitFor(int fd, short events, uint32_t timeoutMs);

// Milliseconds on the monotonic clock.
uint64_t MonotonicMs();

void PutU32(uint8_t* p, uint32_t v);
void PutU64(uint8_t* p, uint64_t v);
uint32_t GetU32(const uint8_t* p);
uint64_t GetU64(const uint8_t* p);

} // namespace pl::detail
