// Child processes, files and waiting for the service's process tests.
#pragma once

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace testproc {

inline std::string Bin(const std::string& tool) {
    return std::string(PL_BINARY_DIR) + "/bin/" + tool;
}

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True once done() holds; false when it still does not after the given seconds.
inline bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A child process with its output in a file; killed when still running at the end.
class CChild {
public:
    CChild(const std::vector<std::string>& args, const std::string& output) : m_output(output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;
    ~CChild() {
        if (m_pid > 0 && !m_ended) {
            kill(m_pid, SIGKILL);
            Wait(30000);
        }
    }
    // The exit code, -1 when it did not end within the time (or ended by a signal).
    int Wait(int milliseconds) {
        if (m_pid <= 0) {
            return -1;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!m_ended) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_ended = true;
                m_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return m_code;
    }
    // SIGTERM, then the exit code (-1 for a signal or no end within a minute).
    int Stop() {
        Signal(SIGTERM);
        return Wait(60000);
    }
    void Signal(int signal) {
        if (m_pid > 0) {
            kill(m_pid, signal);
        }
    }
    std::string Output() const { return ReadWhole(m_output); }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_code = -1;
    std::string m_output;
};

} // namespace testproc
