// The note markup goes through the program's own note-markup-to-HTML converter with a policy
// that points each media element at the resource file written beside the page.
#include "store/NoteRenderer.h"

#include "base/Utf8.h"
#include "markup/PLML2HTML.h"
#include "markup/PLMLConvertor.h"
#include "markup/PLMLToBuffer.h"
#include "store/NoteStore.h"
#include "store/StoreErrors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct MimeExtension {
    const char* mime;
    const char* extension;
};

// Matching is by exact string, so a type with parameters such as "text/plain; charset=utf-8" finds
// no entry here and its file gets the ".bin" extension.
constexpr MimeExtension kExtensions[] = {
    {"image/png", "png"},       {"image/jpeg", "jpg"}, {"image/gif", "gif"},
    {"image/webp", "webp"},     {"image/bmp", "bmp"},  {"image/svg+xml", "svg"},
    {"application/pdf", "pdf"}, {"text/plain", "txt"}, {"audio/mpeg", "mp3"},
    {"audio/wav", "wav"},       {"video/mp4", "mp4"},  {"application/zip", "zip"},
};

// File names come from the hash and a fixed table, never from the note, so nothing in a note
// can reach outside the folder.
std::string FileNameOf(const NoteResourceRecord& resource) {
    for (const MimeExtension& entry : kExtensions) {
        // A resource of type image/jpeg with hash H becomes "H.jpg". CFolderPolicy and
        // RenderNoteToFolder both call this function, and they must go on sharing it, or the page
        // would refer to files that were not written.
        if (resource.mime == entry.mime) {
            return resource.md5 + "." + entry.extension;
        }
    }
    return resource.md5 + ".bin";
}

// Replaces the characters that would end a text run or a double-quoted attribute value. A single
// quote passes unchanged, so attribute values built with this must stay in double quotes.
std::u16string Escape(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        switch (c) {
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        case u'&':
            out += u"&amp;";
            break;
        case u'"':
            out += u"&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Built before the conversion from the title and the resource list. The overrides that return true
// have set html themselves; OverrideAnchor returns false and leaves html alone.
class CFolderPolicy final : public IPLML2HTMLCallback {
public:
    CFolderPolicy(std::u16string title, const std::vector<NoteResourceRecord>& resources)
        : m_title(std::move(title)) {
        for (const NoteResourceRecord& resource : resources) {
            std::u16string label;
            for (const auto& [name, value] : resource.attributes) {
                if (name == "file-name") {
                    label = Utf8ToUtf16(value);
                }
            }
            // Keyed by the hash text that a media element carries. If the note holds the same data
            // twice, the later entry replaces the earlier one, so its label and type are the ones
            // shown.
            m_files[Utf8ToUtf16(resource.md5)] = {Utf8ToUtf16(FileNameOf(resource)),
                                                  Utf8ToUtf16(resource.mime), label};
        }
    }

    bool OverrideHead(const CPLMLAttributeMap&, std::u16string& html) override {
        html = u"<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>\n"
               u"<title>" +
               Escape(m_title) + u"</title>\n</head>\n";
        return true;
    }
    bool OverrideMedia(const CPLMLAttributeMap& media, std::u16string& html) override {
        auto hash = media.find(u"hash");
        auto file = hash != media.end() ? m_files.find(hash->second) : m_files.end();
        if (file == m_files.end()) {
            html.clear(); // a reference to nothing the note holds shows nothing
            return true;
        }
        const File& target = file->second;
        // rfind with position 0 can match only at the start, which makes this a prefix test:
        // "image/png" passes and "application/pdf" becomes a link.
        if (target.mime.rfind(u"image/", 0) == 0) {
            html = u"<img src=\"" + Escape(target.name) + u"\"";
            // The sizes come from the media element's own attributes, not from the resource
            // record, and a missing one is left out of the tag.
            for (const char16_t* size : {u"width", u"height"}) {
                if (auto found = media.find(size); found != media.end()) {
                    html += u" " + std::u16string(size) + u"=\"" + Escape(found->second) + u"\"";
                }
            }
            html += u" alt=\"" + Escape(target.label) + u"\"/>";
        } else {
            // A resource without a file-name attribute has an empty label, so the link shows the
            // name of the written file instead.
            html = u"<a href=\"" + Escape(target.name) + u"\">" +
                   Escape(target.label.empty() ? target.name : target.label) + u"</a>";
        }
        return true;
    }
    bool OverrideTodo(const CPLMLAttributeMap&, std::u16string& html, uint32_t&,
                      bool checked) override {
        html = checked ? u"<input type=\"checkbox\" checked=\"checked\" disabled=\"disabled\"/>"
                       : u"<input type=\"checkbox\" disabled=\"disabled\"/>";
        return true;
    }
    bool OverrideCrypt(const CPLMLAttributeMap&, std::u16string& html, uint32_t&,
                       const std::u16string&) override {
        // Only this fixed mark reaches the page; the text passed in is not used.
        html = u"<span>[encrypted]</span>";
        return true;
    }
    bool OverrideAnchor(const CPLMLAttributeMap&, std::u16string&) override { return false; }

private:
    struct File {
        std::u16string name;
        std::u16string mime;
        std::u16string label;
    };
    std::u16string m_title;
    std::map<std::u16string, File> m_files;
};

bool WriteFile(const std::string& path, std::string_view bytes, std::string& error) {
    // An existing file is emptied and rewritten, but O_NOFOLLOW makes the open fail when the last
    // path component is a symbolic link. Mode 0600 applies to newly created files.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    if (fd >= 0) {
        // close comes first in the expression so that the descriptor is released even after a
        // failed write, and an error reported by close also fails the call.
        ok = close(fd) == 0 && ok;
    }
    if (!ok) {
        error = path + ": " + strerror(errno);
    }
    return ok;
}

} // namespace

