// Registry calls over hive files: lock, read afresh, change, write through a renamed temporary.
#include "platform/registry/Registry.h"

#include "platform/Folders.h"
#include "platform/LastError.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Carries out registry operations as separate transactions on a hive file: a CHiveSession takes
// the lock and parses the file, the call looks its key up by path, and a change is written back
// before the session ends and drops the lock. A handle holds only a root, a path and access bits,
// so no hive data survives from one call to the next. Read and Modify wrap these steps for work on
// an open handle, and OpenOrCreate makes the handles. Failures go through Fail, which leaves a
// text in a per-thread buffer for RegGetErrorDetail.
struct RegKeyHandle {
    HKEY root;           // the predefined root this key lives in
    // Looked up again on each use, so a handle follows the path rather than one particular key: if
    // the key is deleted and created again, an old handle works on the new one.
    std::u16string path; // relative to the root
    uint32_t access;
};

// clang before 15 cannot evaluate libstdc++'s constexpr string constructor, so the fuzz build
// (clang 14) goes without the check; GCC, which builds the program, still makes it.
#if defined(__clang__) && __clang_major__ < 15
#define PL_REG_CONSTINIT
#else
// With constinit, an initialiser that would have to run at startup is a compile error instead of a
// silent ordering problem.
#define PL_REG_CONSTINIT constinit
#endif

namespace detail {
// Constant-initialised: settings are read during static initialisation of other files.
PL_REG_CONSTINIT RegKeyHandle g_regCurrentUser{&g_regCurrentUser, {}, KEY_ALL_ACCESS};
// KEY_READ (0x20019) lacks the KEY_SET_VALUE bit (0x0002), so Modify refuses this root before it
// opens a file.
PL_REG_CONSTINIT RegKeyHandle g_regLocalMachine{&g_regLocalMachine, {}, KEY_READ};
} // namespace detail

