// Named pipes: message framing and read semantics, peers that close or send too much, the
// shared listening socket, a dead or live server of another process, other users and flush.
#include "platform/NamedPipe.h"

#include "ChildProcess.h"
#include "platform/Folders.h"
#include "platform/LastError.h"
#include "platform/SessionSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <vector>

namespace {

// The process id separates test programs running at once, and the counter separates calls within
// one process.
std::string UniqueName(const char* what) {
    static std::atomic<int> counter{0};
    return std::string("pipe-test-") + what + "-" + std::to_string(getpid()) + "-" +
           std::to_string(counter++);
}

std::u16string PipeName(const std::string& name) {
    std::u16string out = u"\\\\.\\pipe\\";
    out.append(name.begin(), name.end());
    return out;
}

// A pipe's listening socket is a file in the session folder, named like the pipe without its
// prefix. Tests use it to connect past OpenNamedPipe and to see whether the file still exists.
std::string SocketPath(const std::string& name) {
    std::string folder;
    EXPECT_TRUE(GetSessionFolder(folder));
    return folder + "/" + name;
}

// Messages are written as units but the server reads in byte mode, so a read shorter than the
// message succeeds instead of failing with ERROR_MORE_DATA.
HANDLE Create(const std::u16string& name, uint32_t openMode = PIPE_ACCESS_DUPLEX) {
    return CreateNamedPipe(name.c_str(), openMode, PIPE_TYPE_MESSAGE | PIPE_READMODE_BYTE | PIPE_WAIT,
                           PIPE_UNLIMITED_INSTANCES, 0x100000, 0x100000, 0, nullptr);
}

// A raw socket client, for what a well-behaved client never sends.
int RawConnect(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Returns -1 on failure; otherwise the caller owns the descriptor and must close it.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The step of 7 is odd, so all 256 byte values occur before the sequence repeats, and lost or
// shifted bytes show up. Seed 1 gives 1, 8, 15 and so on; a different seed tells one message from
// another.
std::vector<uint8_t> Pattern(uint32_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (uint32_t i = 0; i < size; ++i)
        v[i] = uint8_t(seed + i * 7);
    return v;
}

// A connected server instance and client.
struct Pair {
    // Members are initialised in this order, and the order matters: the server must exist before
    // the client opens its name. The client is already connected when the constructor calls
    // ConnectNamedPipe, so that call finds a waiting client and one thread is enough.
    std::u16string name = PipeName(UniqueName("pair"));
    HANDLE server = Create(name);
    HANDLE client = OpenNamedPipe(name.c_str(), 5000);
    Pair() {
        EXPECT_NE(server, INVALID_HANDLE_VALUE);
        EXPECT_NE(client, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(ConnectNamedPipe(server));
    }
    ~Pair() {
        CloseHandle(client);
        CloseHandle(server);
    }
};

} // namespace

TEST(NamedPipe, ReadTakesAtMostTheCurrentMessage) {
    // Queued back to back, each message must still come out whole and alone: a read of 1024
    // bytes, then a peek for what is left of that message, then the rest.
    const uint32_t sizes[] = {1, 1023, 1024, 1025, 3000, 9000, 1024, 7};
    Pair p;
    // All 16104 bytes of content are written before the first read on this same thread, so the
    // writes must complete without a reader.
    for (size_t i = 0; i < std::size(sizes); ++i) {
        auto bytes = Pattern(sizes[i], uint8_t(i));
        uint32_t written = 0;
        ASSERT_TRUE(WriteFile(p.client, bytes.data(), sizes[i], &written));
        EXPECT_EQ(written, sizes[i]);
    }
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(sizes[i]);
        // The extra 1024 bytes leave room for the first read, which asks for 1024 even when the
        // message is a single byte.
        std::vector<uint8_t> got(sizes[i] + 1024);
        uint32_t read = 0;
        ASSERT_TRUE(ReadFile(p.server, got.data(), 1024, &read));
        EXPECT_EQ(read, std::min(sizes[i], 1024u));
        // Any value but the right answer will do: after a message of 1 byte the peek must store 0,
        // and must not count the 1023 bytes of the next message. For the message of 3000 it must
        // store 1976.
        uint32_t left = 99;
        ASSERT_TRUE(PeekNamedPipe(p.server, nullptr, 0, nullptr, nullptr, &left));
        EXPECT_EQ(left, sizes[i] - read);
        if (left > 0) {
            uint32_t more = 0;
            ASSERT_TRUE(ReadFile(p.server, got.data() + read, left, &more));
            EXPECT_EQ(more, left);
            read += more;
        }
        got.resize(read);
        EXPECT_EQ(got, Pattern(sizes[i], uint8_t(i)));
    }
}

TEST(NamedPipe, EmptyMessageAndMessageReadMode) {
    Pair p;
    uint32_t n = 0;
    // A write of no bytes is still a message. The reader gets success with a count of 0, which
    // differs from a closed peer, where the read fails.
    ASSERT_TRUE(WriteFile(p.client, nullptr, 0, &n));
    char buffer[16];
    ASSERT_TRUE(ReadFile(p.server, buffer, sizeof buffer, &n));
    EXPECT_EQ(n, 0u);

    // The client reads in message mode: a short read of a longer message says so.
    auto bytes = Pattern(3000, 1);
    ASSERT_TRUE(WriteFile(p.server, bytes.data(), 3000, &n));
    std::vector<uint8_t> got(3000);
    // The call fails although it delivers data: 1024 bytes are stored and counted, and the
    // remaining 3000 - 1024 = 1976 stay queued for the next read.
    EXPECT_FALSE(ReadFile(p.client, got.data(), 1024, &n));
    EXPECT_EQ(GetLastError(), ERROR_MORE_DATA);
    EXPECT_EQ(n, 1024u);
    ASSERT_TRUE(ReadFile(p.client, got.data() + 1024, 4000, &n));
    EXPECT_EQ(n, 1976u);
    EXPECT_EQ(got, bytes);
}

TEST(NamedPipe, PeerThatGoesAway) {
    Pair p;
    CloseHandle(p.client);
    // Keeps the destructor of Pair from closing the same handle a second time.
    p.client = INVALID_HANDLE_VALUE;
    char buffer[8];
    uint32_t n = 0;
    EXPECT_FALSE(PeekNamedPipe(p.server, nullptr, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_FALSE(ReadFile(p.server, buffer, sizeof buffer, &n));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_FALSE(WriteFile(p.server, "x", 1, &n));
    // The instance connects again after a disconnect.
    EXPECT_TRUE(DisconnectNamedPipe(p.server));
    HANDLE again = OpenNamedPipe(p.name.c_str(), 5000);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(ConnectNamedPipe(p.server));
    // With a client already attached, the call reports that at once instead of waiting for another
    // one.
    EXPECT_FALSE(ConnectNamedPipe(p.server));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
    CloseHandle(again);
}

TEST(NamedPipe, OversizedOrTruncatedMessageEndsTheConnection) {
    struct Case {
        const char* name;
        // The length announced in the header; sent is the number of content bytes that really
        // follow it.
        uint32_t count;
        uint32_t sent;
        uint32_t error;
    };
    const Case cases[] = {
        {"over the limit", (128u << 20) + 1, 0, ERROR_INVALID_DATA},
        {"cut short", 100, 10, ERROR_BROKEN_PIPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = UniqueName("raw");
        HANDLE server = Create(PipeName(name));
        int raw = RawConnect(SocketPath(name));
        ASSERT_GE(raw, 0);
        ASSERT_TRUE(ConnectNamedPipe(server));
        // A frame is a length of four bytes followed by the content. The cut short case announces
        // 100 and writes 4 + 10 = 14 bytes; the other case writes only the header, with a length
        // one byte above 128 MiB.
        uint8_t frame[4 + 10] = {};
        pl::detail::PutU32(frame, c.count);
        ASSERT_EQ(write(raw, frame, 4 + c.sent), ssize_t(4 + c.sent));
        // Closing only the sending side tells the server that the missing 90 bytes won't come,
        // while raw can still be read below. The oversized case needs no such end, because the
        // header alone must be enough to refuse it.
        if (c.error == ERROR_BROKEN_PIPE) {
            shutdown(raw, SHUT_WR);
        }
        std::vector<uint8_t> buffer(200);
        uint32_t n = 0;
        EXPECT_FALSE(ReadFile(server, buffer.data(), uint32_t(buffer.size()), &n));
        EXPECT_EQ(GetLastError(), c.error);
        // The failure lasts: a second read must not take leftover bytes for a new frame.
        EXPECT_FALSE(ReadFile(server, buffer.data(), uint32_t(buffer.size()), &n));
        // The peer sees its connection end.
        char byte;
        // A result of 0 is an orderly end of the stream; an answer from the server would give 1.
        EXPECT_EQ(read(raw, &byte, 1), 0);
        close(raw);
        CloseHandle(server);
    }
}

TEST(NamedPipe, InstancesShareTheNameUntilTheLastCloses) {
    std::string name = UniqueName("shared");
    std::u16string pipe = PipeName(name);
    HANDLE first = Create(pipe);
    HANDLE second = Create(pipe);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    // The flag demands to be the first instance, so it fails while others hold the name, though
    // plain creation succeeded twice above.
    EXPECT_EQ(Create(pipe, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    HANDLE a = OpenNamedPipe(pipe.c_str(), 5000);
    HANDLE b = OpenNamedPipe(pipe.c_str(), 5000);
    // Both clients wait on the one shared socket and are handed out in the order they connected:
    // the first instance gets a, the second gets b.
    ASSERT_TRUE(ConnectNamedPipe(first));
    ASSERT_TRUE(ConnectNamedPipe(second));
    uint32_t n = 0;
    WriteFile(a, "a", 1, &n);
    WriteFile(b, "b", 1, &n);
    char x = 0, y = 0;
    ASSERT_TRUE(ReadFile(first, &x, 1, &n));
    ASSERT_TRUE(ReadFile(second, &y, 1, &n));
    EXPECT_EQ(std::string() + x + y, "ab");
    for (HANDLE h : {a, b, first})
        CloseHandle(h);
    struct stat st {};
    // One instance is still open here, so the socket file must remain; closing the last one
    // removes it.
    EXPECT_EQ(stat(SocketPath(name).c_str(), &st), 0);
    CloseHandle(second);
    EXPECT_NE(stat(SocketPath(name).c_str(), &st), 0);
    EXPECT_EQ(OpenNamedPipe(pipe.c_str(), 100), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(NamedPipe, ServerOfAnotherProcess) {
    struct Case {
        const char* name;
        bool stayAlive;
        bool created;
    };
    // A dead server's socket file is replaced; a live server's is left alone.
    const Case cases[] = {{"dead", false, true}, {"live", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string pipe = PipeName(UniqueName("other"));
        int ready[2];
        // The local string named pipe hides the system call, hence the leading colons.
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = testing_child::Fork([&] {
            HANDLE h = Create(pipe);
            char byte = h != INVALID_HANDLE_VALUE ? 1 : 0;
            (void)!write(ready[1], &byte, 1);
            if (c.stayAlive)
                pause();
            return 0; // without closing: the socket file stays behind
        });
        char byte = 0;
        // Blocks until the child has tried to create its pipe; without this the parent could
        // create the name first.
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        ASSERT_EQ(byte, 1);
        // The dead case needs the child to be gone before the parent tries the name, or its socket
        // could still be listening.
        if (!c.stayAlive) {
            EXPECT_EQ(testing_child::Wait(child), 0);
        }
        HANDLE h = Create(pipe);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.created);
        if (!c.created) {
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        }
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        if (c.stayAlive)
            testing_child::Kill(child);
        close(ready[0]);
        close(ready[1]);
    }
}

TEST(NamedPipe, RefusesAClientOfAnotherUser) {
    if (!testing_child::CanRunAsOtherUser())
        GTEST_SKIP() << "needs root to start a process as another user";
    std::string name = UniqueName("user");
    HANDLE server = Create(PipeName(name));
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::string path = SocketPath(name);
    // The exit code tells where the child stopped: 2 for no change of user, 3 for no connection, 4
    // for a connection that wasn't closed without an answer, 0 for the expected refusal.
    pid_t child = testing_child::Fork([&] {
        if (!testing_child::BecomeOtherUser())
            return 2;
        int fd = RawConnect(path);
        if (fd < 0)
            return 3;
        // A correct frame, length 1 in little-endian order and one byte of content, so the refusal
        // can't be blamed on the format. MSG_NOSIGNAL matters because the server may already have
        // closed, and SIGPIPE would kill the child.
        uint8_t frame[5] = {1, 0, 0, 0, 'x'};
        (void)!send(fd, frame, sizeof frame, MSG_NOSIGNAL);
        return testing_child::ClosedWithoutAnswer(fd) ? 0 : 4;
    });
    // Runs beside the child because somebody must be accepting while it connects. This single call
    // has to drop the refused client, keep waiting and return with the second one; otherwise the
    // exchange of "ok" below would fail.
    std::thread accept([&] { EXPECT_TRUE(ConnectNamedPipe(server)); });
    EXPECT_EQ(testing_child::Wait(child), 0);
    HANDLE client = OpenNamedPipe(PipeName(name).c_str(), 5000);
    accept.join();
    uint32_t n = 0;
    ASSERT_TRUE(WriteFile(client, "ok", 2, &n));
    char got[8] = {};
    ASSERT_TRUE(ReadFile(server, got, sizeof got, &n));
    EXPECT_EQ(std::string(got, n), "ok");
    CloseHandle(client);
    CloseHandle(server);
}

TEST(NamedPipe, FlushWaitsUntilThePeerHasRead) {
    Pair p;
    auto bytes = Pattern(100000, 3);
    uint32_t n = 0;
    ASSERT_TRUE(WriteFile(p.server, bytes.data(), uint32_t(bytes.size()), &n));
    std::atomic<bool> reading{false};
    std::thread reader([&] {
        usleep(200000);
        // Set before the read, so a flush that waits for the reader can't return while this is
        // still false. The delay above gives a flush that doesn't wait time to return early and be
        // noticed.
        reading = true;
        std::vector<uint8_t> got(bytes.size());
        uint32_t r = 0;
        EXPECT_TRUE(ReadFile(p.client, got.data(), uint32_t(got.size()), &r));
    });
    EXPECT_TRUE(FlushFileBuffers(p.server));
    EXPECT_TRUE(reading);
    reader.join();
}

TEST(NamedPipe, BadNamesAndHandles) {
    // In turn: no prefix, nothing after the prefix, a slash in the name, the parent folder as a
    // name, and a prefix of another kind.
    const char16_t* names[] = {u"plclipper_pipe0", u"\\\\.\\pipe\\", u"\\\\.\\pipe\\a/b",
                               u"\\\\.\\pipe\\..", u"\\\\.\\mailslot\\x"};
    for (const char16_t* name : names) {
        EXPECT_EQ(Create(name), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
    uint32_t n = 0;
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, nullptr, 0, &n));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HANDLE unconnected = Create(PipeName(UniqueName("idle")));
    // No client has ever connected, so the read fails at once rather than waiting for one.
    EXPECT_FALSE(ReadFile(unconnected, nullptr, 0, &n));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_LISTENING);
    CloseHandle(unconnected);
}
