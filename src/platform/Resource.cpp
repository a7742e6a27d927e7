// Lookup of built-in resources and of the files beside the executable that replace them.
#include "platform/Resource.h"

#include "platform/Folders.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folds just the ASCII letters A to Z before comparing ('H', 72, becomes 72 - 65 + 97 = 104, 'h'),
// so the result does not depend on the locale, and bytes from 0x80 up must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<unsigned char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<unsigned char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

// Reads a regular file whole; false when it is missing, not a regular file or unreadable.
bool ReadRegularFile(const std::string& path, std::string& out) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type check below
    // then turns such a file away.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    // Checked on the open descriptor rather than on the path, so the file examined is the one that
    // gets read.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::string content;
    if (ok) {
        // The size is a hint for the allocation; the loop reads to end of file, so a file that
        // changes length meanwhile is still read to its actual end.
        content.reserve(static_cast<std::size_t>(info.st_size));
        char chunk[16384];
        for (;;) {
            ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got > 0) {
                content.append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0) {
                break;
            } else if (errno != EINTR) {
                ok = false;
                break;
            }
        }
    }
    ::close(fd);
    if (ok) {
        out = std::move(content);
    }
    return ok;
}

} // namespace

// Keeps a view of the resource's bytes without copying them, so that data must outlive this
// object. m_file tells whether SetFile or SetBuiltIn ran last.
void CResourceBytes::SetBuiltIn(const CBuiltInResource& resource) {
    m_builtIn = std::string_view(reinterpret_cast<const char*>(resource.data), resource.size);
    m_copy.clear();
    m_file = false;
}

void CResourceBytes::SetFile(std::string content) {
    m_copy = std::move(content);
    m_file = true;
}

const CBuiltInResource* FindBuiltInResource(std::string_view type, std::string_view name) {
    for (std::size_t i = 0; i < detail::kBuiltInResourceCount; ++i) {
        const CBuiltInResource* resource = detail::kBuiltInResources[i];
        if (EqualsIgnoringCase(resource->type, type) && EqualsIgnoringCase(resource->name, name)) {
            return resource;
        }
    }
    return nullptr;
}

bool LoadResourceByFileName(std::string_view fileName, CResourceBytes& out) {
    // The name is joined to a folder, so it must stay a plain name inside that folder.
    if (fileName.empty() || fileName == "." || fileName == ".." ||
        fileName.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return false;
    }
    // The program does not move while it runs.
    static const std::string folder = GetModuleFolder();
    // An empty folder skips the replacement step. Otherwise a readable regular file wins over the
    // built-in resource, even when it has no content; a missing or unreadable one falls through to
    // the built-in lookup.
    if (!folder.empty()) {
        std::string path = folder == "/" ? folder : folder + "/";
        path.append(fileName);
        std::string content;
        if (ReadRegularFile(path, content)) {
            out.SetFile(std::move(content));
            return true;
        }
    }
    std::string_view name = fileName;
    std::string_view type = "HTML";
    // The last dot splits the name: "a.b.css" gives name "a.b" and type "css", while "index",
    // having no dot, keeps type "HTML".
    std::size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos) {
        name = fileName.substr(0, dot);
        type = fileName.substr(dot + 1);
    }
    const CBuiltInResource* resource = FindBuiltInResource(type, name);
    if (!resource) {
        return false;
    }
    out.SetBuiltIn(*resource);
    return true;
}