namespace {

// A hive larger than this is not a settings file; refusing it keeps a stray file from
// exhausting memory.
constexpr off_t kMaxHiveBytes = 64 * 1024 * 1024;

// Plain characters, not a std::string: the main thread's thread-locals die before static
// objects do, and settings are still read during static destruction.
thread_local char t_detail[1024];

void SetDetail(const std::string& detail) {
    // One byte is kept for the NUL, so a 2000-byte text is cut to its first 1023 bytes.
    size_t n = std::min(detail.size(), sizeof t_detail - 1);
    std::memcpy(t_detail, detail.data(), n);
    t_detail[n] = '\0';
}

// Returns the code it was given, so a caller can record the reason and leave in one statement.
// Callers save errno first, because building the message may change it.
LSTATUS Fail(LSTATUS code, const std::string& detail) {
    SetDetail(detail);
    return code;
}

// Serves the steps that prepare or write a hive, hence the write error as the default; failures
// while reading pick their codes themselves.
LSTATUS ErrnoStatus(int err) {
    switch (err) {
    case ENOENT:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    default:
        return ERROR_CANTWRITE;
    }
}

// mkdir -p with mode 0700 for the levels it creates.
bool MakeFolders(const std::string& folder) {
    // Starting at 1 skips the leading slash. "/home/a/.config" is tried as "/home", then
    // "/home/a", then the whole path, so each parent exists before its child.
    for (size_t pos = 1; pos <= folder.size(); ++pos) {
        if (pos == folder.size() || folder[pos] == '/') {
            std::string level = folder.substr(0, pos);
            // EEXIST is the usual case. It also covers a plain file of that name, in which case
            // opening the lock file beneath it fails later.
            if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return true;
}

std::u16string RootName(HKEY root) {
    return root == HKEY_LOCAL_MACHINE ? u"HKEY_LOCAL_MACHINE" : u"HKEY_CURRENT_USER";
}

// One operation on a hive: holds the lock from Open to destruction.
class CHiveSession {
public:
    explicit CHiveSession(HKEY root) : m_root(root), m_hive(RootName(root)) {}
    ~CHiveSession() {
        if (m_lockFd >= 0) {
            close(m_lockFd); // also releases the lock
        }
    }
    // A copy would share the descriptor, and the first of the two to be destroyed would release
    // the lock under the other.
    CHiveSession(const CHiveSession&) = delete;
    CHiveSession& operator=(const CHiveSession&) = delete;

    bool Writable() const { return m_root == HKEY_CURRENT_USER; }
    CRegHive& Hive() { return m_hive; }

    // The lock must be held before Read: a hive loaded earlier could miss another process's
    // change, and the next Write would then erase it.
    LSTATUS Open(bool exclusive) {
        m_path = RegHivePath(m_root);
        if (m_path.empty()) {
            return Fail(ERROR_PATH_NOT_FOUND, "no home folder for the per-user registry");
        }
        std::string folder = m_path.substr(0, m_path.rfind('/'));
        // The lock sits on a file of its own because Write renames a new file over the hive. A
        // lock on the hive itself would stay with the replaced file, and another process could
        // lock the new one at the same time.
        std::string lockPath = m_path + ".lock";
        if (Writable()) {
            if (!MakeFolders(folder)) {
                int err = errno;
                return Fail(ErrnoStatus(err), folder + ": " + std::strerror(err));
            }
            m_lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (m_lockFd < 0) {
                int err = errno;
                return Fail(ErrnoStatus(err), lockPath + ": " + std::strerror(err));
            }
        } else {
            // The machine hive is read-only for the programs; lock only when its owner set
            // up a lock file for us to share.
            m_lockFd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
        }
        if (m_lockFd >= 0) {
            // Blocks until the lock is free; a signal only restarts the wait. flock belongs to the
            // opened descriptor, so sessions in two threads exclude each other too, and a second
            // session on the same hive opened inside a Modify callback would wait forever.
            while (flock(m_lockFd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
                if (errno != EINTR) {
                    int err = errno;
                    return Fail(ERROR_CANTREAD, lockPath + ": " + std::strerror(err));
                }
            }
        }
        return Read();
    }

    // Writes the hive through a temporary file renamed over it, so a reader sees either the
    // old file or the new one.
    LSTATUS Write() {
        // The caller must have opened the session with exclusive set; this is not checked here.
        if (!Writable()) {
            return Fail(ERROR_ACCESS_DENIED, m_path + " is read-only");
        }
        std::string text;
        if (!m_hive.Serialize(text)) {
            return Fail(ERROR_INVALID_PARAMETER, "a name in the hive cannot be written as text");
        }
        // Never write what the next read would refuse: the hive would be locked out.
        if (text.size() > size_t(kMaxHiveBytes)) {
            return Fail(ERROR_DISK_FULL, m_path + ": the hive would grow past " +
                                             std::to_string(kMaxHiveBytes >> 20) + " MB");
        }
        // The temporary file is in the hive's own folder because rename cannot cross file systems.
        // mkostemp replaces the X characters in place, so tempPath holds the real name from then
        // on.
        std::string tempPath = m_path + ".XXXXXX";
        int fd = mkostemp(tempPath.data(), O_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            return Fail(ErrnoStatus(err), tempPath + ": " + std::strerror(err));
        }
        size_t done = 0;
        int err = 0;
        while (done < text.size()) {
            // write may take only part of the text: if it accepts 4096 of 10000 bytes, the next
            // round starts at offset 4096 with 5904 left.
            ssize_t n = write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                err = errno;
                break;
            }
            done += size_t(n);
        }
        // Flushed before the rename, so that after a crash the hive's name does not lead to
        // contents that had not reached the disk.
        if (!err && fsync(fd) != 0) {
            err = errno;
        }
        // The descriptor is closed even after an earlier error, but the first error is the one
        // reported.
        if (close(fd) != 0 && !err) {
            err = errno;
        }
        if (!err && rename(tempPath.c_str(), m_path.c_str()) != 0) {
            err = errno;
        }
        // An error up to and including the rename leaves the old hive in place; only the temporary
        // file has to go.
        if (err) {
            unlink(tempPath.c_str());
            return Fail(ErrnoStatus(err), m_path + ": " + std::strerror(err));
        }
        return ERROR_SUCCESS;
    }

private:
    LSTATUS Read() {
        int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT) {
                return ERROR_SUCCESS; // a hive nobody has written yet is empty
            }
            int err = errno;
            return Fail(err == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD,
                        m_path + ": " + std::strerror(err));
        }
        struct stat st;
        // The size is meaningful only for a regular file. Exactly 64 MB is still accepted,
        // matching the limit in Write.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxHiveBytes) {
            close(fd);
            return Fail(ERROR_REGISTRY_CORRUPT, m_path + ": not a registry file of sane size");
        }
        std::string text(size_t(st.st_size), '\0');
        size_t done = 0;
        // A read error or a file cut short is not the end of the hive: parsing what was read
        // and writing it back at the next change would lose the rest.
        while (done < text.size()) {
            ssize_t n = read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A result of 0 here means the file ended before the size fstat gave; err then stays 0
            // and selects the "shrank" text.
            if (n <= 0) {
                int err = n < 0 ? errno : 0;
                close(fd);
                return Fail(ERROR_CANTREAD, m_path + ": " +
                                                (err ? std::strerror(err) : "the file shrank") +
                                                " while it was read (the file is left as it is)");
            }
            done += size_t(n);
        }
        close(fd);
        std::string error;
        if (!m_hive.Parse(text, error)) {
            return Fail(ERROR_REGISTRY_CORRUPT,
                        m_path + " " + error + " (the file is left as it is)");
        }
        return ERROR_SUCCESS;
    }

