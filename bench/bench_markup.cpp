// Whole HTML to note conversion (clean-up, loading, walk, writing, validation) over a corpus of
// real pages, beside the two libraries' own share of that work on the same pages in the same
// run: libtidy's clean-up alone (same options) and libxml2's DTD validation alone of the
// finished notes. Prints pages/s and MB/s of each and the ratio of the whole to the sum of the
// two; what lies above 1 is the program's own work.
//
//   bench_markup [--rounds N] [--pages N] [--whole-only] [DIR | --articles [TARBALL]]
//   DIR defaults to the HTML of python3.11-doc. --articles unpacks a tarball of real article
//   pages (TARBALL, else $PL_ARTICLES, else /work/shared/corpus/articles.tar.xz) into a
//   temporary folder and runs on those; it skips (exit 0) when the tarball is missing.
//   Times are processor time, best of N rounds.
#include "markup/HTMLConvertor.h"
#include "markup/HTMLPrepass.h"
#include "markup/HTMLToString.h"
#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlreader.h>
#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Page {
    std::string path;
    std::string html;
    std::string note; // the finished note, empty when the page was rejected
};

std::vector<Page> LoadCorpus(const std::string& dir, size_t limit) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".html") {
            paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    if (limit != 0 && paths.size() > limit) {
        paths.resize(limit);
    }
    std::vector<Page> pages;
    for (const std::string& path : paths) {
        std::ifstream file(path, std::ios::binary);
        pages.push_back({path, std::string(std::istreambuf_iterator<char>(file), {}), {}});
    }
    return pages;
}

// libtidy alone: the clean-up the converter asks for, written to a plain buffer.
bool TidyAlone(const std::string& html) {
    TidyDoc doc = tidyCreate();
    TidyBuffer out, errors;
    tidyBufInit(&out);
    tidyBufInit(&errors);
    tidySetErrorBuffer(doc, &errors);
    tidySetCharEncoding(doc, "utf8");
    tidyOptSetBool(doc, TidyFixBackslash, no);
    tidyOptSetBool(doc, TidyFixUri, no);
    tidyOptSetBool(doc, TidyForceOutput, yes);
    tidyOptSetBool(doc, TidyQuiet, yes);
    tidyOptSetBool(doc, TidyMark, no);
    tidyOptSetBool(doc, TidyXhtmlOut, yes);
    tidyOptSetBool(doc, TidyLiteralAttribs, yes);
    tidyOptSetInt(doc, TidyWrapLen, 0);
    bool ok = tidyParseString(doc, html.c_str()) >= 0;
    if (ok) {
        tidySaveBuffer(doc, &out);
    }
    tidyBufFree(&out);
    tidyBufFree(&errors);
    tidyRelease(doc);
    return ok;
}

// libxml2 alone: the reader the validator uses (entities substituted, default attributes,
// validation) with the DTD and entity sets served from memory by system identifier.
std::vector<std::pair<std::string, std::string>> g_entities;

xmlParserInputPtr ServeEntity(const char* url, const char*, xmlParserCtxtPtr context) {
    for (const auto& [id, text] : g_entities) {
        if (url != nullptr && id == url) {
            return xmlNewStringInputStream(context, reinterpret_cast<const xmlChar*>(text.c_str()));
        }
    }
    return nullptr;
}

void Quiet(void*, xmlErrorPtr) {}

