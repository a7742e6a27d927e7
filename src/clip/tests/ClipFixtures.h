// Clip messages for tests, built from small pieces.
#pragma once

#include "xml/XMLIdentifiers.h"

#include <string>
#include <utility>
#include <vector>

namespace cliptest {

// "abc" in base64 and its MD5.
inline constexpr char kAbc64[] = "YWJj";
// The hash is taken over the three decoded bytes, not over the base64 text, and is written in
// lower-case hex.
inline constexpr char kAbcMd5[] = "900150983cd24fb0d6963f7d28e17f72";
// "defg" in base64 and its MD5.
inline constexpr char kDefg64[] = "ZGVmZw==";
// Four bytes leave one over after a full group of three, which is why this base64 text ends in two
// padding characters.
inline constexpr char kDefgMd5[] = "025e4da7edac35ede583f5e8d51aa7ec";

// One resource element in pieces. The defaults give a PNG type with the bytes "abc" and no
// address, so a test names only what it varies. The strings go into the XML as they are: a caller
// who wants "&" or "<" as text must pass it escaped, and may also pass markup on purpose, such as
// a CDATA section in data.
struct Resource {
    Resource(std::string url_ = "", std::string data_ = kAbc64, std::string mime_ = "image/png",
             std::string extra_ = "")
        : url(std::move(url_)), data(std::move(data_)), mime(std::move(mime_)),
          extra(std::move(extra_)) {}
    std::string url; // empty: no resource-attributes at all
    std::string data;
    std::string mime;
    std::string extra; // width, height ... elements after mime
};

inline std::string ResourceXml(const Resource& r) {
    std::string xml = "<resource><data>" + r.data + "</data><mime>" + r.mime + "</mime>" + r.extra;
    if (!r.url.empty()) {
        xml += "<resource-attributes><source-url>" + r.url + "</source-url></resource-attributes>";
    }
    return xml + "</resource>";
}

// One note in pieces, with defaults that make a complete small note without attributes or
// resources.
struct Note {
    Note(std::string html_ = "<p>Hi</p>", std::string title_ = "A note",
         std::string attributes_ = "", std::vector<Resource> resources_ = {})
        : html(std::move(html_)), title(std::move(title_)), attributes(std::move(attributes_)),
          resources(std::move(resources_)) {}
    std::string html;
    std::string title;
    std::string attributes; // the inside of note-attributes; empty: none
    std::vector<Resource> resources;
};

// The title and attributes are pasted unescaped, and html goes inside a CDATA section, so a "]]>"
// in html ends that section early. The element order is fixed: title, content, created,
// note-attributes, then the resources in the order of the vector.
inline std::string NoteXml(const Note& n) {
    std::string xml = "<note><title>" + n.title + "</title><content><![CDATA[" + n.html +
                      "]]></content><created>20240102T030405Z</created>";
    if (!n.attributes.empty()) {
        xml += "<note-attributes>" + n.attributes + "</note-attributes>";
    }
    for (const Resource& r : n.resources) {
        xml += ResourceXml(r);
    }
    return xml + "</note>";
}

// rootAttributes follows the element name directly, so it has to begin with a blank, as in "
// a=\"1\"". The options argument is a whole element, for instance from OptionsXml, and is placed
// after the last note; left empty, the message has none.
inline std::string MessageXml(const std::vector<Note>& notes, const std::string& options = "",
                              const std::string& rootAttributes = "") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE pl-clipper-export PUBLIC \"pl-clipper-export\" \"" +
                      std::string(xmlid::kPLCESystemId) + "\">\n<pl-clipper-export" +
                      rootAttributes + ">";
    for (const Note& n : notes) {
        xml += NoteXml(n);
    }
    return xml + options + "</pl-clipper-export>";
}

// The values are strings rather than bools, so a test can also put in text that is neither true
// nor false.
inline std::string OptionsXml(const std::string& notebook, const std::string& tags,
                              const std::string& preview) {
    return "<options><ask-notebook>" + notebook + "</ask-notebook><ask-tags>" + tags +
           "</ask-tags><show-preview>" + preview + "</show-preview></options>";
}

} // namespace cliptest
