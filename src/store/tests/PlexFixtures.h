// Export documents built for tests and benchmarks: notes with a page, tags and resources.
#pragma once

#include "base/Base64.h"
#include "base/Md5.h"
#include "base/Utf8.h"

#include <string>
#include <vector>

namespace plex_fixtures {

// Builds pl-export XML in memory from plain structs, so that a test states a few fields and gets a
// whole document. Document wraps the output of NoteElement for each note, and NoteElement puts the
// NoteMarkup text in CDATA before it writes the resources as base64. The hash in the markup and
// the base64 data come from the same bytes, which ties a pl-media element to its resource. Strings
// go in unescaped, so callers pass text that is already valid XML.
struct Resource {
    std::string data;
    std::string mime = "image/png";
    std::string fileName;
};

struct Note {
    std::string title = "A note";
    std::string body = "<div>Hello</div>";
    std::vector<std::string> tags;
    std::vector<Resource> resources;
    std::string sourceUrl;
};

inline std::string Md5Of(const std::string& data) {
    return Utf16ToUtf8(MD5Hex(data.data(), data.size()));
}

// The note markup document of a note: its body, then a pl-media element per resource.
inline std::string NoteMarkup(const Note& note) {
    std::string markup = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE pl-note SYSTEM "
                         "\"http://xml.pennloft.com/pub/plml2.dtd\">\n<pl-note>" +
                         note.body;
    for (const Resource& resource : note.resources) {
        markup +=
            "<pl-media type=\"" + resource.mime + "\" hash=\"" + Md5Of(resource.data) + "\"/>";
    }
    return markup + "</pl-note>";
}

inline std::string NoteElement(const Note& note) {
    // The body sits in CDATA, so its tags need no escaping, but it must not contain "]]>".
    std::string xml = "<note><title>" + note.title + "</title><content><![CDATA[" +
                      NoteMarkup(note) + "]]></content><created>20260101T120000Z</created>";
    for (const std::string& tag : note.tags) {
        xml += "<tag>" + tag + "</tag>";
    }
    // An empty URL leaves out the whole note-attributes element, not just its text.
    if (!note.sourceUrl.empty()) {
        xml += "<note-attributes><source-url>" + note.sourceUrl + "</source-url></note-attributes>";
    }
    for (const Resource& resource : note.resources) {
        xml += "<resource><data encoding=\"base64\">" +
               Utf16ToUtf8(Base64Lines(reinterpret_cast<const uint8_t*>(resource.data.data()),
                                       uint32_t(resource.data.size()))) +
               "</data><mime>" + resource.mime + "</mime>";
        if (!resource.fileName.empty()) {
            xml += "<resource-attributes><file-name>" + resource.fileName +
                   "</file-name></resource-attributes>";
        }
        xml += "</resource>";
    }
    return xml + "</note>";
}

inline std::string Document(const std::vector<Note>& notes) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE pl-export SYSTEM "
                      "\"http://xml.pennloft.com/pub/pennloft-export.dtd\">\r\n<pl-export>";
    for (const Note& note : notes) {
        xml += NoteElement(note);
    }
    return xml + "</pl-export>";
}

// A small valid PNG-looking blob whose bytes depend on seed.
inline std::string Image(int seed, size_t size = 64) {
    // The eight signature bytes are there whatever the size, so a size below 8 still gives 8
    // bytes.
    std::string data = "\x89PNG\r\n\x1a\n";
    while (data.size() < size) {
        // With seed 0 the first filler is 'A' + 8, an 'I', then 'J'. Seeds 26 apart give the same
        // bytes and so the same hash.
        data += char('A' + (seed + int(data.size())) % 26);
    }
    return data;
}

} // namespace plex_fixtures