bool LoadEntities(const std::string& resources) {
    const std::pair<const char*, const char*> files[] = {
        {"http://xml.pennloft.com/pub/plml2.dtd", "dtd/plml2.dtd"},
        {"http://www.w3.org/TR/xhtml1/DTD/xhtml-lat1.ent", "entities/xhtml-lat1.ent"},
        {"http://www.w3.org/TR/xhtml1/DTD/xhtml-symbol.ent", "entities/xhtml-symbol.ent"},
        {"http://www.w3.org/TR/xhtml1/DTD/xhtml-special.ent", "entities/xhtml-special.ent"},
    };
    for (const auto& [id, file] : files) {
        std::ifstream in(resources + "/" + file, std::ios::binary);
        if (!in) {
            return false;
        }
        g_entities.emplace_back(id, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    return true;
}

bool ValidateAlone(const std::string& note) {
    xmlTextReaderPtr reader =
        xmlReaderForMemory(note.data(), int(note.size()), "note.xml", "UTF-8", 26);
    if (reader == nullptr) {
        return false;
    }
    xmlTextReaderSetStructuredErrorHandler(reader, Quiet, nullptr);
    int result;
    while ((result = xmlTextReaderRead(reader)) == 1) {
    }
    bool valid = result == 0 && xmlTextReaderIsValid(reader) == 1;
    xmlFreeTextReader(reader);
    return valid;
}

// The resources folder of the source tree, looked for above the working folder and above the
// program.
std::string FindResources(const char* argv0) {
    for (std::filesystem::path start :
         {std::filesystem::current_path(), std::filesystem::absolute(argv0).parent_path()}) {
        for (auto dir = start; !dir.empty(); dir = dir.parent_path()) {
            if (std::filesystem::exists(dir / "resources/dtd/plml2.dtd")) {
                return (dir / "resources").string();
            }
            if (dir == dir.parent_path()) {
                break;
            }
        }
    }
    return {};
}

// Processor time of this process: the machine may be busy with other work, which wall time
// would charge to whichever part happened to run beside it.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double WallSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The wall time of the round with the least processor time of the last Seconds call.
double g_wall = 0;

template <class Fn> double Seconds(int rounds, Fn&& fn) {
    double best = 1e300;
    for (int round = 0; round < rounds; ++round) {
        const double start = CpuSeconds();
        const double wallStart = WallSeconds();
        fn();
        const double cpu = CpuSeconds() - start;
        if (cpu < best) {
            best = cpu;
            g_wall = WallSeconds() - wallStart;
        }
    }
    return best;
}

struct CTiming {
    double cpu;
    double wall;
};

template <class Fn> CTiming Timed(int rounds, Fn&& fn) {
    const double cpu = Seconds(rounds, fn);
    return {cpu, g_wall};
}

void Line(const char* name, CTiming time, size_t pages, double megabytes) {
    std::printf("%-28s %9.3f s (wall %7.3f s) %10.1f pages/s %8.2f MB/s\n", name, time.cpu,
                time.wall, pages / time.cpu, megabytes / time.cpu);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    size_t limit = 0;
    bool wholeOnly = false; // for a profiler: only the whole conversion, over and over
    std::string dir = "/usr/share/doc/python3.11/html";
    std::string articles; // a tarball of pages to unpack and use instead of dir
    std::string unpacked; // the temporary folder it went to, removed at the end
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--whole-only") {
            wholeOnly = true;
        } else if (arg == "--pages" && i + 1 < argc) {
            limit = size_t(std::atol(argv[++i]));
        } else if (arg == "--articles") {
            const char* env = std::getenv("PL_ARTICLES");
            articles = i + 1 < argc && argv[i + 1][0] != '-' ? argv[++i]
                       : env != nullptr                      ? env
                                                             : "/work/shared/corpus/articles.tar.xz";
        } else {
            dir = arg;
        }
    }
    if (!articles.empty()) {
        if (!std::filesystem::is_regular_file(articles)) {
            std::printf("bench_markup: no article corpus at %s; skipped\n", articles.c_str());
            return 0;
        }
        char folder[] = "/tmp/bench_markup.XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            std::perror("bench_markup: mkdtemp");
            return 2;
        }
        unpacked = folder;
        // tar runs without a shell, so no path is read as a command.
        const char* tarArgs[] = {"tar", "xJf", articles.c_str(), "-C", unpacked.c_str(), nullptr};
        pid_t tar = 0;
        int status = 0;
        if (posix_spawnp(&tar, "tar", nullptr, nullptr, const_cast<char**>(tarArgs), environ) !=
                0 ||
            waitpid(tar, &status, 0) != tar || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "bench_markup: cannot unpack %s\n", articles.c_str());
            std::filesystem::remove_all(unpacked);
            return 2;
        }
        dir = unpacked;
    }
    struct CRemove {
        std::string& folder;
        ~CRemove() {
            if (!folder.empty())
                std::filesystem::remove_all(folder);
        }
    } remove{unpacked};
    if (!std::filesystem::is_directory(dir)) {
        std::fprintf(stderr, "bench_markup: no corpus at %s (apt-get install python3.11-doc)\n",
                     dir.c_str());
        return 2;
    }
    std::vector<Page> pages = LoadCorpus(dir, limit);
    size_t bytes = 0;
    for (const Page& page : pages) {
        bytes += page.html.size();
    }

    // A first pass keeps the notes the validation-alone run checks, and warms the tables.
    size_t accepted = 0;
    size_t noteBytes = 0;
    for (Page& page : pages) {
        CHTMLToString stream;
        CHTMLConvertor convertor(&stream, nullptr);
        if (convertor.Convert(page.html.data(), int32_t(page.html.size()), 0)) {
            page.note = stream.GetString();
            noteBytes += page.note.size();
            ++accepted;
        }
    }

    size_t sink = 0;
    CTiming whole = Timed(rounds, [&] {
        for (const Page& page : pages) {
            CHTMLToString stream;
            CHTMLConvertor convertor(&stream, nullptr);
            sink += convertor.Convert(page.html.data(), int32_t(page.html.size()), 0);
        }
    });
    if (wholeOnly) {
        std::printf("whole conversion: %.3f s of processor time (wall %.3f s)\n", whole.cpu,
                    whole.wall);
        return sink == size_t(-1);
    }
    CTiming tidy = Timed(rounds, [&] {
        for (const Page& page : pages) {
            sink += TidyAlone(page.html);
        }
    });
    CTiming prepass = Timed(rounds, [&] {
        for (const Page& page : pages) {
            sink += CHTMLPrepass::Prepare(page.html).size();
        }
    });
    // libtidy on what the pre-pass leaves of each page: the clean-up's share of the whole.
    std::vector<std::string> prepared;
    size_t preparedBytes = 0;
    for (const Page& page : pages) {
        prepared.push_back(CHTMLPrepass::Prepare(page.html));
        preparedBytes += prepared.back().size();
    }
    CTiming tidyPrepared = Timed(rounds, [&] {
        for (const std::string& html : prepared) {
            sink += TidyAlone(html);
        }
    });
    CTiming validation = Timed(rounds, [&] {
        for (const Page& page : pages) {
            if (!page.note.empty()) {
                CXMLValidator validator;
                sink += validator.ValidatePLML(page.note);
            }
        }
    });

    // The validator's own wrapper, then libxml2 by itself with the loader of this program
    // (installed last: it replaces the validator's process-wide loader).
    CTiming wrapped = validation;
    std::string resources = FindResources(argv[0]);
    if (!resources.empty() && LoadEntities(resources)) {
        xmlSetExternalEntityLoader(ServeEntity);
        size_t valid = 0;
        for (const Page& page : pages) {
            valid += !page.note.empty() && ValidateAlone(page.note);
        }
        if (valid != accepted) {
            std::fprintf(stderr, "bench_markup: libxml2 alone accepts %zu of %zu notes\n", valid,
                         accepted);
        }
        validation = Timed(rounds, [&] {
            for (const Page& page : pages) {
                if (!page.note.empty()) {
                    sink += ValidateAlone(page.note);
                }
            }
        });
    } else {
        std::fprintf(stderr, "bench_markup: resources/ not found; validation alone is timed "
                             "through CXMLValidator\n");
    }

    // What every validation pays whatever the note: reading the DTD and its entity sets.
    const std::string empty = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                          "<!DOCTYPE pl-note SYSTEM \"") +
                              std::string(xmlid::kPLMLSystemId) + "\">\r\n\r\n<pl-note/>";
    const int emptyCount = 500;
    double fixed = Seconds(rounds,
                           [&] {
                               for (int i = 0; i < emptyCount; ++i) {
                                   CXMLValidator validator;
                                   sink += validator.ValidatePLML(empty);
                               }
                           }) /
                   emptyCount;

    double megabytes = double(bytes) / (1024 * 1024);
    std::printf("corpus %s: %zu pages, %.2f MB of HTML; %zu accepted, %.2f MB of notes; best "
                "of %d rounds\n",
                dir.c_str(), pages.size(), megabytes, accepted, double(noteBytes) / (1024 * 1024),
                rounds);
    Line("whole conversion", whole, pages.size(), megabytes);
    Line("libtidy clean-up alone", tidy, pages.size(), megabytes);
    Line("libxml2 validation alone", validation, pages.size(), megabytes);
    Line("pre-pass alone", prepass, pages.size(), megabytes);
    Line("libtidy on pre-passed pages", tidyPrepared, pages.size(), megabytes);
    std::printf("the pre-pass leaves %.1f%% of the HTML\n", 100.0 * double(preparedBytes) / double(bytes));
    Line("  (through CXMLValidator)", wrapped, pages.size(), megabytes);
    std::printf("validation of an empty note: %.3f ms each (the DTD and entity sets); %.3f s of "
                "the corpus validation\n",
                fixed * 1000, fixed * double(accepted));
    std::printf("whole conversion / libtidy alone: %.3f (libtidy alone / whole: %.3f)\n",
                whole.cpu / tidy.cpu, tidy.cpu / whole.cpu);
    std::printf("ratio whole / (tidy + validation): %.3f  (own work %.3f s, %.1f%% of the "
                "libraries' time)\n",
                whole.cpu / (tidy.cpu + validation.cpu), whole.cpu - tidy.cpu - validation.cpu,
                100.0 * (whole.cpu - tidy.cpu - validation.cpu) / (tidy.cpu + validation.cpu));
    // libtidy reads only what the pre-pass leaves, so its share of the whole is the run on
    // those pages; the rest (pre-pass included) is the converter's own.
    const double own = whole.cpu - tidyPrepared.cpu - wrapped.cpu;
    std::printf("own work beside libtidy on pre-passed pages and validation: %.3f s, %.1f%% of "
                "(%.3f + %.3f s)\n",
                own, 100.0 * own / (tidyPrepared.cpu + wrapped.cpu), tidyPrepared.cpu,
                wrapped.cpu);
    return sink == size_t(-1); // keeps the work observable
}
