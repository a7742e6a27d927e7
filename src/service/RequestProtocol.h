// The request protocol's fixed vocabulary: element and attribute names, the error codes with
// the names clients see, and the detail texts of the error responses.
#pragma once

#include <cstdint>
#include <iterator>
#include <string_view>

namespace request {

// The text of kRootMissing spells this name out again as a literal, so a rename has to change both
// or the error names a tag that is no longer expected.
inline constexpr std::u16string_view kRequestRoot = u"plclipper_request";
inline constexpr std::u16string_view kResponseRoot = u"plclipper_response";
inline constexpr std::u16string_view kErrorRoot = u"error";
inline constexpr std::u16string_view kProblem = u"problem";
// kExportMissing repeats this tag name in its text; keep the two in step.
inline constexpr std::u16string_view kExport = u"pl-export";
inline constexpr std::u16string_view kNote = u"note";

// Error numbers; the number is internal, clients see the name.
enum ErrorCode : uint32_t {
    // The numbers run from 1 to 11 without a gap because ErrorCodeName uses number - 1 as an index
    // into kErrorCodes. Zero belongs to no error and so gets "UnknownError". A new code takes the
    // next number and a row at the end of the table.
    kXMLLoadFailure = 1,
    kMissingTag = 2,
    kMissingAttribute = 3,
    kCOMError = 4,
    kGetNotebooksFailure = 5,
    kGetTagsFailure = 6,
    kRequestProcessingTimeout = 7,
    kInternalError = 8,
    kInvalidImportTarget = 9,
    kNoteImportFailure = 10,
    kLoginFailure = 11,
};

struct ErrorCodeDef {
    uint32_t number;
    std::u16string_view name;
};

// The row at index i describes number i + 1: kCOMError is 4 and sits at index 3. The array's size
// comes from its rows, so an added row also widens the range ErrorCodeName accepts. An enumerator
// without a row still compiles and is reported as "UnknownError".
inline constexpr ErrorCodeDef kErrorCodes[] = {
    {kXMLLoadFailure, u"XMLLoadFailure"},
    {kMissingTag, u"MissingTag"},
    {kMissingAttribute, u"MissingAttribute"},
    {kCOMError, u"COMError"},
    {kGetNotebooksFailure, u"GetNotebooksFailure"},
    {kGetTagsFailure, u"GetTagsFailure"},
    {kRequestProcessingTimeout, u"RequestProcessingTimeout"},
    {kInternalError, u"InternalError"},
    {kInvalidImportTarget, u"InvalidImportTarget"},
    {kNoteImportFailure, u"NoteImportFailure"},
    {kLoginFailure, u"LoginFailure"},
};

// Stops at the first row out of place. With the rows of 4 and 5 swapped, index 3 holds 5 where 4
// is expected, and the result is false.
constexpr bool ErrorCodesInOrder() {
    for (uint32_t i = 0; i < std::size(kErrorCodes); ++i) {
        if (kErrorCodes[i].number != i + 1) {
            return false;
        }
    }
    return true;
}
// Turns a misplaced row into a build error; otherwise clients would be sent the name of a
// different error.
static_assert(ErrorCodesInOrder());

// The name clients see for a number; "UnknownError" for any number outside the table.
constexpr std::u16string_view ErrorCodeName(uint32_t number) {
    // The range is tested before the subtraction, so 0 can't wrap to a huge index. 11 reads index
    // 10, "LoginFailure"; 12 is past the end.
    return number >= 1 && number <= std::size(kErrorCodes) ? kErrorCodes[number - 1].name
                                                           : u"UnknownError";
}

// Detail texts of the error responses.
inline constexpr std::u16string_view kRootMissing = u"Root tag \"plclipper_request\" is missing";
inline constexpr std::u16string_view kRequestMissing =
    u"Mandatory \"request\" attribute is missing";
inline constexpr std::u16string_view kComInitFailed = u"COM library initialization error";
inline constexpr std::u16string_view kLoginFailed = u"Failed to login";
inline constexpr std::u16string_view kUnknownRequest = u"Unknown request";
inline constexpr std::u16string_view kTagsFailed = u"Failed to get Tags";
// Lists the names in kNotebookTypes by hand, so a type added there has to be added here too.
inline constexpr std::u16string_view kBadNotebookType =
    u"Invalid notebook type requested. Supported types are: personal, linked, business";
inline constexpr std::u16string_view kNotebooksFailed = u"Failed to get Notebooks";
inline constexpr std::u16string_view kUidMissing = u"Mandatory \"uid\" attribute is missing";
inline constexpr std::u16string_view kLinkedTagsFailed = u"Failed to get linked notebook tags";
inline constexpr std::u16string_view kNoNotebookWithUid =
    u"Unable to locate a notebook with specified \"uid\"";
// Unlike kBadNotebookType, this leaves out "linked", which is no valid type for an import.
inline constexpr std::u16string_view kBadImportNotebookType =
    u"Invalid notebook type requested. Supported types are: personal and business";
inline constexpr std::u16string_view kNotebookNotCreated =
    u"Unable to find and failed to create specified notebook";
inline constexpr std::u16string_view kNoClippingNotebook =
    u"No valid destination specified. Unable to locate default clipping notebook";
inline constexpr std::u16string_view kExportMissing =
    u"Mandatory element with \"pl-export\" tag is missing";
inline constexpr std::u16string_view kImportFailed = u"Failed to import note";

// Notebook list types of get_notebooks, in the catalogue's numbering.
struct NotebookTypeDef {
    std::u16string_view name;
    uint32_t type;
};
// Each row carries its number explicitly, and no check ties it to the row's position as with
// kErrorCodes.
inline constexpr NotebookTypeDef kNotebookTypes[] = {
    {u"personal", 1},
    {u"linked", 2},
    {u"business", 3},
};

} // namespace request
