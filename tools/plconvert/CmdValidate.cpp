// plconvert validate: checks a note-markup, clip-message or note-export document against the
// built-in DTD, as the service does before it trusts one.
#include "Command.h"

#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <cstdio>
#include <string>

namespace {

// Checks one document against the DTD named by the first argument. Run finds the name in kFormats,
// reads the input and passes it to one of two validator calls, chosen by whether the row has a
// system id. A valid document prints nothing, so the exit code carries the result.
struct Format {
    std::string_view name;
    std::string_view systemId; // empty: the note-markup validation with its entity sets
};

// A new format needs a row here, and its name also in the usage texts and the unknown-format
// message, which spell the list out.
constexpr Format kFormats[] = {
    {"plml", {}},
    {"plce", xmlid::kPLCESystemId},
    {"plex", xmlid::kPLEXSystemId},
};

int Run(const std::vector<std::string_view>& args) {
    if (args.empty() || args.size() > 2) {
        std::fprintf(stderr, "usage: plconvert validate plml|plce|plex [FILE]\n");
        return 2;
    }
    const Format* format = nullptr;
    for (const Format& candidate : kFormats) {
        if (candidate.name == args[0]) {
            format = &candidate;
        }
    }
    // Tested before the input is read, so a mistyped format fails at once instead of waiting on
    // standard input.
    if (!format) {
        std::fprintf(stderr, "plconvert validate: unknown format '%.*s' (plml, plce or plex)\n",
                     int(args[0].size()), args[0].data());
        return 2;
    }
    std::string text;
    if (!plconvert::ReadInput(args.size() > 1 ? args[1] : std::string_view(), text)) {
        return 2;
    }
    CXMLValidator validator;
    // For example, "plce" has a system id and goes to Validate, while "plml" has none and goes to
    // ValidatePLML.
    bool valid = format->systemId.empty() ? validator.ValidatePLML(text)
                                          : validator.Validate({format->systemId}, text);
    if (valid) {
        return 0;
    }
    for (const std::string& error : validator.GetErrorsUtf8()) {
        std::fprintf(stderr, "%s\n", error.c_str());
    }
    // A failure may come without messages; the status number then makes sure that exit code 1 has
    // a line to explain it.
    if (validator.GetErrorsUtf8().empty()) {
        std::fprintf(stderr, "plconvert validate: the document could not be read (status %d)\n",
                     int(validator.GetStatus()));
    }
    return 1;
}

const plconvert::Registrar registrar(
    {"validate", "validate plml|plce|plex [FILE]", Run,
     "Checks a note-markup, clip-message or note-export document (FILE or standard input)\n"
     "against the DTD built into the program. Exit code 0 when valid; 1 with each validation\n"
     "message on standard error when not; 2 for a usage error or input that cannot be read."});

} // namespace
