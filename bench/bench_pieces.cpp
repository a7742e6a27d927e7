// Checks the piecewise HTML conversion against the conversion in one piece: converts every HTML
// page under the given folders both ways, the pieces made small so that long and short pages
// alike are cut wherever the pre-pass allows, and compares the notes (and the outcome) byte for
// byte. Prints each page that differs and a summary; exit 1 when any differs.
//
//   bench_pieces [--piece-size BYTES] [--show] DIR...
//   --piece-size defaults to 8192; --show prints the first difference of each page.
#include "markup/HTMLConvertor.h"
#include "markup/HTMLConvertorCallback.h"
#include "markup/HTMLPrepass.h"
#include "markup/HTMLToString.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Result {
    bool ok = false;
    int32_t error = 0;
    std::string note;
};

Result Convert(const std::string& html, size_t pieceSize) {
    CHTMLConvertorCallback callback;
    CHTMLToString stream;
    CHTMLConvertor convertor(&stream, &callback);
    convertor.m_pieceSize = pieceSize;
    Result result;
    result.ok = convertor.Convert(html.data(), int32_t(html.size()), u"http://site/page.html", 0);
    result.error = convertor.GetError();
    result.note = stream.GetString();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    size_t pieceSize = 8192;
    bool show = false;
    std::vector<std::string> dirs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--piece-size" && i + 1 < argc) {
            pieceSize = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--show") {
            show = true;
        } else if (arg == "--help" || arg.starts_with("-")) {
            std::fprintf(stderr, "usage: bench_pieces [--piece-size BYTES] [--show] DIR...\n");
            return arg == "--help" ? 0 : 2;
        } else {
            dirs.push_back(arg);
        }
    }
    if (dirs.empty() || pieceSize == 0) {
        std::fprintf(stderr, "usage: bench_pieces [--piece-size BYTES] [--show] DIR...\n");
        return 2;
    }
    std::vector<std::string> paths;
    for (const std::string& dir : dirs) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            if (entry.is_regular_file() && entry.path().extension() == ".html") {
                paths.push_back(entry.path().string());
            }
        }
    }
    std::sort(paths.begin(), paths.end());

    size_t cutPages = 0, pieces = 0, differ = 0, prepared = 0;
    for (const std::string& path : paths) {
        std::ifstream file(path, std::ios::binary);
        const std::string html(std::istreambuf_iterator<char>(file), {});
        CPrepassPieces cuts;
        prepared += CHTMLPrepass::Prepare(html, pieceSize, cuts).size();
        pieces += cuts.cuts.size() + 1;
        cutPages += cuts.cuts.empty() ? 0 : 1;
        const Result whole = Convert(html, 0);
        const Result cut = Convert(html, pieceSize);
        if (whole.ok == cut.ok && whole.error == cut.error && whole.note == cut.note) {
            continue;
        }
        ++differ;
        std::printf("DIFFERS %s (%zu pieces): one piece %s/%d, pieces %s/%d\n", path.c_str(),
                    cuts.cuts.size() + 1, whole.ok ? "ok" : "failed", whole.error,
                    cut.ok ? "ok" : "failed", cut.error);
        if (show) {
            const auto [a, b] = std::mismatch(whole.note.begin(), whole.note.end(),
                                              cut.note.begin(), cut.note.end());
            const size_t at = size_t(a - whole.note.begin());
            const size_t from = at > 200 ? at - 200 : 0;
            std::printf("  one piece: ...%s\n  pieces:    ...%s\n",
                        whole.note.substr(from, 400).c_str(), cut.note.substr(from, 400).c_str());
        }
    }
    std::printf("pages %zu, cut %zu, pieces %zu (piece size %zu, %.1f MB prepared), "
                "differences %zu\n",
                paths.size(), cutPages, pieces, pieceSize, double(prepared) / 1e6, differ);
    return differ == 0 ? 0 : 1;
}
