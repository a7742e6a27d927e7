// Foundation speed: MD5Hex against OpenSSL's MD5, and Utf8ToUtf16 against glibc's iconv
// (UTF-8 to UTF-16LE), on the same web-like text of 1 MiB and 64 MiB. After the table it prints
// one ratio line per pair: ours / reference in bytes per second (above 1 means faster).
#include "base/Buffer.h"
#include "base/Md5.h"
#include "base/Utf8.h"

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Clipped pages are HTML: mostly ASCII markup and prose, with accented letters (2 bytes),
// typographic punctuation and the odd CJK or symbol run (3 bytes).
const std::string& WebText(size_t size) {
    // The texts live for the whole run, and a map never moves its elements, so the returned
    // reference stays valid when the other size is added. An empty entry means the text is not
    // built yet. The library may call a benchmark function several times while it settles the
    // iteration count, and each of those calls gets the same text.
    static std::map<size_t, std::string> cache;
    std::string& text = cache[size];
    if (!text.empty()) {
        return text;
    }
    // Order matters here: the first 54 entries are plain ASCII, the 13 after them are not, and the
    // pick below relies on that 54. The literal after "stra" is split because a hex escape takes
    // every hex digit that follows, so the "e" would otherwise join \x9F.
    static const char* const kWords[] = {
        "the",
        "of",
        "and",
        "a",
        "to",
        "in",
        "is",
        "you",
        "that",
        "it",
        "he",
        "was",
        "for",
        "on",
        "are",
        "as",
        "with",
        "his",
        "they",
        "at",
        "be",
        "this",
        "have",
        "from",
        "or",
        "one",
        "had",
        "by",
        "word",
        "but",
        "not",
        "what",
        "all",
        "were",
        "we",
        "when",
        "your",
        "can",
        "said",
        "there",
        "use",
        "an",
        "each",
        "which",
        "she",
        "do",
        "how",
        "their",
        "if",
        "information",
        "development",
        "application",
        "government",
        "international",
        "caf\xC3\xA9",
        "na\xC3\xAFve",
        "M\xC3\xBCnchen",
        "stra\xC3\x9F"
        "e",
        "se\xC3\xB1or",
        "\xE2\x80\x9Cquoted\xE2\x80\x9D",
        "it\xE2\x80\x99s",
        "10\xE2\x82\xAC",
        "\xE2\x80\x94",
        "\xE4\xB8\xAD\xE6\x96\x87",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
        "\xC3\xA9t\xC3\xA9",
        "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0",
    };
    static const char* const kMarkup[] = {
        "<p>",
        "</p>\n",
        "<a href=\"https://example.org/articles/2024/06/story.html\">",
        "</a>",
        "<div class=\"content-block\">",
        "</div>\n",
        "<span style=\"font-weight:bold\">",
        "</span>",
        "<li>",
        "</li>\n",
        "<br/>",
    };
    constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];
    constexpr size_t kMarkupCount = sizeof kMarkup / sizeof kMarkup[0];
    // A fixed seed gives the same bytes on every run, so results can be compared. It must not be
    // zero, since the xorshift steps below would then yield zero forever.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    // The last piece may run past size. The longest one is the 58-byte link tag, so the text ends
    // at size + 57 at most and never reallocates.
    text.reserve(size + 64);
    while (text.size() < size) {
        // One number serves several choices through different bits: about one piece in nine is
        // markup, three words in four come from the plain 54, and one word in twelve ends a
        // sentence.
        uint64_t r = next();
        if (r % 9 == 0) {
            text += kMarkup[(r >> 8) % kMarkupCount];
            continue;
        }
        // Plain English words are far more common than the others.
        size_t index = (r >> 8) % 4 != 0 ? (r >> 16) % 54 : (r >> 16) % kWordCount;
        text += kWords[index];
        text += (r >> 40) % 12 == 0 ? ". " : " ";
    }
    // Cut on a character boundary.
    size_t end = size;
    // If a 3-byte character starts at size - 1, text[size] is a continuation byte; the loop steps
    // back to the lead byte and the whole character goes. The text can thus be slightly shorter
    // than size, which is why the benchmarks count text.size(). When nothing was written past
    // size, text[size] is the terminating zero and the loop stops at once.
    while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
}

constexpr int64_t kSizes[] = {1 << 20, 64 << 20};

