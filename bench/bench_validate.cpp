// Validation speed: CXMLValidator against xmllint --valid --noout on the same documents (a
// small and a large note, a clip message, an export document). xmllint gets the same DTDs from
// a temporary folder through an XML catalog and runs with --nonet. It is timed twice: one
// process per document (what a caller that shells out pays) and one process for 50 copies of
// the document (the per-document cost without process start-up). Besides wall time, xmllint's
// own CPU time per document is reported (xmllint_cpu_us_per_doc), to compare with the CPU
// column of the validator on a busy machine.
#include "platform/Resource.h"
#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Builds four fixed documents in memory and times their validation, in this process through
// CXMLValidator and by running xmllint as a child process. RegisterAll runs during static
// initialization, builds the documents and hands each benchmark a pointer into that list, which
// lives until the program exits. The xmllint benchmarks share one temporary folder, filled at
// first use, and read the documents from its files. Each benchmark first validates its document
// once outside the timed loop and stops with an error if that fails.
extern char** environ;

namespace {

// Opens the note files and also the note inside the export's CDATA section. xmllint looks this
// system identifier up in the catalog, so it has to equal the one listed there.
std::string MarkupHeader() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!DOCTYPE pl-note SYSTEM \"" +
           std::string(xmlid::kPLMLSystemId) + "\"\r\n>";
}

std::string NoteBody(int paragraphs) {
    std::string body = "<pl-note style=\"font-family: Arial\">";
    for (int i = 0; i < paragraphs; ++i) {
        // The named entities used here are not built into XML, so validating a paragraph includes
        // resolving them through the DTD.
        body += "<p>Paragraph " + std::to_string(i) +
                " with <b>bold</b>, <i>italic</i>&nbsp;and a <a href=\"https://example.com/p" +
                std::to_string(i) + "\">link</a> &mdash; caf&eacute; &euro;5.</p>";
        // True from paragraph 0 on: 8 paragraphs get one such block, 100 get five and 2000 get a
        // hundred.
        if (i % 20 == 0) {
            body += "<table border=\"1\"><tbody><tr><td>a</td><td colspan=\"2\">b</td></tr>"
                    "</tbody></table><ul><li>one</li><li><pl-todo checked=\"true\"/>two</li>"
                    "</ul><pl-media type=\"image/png\" hash=\"0123456789abcdef0123456789abcdef\""
                    " width=\"10\" height=\"10\"/>";
        }
    }
    return body + "</pl-note>";
}

// Quotes stay as they are, so the result fits element text but not an attribute value. An
// ampersand is escaped even where it starts an entity, which turns markup into one run of text.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Base64Data(std::size_t bytes) {
    std::string out;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Three bytes become four characters, without padding: 128 * 1024 bytes give 174762 characters
    // plus 2299 line breaks.
    for (std::size_t i = 0; i < bytes * 4 / 3; ++i) {
        // 7919 is odd and shares no factor with 64, so the index visits all 64 letters before it
        // repeats: 0, 47, 30, 13 and so on.
        out += alphabet[(i * 7919) % 64];
        if (i % 76 == 75) {
            out += '\n';
        }
    }
    return out;
}

struct Document {
    // Names the benchmark and also the file in the xmllint folder, so it must be unique.
    const char* name;
    std::string formatId; // empty: the note markup
    std::string text;
};

