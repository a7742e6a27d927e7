// plconvert clip: converts a clip message as the service would, applies a title, tags and style
// stripping as the processing pipeline does, and writes the export document it would import.
#include "Command.h"

#include "base/Buffer.h"
#include "base/Utf8.h"
#include "clip/CleanseText.h"
#include "clip/ClipLog.h"
#include "clip/ClipperMessage.h"
#include "clip/PLCEConversionResult.h"
#include "clip/PLCEConverter.h"
#include "clip/PlclipperOptions.h"

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Turns one clip message into an export document without the service running. ParseArguments fills
// an Arguments, then Run reads the input, converts it, edits the resulting notes in place and
// serialises them. A log sink is swapped in before the message is built and put back after the
// export, so lines logged in between are collected. The document goes to standard output; the line
// for each note, the errors and the options go to standard error.
constexpr char kUsage[] = "clip [--tag N] [--title T] [--tags a,b] [--strip-styles] [FILE]";

struct Arguments {
    uint32_t tag = 0;
    // Optional, so that an empty title given on the command line still counts as given and differs
    // from no --title.
    std::optional<std::u16string> title;
    std::vector<std::u16string> tags;
    bool stripStyles = false;
    // A view into the command-line text, which outlives the run; empty means standard input.
    std::string_view file;
};

// Tags as the tag editor takes them: split at commas, cleaned, trimmed, empty ones dropped.
std::vector<std::u16string> SplitTags(std::string_view list) {
    std::vector<std::u16string> tags;
    std::u16string all = Utf8ToUtf16(list);
    size_t start = 0;
    // The <= gives the piece after the last comma its own pass. For "a," (size 2) the first pass
    // takes "a" and sets start to 2, the second takes an empty piece and sets start to 3, which
    // ends the loop.
    while (start <= all.size()) {
        size_t comma = all.find(u',', start);
        if (comma == std::u16string::npos) {
            comma = all.size();
        }
        std::u16string tag = all.substr(start, comma - start);
        CleanseText(tag, kCleanseTagName, true);
        // Tested after cleaning, so a piece that cleaning empties is dropped like the middle one
        // of "a,,b", which yields two tags.
        if (!tag.empty()) {
            tags.push_back(std::move(tag));
        }
        start = comma + 1;
    }
    return tags;
}

bool ParseArguments(const std::vector<std::string_view>& args, Arguments& out) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        // An option that needs a value but comes last matches none of the value branches; it
        // starts with a dash, so it ends in the usage message.
        bool hasValue = i + 1 < args.size();
        if (arg == "--tag" && hasValue) {
            std::string_view value = args[++i];
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out.tag);
            // Both tests are needed: "4294967296" fails with an out-of-range error, while "12x"
            // parses as 12 but stops before the x.
            if (error != std::errc() || end != value.data() + value.size()) {
                std::fprintf(stderr, "plconvert clip: --tag needs a number from 0 to 4294967295\n");
                return false;
            }
        } else if (arg == "--title" && hasValue) {
            std::u16string title = Utf8ToUtf16(args[++i]);
            CleanseText(title, kCleanseTitle, false);
            out.title = std::move(title);
        } else if (arg == "--tags" && hasValue) {
            // A second --tags replaces the earlier list rather than adding to it.
            out.tags = SplitTags(args[++i]);
        } else if (arg == "--strip-styles") {
            out.stripStyles = true;
        } else if ((arg.size() > 1 && arg[0] == '-') || !out.file.empty()) {
            // Reached by unknown options and by a second file name. A lone "-" is one character
            // long, so it passes the dash test and is kept as the file.
            std::fprintf(stderr, "usage: plconvert %s\n", kUsage);
            return false;
        } else {
            out.file = arg;
        }
    }
    return true;
}

