// The notes of a clip message as the converter works on them, read once from the message bytes
// (ClipReader): per note a light element with everything but the heavy parts, the page as UTF-8
// and each resource's data as decoded bytes with their MD5. No tree of the whole message exists.
#pragma once

#include "base/Buffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CXMLElement;

// What reading a resource's data gave; the binding logs the failures when it gets to them.
enum class EClipData : uint8_t {
    Missing,     // no data element
    NoText,      // no character data (empty, or CDATA only)
    OnlyNewLine, // nothing but line feeds
    Undecodable, // not base64 (the error code says why)
    Decoded,
};

struct CClipResource {
    CXMLElement* element = nullptr; // the resource element in the note's light element
    CXMLElement* data = nullptr;    // its data element, or null
    EClipData state = EClipData::Missing;
    uint32_t decodeError = 0; // the last error of a failed decode
    std::u16string hash;      // MD5 of the decoded data, when Decoded
    // The decoded data when the data element held plain character data; the element itself is
    // then empty and the export writes the bytes back as base64 lines. Otherwise the element
    // keeps its text as it came and bytes is empty.
    CBuffer bytes;
    bool held = false;
};

struct CClipNote {
    CClipNote();
    ~CClipNote();
    CClipNote(CClipNote&&) noexcept;
    CClipNote& operator=(CClipNote&&) noexcept;

    // The note with title, created, note-attributes and its resources, but with an empty content
    // element and the data elements of held resources empty.
    std::unique_ptr<CXMLElement> note;
    CXMLElement* content = nullptr;       // inside note, or null without one
    std::string page;                     // all the content's text, CDATA or not, as UTF-8
    bool pageWasCData = false;            // the content was CDATA sections only
    std::vector<CClipResource> resources; // one per resource child of note, in order
};

struct CClipRecords {
    CClipRecords();
    ~CClipRecords();
    CClipRecords(CClipRecords&&) noexcept;
    CClipRecords& operator=(CClipRecords&&) noexcept;

    // The message's root with its attributes and its options, without the notes.
    std::unique_ptr<CXMLElement> root;
    std::vector<CClipNote> notes;
};