void Md5Hex(benchmark::State& state) {
    // Fetched before the loop, so building the text is not timed.
    const std::string& text = WebText(size_t(state.range(0)));
    for (auto _ : state) {
        std::u16string hex = MD5Hex(text.data(), text.size());
        benchmark::DoNotOptimize(hex.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void OpenSslMd5(benchmark::State& state) {
    const std::string& text = WebText(size_t(state.range(0)));
    // Fetched once outside the loop, so that the algorithm lookup is not timed with each digest.
    EVP_MD* md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
    for (auto _ : state) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_Digest(text.data(), text.size(), digest, &length, md5, nullptr) != 1) {
            state.SkipWithError("EVP_Digest failed");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    // Reached after a failed digest too, since the loop is left with break and not with return.
    EVP_MD_free(md5);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Both conversions write into output that stays allocated between iterations and was touched
// once before timing starts.
void Utf8ToUtf16(benchmark::State& state) {
    const std::string& text = WebText(size_t(state.range(0)));
    CBuffer out;
    // The benchmark hides the converter of the same name from ordinary lookup; the CBuffer
    // argument brings the converter back in through argument-dependent lookup.
    Utf8ToUtf16(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()), out);
    for (auto _ : state) {
        out.Clear();
        if (Utf8ToUtf16(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()),
                        out) == 0) {
            state.SkipWithError("Utf8ToUtf16 failed");
            break;
        }
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// A new buffer every time, as most callers do.
void Utf8ToUtf16Fresh(benchmark::State& state) {
    const std::string& text = WebText(size_t(state.range(0)));
    for (auto _ : state) {
        // Declared inside the loop, so its allocation, growth and release are all timed.
        CBuffer out;
        if (Utf8ToUtf16(reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()),
                        out) == 0) {
            state.SkipWithError("Utf8ToUtf16 failed");
            break;
        }
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void IconvUtf8ToUtf16(benchmark::State& state) {
    const std::string& text = WebText(size_t(state.range(0)));
    // The target comes first. Naming the byte order keeps glibc from writing a byte order mark,
    // which plain "UTF-16" would add.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == iconv_t(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    // Twice the input is the worst case: an ASCII byte becomes 2 bytes, while 2-byte and 3-byte
    // characters also become 2. The vector fills itself with zeros, which touches its pages before
    // timing.
    std::vector<char> out(text.size() * 2 + 16);
    for (auto _ : state) {
        // Null arguments put the descriptor back in its initial state before each conversion.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // iconv advances both pointers and lowers both counts, so all four are set again for every
        // iteration.
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* dst = out.data();
        size_t outLeft = out.size();
        // A character cut off at the end of the input would also count as an error here, hence the
        // cut on a boundary in WebText.
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == size_t(-1)) {
            state.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// A new output block every time, first touched by the conversion, as for Utf8ToUtf16Fresh.
void IconvUtf8ToUtf16Fresh(benchmark::State& state) {
    const std::string& text = WebText(size_t(state.range(0)));
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    if (cd == iconv_t(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    for (auto _ : state) {
        // new char[] leaves the block uninitialized; std::make_unique<char[]> would zero it and so
        // touch it before the conversion does.
        std::unique_ptr<char[]> out(new char[text.size() * 2 + 16]);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* dst = out.get();
        size_t outLeft = text.size() * 2 + 16;
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == size_t(-1)) {
            state.SkipWithError("iconv failed");
            break;
        }
        benchmark::DoNotOptimize(out.get());
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

} // namespace

// The function name and the argument form the run name, such as "Md5Hex/1048576", by which main
// finds the rates. Options that add to the name, such as a fixed iteration count, would make those
// lookups miss.
BENCHMARK(Md5Hex)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(OpenSslMd5)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
// BENCHMARK needs a function taking a State, which selects the benchmark from the two overloads of
// this name.
BENCHMARK(Utf8ToUtf16)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(Utf8ToUtf16Fresh)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(IconvUtf8ToUtf16)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);
BENCHMARK(IconvUtf8ToUtf16Fresh)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::string& sample = WebText(size_t(kSizes[0]));
    size_t ascii = 0;
    for (char c : sample) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and pass as
        // ASCII.
        ascii += uint8_t(c) < 0x80;
    }
    std::printf("web text: %.1f%% ASCII bytes\n", 100.0 * double(ascii) / double(sample.size()));

    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const struct {
        const char* ours;
        const char* reference;
        const char* label;
    } pairs[] = {
        {"Md5Hex", "OpenSslMd5", "MD5Hex / OpenSSL MD5"},
        {"Utf8ToUtf16", "IconvUtf8ToUtf16", "Utf8ToUtf16 / iconv"},
        {"Utf8ToUtf16Fresh", "IconvUtf8ToUtf16Fresh", "Utf8ToUtf16 / iconv, new output"},
    };
    for (const auto& pair : pairs) {
        for (int64_t size : kSizes) {
            std::string suffix(1, '/');
            suffix += std::to_string(size);
            auto ours = reporter.rates.find(pair.ours + suffix);
            auto reference = reporter.rates.find(pair.reference + suffix);
            // A benchmark that was filtered out or failed has no rate, so its pair prints no line.
            if (ours != reporter.rates.end() && reference != reporter.rates.end()) {
                // At 600 against 500 MiB/s this prints 1.20x; the shift turns 67108864 bytes into
                // 64 MiB.
                std::printf("ratio %-34s %3lld MiB: %.2fx (%.0f vs %.0f MiB/s)\n", pair.label,
                            static_cast<long long>(size >> 20), ours->second / reference->second,
                            ours->second / 1048576.0, reference->second / 1048576.0);
            }
        }
    }
    return 0;
}