    HKEY m_root;
    CRegHive m_hive;
    std::string m_path;
    // -1 means no lock is held, which is normal for a machine hive without a lock file.
    int m_lockFd = -1;
};

bool IsRoot(HKEY key) {
    return key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

// "Software" and "App" give "Software\App"; an empty base gives "App" without a leading separator,
// and a null or empty sub gives the base.
std::u16string JoinPath(const std::u16string& base, const char16_t* sub) {
    if (!sub || !*sub) {
        return base;
    }
    return base.empty() ? std::u16string(sub) : base + u"\\" + sub;
}

std::u16string_view ValueName(const char16_t* name) {
    // A null name becomes the empty name of the default value; a string_view must not be built
    // from a null pointer.
    return name ? std::u16string_view(name) : std::u16string_view();
}

LSTATUS KeyGone() {
    return Fail(ERROR_BADKEY, "the key has been deleted");
}

LSTATUS OpenOrCreate(HKEY key, const char16_t* subKey, uint32_t access, HKEY* result,
                     uint32_t* disposition, bool create) {
    if (!key || !result) {
        return Fail(key ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE, "no key or result");
    }
    *result = nullptr;
    if (subKey && !CRegHive::IsValidPath(subKey)) {
        return Fail(ERROR_BADKEY, "malformed key name (empty part or control character)");
    }
    std::u16string path = JoinPath(key->path, subKey);
    CHiveSession session(key->root);
    // Creating takes the exclusive lock from the start, since the lookup and the write must happen
    // under one lock. Otherwise another process could change the hive between them.
    LSTATUS status = session.Open(create);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // CreateKey makes missing parents, so without this test a stale handle would bring its deleted
    // key back. A root has an empty path and skips it.
    if (!key->path.empty() && !session.Hive().FindKey(key->path)) {
        return KeyGone();
    }
    bool created = false;
    if (!session.Hive().FindKey(path)) {
        if (!create) {
            return Fail(ERROR_FILE_NOT_FOUND, "the key does not exist");
        }
        // Tested only after the lookup failed, so a create call on a key that already exists in
        // the machine hive still opens it.
        if (!session.Writable()) {
            return Fail(ERROR_ACCESS_DENIED, "the machine registry is read-only");
        }
        session.Hive().CreateKey(path, &created);
        // Saved before the handle is made, so a failed write yields no handle to a key that is not
        // in the file.
        status = session.Write();
        if (status != ERROR_SUCCESS) {
            return status;
        }
    }
    if (disposition) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    // For the machine hive the write bits are dropped without an error: KEY_ALL_ACCESS 0xF003F
    // becomes 0xF0039.
    uint32_t granted =
        session.Writable() ? access : (access & ~uint32_t(KEY_SET_VALUE | KEY_CREATE_SUB_KEY));
    *result = new RegKeyHandle{key->root, std::move(path), granted};
    t_detail[0] = '\0';
    return ERROR_SUCCESS;
}

// Runs a change on the key of the handle and writes the hive when fn reports a change.
template <class Fn> LSTATUS Modify(HKEY key, Fn fn) {
    if (!key) {
        return Fail(ERROR_INVALID_HANDLE, "no key");
    }
    if (!(key->access & KEY_SET_VALUE) || key->root != HKEY_CURRENT_USER) {
        return Fail(ERROR_ACCESS_DENIED, "the key is not open for writing");
    }
    CHiveSession session(key->root);
    LSTATUS status = session.Open(true);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // Points into the hive's own key storage, so a callback that adds or removes keys must not use
    // it afterwards.
    RegKey* node = session.Hive().FindKey(key->path);
    if (!node) {
        return KeyGone();
    }
    // A callback that fails ends the call before Write, and whatever it changed in memory
    // disappears with the session. Success always rewrites the file, even if the value stayed the
    // same.
    status = fn(session.Hive(), *node);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    status = session.Write();
    if (status == ERROR_SUCCESS) {
        t_detail[0] = '\0';
    }
    return status;
}

// Runs a query on the key of the handle.
template <class Fn> LSTATUS Read(HKEY key, Fn fn) {
    if (!key) {
        return Fail(ERROR_INVALID_HANDLE, "no key");
    }
    CHiveSession session(key->root);
    // The shared lock lets several readers work at once while keeping writers out.
    LSTATUS status = session.Open(false);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    const RegKey* node = session.Hive().FindKey(key->path);
    if (!node) {
        return IsRoot(key) ? Fail(ERROR_FILE_NOT_FOUND, "the hive is empty") : KeyGone();
    }
    // Nothing is written after this, so a change the callback made to the hive would be lost.
    status = fn(session.Hive(), *node);
    if (status == ERROR_SUCCESS) {
        t_detail[0] = '\0';
    }
    return status;
}

} // namespace

