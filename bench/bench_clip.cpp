// Clip conversion of a large page: a 2 MB page with 20 images of 200 KB each. Reports the time
// of the whole conversion to the export document beside its floor (libtidy alone on the page,
// decoding and hashing the resources, validating the export document), and the peak heap the
// conversion needs on top of the message itself.
#include "PairsArgument.h"
#include "base/Base64.h"
#include "base/Buffer.h"
#include "base/Md5.h"
#include "clip/ClipLog.h"
#include "clip/ClipperMessage.h"
#include "clip/PLCEConversionResult.h"
#include "clip/PLCEConverter.h"
#include "clip/PlclipperOptions.h"
#include "markup/HTMLConvertor.h"
#include "markup/HTMLConvertorCallback.h"
#include "markup/HTMLTidy.h"
#include "markup/HTMLToString.h"
#include "platform/Heap.h"
#include "xml/XMLArena.h"
#include "xml/XMLIdentifiers.h"
#include "xml/XMLValidator.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Heap accounting: every allocation of the process (libxml2 and libtidy included) goes through
// these, so the peak covers the whole conversion.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* ptr);
void* __libc_realloc(void* ptr, size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<int64_t> g_heapNow{0};
std::atomic<int64_t> g_heapPeak{0};
// Off for the paired rounds, which measure time alone: the count costs two atomic operations on
// every allocation and free, and the conversion makes more of them than its floor.
std::atomic<bool> g_countHeap{true};

void Counted(void* ptr) {
    if (!ptr || !g_countHeap.load(std::memory_order_relaxed)) {
        return;
    }
    // The XML arena's big chunks are mapped beside the heap; they count as heap here, read at
    // each allocation (a peak between two allocations is seen at the next one).
    int64_t now = g_heapNow.fetch_add(int64_t(malloc_usable_size(ptr))) +
                  int64_t(malloc_usable_size(ptr)) + int64_t(CXMLArena::GetMappedBytes());
    int64_t peak = g_heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
}

// What the heap and the arena's mapped chunks hold now (the base the peaks are taken from).
int64_t HeapInUse() {
    return g_heapNow.load() + int64_t(CXMLArena::GetMappedBytes());
}

void Uncounted(void* ptr) {
    if (ptr && g_countHeap.load(std::memory_order_relaxed)) {
        g_heapNow.fetch_sub(int64_t(malloc_usable_size(ptr)));
    }
}

} // namespace

extern "C" {
void* malloc(size_t size) {
    void* ptr = __libc_malloc(size);
    Counted(ptr);
    return ptr;
}
void free(void* ptr) {
    Uncounted(ptr);
    __libc_free(ptr);
}
void* calloc(size_t count, size_t size) {
    void* ptr = __libc_calloc(count, size);
    Counted(ptr);
    return ptr;
}
void* realloc(void* ptr, size_t size) {
    if (!g_countHeap.load(std::memory_order_relaxed)) {
        return __libc_realloc(ptr, size);
    }
    size_t before = ptr ? malloc_usable_size(ptr) : 0;
    void* moved = __libc_realloc(ptr, size);
    if (moved || size == 0) {
        g_heapNow.fetch_sub(int64_t(before));
        Counted(moved);
    }
    return moved;
}
void* memalign(size_t alignment, size_t size) {
    void* ptr = __libc_memalign(alignment, size);
    Counted(ptr);
    return ptr;
}
void* aligned_alloc(size_t alignment, size_t size) {
    return memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    *out = memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}
void* valloc(size_t size) {
    return memalign(4096, size);
}
void* pvalloc(size_t size) {
    return memalign(4096, (size + 4095) & ~size_t(4095));
}
}

