// Names a thread for debuggers, ps and /proc.
#include "base/ThreadName.h"

#include "base/Thread.h"
#include "platform/TextCodec.h"

#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <unistd.h>

void SetThreadName(const char16_t* name, uint32_t threadId) {
    if (!name || threadId == 0)
        return;
    std::string utf8 = pl::detail::NarrowUtf16(name);
    // The kernel keeps 15 bytes; cut before a character that would cross them.
    size_t cut = utf8.size() < 15 ? utf8.size() : 15;
    while (cut > 0 && cut < utf8.size() && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    utf8.resize(cut);
    if (threadId == 0xFFFFFFFF || threadId == GetCurrentThreadId()) {
        pthread_setname_np(pthread_self(), utf8.c_str());
        return;
    }
    // Another thread of this process is named through its entry in /proc.
    std::string path = "/proc/self/task/" + std::to_string(threadId) + "/comm";
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t written = write(fd, utf8.data(), utf8.size());
    (void)written;
    close(fd);
}
