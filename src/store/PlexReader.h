// Reading an export document (PLEX) into plain records of notes and resources, with every limit
// the store keeps checked, before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using PlexAttributes = std::vector<std::pair<std::string, std::string>>;

struct PlexResource {
    std::string data; // decoded bytes
    std::string md5;  // lower-case hex of data
    std::string mime;
    int64_t width = 0; // 0: not given
    int64_t height = 0;
    int64_t duration = 0;
    std::string recognition;
    std::string alternateData; // decoded bytes
    PlexAttributes attributes; // resource-attributes children, in document order
};

struct PlexNote {
    std::string title;
    std::string content; // the note markup document
    std::string created; // yyyymmddThhmmssZ, "" when not given
    std::string updated;
    std::vector<std::string> tags; // in document order, repeats removed
    PlexAttributes attributes;     // note-attributes children, in document order
    std::vector<PlexResource> resources;

    // The bytes the note brings in: its content and every resource's data.
    uint64_t UploadSize() const;
};

// Size limits of single values.
inline constexpr size_t kMaxTitleChars = 255;
inline constexpr size_t kMaxTagChars = 100;
inline constexpr size_t kMaxTextChars = 4096;
inline constexpr size_t kMaxContentChars = 5242880;
inline constexpr size_t kMaxResourceBytes = 25u * 1024 * 1024;

struct PlexReadResult {
    bool ok = false;
    std::string error; // what is wrong and where ("note 2: title is empty")
    std::vector<PlexNote> notes;
};

// Parses UTF-8 text. Fails on text that is not well-formed, a root other than pl-export, an
// unknown or missing element, a value out of its bounds, bad base64 or content that is not a
// note markup document. An export without notes is read fine.
PlexReadResult ReadPlexDocument(std::string_view utf8);
