// The terminal is opened directly so that a password is never taken from a pipe by surprise,
// and echo is restored however the read ends.
#include "Terminal.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace {

// Removes line ends in any number and mix, so "pw\r\n" gives "pw". A line of nothing but line ends
// becomes empty, which ReadPassword then refuses.
void StripLineEnd(std::string& line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
}

bool AskOnTerminal(int tty, const char* prompt, std::string& answer) {
    termios saved{};
    if (tcgetattr(tty, &saved) != 0) {
        return false;
    }
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    // With ECHO off, ECHONL still echoes the newline, so the next prompt or output starts on a
    // line of its own after Enter.
    quiet.c_lflag |= ECHONL;
    // TCSAFLUSH discards input that was typed but not yet read, so stray keys do not become part
    // of the password.
    if (write(tty, prompt, strlen(prompt)) < 0 || tcsetattr(tty, TCSAFLUSH, &quiet) != 0) {
        return false;
    }
    answer.clear();
    char c;
    ssize_t got;
    while ((got = read(tty, &c, 1)) == 1 && c != '\n') {
        answer += c;
    }
    tcsetattr(tty, TCSAFLUSH, &saved);
    StripLineEnd(answer);
    // Only a newline ends the loop with got still 1. End of file or a read error gives false even
    // when some characters had arrived.
    return got == 1;
}

} // namespace

void WipeText(std::string& text) {
    if (!text.empty()) {
        // The wipe has to come before clear(), since afterwards size() is 0. Unlike memset,
        // sodium_memzero is not dropped by the optimiser as a dead store.
        sodium_memzero(text.data(), text.size());
    }
    text.clear();
}

bool ReadPassword(bool fromStdin, bool confirm, std::string& password, std::string& error) {
    password.clear();
    if (fromStdin) {
        // A last line without a newline still counts: getline then reaches end of file but has
        // filled password.
        if (!std::getline(std::cin, password) && password.empty()) {
            error = "no password on standard input";
            return false;
        }
        StripLineEnd(password);
    } else {
        int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (tty < 0) {
            error = "no terminal to ask for the password on; give it with --password-stdin";
            return false;
        }
        bool ok = AskOnTerminal(tty, "Password: ", password);
        if (ok && confirm) {
            std::string again;
            ok = AskOnTerminal(tty, "Password again: ", again);
            if (ok && again != password) {
                WipeText(again);
                WipeText(password);
                close(tty);
                error = "the two passwords differ";
                return false;
            }
            WipeText(again);
        }
        close(tty);
        if (!ok) {
            WipeText(password);
            error = "the password could not be read from the terminal";
            return false;
        }
    }
    if (password.empty()) {
        error = "the password is empty";
        return false;
    }
    return true;
}
