// Finding and launching the main application's program.
#include "app/PennloftAppFinder.h"

#include "app/MainAppMessages.h"
#include "platform/Folders.h"
#include "platform/Format.h"
#include "platform/LastError.h"
#include "platform/TextCodec.h"
#include "platform/registry/Registry.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using pl::detail::NarrowUtf16;
using pl::detail::WidenUtf8;

// Finds the main application's program, starts it detached from this process and waits for its
// listener window. FindExe tries the folder of the running program, then the App Paths keys, then
// the install locations, the user's registry branch before the machine's. ExecExe hands the path
// and the split parameters to Launch, then polls FindWindow. Results come back as the window and
// the last error, which is set on success too and tells whether the window belongs to the process
// just started.
constexpr char16_t kAppPathsKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// Registry reads take at most this many characters.
constexpr uint32_t kMaxPath = 260;
constexpr uint32_t kPollMs = 100;
// Each sleep of 100 ms adds only 25 to the counter held against the limit, so the limit is not in
// milliseconds: 5000 allows 200 rounds, about 20 seconds.
constexpr uint32_t kPollStep = 25;
constexpr uint32_t kDefaultLimit = 5000;

// A string value of at most kMaxPath characters; empty when missing, of another type or longer.
std::u16string ReadString(HKEY root, const std::u16string& key, const char16_t* name) {
    HKEY handle = nullptr;
    if (RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return {};
    std::vector<uint8_t> data((kMaxPath + 1) * 2);
    uint32_t type = 0;
    // Passed in as the capacity in bytes and overwritten with the length of the stored value.
    uint32_t size = uint32_t(data.size());
    LSTATUS status = RegQueryValueEx(handle, name, &type, data.data(), &size);
    RegCloseKey(handle);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    std::u16string text;
    // Registry strings may lack a terminating null, so the size bounds the loop as well; an odd
    // last byte is ignored. REG_EXPAND_SZ text is returned with its variables unexpanded.
    for (uint32_t i = 0; i + 1 < size; i += 2) {
        char16_t c = char16_t(data[i] | data[i + 1] << 8);
        if (c == 0)
            break;
        text.push_back(c);
    }
    return text;
}

bool IsFile(const std::u16string& path) {
    struct stat st {};
    // stat follows links, so a link to a regular file passes. Permission to execute is not tested
    // here and shows only when Launch tries the program.
    return !path.empty() && stat(NarrowUtf16(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// folder + "/" + name, without doubling a separator at the seam.
std::u16string Join(std::u16string folder, const char16_t* name) {
    while (*name == u'\\' || *name == u'/')
        ++name;
    // An empty folder would yield the bare name, relative to the current directory, so FindExe
    // checks the folder before each call.
    if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\')
        folder.push_back(u'/');
    return folder + name;
}

bool Found(std::u16string candidate, std::u16string& path) {
    if (!IsFile(candidate))
        return false;
    DebugPrint(u"CPennloftAppFinder::FindExe: %s\n", candidate.c_str());
    // Written only on success, so candidates that fail leave the caller's path alone.
    path = std::move(candidate);
    return true;
}

// Splits at spaces outside double quotes; the quotes themselves are dropped.
std::vector<std::string> SplitParameters(const std::u16string& parameters) {
    std::vector<std::string> out;
    std::u16string current;
    bool quoted = false;
    // Tells an empty quoted argument from no argument: a "" b gives three arguments, while two
    // spaces in a row add none.
    bool any = false;
    for (char16_t c : parameters) {
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c == u' ' && !quoted) {
            if (any)
                out.push_back(NarrowUtf16(current));
            current.clear();
            any = false;
        } else {
            current.push_back(c);
            any = true;
        }
    }
    if (any)
        out.push_back(NarrowUtf16(current));
    return out;
}

// Starts the program as the child of a short-lived child, in a session of its own, so it
// outlives us and never becomes a zombie of ours. Returns its pid, or -1 with the last error.
pid_t Launch(const std::string& program, const std::vector<std::string>& arguments) {
    // Built before the fork, because allocating memory in the child of a multithreaded process
    // could deadlock. The pointers refer to program and arguments, whose copies the grandchild
    // still has at execv.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // report: the grandchild's pid, from the child; failed: an errno if the grandchild's exec
    // failed, closed on exec. Two pipes, because the grandchild may fail before the child has
    // written the pid, and one pipe would then hold them the other way round.
    int report[2];
    int failed[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    if (pipe2(failed, O_CLOEXEC) != 0) {
        SetLastErrorFromErrno();
        close(report[0]);
        close(report[1]);
        return -1;
    }
    pid_t child = fork();
    if (child < 0) {
        SetLastErrorFromErrno();
        for (int fd : {report[0], report[1], failed[0], failed[1]}) {
            close(fd);
        }
        return -1;
    }
    if (child == 0) {
        // Only async-signal-safe calls from here on.
        close(report[0]);
        close(failed[0]);
        // Called before the second fork, so the grandchild belongs to the new session without
        // leading it and cannot acquire a controlling terminal.
        setsid();
        pid_t grandchild = fork();
        if (grandchild == 0) {
            close(report[1]);
            // The program gets an empty standard input instead of sharing ours; output and error
            // stay inherited.
            int null = open("/dev/null", O_RDONLY);
            if (null >= 0) {
                dup2(null, 0);
                close(null);
            }
            execv(argv[0], argv.data());
            // execv returns only on failure, and errno is saved before write can change it.
            int err = errno;
            (void)!write(failed[1], &err, sizeof err);
            // _exit skips exit handlers and the flushing of stdio buffers, which are copies of the
            // parent's.
            _exit(127);
        }
        (void)!write(report[1], &grandchild, sizeof grandchild);
        _exit(0);
    }
    // The parent's write ends must be closed before the reads; otherwise the read of failed would
    // never reach end of file after a successful exec.
    close(report[1]);
    close(failed[1]);
    int status = 0;
    // Reaps the short-lived child, repeating the wait when a signal interrupts it. The few bytes
    // written fit into the pipe, so the child never waits for the reads below.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t launched = -1;
    int err = 0;
    bool gotPid = read(report[0], &launched, sizeof launched) == ssize_t(sizeof launched);
    // Blocks until the exec is decided: success closes the pipe and reads 0 bytes, failure
    // delivers the errno.
    bool execFailed = read(failed[0], &err, sizeof err) == ssize_t(sizeof err);
    close(report[0]);
    close(failed[0]);
    // A failed second fork reports -1 as the pid, and a child that died early reports nothing;
    // both end here.
    if (!gotPid || launched <= 0) {
        SetLastError(ERROR_GEN_FAILURE);
        return -1;
    }
    if (execFailed) {
        SetLastError(ErrorFromErrno(err));
        return -1;
    }
    return launched;
}

} // namespace

void DebugPrint(const char16_t* format, ...) {
    if (!getenv("PL_DEBUG_OUTPUT"))
        return;
    va_list args;
    va_start(args, format);
    std::string text = NarrowUtf16(FormatV(format, args));
    va_end(args);
    fputs(text.c_str(), stderr);
}

bool CPennloftAppFinder::FindExe(const char16_t* uninstallKey, std::u16string& path,
                                 const char16_t* name) {
    if (!name || !*name)
        name = kPennloftExeName;
    std::u16string module = WidenUtf8(GetModuleFolder());
    if (!module.empty() && Found(Join(module, name), path))
        return true;
    std::u16string appPath = kAppPathsKey;
    appPath += name;
    // The null value name reads the key's default value, where App Paths keeps the full path of a
    // program.
    if (Found(ReadString(HKEY_CURRENT_USER, appPath, nullptr), path) ||
        Found(ReadString(HKEY_LOCAL_MACHINE, appPath, nullptr), path))
        return true;
    std::u16string uninstall = uninstallKey ? uninstallKey : u"";
    std::u16string location = ReadString(HKEY_CURRENT_USER, uninstall, u"InstallLocation");
    if (!location.empty() && Found(Join(location, name), path))
        return true;
    location = ReadString(HKEY_LOCAL_MACHINE, uninstall, u"InstallLocation");
    if (location.empty())
        return false;
    // The last resort differs from the others: path is set and true returned whether or not the
    // file exists. A missing file then surfaces as a failed exec in Launch.
    path = Join(location, name);
    if (IsFile(path))
        DebugPrint(u"CPennloftAppFinder::FindExe: %s\n", path.c_str());
    return true;
}

HWND CPennloftAppFinder::ExecExe(const std::u16string& givenPath, const std::u16string& parameters,
                                 int /*show*/, uint32_t limit) {
    std::u16string path = givenPath;
    if (path.empty() && !FindExe(kPennloftUninstallKey, path, nullptr)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    DebugPrint(u"CPennloftAppFinder::ExecExe: %s\n", path.c_str());
    pid_t launched = Launch(NarrowUtf16(path), SplitParameters(parameters));
    if (launched < 0) {
        // Kept aside because the debug output may change the last error before the caller reads
        // it.
        uint32_t error = GetLastError();
        DebugPrint(u"CPennloftAppFinder::ExecExe: ShellExecuteEx() failed, error: %s\n",
                   GetErrorText(error).c_str());
        SetLastError(error);
        return nullptr;
    }
    if (limit == 0)
        limit = kDefaultLimit;
    HWND window = nullptr;
    for (uint32_t used = 0;;) {
        // Looked up before the first sleep, so a listener that is already running is found at
        // once.
        window = FindWindow(kListenerWindowClass, nullptr);
        if (window)
            break;
        usleep(kPollMs * 1000);
        used += kPollStep;
        if (used >= limit)
            break;
    }
    if (!window) {
        SetLastError(ERROR_NOT_READY);
        return nullptr;
    }
    uint32_t owner = 0;
    GetWindowThreadProcessId(window, &owner);
    DebugPrint(u"CPennloftAppFinder::ExecExe: hwnd=%08x pidWnd/New=%04x/%04x\n",
               HandleToNumber(window), owner, uint32_t(launched));
    // Another owner means the window came from a different process, for example an instance
    // already running. Callers must judge success by the window, since the last error is not
    // ERROR_SUCCESS in that case.
    SetLastError(owner == uint32_t(launched) ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return window;
}