std::string RegHivePath(HKEY root) {
    if (root == HKEY_LOCAL_MACHINE) {
        return "/etc/pennloft/registry.reg";
    }
    if (root == HKEY_CURRENT_USER) {
        std::string home = GetConfigHome();
        // An empty result is passed on instead of a path starting at "/pennloft"; Open reports it
        // as ERROR_PATH_NOT_FOUND.
        return home.empty() ? home : home + "/pennloft/registry.reg";
    }
    return {};
}

std::string RegGetErrorDetail() {
    return t_detail;
}

LSTATUS RegCreateKeyEx(HKEY key, const char16_t* subKey, uint32_t /*options*/, uint32_t access,
                       HKEY* result, uint32_t* disposition) {
    return OpenOrCreate(key, subKey, access, result, disposition, true);
}

LSTATUS RegOpenKeyEx(HKEY key, const char16_t* subKey, uint32_t /*options*/, uint32_t access,
                     HKEY* result) {
    return OpenOrCreate(key, subKey, access, result, nullptr, false);
}

LSTATUS RegCloseKey(HKEY key) {
    if (!key) {
        return ERROR_INVALID_HANDLE;
    }
    // The roots are static objects that did not come from new, so they must not be deleted.
    if (!IsRoot(key)) {
        delete key;
    }
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueEx(HKEY key, const char16_t* name, uint32_t* type, uint8_t* data,
                        uint32_t* size) {
    if (data && !size) {
        return Fail(ERROR_INVALID_PARAMETER, "a buffer without its size");
    }
    return Read(key, [&](CRegHive&, const RegKey& node) -> LSTATUS {
        // FindValue takes only a non-const key; the cast is for the lookup, and the value is just
        // read.
        const RegValue* value = CRegHive::FindValue(const_cast<RegKey&>(node), ValueName(name));
        if (!value) {
            return Fail(ERROR_FILE_NOT_FOUND, "the value does not exist");
        }
        if (type) {
            *type = value->type;
        }
        uint32_t needed = uint32_t(value->data.size());
        // REG_SZ "abc" takes 8 bytes with its NUL, so a 4-byte buffer is left untouched and *size
        // becomes 8. The type has already been reported by then, and the caller can retry with a
        // larger buffer.
        if (data && *size < needed) {
            *size = needed;
            return Fail(ERROR_MORE_DATA, "the buffer is too small");
        }
        // An empty value is not copied, because data() of an empty vector may be null.
        if (data && needed) {
            std::memcpy(data, value->data.data(), needed);
        }
        if (size) {
            *size = needed;
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS RegSetValueEx(HKEY key, const char16_t* name, uint32_t type, const uint8_t* data,
                      uint32_t size) {
    if (!CRegHive::IsValidName(ValueName(name))) {
        return Fail(ERROR_INVALID_PARAMETER, "the value name has a control character");
    }
    if (!data && size) {
        return Fail(ERROR_INVALID_PARAMETER, "a size without data");
    }
    return Modify(key, [&](CRegHive&, RegKey& node) -> LSTATUS {
        CRegHive::SetValue(node, ValueName(name), type, data, size);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValue(HKEY key, const char16_t* name) {
    return Modify(key, [&](CRegHive&, RegKey& node) -> LSTATUS {
        // A missing value counts as a failure, so Modify leaves the file unwritten.
        return CRegHive::DeleteValue(node, ValueName(name))
                   ? LSTATUS(ERROR_SUCCESS)
                   : Fail(ERROR_FILE_NOT_FOUND, "the value does not exist");
    });
}

LSTATUS RegDeleteTree(HKEY key, const char16_t* subKey) {
    if (subKey && !CRegHive::IsValidPath(subKey)) {
        return Fail(ERROR_BADKEY, "malformed key name (empty part or control character)");
    }
    return Modify(key, [&](CRegHive& hive, RegKey& node) -> LSTATUS {
        // Taken as a copy before anything is removed, since node does not outlast the change.
        std::u16string path = hive.PathOf(node);
        if (!subKey || !*subKey) {
            // DeleteTree would remove the key itself, while ClearKey keeps it. The result needs no
            // check because Modify has just found this key.
            hive.ClearKey(path);
            return ERROR_SUCCESS;
        }
        return hive.DeleteTree(JoinPath(path, subKey))
                   ? LSTATUS(ERROR_SUCCESS)
                   : Fail(ERROR_FILE_NOT_FOUND, "the key does not exist");
    });
}

LSTATUS RegEnumKeyEx(HKEY key, uint32_t index, std::u16string& name) {
    return Read(key, [&](CRegHive& hive, const RegKey& node) -> LSTATUS {
        // The list is built anew from the file on each call, so an index holds only while the hive
        // is unchanged. With A, B and C, deleting A after index 0 makes index 1 return C; a loop
        // that deletes should keep asking for index 0.
        std::vector<std::u16string> names = hive.SubKeyNames(hive.PathOf(node));
        if (index >= names.size()) {
            return Fail(ERROR_NO_MORE_ITEMS, "no more subkeys");
        }
        name = names[index];
        return ERROR_SUCCESS;
    });
}

LSTATUS RegEnumValue(HKEY key, uint32_t index, std::u16string& name, uint32_t* type,
                     std::vector<uint8_t>* data) {
    return Read(key, [&](CRegHive&, const RegKey& node) -> LSTATUS {
        // Positions shift here as well when a value is removed between calls.
        if (index >= node.values.size()) {
            return Fail(ERROR_NO_MORE_ITEMS, "no more values");
        }
        const RegValue& value = node.values[index];
        name = value.name;
        if (type) {
            *type = value.type;
        }
        if (data) {
            *data = value.data;
        }
        return ERROR_SUCCESS;
    });
}

std::vector<uint8_t> RegDwordBytes(uint32_t value) {
    // Shifts give the same order on any machine: 0x12345678 becomes 78 56 34 12.
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

std::vector<uint8_t> RegStringBytes(std::u16string_view text) {
    std::vector<uint8_t> bytes;
    // Two bytes for each unit plus the NUL: "Hi" reserves (2 + 1) * 2 = 6 and yields 48 00 69 00
    // 00 00.
    bytes.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c & 0xFF));
        bytes.push_back(uint8_t(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}
