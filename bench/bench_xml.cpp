// XML load and save: the service's own parser and writer (LoadUTF8 + SaveUTF8) against
// libxml2 (xmlReadMemory + xmlDocDumpMemory) on the same generated documents: a note export
// with a large CDATA section, a text-heavy page and an attribute-heavy document. After the table
// it prints one ratio line per document: ours / libxml2 in bytes per second (above 1 is faster),
// then a paired comparison (--pairs=N rounds, both parsers in turn, thread CPU time) whose
// median ratio holds up on a busy machine.
#include "base/Buffer.h"
#include "platform/Heap.h"
#include "xml/XMLDocument.h"

#include "PairsArgument.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr size_t kTargetSize = 4 << 20;

// A small deterministic generator, so every run measures the same bytes.
class CRandom {
public:
    uint32_t Next() {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return uint32_t(m_state >> 33);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t m_state = 0x853C49E6748FEA9BULL;
};

const char* const kWords[] = {
    "the",    "of",       "and",     "to",     "in",        "is",       "that",   "for",
    "it",     "with",     "as",      "was",    "on",        "note",     "clip",   "page",
    "résumé", "naïve",    "café",    "€100",   "—",         "“quoted”", "日本語", "data",
    "export", "notebook", "between", "during", "important", "meeting",  "agenda", "review",
    "x<y",    "Q&A",      "it's",    "\"so\"", "number",    "system",   "people", "market",
};

std::string Words(CRandom& random, int count, bool escape) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i) {
            out += ' ';
        }
        std::string word = kWords[random.Below(std::size(kWords))];
        if (escape) {
            std::string escaped;
            for (char c : word) {
                switch (c) {
                case '<':
                    escaped += "&lt;";
                    break;
                case '&':
                    escaped += "&amp;";
                    break;
                case '"':
                    escaped += "&quot;";
                    break;
                case '\'':
                    escaped += "&apos;";
                    break;
                default:
                    escaped += c;
                }
            }
            word = escaped;
        }
        out += word;
    }
    return out;
}

// A note export: each note's markup sits in one CDATA section, resources are long base64 runs.
std::string ExportDocument() {
    CRandom random;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE pl-export SYSTEM "
                      "\"http://xml.pennloft.com/pub/pennloft-export.dtd\">\n"
                      "<pl-export export-date=\"20261216T063000Z\" application=\"Pennloft\" "
                      "version=\"5.0\">\n";
    const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    while (out.size() < kTargetSize) {
        out += "<note><title>" + Words(random, 6, true) + "</title><content><![CDATA[";
        out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE pl-note SYSTEM "
               "\"http://xml.pennloft.com/pub/plml2.dtd\">\n<pl-note>";
        for (int p = 0; p < 400; ++p) {
            out += "<div style=\"margin: 0 0 1em 0\">" + Words(random, 40, true) + "</div>\n";
        }
        out += "</pl-note>]]></content><created>20261216T063000Z</created><tag>work</tag>"
               "<resource><data encoding=\"base64\">\n";
        for (int line = 0; line < 800; ++line) {
            for (int c = 0; c < 76; ++c) {
                out += b64[random.Below(64)];
            }
            out += '\n';
        }
        out += "</data><mime>image/png</mime><width>640</width><height>480</height>"
               "</resource></note>\n";
    }
    return out + "</pl-export>\n";
}

// A cleaned-up web page: paragraphs of prose with inline markup and indentation.
std::string TextPage() {
    CRandom random;
    std::string out = "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
                      "\t<title>A page</title>\n</head>\n<body>\n";
    while (out.size() < kTargetSize) {
        out += "\t<div class=\"section\">\n\t\t<h2>" + Words(random, 5, true) + "</h2>\n";
        for (int p = 0; p < 8; ++p) {
            out += "\t\t<p>" + Words(random, 30, true) + " <b>" + Words(random, 3, true) + "</b> " +
                   Words(random, 20, true) + " <a href=\"http://example.com/" +
                   std::to_string(random.Below(100000)) + "\">" + Words(random, 2, true) +
                   "</a>.</p>\n";
        }
        out += "\t</div>\n";
    }
    return out + "</body>\n</html>\n";
}

// Many small elements, each with several attributes, as a catalogue or a table export has.
std::string AttributeDocument() {
    CRandom random;
    std::string out = "<catalog>\n";
    for (uint32_t id = 0; out.size() < kTargetSize; ++id) {
        out += "<item id=\"" + std::to_string(id) + "\" name=\"" + Words(random, 2, true) +
               "\" guid=\"" + std::to_string(random.Next()) + "-" + std::to_string(random.Next()) +
               "\" class=\"row even selected\" " +
               "style=\"color: #336699; margin: 0 4px\" href=\"http://example.com/items/" +
               std::to_string(id) + "?view=full&amp;lang=en\" title=\"" + Words(random, 4, true) +
               "\" lang=\"en\" data-rank=\"" + std::to_string(random.Below(1000)) + "\"/>\n";
    }
    return out + "</catalog>\n";
}

const std::string& Document(int64_t which) {
    static const std::string documents[] = {ExportDocument(), TextPage(), AttributeDocument()};
    return documents[which];
}