// Reads the note and renders the page in memory before it touches the disk, so an unknown note or
// markup that cannot be rendered leaves no folder behind.
HRESULT RenderNoteToFolder(CNoteStore& store, int64_t userId, uint32_t noteId,
                           const std::string& folder, std::string& error) {
    NoteRecord note;
    std::string content;
    std::vector<NoteResourceRecord> resources;
    HRESULT hr = store.GetNote(userId, noteId, note, &content);
    if (SUCCEEDED(hr)) {
        hr = store.GetNoteResources(userId, noteId, resources);
    }
    if (FAILED(hr)) {
        error = store.LastError();
        return hr;
    }
    // Convert takes a 32-bit signed length, so a larger size would not survive the cast below.
    if (content.size() > INT32_MAX) {
        error = "the note is too large to render";
        return PL_E_BAD_DOCUMENT;
    }
    CFolderPolicy policy(Utf8ToUtf16(note.title), resources);
    CPLMLToBuffer html;
    CPLML2HTML renderer(&policy);
    CPLMLConvertor convertor(&html, &renderer);
    if (!convertor.Convert(content.data(), int32_t(content.size()), 0)) {
        error = "the note's markup cannot be rendered";
        return PL_E_BAD_DOCUMENT;
    }
    // An existing folder is accepted. Only the last component is created, so a missing parent is
    // an error.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = folder + ": " + strerror(errno);
        return E_FAIL;
    }
    // The resources are written before index.html, so a failure here leaves no new page that
    // points at missing files.
    for (const NoteResourceRecord& resource : resources) {
        if (!WriteFile(folder + "/" + FileNameOf(resource), resource.data, error)) {
            return E_FAIL;
        }
    }
    const CBuffer& page = html.GetBuffer();
    if (!WriteFile(
            folder + "/index.html",
            std::string_view(reinterpret_cast<const char*>(page.GetData()), page.GetLength()),
            error)) {
        return E_FAIL;
    }
    return S_OK;
}
