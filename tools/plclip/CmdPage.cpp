// plclip page: builds a clip message from an HTML page and its images, and sends or prints it.
#include "Command.h"

#include "clip/ClipMessageBuilder.h"

#include <cstdio>
#include <string>

namespace {

// Turns an HTML file and the image files named on the command line into one clip message. Run
// parses the arguments, loads the page into a note, attaches the images as the note's resources
// and hands the note to CClipMessageBuilder. The built text goes either to standard output or to
// SendClip, which passes it to the service's window. A usage error ends the run before a file is
// opened, and an unreadable file ends it before the message is built.
constexpr char kHelp[] =
    "usage: plclip page FILE.html [--title T] [--source-url URL] [--image URL=FILE]... [--tag N]\n"
    "                  [--print]\n"
    "Builds a clip message of one note from the page and sends it to the service (see send).\n"
    "  --title T          the note's title (default: the file's name without its extension)\n"
    "  --source-url URL   the page's address; relative image addresses resolve against it\n"
    "  --image URL=FILE   an image of the page: the address an img of the page gives it, and\n"
    "                     the file with its bytes; bound to the note's images by MD5\n"
    "  --tag N            the message's tag; non-zero adds the note without asking\n"
    "  --print            write the message to standard output instead of sending it\n";

// A type matches when magic stands at byte offset of the file. A view made from a literal ends at
// the literal's first zero byte, so a signature that contains one would need an explicit length.
struct Signature {
    const char* mime;
    std::string_view magic;
    size_t offset;
};

// Image types by their first bytes.
constexpr Signature kSignatures[] = {
    {"image/png", "\x89PNG\r\n\x1a\n", 0},
    {"image/jpeg", "\xff\xd8\xff", 0},
    {"image/gif", "GIF8", 0},
    {"image/webp", "WEBP", 8},
    {"image/bmp", "BM", 0},
};

// The first matching signature wins, and the path counts only when none matches. The size test
// must come first because substr throws when the offset lies past the end: WEBP at offset 8 needs
// at least 12 bytes.
std::string MimeOf(const std::string& bytes, std::string_view path) {
    for (const Signature& s : kSignatures)
        if (bytes.size() >= s.offset + s.magic.size() &&
            std::string_view(bytes).substr(s.offset, s.magic.size()) == s.magic)
            return s.mime;
    // SVG is text without a fixed first byte sequence, so the name decides. The comparison is
    // case-sensitive.
    if (path.size() > 4 && path.substr(path.size() - 4) == ".svg")
        return "image/svg+xml";
    return "application/octet-stream";
}

// Strips the directories and the last extension, so "in/a.b.html" gives "a.b". A dot in first
// place is kept, so ".html" stays whole instead of becoming an empty title.
std::string BaseName(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    return std::string(name);
}

int Run(const std::vector<std::string_view>& args) {
    std::string_view pagePath;
    std::string title;
    // Kept apart from title so that an explicitly empty --title is respected instead of being
    // replaced by the file's name.
    bool haveTitle = false;
    SClipNote note;
    uint32_t tag = 0;
    bool print = false;
    std::vector<std::pair<std::string, std::string>> images; // address, file
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kHelp, stdout);
            return plclip::kExitOk;
        }
        bool takesValue = arg == "--title" || arg == "--source-url" || arg == "--image" ||
                          arg == "--tag";
        // Checked once here so that each args[++i] below stays in range. The value is taken as it
        // is, even when it begins with "--".
        if (takesValue && i + 1 >= args.size()) {
            plclip::Error("%.*s needs a value", int(arg.size()), arg.data());
            return plclip::kExitUsage;
        }
        if (arg == "--title") {
            title = args[++i];
            haveTitle = true;
        } else if (arg == "--source-url") {
            note.sourceUrl = args[++i];
        } else if (arg == "--image") {
            std::string_view value = args[++i];
            // Splits at the last '=' because an address may hold some in its query:
            // "a.png?v=2=pic.png" gives "a.png?v=2" and "pic.png". The file's path therefore
            // cannot contain one.
            size_t eq = value.rfind('=');
            if (eq == std::string_view::npos || eq == 0 || eq + 1 == value.size()) {
                plclip::Error("--image needs URL=FILE, not '%.*s'", int(value.size()),
                              value.data());
                return plclip::kExitUsage;
            }
            images.emplace_back(std::string(value.substr(0, eq)), std::string(value.substr(eq + 1)));
        } else if (arg == "--tag") {
            if (!plclip::ParseNumber("--tag", args[++i], tag))
                return plclip::kExitUsage;
        } else if (arg == "--print") {
            print = true;
        } else if (pagePath.empty() && arg.substr(0, 2) != "--") {
            // Only the first plain argument becomes the page; a second one falls through to the
            // error. A lone "-" also lands here and makes ReadInput use standard input.
            pagePath = arg;
        } else {
            plclip::Error("unexpected argument '%.*s'", int(arg.size()), arg.data());
            std::fputs(kHelp, stderr);
            return plclip::kExitUsage;
        }
    }
    if (pagePath.empty()) {
        plclip::Error("no page given");
        std::fputs(kHelp, stderr);
        return plclip::kExitUsage;
    }
    if (!plclip::ReadInput(pagePath, note.html))
        return plclip::kExitFailed;
    note.title = haveTitle ? title : BaseName(pagePath);
    note.sourceApplication = "plclip";
    for (const auto& [address, file] : images) {
        SClipResource resource;
        if (!plclip::ReadInput(file, resource.bytes))
            return plclip::kExitFailed;
        resource.mime = MimeOf(resource.bytes, file);
        resource.pageUrl = address;
        size_t slash = file.rfind('/');
        // Keeps the extension, unlike the title made by BaseName.
        resource.fileName = slash == std::string::npos ? file : file.substr(slash + 1);
        note.resources.push_back(std::move(resource));
    }
    CClipMessageBuilder builder;
    builder.SetApplication("plclip", "1");
    builder.AddNote(std::move(note));
    SClipBuildResult built = builder.Build();
    if (!built.ok) {
        plclip::Error("cannot build the clip message: %s", built.error.c_str());
        return plclip::kExitFailed;
    }
    if (print) {
        // Written by length and without an added newline, so the output is exactly the built
        // message and can be fed to plclip send. The tag plays no part here.
        std::fwrite(built.text.data(), 1, built.text.size(), stdout);
        return plclip::kExitOk;
    }
    return plclip::SendClip(built.text, tag);
}

const plclip::Registrar registrar(
    {"page", "build a clip message from a page and its images, and send it", Run});

} // namespace