const char* const kDocumentNames[] = {"export with CDATA", "text page", "attributes"};

void Ours(benchmark::State& state) {
    const std::string& input = Document(state.range(0));
    for (auto _ : state) {
        CXMLDocument document;
        if (!document.LoadUTF8(input)) {
            state.SkipWithError("load failed");
            break;
        }
        CBuffer out;
        document.SaveUTF8(out, 0);
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void OursLoad(benchmark::State& state) {
    const std::string& input = Document(state.range(0));
    for (auto _ : state) {
        CXMLDocument document;
        benchmark::DoNotOptimize(document.LoadUTF8(input));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void OursSave(benchmark::State& state) {
    const std::string& input = Document(state.range(0));
    CXMLDocument document;
    document.LoadUTF8(input);
    for (auto _ : state) {
        CBuffer out;
        document.SaveUTF8(out, 0);
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

void Libxml2(benchmark::State& state) {
    const std::string& input = Document(state.range(0));
    for (auto _ : state) {
        xmlDocPtr document =
            xmlReadMemory(input.data(), int(input.size()), "bench.xml", "UTF-8", XML_PARSE_NONET);
        if (document == nullptr) {
            state.SkipWithError("libxml2 load failed");
            break;
        }
        xmlChar* out = nullptr;
        int length = 0;
        xmlDocDumpMemory(document, &out, &length);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
        xmlFreeDoc(document);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}

BENCHMARK(Ours)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(Libxml2)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(OursLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(OursSave)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// CPU time of this thread in seconds: other processes on a loaded machine do not count.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Minor page faults of this thread so far: fresh memory each run costs a fault per page.
double ThreadFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_minflt);
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One load+save of each parser after the other, rounds times per document, alternating which
// goes first: both see the same machine load, and the median of the per-round ratios is
// robust against the slow rounds a busy machine gives either side.
void PairedRatios(int rounds) {
    for (int i = 0; i < 3; ++i) {
        const std::string& input = Document(i);
        std::vector<double> ours;
        std::vector<double> reference;
        std::vector<double> ratios;
        std::vector<double> ourFaults;
        std::vector<double> referenceFaults;
        auto runOurs = [&] {
            double faults = ThreadFaults();
            double start = ThreadSeconds();
            {
                CXMLDocument document;
                document.LoadUTF8(input);
                CBuffer out;
                document.SaveUTF8(out, 0);
                benchmark::DoNotOptimize(out.GetData());
            }
            double seconds = ThreadSeconds() - start;
            ourFaults.push_back(ThreadFaults() - faults);
            return seconds;
        };
        auto runReference = [&] {
            double faults = ThreadFaults();
            double start = ThreadSeconds();
            xmlDocPtr document = xmlReadMemory(input.data(), int(input.size()), "bench.xml",
                                               "UTF-8", XML_PARSE_NONET);
            xmlChar* out = nullptr;
            int length = 0;
            xmlDocDumpMemory(document, &out, &length);
            benchmark::DoNotOptimize(out);
            xmlFree(out);
            xmlFreeDoc(document);
            double seconds = ThreadSeconds() - start;
            referenceFaults.push_back(ThreadFaults() - faults);
            return seconds;
        };
        runOurs(); // warm-up of both, not counted
        runReference();
        for (int round = 0; round < rounds; ++round) {
            double a;
            double b;
            if (round % 2) {
                b = runReference();
                a = runOurs();
            } else {
                a = runOurs();
                b = runReference();
            }
            ours.push_back(a);
            reference.push_back(b);
            ratios.push_back(b / a);
        }
        std::printf("paired load+save %-18s ours %.2f ms, libxml2 %.2f ms (medians of %d): "
                    "libxml2 / ours %.2fx\n",
                    kDocumentNames[i], Median(ours) * 1e3, Median(reference) * 1e3, rounds,
                    Median(ratios));
        std::printf("  page faults per run (medians): ours %.0f, libxml2 %.0f\n", Median(ourFaults),
                    Median(referenceFaults));
    }
}

} // namespace

int main(int argc, char** argv) {
    // The heap policy the program's processes run with (both parsers run under it).
    KeepFreedHeap();
    // --pairs=N: rounds of the paired comparison (0 skips it); taken out before the library
    // sees the arguments.
    const int rounds = TakePairsArgument(argc, argv, 21);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    xmlInitParser();
    for (int i = 0; i < 3; ++i) {
        std::printf("document %d (%s): %zu bytes\n", i, kDocumentNames[i], Document(i).size());
    }
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (int i = 0; i < 3; ++i) {
        std::string suffix = "/" + std::to_string(i);
        auto ours = reporter.rates.find("Ours" + suffix);
        auto reference = reporter.rates.find("Libxml2" + suffix);
        if (ours != reporter.rates.end() && reference != reporter.rates.end()) {
            std::printf("ratio load+save %-18s ours / libxml2: %.2fx (%.0f vs %.0f MB/s)\n",
                        kDocumentNames[i], ours->second / reference->second, ours->second / 1e6,
                        reference->second / 1e6);
        }
    }
    if (rounds > 0) {
        PairedRatios(rounds);
    }
    xmlCleanupParser();
    return 0;
}
