// Helpers for tests that need another process: a forked child running a body, and a child
// that runs as another user yet may still reach the private session folder.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_child {

// Forks a child that runs body and exits with its result; returns the child's pid.
inline pid_t Fork(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    return pid;
}

// The exit code of the child, or -1 when it did not exit normally.
inline int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

inline void Kill(pid_t pid) {
    kill(pid, SIGKILL);
    Wait(pid);
}

// Whether this process may start a child as another user (it runs as root).
inline bool CanRunAsOtherUser() {
    return geteuid() == 0;
}

// Becomes the user "nobody" (65534) while keeping the right to pass file permissions, so the
// child reaches the 0700 session folder and 0600 sockets and only the peer check can refuse
// it. Returns false when the switch fails.
inline bool BecomeOtherUser() {
    if (prctl(PR_SET_KEEPCAPS, 1) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
        return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    data[0].effective = data[0].permitted = 1u << CAP_DAC_OVERRIDE;
    return syscall(SYS_capset, &header, data) == 0 && geteuid() == 65534;
}

// Whether the peer closed the connection without sending a byte, waiting up to 20 s.
inline bool ClosedWithoutAnswer(int fd) {
    timeval patience{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char byte;
    ssize_t n = read(fd, &byte, 1);
    return n == 0 || (n < 0 && errno == ECONNRESET);
}

} // namespace testing_child
