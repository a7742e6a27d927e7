// Named pipes: message pipes "\\.\pipe\NAME" carried by Unix stream sockets in the session
// folder, each message framed by a 32-bit little-endian byte count.
//
// Reads see Windows message-pipe semantics above the frames: a read of n bytes takes at most n
// bytes of the current message; in message read mode it fails with ERROR_MORE_DATA while more
// of that message remains, in byte read mode it succeeds and the caller peeks for the rest. A
// write sends one whole message. Every blocking call (connect, read, write, flush) is a
// cancellation point, so a thread waiting in one can be ended by CThread::Terminate.
#pragma once

#include "platform/Handle.h"

#include <cstdint>

enum : uint32_t {
    PIPE_ACCESS_INBOUND = 0x1,
    PIPE_ACCESS_OUTBOUND = 0x2,
    PIPE_ACCESS_DUPLEX = 0x3,
    FILE_FLAG_FIRST_PIPE_INSTANCE = 0x00080000,
    PIPE_TYPE_BYTE = 0x0,
    PIPE_TYPE_MESSAGE = 0x4,
    PIPE_READMODE_BYTE = 0x0,
    PIPE_READMODE_MESSAGE = 0x2,
    PIPE_WAIT = 0x0,
    PIPE_NOWAIT = 0x1,
    PIPE_UNLIMITED_INSTANCES = 255,
};

struct SECURITY_ATTRIBUTES {
    uint32_t nLength;
    void* lpSecurityDescriptor;
    bool bInheritHandle;
};

// Creates a server instance of the pipe. The first instance in the process binds the socket
// (replacing a file that no live server answers); later ones share it. Buffer sizes, the
// instance limit and the default time-out are accepted and left to the system. The socket is
// 0600 in the private session folder and every peer must run as the same user, whatever the
// security descriptor says. Returns INVALID_HANDLE_VALUE with the last error set:
// ERROR_INVALID_NAME for a name that is not "\\.\pipe\NAME", ERROR_ACCESS_DENIED when a live
// server of another process holds the name (or FILE_FLAG_FIRST_PIPE_INSTANCE finds one of our
// own), ERROR_NOT_SUPPORTED for PIPE_NOWAIT.
HANDLE CreateNamedPipe(const char16_t* name, uint32_t openMode, uint32_t pipeMode,
                       uint32_t maxInstances, uint32_t outBufferSize, uint32_t inBufferSize,
                       uint32_t defaultTimeout, const SECURITY_ATTRIBUTES* security);
// Waits, blocking, for a client of the same user; clients of other users are closed before a
// byte of theirs is read. False with ERROR_PIPE_CONNECTED when a client is already connected,
// ERROR_INVALID_HANDLE for a client handle, else the socket's error.
bool ConnectNamedPipe(HANDLE pipe);
// Ends the connection of a server instance, which can then connect again; true also without
// a client. False (ERROR_INVALID_HANDLE) for a client handle.
bool DisconnectNamedPipe(HANDLE pipe);
// Returns once the peer has read everything written, or has gone. False without a connection.
bool FlushFileBuffers(HANDLE pipe);
// Reads at most size bytes of the current message, blocking until they are there. False with
// ERROR_MORE_DATA (and *read = size) in message read mode when more of it remains;
// ERROR_BROKEN_PIPE when the peer closed; ERROR_INVALID_DATA when the next message is larger
// than 128 MiB (the connection is then ended); ERROR_PIPE_LISTENING without a client.
bool ReadFile(HANDLE pipe, void* buffer, uint32_t size, uint32_t* read);
// Writes the bytes as one message; *written = size on success. False with ERROR_BROKEN_PIPE
// when the peer has gone, ERROR_INVALID_PARAMETER for a message over 128 MiB.
bool WriteFile(HANDLE pipe, const void* data, uint32_t size, uint32_t* written);
// Without blocking: copies up to size bytes of the current message that have arrived, and
// reports the bytes that can be read now (*totalAvailable) and the bytes of the current
// message not yet read (*leftThisMessage; 0 once a message has been read to its end, also
// when the next one has arrived). Every out pointer may be null. False with
// ERROR_BROKEN_PIPE when the peer closed and nothing is left to read.
bool PeekNamedPipe(HANDLE pipe, void* buffer, uint32_t size, uint32_t* read,
                   uint32_t* totalAvailable, uint32_t* leftThisMessage);
// Connects a client to the pipe; the server takes it with its next ConnectNamedPipe. Waits at
// most timeoutMs (0xFFFFFFFF: no limit) while the server's queue is full. The handle reads in
// message read mode. INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND when no server has the pipe, ERROR_ACCESS_DENIED when the server runs
// as another user, ERROR_TIMEOUT, or ERROR_INVALID_NAME.
HANDLE OpenNamedPipe(const char16_t* name, uint32_t timeoutMs);