namespace {

constexpr size_t kPageBytes = 2 * 1024 * 1024;
constexpr int kImages = 20;
constexpr size_t kImageBytes = 200 * 1024;

// Base64 with a line feed after every 76 characters, as clients send it.
std::string Base64Lines(const std::vector<unsigned char>& bytes) {
    std::string flat(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(flat.data()), bytes.data(),
                                 int(bytes.size()));
    flat.resize(size_t(length));
    std::string lines;
    for (size_t at = 0; at < flat.size(); at += 76) {
        lines.append(flat, at, 76);
        lines += '\n';
    }
    return lines;
}

std::string ImageUrl(int i) {
    return "http://example.com/img/" + std::to_string(i) + ".png";
}

// A page of ordinary article markup with the images spread through it.
std::string MakePage(std::mt19937& random) {
    static const char* const kWords[] = {"clip",  "note",     "page", "markup", "image", "tag",
                                         "title", "resource", "the",  "of",     "and",   "with"};
    std::string page = "<html><head><title>Benchmark page</title>"
                       "<style>p{margin:0}</style></head><body>";
    size_t paragraphs = 0;
    int images = 0;
    while (page.size() < kPageBytes) {
        page += (paragraphs % 7 == 0) ? "<div class=\"c\"><p style=\"color:#333\">" : "<p>";
        for (int w = 0; w < 60; ++w) {
            const char* word = kWords[random() % std::size(kWords)];
            switch (random() % 12) {
            case 0:
                page += "<b>" + std::string(word) + "</b> ";
                break;
            case 1:
                page += "<a href=\"/wiki/" + std::string(word) + "\">" + word + "</a> ";
                break;
            case 2:
                page += "<span onclick=\"x()\">" + std::string(word) + "</span>&nbsp;";
                break;
            default:
                page += std::string(word) + " ";
                break;
            }
        }
        page += (paragraphs % 7 == 0) ? "</p></div>\n" : "</p>\n";
        if (paragraphs % 40 == 0) {
            page += "<table><tr><td>1</td><td>2</td></tr></table><ul><li>a</li><li>b</li></ul>";
        }
        if (images < kImages && paragraphs % 60 == 30) {
            page += "<p><img src=\"" + ImageUrl(images++) + "\" width=\"300\"/></p>";
        }
        ++paragraphs;
    }
    while (images < kImages) {
        page += "<p><img src=\"" + ImageUrl(images++) + "\"/></p>";
    }
    return page + "<script>var x = 1;</script></body></html>";
}

struct Clip {
    std::string message;
    std::string page;
    std::vector<std::string> resources; // base64 text of each image, line feeds included
    size_t resourceTextBytes = 0;
};

const Clip& TheClip() {
    static const Clip clip = [] {
        std::mt19937 random(12345);
        Clip c;
        std::string& m = c.message;
        m = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE pl-clipper-export PUBLIC "
            "\"pl-clipper-export\" \"" +
            std::string(xmlid::kPLCESystemId) +
            "\">\n<pl-clipper-export application=\"bench\"><note><title>Benchmark</title>"
            "<content><![CDATA[" +
            (c.page = MakePage(random)) +
            "]]></content><created>20240101T000000Z</created><note-attributes><source-url>"
            "http://example.com/article</source-url></note-attributes>";
        for (int i = 0; i < kImages; ++i) {
            std::vector<unsigned char> bytes(kImageBytes);
            for (auto& b : bytes) {
                b = static_cast<unsigned char>(random());
            }
            std::string data = Base64Lines(bytes);
            c.resourceTextBytes += data.size();
            c.resources.push_back(data);
            m += "<resource><data encoding=\"base64\">" + data +
                 "</data><mime>image/png</mime><width>300</width><height>200</height>"
                 "<resource-attributes><source-url>" +
                 ImageUrl(i) + "</source-url></resource-attributes></resource>";
        }
        m += "</note></pl-clipper-export>";
        return c;
    }();
    return clip;
}

// Keeps the conversion's log lines out of the measurement.
struct QuietLog {
    QuietLog() {
        previous = detail::SetClipLogSink([](const std::u16string&) {});
    }
    ~QuietLog() { detail::SetClipLogSink(std::move(previous)); }
    detail::ClipLogSink previous;
};

void ReportPeak(benchmark::State& state, int64_t baseline, size_t messageBytes) {
    double peak = double(g_heapPeak.load() - baseline);
    state.counters["message_MB"] = double(messageBytes) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peak / (1024.0 * 1024.0);
    state.counters["peak_per_message"] = peak / double(messageBytes);
}

// Floor: what decoding and hashing the resources costs at the least (their text without its
// line feeds, decoded, hashed).
void BM_DecodeAndHashResources(benchmark::State& state) {
    const Clip& clip = TheClip();
    for (auto _ : state) {
        for (const std::string& text : clip.resources) {
            std::string flat = text;
            std::erase(flat, '\n');
            CBuffer bytes;
            if (Base64Decode(flat, bytes) == 0) {
                state.SkipWithError("a resource does not decode");
                return;
            }
            benchmark::DoNotOptimize(MD5Hex(bytes.GetData(), bytes.GetLength()));
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(clip.resourceTextBytes));
}
BENCHMARK(BM_DecodeAndHashResources)->Unit(benchmark::kMillisecond);

// Floor: libtidy alone on the page, with the options and the output the converter uses.
void BM_TidyPage(benchmark::State& state) {
    const Clip& clip = TheClip();
    int64_t baseline = 0;
    for (auto _ : state) {
        baseline = HeapInUse();
        g_heapPeak.store(baseline);
        CHTMLTidy tidy;
        std::vector<uint8_t> out;
        if (!tidy.TidyUp(out, clip.page.data(), clip.page.size())) {
            state.SkipWithError("libtidy refused the page");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Over the message, for comparison with the conversion's peak.
    ReportPeak(state, baseline, clip.message.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(clip.page.size()));
}
BENCHMARK(BM_TidyPage)->Unit(benchmark::kMillisecond)->Iterations(5);

// The HTML conversion of the page alone (validation included): in one piece (0) and in the
// pieces of a long page (1). peak_per_page is its peak over the page.
void BM_ConvertPage(benchmark::State& state) {
    const Clip& clip = TheClip();
    int64_t baseline = 0;
    for (auto _ : state) {
        baseline = HeapInUse();
        g_heapPeak.store(baseline);
        CHTMLConvertorCallback callback;
        CHTMLToString stream;
        CHTMLConvertor convertor(&stream, &callback);
        convertor.m_pieceSize = state.range(0) != 0 ? CHTMLConvertor::kPieceSize : 0;
        if (!convertor.Convert(clip.page.data(), int32_t(clip.page.size()),
                               u"http://example.com/article", 0)) {
            state.SkipWithError("the page did not convert");
            break;
        }
    }
    ReportPeak(state, baseline, clip.message.size());
    state.counters["peak_per_page"] =
        double(g_heapPeak.load() - baseline) / double(clip.page.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(clip.page.size()));
}
BENCHMARK(BM_ConvertPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// The clip's own share: cleaning, validating and reading the message into its records, the
// resources decoded and hashed, without the HTML conversion of the page.
void BM_ParseAndHashClip(benchmark::State& state) {
    QuietLog quiet;
    const Clip& clip = TheClip();
    int64_t baseline = 0;
    for (auto _ : state) {
        CClipperMessage message(0, clip.message.data(), uint32_t(clip.message.size()), 0);
        baseline = HeapInUse();
        g_heapPeak.store(baseline);
        CPLCEConverter converter;
        if (!converter.Parse(&message) ||
            converter.GetRecords().notes[0].resources.size() != size_t(kImages)) {
            state.SkipWithError("the clip does not parse");
            break;
        }
    }
    ReportPeak(state, baseline, clip.message.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(clip.message.size()));
}
BENCHMARK(BM_ParseAndHashClip)->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole conversion of the clip, and with toExport its export document too.
void ConvertClip(benchmark::State& state, bool toExport) {
    QuietLog quiet;
    const Clip& clip = TheClip();
    int64_t baseline = 0;
    for (auto _ : state) {
        CClipperMessage message(0, clip.message.data(), uint32_t(clip.message.size()), 0);
        baseline = HeapInUse(); // the message itself does not count
        g_heapPeak.store(baseline);
        CPLCEConversionResult result;
        CPlclipperOptions options;
        CPLCEConverter converter;
        CBuffer plex;
        if (!converter.Convert(&message, result, options) ||
            result.GetNoteResult(0)->GetStatus() != 0) {
            state.SkipWithError("the clip did not convert");
            break;
        }
        if (toExport && !result.GetPLEX(plex)) {
            state.SkipWithError("the clip did not become an export document");
            break;
        }
    }
    ReportPeak(state, baseline, clip.message.size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(clip.message.size()));
}

void BM_ConvertClip(benchmark::State& state) {
    ConvertClip(state, false);
}
BENCHMARK(BM_ConvertClip)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ConvertClipToExport(benchmark::State& state) {
    ConvertClip(state, true);
}
BENCHMARK(BM_ConvertClipToExport)->Unit(benchmark::kMillisecond)->Iterations(5);

// The export stage alone: writing, cleaning and validating the export document of a converted
// clip (the conversion itself is not timed). peak_MB is the most heap the stage used on top of
// the converted clip and its message.
void BM_WriteExport(benchmark::State& state) {
    QuietLog quiet;
    const Clip& clip = TheClip();
    int64_t baseline = 0;
    int64_t peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CClipperMessage message(0, clip.message.data(), uint32_t(clip.message.size()), 0);
        auto result = std::make_unique<CPLCEConversionResult>();
        CPlclipperOptions options;
        CPLCEConverter converter;
        if (!converter.Convert(&message, *result, options)) {
            state.SkipWithError("the clip did not convert");
            break;
        }
        baseline = HeapInUse();
        g_heapPeak.store(baseline);
        state.ResumeTiming();
        CBuffer plex;
        if (!result->GetPLEX(plex)) {
            state.SkipWithError("the clip did not become an export document");
            break;
        }
        state.PauseTiming();
        peak = std::max(peak, g_heapPeak.load() - baseline);
        result.reset();
        state.ResumeTiming();
    }
    state.counters["peak_MB"] = double(peak) / (1024.0 * 1024.0);
    state.counters["peak_per_message"] = double(peak) / double(clip.message.size());
}
BENCHMARK(BM_WriteExport)->Unit(benchmark::kMillisecond)->Iterations(5);

// The DTD validation alone, of the message and of the export document made from it: the share
// of the conversion's peak that comes with validating a text of that size. peak_per_text is the
// peak over the length of the text validated.
void BM_ValidateClipTexts(benchmark::State& state) {
    QuietLog quiet;
    const Clip& clip = TheClip();
    std::string plex;
    {
        CClipperMessage message(0, clip.message.data(), uint32_t(clip.message.size()), 0);
        CPLCEConversionResult result;
        CPlclipperOptions options;
        CPLCEConverter converter;
        CBuffer bytes;
        if (!converter.Convert(&message, result, options) || !result.GetPLEX(bytes)) {
            state.SkipWithError("the clip did not become an export document");
            return;
        }
        plex.assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetLength());
    }
    const bool exportText = state.range(0) != 0;
    const std::string& text = exportText ? plex : clip.message;
    const std::string_view systemId = exportText ? xmlid::kPLEXSystemId : xmlid::kPLCESystemId;
    int64_t baseline = 0;
    for (auto _ : state) {
        baseline = HeapInUse();
        g_heapPeak.store(baseline);
        CXMLValidator validator;
        if (!validator.Validate({systemId}, text)) {
            state.SkipWithError("the text does not validate");
            break;
        }
    }
    double peak = double(g_heapPeak.load() - baseline);
    state.counters["text_MB"] = double(text.size()) / (1024.0 * 1024.0);
    state.counters["peak_MB"] = peak / (1024.0 * 1024.0);
    state.counters["peak_per_text"] = peak / double(text.size());
    state.SetLabel(exportText ? "export" : "message");
}
BENCHMARK(BM_ValidateClipTexts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps the median processor and wall time of each benchmark, to set the whole conversion beside
// the sum of its floor after the table.
class CFloorReporter : public benchmark::ConsoleReporter {
public:
    struct Times {
        double cpu = 0;
        double real = 0;
    };
    std::map<std::string, Times> times; // milliseconds

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name == "median"
                                                  : times.count(name) == 0) {
                // Every benchmark here reports milliseconds.
                times[name] = {run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

struct Times {
    double cpu = 0; // thread processor time, ms
    double wall = 0;
};

Times Now() {
    timespec cpu{};
    timespec wall{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    clock_gettime(CLOCK_MONOTONIC, &wall);
    return {double(cpu.tv_sec) * 1e3 + double(cpu.tv_nsec) / 1e6,
            double(wall.tv_sec) * 1e3 + double(wall.tv_nsec) / 1e6};
}

template <typename F>
Times Timed(F&& run) {
    const Times start = Now();
    run();
    const Times end = Now();
    return {end.cpu - start.cpu, end.wall - start.wall};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The whole conversion and its floor in turn, the order swapped every round, so that a machine
// that gets busier or quieter weighs on both alike: the ratio of each round and their median.
// libtidy's own time swings from run to run by more than the margin the ratio is judged by.
bool PairedRatios(int rounds) {
    g_countHeap.store(false); // the table's peaks are done; from here on the count is stale
    QuietLog quiet;
    const Clip& clip = TheClip();
    std::string plex;
    auto whole = [&] {
        CClipperMessage message(0, clip.message.data(), uint32_t(clip.message.size()), 0);
        CPLCEConversionResult result;
        CPlclipperOptions options;
        CPLCEConverter converter;
        CBuffer bytes;
        if (!converter.Convert(&message, result, options) ||
            result.GetNoteResult(0)->GetStatus() != 0 || !result.GetPLEX(bytes)) {
            return false;
        }
        plex.assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetLength());
        return true;
    };
    auto floor = [&] {
        bool ok = true;
        {
            CHTMLTidy tidy;
            std::vector<uint8_t> out;
            ok = tidy.TidyUp(out, clip.page.data(), clip.page.size());
        }
        for (const std::string& text : clip.resources) {
            std::string flat = text;
            std::erase(flat, '\n');
            CBuffer bytes;
            ok = ok && Base64Decode(flat, bytes) != 0;
            benchmark::DoNotOptimize(MD5Hex(bytes.GetData(), bytes.GetLength()));
        }
        CXMLValidator validator;
        return ok && validator.Validate({xmlid::kPLEXSystemId}, plex);
    };
    if (!whole()) { // warms up, and makes the export document the floor validates
        std::printf("the clip did not convert\n");
        return false;
    }
    std::vector<double> cpuRatios;
    std::vector<double> wallRatios;
    std::printf("\npaired rounds (ratio = whole conversion to export over its floor):\n");
    for (int round = 0; round < rounds; ++round) {
        bool ok = true;
        Times floorTimes;
        Times wholeTimes;
        if (round % 2 == 0) {
            floorTimes = Timed([&] { ok = floor() && ok; });
        }
        wholeTimes = Timed([&] { ok = whole() && ok; });
        if (round % 2 == 1) {
            floorTimes = Timed([&] { ok = floor() && ok; });
        }
        if (!ok) {
            std::printf("round %d failed\n", round + 1);
            return false;
        }
        cpuRatios.push_back(wholeTimes.cpu / floorTimes.cpu);
        wallRatios.push_back(wholeTimes.wall / floorTimes.wall);
        std::printf("round %d: whole %.1f ms CPU (%.1f wall), floor %.1f ms CPU (%.1f wall); "
                    "ratio %.3f CPU, %.3f wall\n",
                    round + 1, wholeTimes.cpu, wholeTimes.wall, floorTimes.cpu, floorTimes.wall,
                    cpuRatios.back(), wallRatios.back());
    }
    std::printf("paired median ratio over %d rounds: %.3f CPU, %.3f wall (goal: at most 1.3)\n",
                rounds, Median(cpuRatios), Median(wallRatios));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // The heap policy the service runs with (the floor runs under it too).
    KeepFreedHeap();
    // --pairs=N: rounds of the paired comparison after the table (0 skips it); taken out before
    // the library sees the arguments.
    const int rounds = TakePairsArgument(argc, argv, 0);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    CFloorReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (rounds > 0 && !PairedRatios(rounds)) {
        return 1;
    }
    const char* floor[] = {"BM_TidyPage/iterations:5", "BM_DecodeAndHashResources",
                           "BM_ValidateClipTexts/1/iterations:5"};
    const char* whole = "BM_ConvertClipToExport/iterations:5";
    CFloorReporter::Times sum;
    for (const char* name : floor) {
        auto found = reporter.times.find(name);
        if (found == reporter.times.end()) {
            return 0; // filtered out: no summary
        }
        sum.cpu += found->second.cpu;
        sum.real += found->second.real;
    }
    auto found = reporter.times.find(whole);
    if (found == reporter.times.end()) {
        return 0;
    }
    std::printf("floor (libtidy + decode and hash + export validation): cpu %.1f ms, wall %.1f ms\n"
                "whole conversion to the export document: cpu %.1f ms, wall %.1f ms\n"
                "ratio whole/floor: cpu %.2f, wall %.2f (goal: at most 1.3)\n",
                sum.cpu, sum.real, found->second.cpu, found->second.real,
                found->second.cpu / sum.cpu, found->second.real / sum.real);
    return 0;
}