int Run(const std::vector<std::string_view>& args) {
    Arguments arguments;
    if (!ParseArguments(args, arguments)) {
        return 2;
    }
    std::string bytes;
    if (!plconvert::ReadInput(arguments.file, bytes)) {
        return 2;
    }
    if (bytes.size() > UINT32_MAX) {
        std::fprintf(stderr, "plconvert clip: input too large\n");
        return 1;
    }

    // The service logs why a message was refused; here that goes to standard error.
    std::vector<std::string> log;
    auto previous = detail::SetClipLogSink(
        [&log](const std::u16string& line) { log.push_back(Utf16ToUtf8(line)); });
    CClipperMessage message(0, bytes.data(), uint32_t(bytes.size()), arguments.tag);
    CPLCEConversionResult result;
    CPlclipperOptions options;
    CPLCEConverter converter;
    bool converted = converter.Convert(&message, result, options);

    if (converted) {
        // With several notes one title cannot fit them all, so it is left unused without a
        // message.
        if (arguments.title && result.GetNoteCount() == 1) {
            result.GetNoteResult(0)->SetTitle(*arguments.title);
        }
        for (const auto& note : result) {
            // The edits come before GetPLEX is called, so that the exported document can carry
            // them.
            note->AddTags(arguments.tags);
            if (arguments.stripStyles) {
                note->StripStyles();
            }
        }
    }
    CBuffer plex;
    // After a failed conversion GetPLEX is not called, so plex stays empty, nothing is printed and
    // the exit code is 1.
    bool ok = converted && result.GetPLEX(plex);
    // The sink refers to the local log, so the former sink must be back before this function
    // returns.
    detail::SetClipLogSink(std::move(previous));

    if (plex.GetLength()) {
        std::fwrite(plex.GetData(), 1, plex.GetLength(), stdout);
    }
    // One line for each note, counted from 1, also when the conversion as a whole failed; a failed
    // note shows just its first error.
    for (uint32_t i = 0; i < result.GetNoteCount(); ++i) {
        const CPLCENoteConversionResult& note = *result.GetNoteResult(i);
        if (note.GetStatus() == CPLCENoteConversionResult::kStatusConverted) {
            std::fprintf(stderr, "note %u: ok\n", i + 1);
            continue;
        }
        std::vector<std::u16string> errors;
        note.GetErrors(errors);
        std::string first = errors.empty() ? "unknown error" : Utf16ToUtf8(errors.front());
        std::fprintf(stderr, "note %u: failed: %s\n", i + 1, first.c_str());
    }
    // The two failures explain themselves in different places: a refused message through the
    // captured log, a failed export through the result's own errors. After a success the log is
    // not shown.
    if (!converted) {
        for (const std::string& line : log) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    } else if (!ok) {
        std::vector<std::u16string> errors;
        result.GetErrors(errors);
        for (const auto& error : errors) {
            std::fprintf(stderr, "%s\n", Utf16ToUtf8(error).c_str());
        }
    }
    std::fprintf(stderr, "options: ask-notebook=%s ask-tags=%s show-preview=%s\n",
                 options.GetAskNotebook() ? "true" : "false",
                 options.GetAskTags() ? "true" : "false",
                 options.GetShowPreview() ? "true" : "false");
    return ok ? 0 : 1;
}

const plconvert::Registrar registrar(
    {"clip", kUsage, Run,
     "Converts a clip message (FILE or standard input) as the service does, sent with tag N\n"
     "(default 0; non-zero adds without asking), and writes the note-export document on\n"
     "standard output.\n"
     "  --title T        replace the title of a message with one note\n"
     "  --tags a,b       add the comma-separated tags to every converted note\n"
     "  --strip-styles   remove every style attribute from the notes' markup\n"
     "Standard error gets 'note <i>: ok' or 'note <i>: failed: <first error>' per note and\n"
     "last the options line. Exit code 0 when the export document was written, 1 otherwise,\n"
     "2 for a usage error or input that cannot be read."});

} // namespace