const std::vector<Document>& Documents() {
    // Built by the first caller. The list must not change afterwards, because the registered
    // benchmarks keep pointers to its elements.
    static const std::vector<Document> documents = [] {
        std::vector<Document> list;
        list.push_back({"note_small", "", MarkupHeader() + NoteBody(8)});
        list.push_back({"note_large", "", MarkupHeader() + NoteBody(2000)});
        // Escaped as a whole, so the page is plain text inside the content element and its tags
        // are not checked as elements of the clip.
        std::string html = Escaped("<html><body>" + NoteBody(100) + "</body></html>");
        std::string clip = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE pl-clipper-export PUBLIC \"pl-clipper-export\" \"" +
                           std::string(xmlid::kPLCESystemId) +
                           "\">\n<pl-clipper-export application=\"bench\">";
        for (int i = 0; i < 3; ++i) {
            clip += "<note><title>Clip " + std::to_string(i) + "</title><content>" + html +
                    "</content><created>20240101T120000Z</created><note-attributes>"
                    "<source-url>https://example.com/</source-url></note-attributes>"
                    "<resource><data encoding=\"base64\">" +
                    Base64Data(128 * 1024) +
                    "</data><mime>image/png</mime><width>640</width><height>480</height>"
                    "<resource-attributes><source-url>https://example.com/i.png</source-url>"
                    "</resource-attributes></resource></note>";
        }
        clip += "<options><ask-notebook>false</ask-notebook><ask-tags>true</ask-tags>"
                "<show-preview>false</show-preview></options></pl-clipper-export>";
        list.push_back({"clip", std::string(xmlid::kPLCESystemId), clip});
        // Inside CDATA the note's own XML declaration and DOCTYPE are mere characters; as markup
        // they would be an error at that place. The generated note must not contain the closing
        // CDATA mark, which would end the section early.
        std::string plex = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                           "<!DOCTYPE pl-export SYSTEM \"" +
                           std::string(xmlid::kPLEXSystemId) +
                           "\">\r\n<pl-export application=\"bench\"><note><title>Note</title>"
                           "<content><![CDATA[" +
                           MarkupHeader() + NoteBody(100) +
                           "]]></content><created>20240101T120000Z</created><tag>a</tag>"
                           "<tag>b</tag><resource><data>" +
                           Base64Data(384 * 1024) +
                           "</data><mime>image/png</mime></resource></note></pl-export>";
        list.push_back({"export", std::string(xmlid::kPLEXSystemId), plex});
        return list;
    }();
    return documents;
}

bool Validate(CXMLValidator& validator, const Document& document) {
    return document.formatId.empty() ? validator.ValidatePLML(document.text)
                                     : validator.Validate({document.formatId}, document.text);
}

void BM_Validator(benchmark::State& state, const Document* document) {
    CXMLValidator validator;
    if (!Validate(validator, *document)) {
        state.SkipWithError("the document does not validate");
        return;
    }
    for (auto _ : state) {
        // A new validator each time puts its construction and destruction into the measured time,
        // and no state in the object carries over between iterations.
        CXMLValidator fresh;
        benchmark::DoNotOptimize(Validate(fresh, *document));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document->text.size()));
}

// The built-in DTDs, the documents and a catalog that maps the identifiers to them, in a
// temporary folder for xmllint.
class CXmllintFolder {
public:
    CXmllintFolder() {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/bench-validate-XXXXXX";
        // On failure m_path stays empty, which is how BM_Xmllint learns that there is no folder to
        // use.
        if (!::mkdtemp(pattern)) {
            return;
        }
        m_path = pattern;
        std::string catalog = "<?xml version=\"1.0\"?>\n<catalog xmlns=\"urn:oasis:names:tc:"
                              "entity:xmlns:xml:catalog\">\n";
        // With --nonet xmllint cannot fetch anything over the network, so the identifiers it has
        // to load need an entry here.
        const std::string_view ids[] = {xmlid::kPLMLSystemId,        xmlid::kXhtmlLat1SystemId,
                                        xmlid::kXhtmlSymbolSystemId, xmlid::kXhtmlSpecialSystemId,
                                        xmlid::kPLCESystemId,        xmlid::kPLEXSystemId};
        for (std::string_view id : ids) {
            std::string name(id.substr(id.rfind('/') + 1));
            CResourceBytes bytes;
            if (!LoadResourceByFileName(name, bytes)) {
                m_path.clear();
                return;
            }
            Write(name, bytes.View());
            catalog += "  <system systemId=\"" + std::string(id) + "\" uri=\"file://" + m_path +
                       "/" + name + "\"/>\n";
        }
        Write("catalog.xml", catalog + "</catalog>\n");
        for (const Document& document : Documents()) {
            Write(std::string(document.name) + ".xml", document.text);
        }
    }
    ~CXmllintFolder() {
        // Files go first because rmdir removes only an empty folder. The list holds full paths, so
        // this works even after the constructor cleared m_path.
        for (const std::string& file : m_files) {
            std::remove(file.c_str());
        }
        if (!m_path.empty()) {
            ::rmdir(m_path.c_str());
        }
    }
    const std::string& Path() const { return m_path; }

private:
    void Write(const std::string& name, std::string_view content) {
        std::string path = m_path + "/" + name;
        // The temporary stream closes at the end of this statement, so the content is flushed
        // before xmllint opens the file.
        std::ofstream(path, std::ios::binary)
            .write(content.data(), std::streamsize(content.size()));
        m_files.push_back(path);
    }

