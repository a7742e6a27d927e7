// CClipMessageBuilder: writes a clip message (the UTF-8 document clipping clients hand the
// service) from notes given as plain records: title, page HTML, source URL and the page's
// images with their bytes, each bound to the note's images by the address the page gives it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// One image or attachment of a clipped page.
struct SClipResource {
    std::string bytes;   // the file as fetched, any bytes
    std::string mime;    // for example image/png
    std::string pageUrl; // the address an img of the page gives it, absolute or relative
    uint32_t width = 0;  // 0: not given
    uint32_t height = 0; // 0: not given
    std::string fileName;
};

// One clipped note.
struct SClipNote {
    std::string title;     // UTF-8; line breaks and controls become spaces, cut at 255 characters
    std::string html;      // UTF-8 HTML of the page or of the clipped part
    std::string sourceUrl; // the page's address; relative image addresses resolve against it
    std::string author;
    std::string sourceApplication;
    std::time_t created = 0; // 0: the time Build runs
    std::vector<SClipResource> resources;
};

// What the service asks the user before the notes are added (ignored by the service when the
// message is sent with a non-zero tag).
struct SClipOptions {
    bool askNotebook = false;
    bool askTags = true;
    bool showPreview = false;
};

// The written message, or why there is none.
struct SClipBuildResult {
    bool ok = false;
    std::string text;  // the message, UTF-8
    std::string error; // what was wrong, when not ok
};

class CClipMessageBuilder {
public:
    // Longest page the service keeps, in UTF-16 code units, and the largest resource body.
    static constexpr uint32_t kMaxPageChars = 5242880;
    static constexpr uint32_t kMaxResourceBytes = 25u * 1024u * 1024u;
    static constexpr uint32_t kMaxTitleChars = 255;

    // The root's application and version attributes (left out when empty).
    void SetApplication(std::string_view application, std::string_view version);
    // Writes an options element with these flags; without a call the message has none and the
    // service uses its defaults.
    void SetOptions(const SClipOptions& options);
    // Appends a note; its resources are written in order, each with the source URL under which
    // the service finds it: its page address resolved against the note's source URL the way
    // the service resolves the page's img addresses. Of several resources with the same
    // resolved address only the first is kept.
    void AddNote(SClipNote note);
    uint32_t GetNoteCount() const { return uint32_t(m_notes.size()); }

    // The message. Fails (ok false, error set, no text) when there is no note, a text is not
    // UTF-8, a page is longer than kMaxPageChars, a resource has no bytes, no type or no address,
    // or is larger than kMaxResourceBytes. Characters XML cannot carry become "?".
    SClipBuildResult Build() const;

    // The address under which the service binds a page's image: pageUrl resolved against
    // sourceUrl, with unsafe characters escaped; pageUrl itself without a source URL.
    static std::string BindingUrl(std::string_view sourceUrl, std::string_view pageUrl);

private:
    std::string m_application;
    std::string m_version;
    bool m_hasOptions = false;
    SClipOptions m_options;
    std::vector<SClipNote> m_notes;
};
