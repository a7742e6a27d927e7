// CXMLValidator: DTD validation of UTF-8 XML text with libxml2 against the DTDs and entity sets
// built into the program. Documents can make the validator read nothing else: no file, no
// network address, whatever their DOCTYPE names.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace detail {
struct XMLEntityTable;
}

class CXMLValidator {
public:
    // Result of the last validation.
    enum : int32_t {
        kStatusValid = 0,
        kStatusNoReader = 1,  // the reader could not be created (or the text is too large)
        kStatusInvalid = 2,   // the document is not valid (not well-formed counts here too)
        kStatusReadError = 3, // reading stopped before the end of the document
    };

    // Validates against the note-markup DTD with the XHTML entity sets; true when valid. A
    // length below 0 means NUL-terminated text; null text gives status 1 and false.
    bool ValidatePLML(const char* utf8, int32_t length = -1);
    bool ValidatePLML(std::string_view utf8);

    // Validates with exactly the listed built-in system identifiers available to the document
    // (for example only the clip-message DTD); true when valid, false otherwise. An identifier
    // whose DTD cannot be found is left out, so a document that names it fails.
    bool Validate(const std::vector<std::string_view>& systemIds, const char* utf8,
                  int32_t length = -1);
    bool Validate(const std::vector<std::string_view>& systemIds, std::string_view utf8);

    // The text of a document a piece at a time: each call gives the next piece, empty once there
    // is no more. A piece needs to stay valid only until the next call.
    using Pieces = std::function<std::string_view()>;
    // Validate for a document that is never held whole.
    bool Validate(const std::vector<std::string_view>& systemIds, const Pieces& pieces);

    // The status of the last validation (0 before any).
    int32_t GetStatus() const { return m_status; }
    // Appends the messages of the last validation, one line each, in order; true when there
    // were any.
    bool GetErrors(std::vector<std::u16string>& out) const;
    // The same messages as UTF-8.
    const std::vector<std::string>& GetErrorsUtf8() const { return m_errors; }

    // Records one message of the running validation (line breaks removed; empty ones dropped).
    void AddError(std::string_view message);

private:
    bool Run(const detail::XMLEntityTable& table, const Pieces& pieces);

    int32_t m_status = kStatusValid;
    std::vector<std::string> m_errors;
};