    std::string m_path;
    std::vector<std::string> m_files;
};

// The folder is created at the first call, so a run filtered to the validator benchmarks writes no
// files. Its constructor calls Documents(), which is therefore destroyed after it.
const CXmllintFolder& XmllintFolder() {
    static const CXmllintFolder folder;
    return folder;
}

// Runs xmllint --valid --noout --nonet on the files; its exit code, or -1 when it cannot run.
// Adds the CPU time xmllint used to cpuSeconds, which a loaded machine does not inflate.
int RunXmllint(const std::vector<std::string>& files, double& cpuSeconds) {
    // Built once, at the first run; the folder's path must be valid by then, which BM_Xmllint
    // checks before it calls.
    static const std::string catalogVariable =
        "XML_CATALOG_FILES=" + XmllintFolder().Path() + "/catalog.xml";
    std::vector<char*> argv = {const_cast<char*>("xmllint"), const_cast<char*>("--valid"),
                               const_cast<char*>("--noout"), const_cast<char*>("--nonet")};
    for (const std::string& file : files) {
        argv.push_back(const_cast<char*>(file.c_str()));
    }
    argv.push_back(nullptr);
    // The child gets this one variable and nothing of the caller's environment, so a catalog set
    // there has no influence.
    char* envp[] = {const_cast<char*>(catalogVariable.c_str()), nullptr};
    pid_t pid;
    if (::posix_spawnp(&pid, "xmllint", nullptr, nullptr, argv.data(), envp) != 0) {
        return -1;
    }
    int status = 0;
    struct rusage usage {};
    // wait4 also returns the resource usage of just this child. A child ended by a signal has no
    // exit code and gives -1.
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) {
        return -1;
    }
    // User plus system time: 1 s 200000 us and 0 s 100000 us add 1.3 to the caller's sum.
    cpuSeconds += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WEXITSTATUS(status);
}

void BM_Xmllint(benchmark::State& state, const Document* document, int copies) {
    if (XmllintFolder().Path().empty()) {
        state.SkipWithError("cannot prepare the folder for xmllint");
        return;
    }
    // The same path repeated, so one process parses the same file copies times.
    std::vector<std::string> files(std::size_t(copies),
                                   XmllintFolder().Path() + "/" + document->name + ".xml");
    double cpuSeconds = 0;
    if (RunXmllint({files.front()}, cpuSeconds) != 0) {
        state.SkipWithError("xmllint does not run or finds the document invalid");
        return;
    }
    // Drops the CPU time of the trial run, which would otherwise count in the average.
    cpuSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        int code = RunXmllint(files, cpuSeconds);
        std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        if (code != 0) {
            state.SkipWithError("xmllint failed");
            break;
        }
        // Time per document: 50 copies in 100 ms count as 2 ms. The library uses this value
        // because of UseManualTime in RegisterAll.
        state.SetIterationTime(elapsed.count() / copies);
    }
    // xmllint's own CPU time per document, comparable with the validator's CPU column.
    state.counters["xmllint_cpu_us_per_doc"] =
        benchmark::Counter(cpuSeconds * 1e6 / copies, benchmark::Counter::kAvgIterations);
    // One document's size per iteration whatever copies is, since the iteration time is already
    // divided by copies.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document->text.size()));
}

int RegisterAll() {
    for (const Document& document : Documents()) {
        std::string name = document.name;
        benchmark::RegisterBenchmark(("validator/" + name).c_str(), BM_Validator, &document)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("xmllint_process_per_doc/" + name).c_str(), BM_Xmllint,
                                     &document, 1)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("xmllint_50_docs_per_process/" + name).c_str(), BM_Xmllint,
                                     &document, 50)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    // Validations on two threads at once share the loader and the parsed DTD, which one
    // document at a time uses.
    benchmark::RegisterBenchmark("validator_threads/note_small", BM_Validator, &Documents().front())
        ->Threads(1)
        ->Threads(2)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    return 0;
}

// The initializer exists for its side effect: the benchmarks must be registered before main starts
// running them.
const int registered = RegisterAll();

} // namespace

BENCHMARK_MAIN();
