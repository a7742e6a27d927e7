// CPLCENoteConversionResult: one converted note of a clip message, with its errors and status,
// and the edits the pipeline and the New Clip dialog make before import (title, tags, styles).
#pragma once

#include "clip/ClipRecords.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CXMLElement;

class CPLCENoteConversionResult {
public:
    enum : int32_t { kStatusConverted = 0, kStatusFailed = 1 };

    CPLCENoteConversionResult() = default;
    virtual ~CPLCENoteConversionResult();
    CPLCENoteConversionResult(const CPLCENoteConversionResult&) = delete;
    CPLCENoteConversionResult& operator=(const CPLCENoteConversionResult&) = delete;

    // Takes the note (may be null) and the outcome of its conversion; a converted note with an
    // empty title gets "Untitled note".
    void Set(CXMLElement* note, const std::vector<std::u16string>& errors, int32_t status,
             std::u16string_view sourceUrl, std::u16string_view author);

    int32_t GetStatus() const { return m_status; }
    // Appends the errors to out; true when there were any.
    bool GetErrors(std::vector<std::u16string>& out) const;
    // The full text of the title; empty without a title element.
    std::u16string GetTitle() const;
    // Replaces the title's text; false (nothing done) unless the note converted and has a title.
    bool SetTitle(std::u16string_view title);
    // The values read from note-attributes; empty unless the note converted and has a title.
    std::u16string GetSourceUrl() const;
    std::u16string GetAuthor() const;
    // Adds one tag element per text after created, before note-attributes and resources; false
    // for a failed note or when an element cannot be added. An empty list is true.
    bool AddTags(const std::vector<std::u16string>& tags);
    // Removes every style attribute from the note markup of a converted note.
    void StripStyles();
    // Cleans the free-text note and resource attributes of control characters and cuts them
    // to their limit.
    void CleanAttributes();
    // Hands the note to the caller (null without one); the result no longer deletes it.
    CXMLElement* TakeNote();
    CXMLElement* GetNote() const { return m_note; }
    // False once TakeNote has handed the note over.
    bool OwnsNote() const { return m_ownsNote; }
    // The note's resource records, whose held data the export writes (the data elements of
    // those resources are empty in the note).
    void SetResources(std::vector<CClipResource> resources) { m_resources = std::move(resources); }
    const std::vector<CClipResource>& GetResources() const { return m_resources; }

private:
    std::vector<std::u16string> m_errors;
    int32_t m_status = kStatusFailed;
    CXMLElement* m_title = nullptr; // inside m_note
    CXMLElement* m_note = nullptr;
    std::u16string m_sourceUrl;
    std::u16string m_author;
    bool m_ownsNote = true;
    std::vector<CClipResource> m_resources;
};
