// Growth of each stage's time with its input: hostile shapes of 64 KB, 256 KB, 1 MB and 4 MB fed
// to the XML loader, the HTML conversion, the clip conversion and the registry (read and
// change). A stage grows well when its time grows at most about 4.5x per 4x of input; a line
// that grows faster points at a quadratic path.
//
//   bench_growth [--budget SECONDS] [--max-kb N] [--repetitions N] [--once-kb N] [FILTER]
//   A shape whose next size would take more than the budget (default 60 s, judged from the
//   growth so far) is not run at that size. FILTER runs only shapes whose name contains it.
//   --once-kb N runs each shape once at that size, untimed, in RunOnce: for a profiler
//   (valgrind --tool=callgrind --toggle-collect=RunOnce counts the instructions of the stage
//   alone, which a busy machine does not change).
//
// Times are the process's processor time, the best of N rounds (default 3) at every size. The
// rounds go over all sizes of a shape in turn, so that a busy spell of a shared machine slows
// every size alike rather than one step of the line; the first round warms the allocator and
// the caches for the later ones. A step over 4.5x is taken again in five more rounds of its two
// sizes before it counts.
#include "base/Buffer.h"
#include "clip/ClipperMessage.h"
#include "clip/PLCEConversionResult.h"
#include "clip/PLCEConverter.h"
#include "clip/PlclipperOptions.h"
#include "markup/HTMLConvertor.h"
#include "markup/HTMLToString.h"
#include "platform/Heap.h"
#include "platform/registry/Registry.h"
#include "xml/XMLDocument.h"
#include "xml/XMLIdentifiers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Repeats piece(i) until the text reaches size bytes, between head and tail.
std::string Fill(size_t size, const std::string& head, const std::string& tail,
                 const std::function<std::string(size_t)>& piece) {
    std::string text = head;
    for (size_t i = 0; text.size() + tail.size() < size; ++i) {
        text += piece(i);
    }
    return text + tail;
}

std::string Base64(const std::string& bytes) {
    static const char digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t chunk = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            chunk |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size())
            chunk |= uint8_t(bytes[i + 2]);
        out += digits[(chunk >> 18) & 63];
        out += digits[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[chunk & 63] : '=';
    }
    return out;
}

struct Shape {
    const char* name;
    std::function<std::string(size_t)> make; // the input of about that many bytes
    std::function<void(const std::string&)> run;
};

void LoadXml(const std::string& text) {
    CXMLDocument document;
    document.LoadUTF8(text);
}

void ConvertHtml(const std::string& html) {
    CHTMLToString stream;
    CHTMLConvertor convertor(&stream, nullptr);
    convertor.Convert(html.data(), int32_t(html.size()), u"http://site/page.html", 0);
}

std::string ClipMessage(const std::string& html, const std::string& resources) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE pl-clipper-export PUBLIC "
           "\"pl-clipper-export\" \"" +
           std::string(xmlid::kPLCESystemId) +
           "\">\n<pl-clipper-export><note><title>t</title><content><![CDATA[" + html +
           "]]></content><created>20240102T030405Z</created>" + resources +
           "</note></pl-clipper-export>";
}

std::string Resource(size_t i, bool withUrl) {
    std::string xml = "<resource><data>" + Base64("image " + std::to_string(i)) +
                      "</data><mime>image/png</mime>";
    if (withUrl) {
        xml += "<resource-attributes><source-url>http://site/i" + std::to_string(i) +
               ".png</source-url></resource-attributes>";
    }
    return xml + "</resource>";
}

void ConvertClip(const std::string& text) {
    CClipperMessage message(1, text.data(), uint32_t(text.size()), 0);
    CPLCEConverter converter;
    CPLCEConversionResult result;
    CPlclipperOptions options;
    if (converter.Convert(&message, result, options)) {
        CBuffer plex;
        result.GetPLEX(plex);
    }
}

std::string g_hivePath;

void WriteHive(const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(g_hivePath).parent_path());
    std::ofstream(g_hivePath, std::ios::binary | std::ios::trunc) << text;
}

// Reads one value of the hive, then changes one (which writes the hive back).
void ReadAndChangeRegistry(const std::string& text) {
    WriteHive(text);
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Growth", 0, KEY_READ | KEY_WRITE, &key) ==
        ERROR_SUCCESS) {
        uint32_t type = 0;
        uint32_t size = 0;
        RegQueryValueEx(key, u"v1", &type, nullptr, &size);
        const std::vector<uint8_t> value = RegDwordBytes(7);
        RegSetValueEx(key, u"changed", REG_DWORD, value.data(), uint32_t(value.size()));
        RegCloseKey(key);
    }
}

const std::string kHiveHead = "Windows Registry Editor Version 5.00\r\n\r\n"
                              "[HKEY_CURRENT_USER\\Software\\Growth]\r\n\"v1\"=dword:00000001\r\n";

std::vector<Shape> Shapes() {
    const std::string page = "<html><head><title>t</title></head><body>";
    const std::string pageEnd = "</body></html>";
    return {
        {"xml: many attributes",
         [](size_t n) {
             return Fill(n, "<r", "/>", [](size_t i) { return " a" + std::to_string(i) + "=\"v\""; });
         },
         LoadXml},
        {"xml: many elements",
         [](size_t n) { return Fill(n, "<r>", "</r>", [](size_t) { return "<e a=\"1\">t</e>"; }); },
         LoadXml},
        {"xml: long names",
         [](size_t n) {
             return "<" + std::string(n / 2 - 4, 'n') + " " + std::string(n / 2 - 8, 'a') +
                    "=\"v\"/>";
         },
         LoadXml},
        {"xml: deep nesting",
         [](size_t n) {
             const size_t depth = n / 7;
             std::string text;
             for (size_t i = 0; i < depth; ++i)
                 text += "<e>";
             for (size_t i = 0; i < depth; ++i)
                 text += "</e>";
             return text;
         },
         LoadXml},
        {"html: many attributes",
         [page, pageEnd](size_t n) {
             return Fill(n, page + "<p", ">x</p>" + pageEnd,
                         [](size_t i) { return " data-a" + std::to_string(i) + "=\"v\""; });
         },
         ConvertHtml},
        {"html: many paragraphs",
         [page, pageEnd](size_t n) {
             return Fill(n, page, pageEnd, [](size_t) { return "<p>some <b>text</b></p>\n"; });
         },
         ConvertHtml},
        {"html: deep inline nesting",
         [page, pageEnd](size_t n) {
             std::string open, close;
             for (size_t i = 0; open.size() * 2 < n; ++i) {
                 open += i % 2 ? "<i>" : "<b>";
                 close += i % 2 ? ">i/<" : ">b/<"; // reversed below, so made in one pass
             }
             std::reverse(close.begin(), close.end());
             return page + open + "x" + close + pageEnd;
         },
         ConvertHtml},
        {"html: deep lists",
         [page, pageEnd](size_t n) {
             std::string open, close;
             while (open.size() * 2 < n) {
                 open += "<ul><li>";
                 close += "</li></ul>";
             }
             return page + open + "x" + close + pageEnd;
         },
         ConvertHtml},
        {"html: deep tables",
         [page, pageEnd](size_t n) {
             std::string open, close;
             while (open.size() * 2 < n) {
                 open += "<table><tr><td>";
                 close += "</td></tr></table>";
             }
             return page + open + "x" + close + pageEnd;
         },
         ConvertHtml},
        {"html: scripts and comments",
         [page, pageEnd](size_t n) {
             return Fill(n, page, pageEnd, [](size_t) {
                 return "<script>var a = '<p>' + 1;</script><!-- note <b> --><p>t</p>\n";
             });
         },
         ConvertHtml},
        {"clip: many bound images",
         [](size_t n) {
             std::string html, resources;
             for (size_t i = 0; html.size() + resources.size() < n; ++i) {
                 html += "<img src=\"http://site/i" + std::to_string(i) + ".png\">";
                 resources += Resource(i, true);
             }
             return ClipMessage(html, resources);
         },
         ConvertClip},
        {"clip: many unbound resources",
         [](size_t n) {
             std::string resources;
             for (size_t i = 0; resources.size() < n; ++i) {
                 resources += Resource(i, false);
             }
             return ClipMessage("<p>x</p>", resources);
         },
         ConvertClip},
        {"registry: many values",
         [](size_t n) {
             return Fill(n, kHiveHead, "", [](size_t i) {
                 return "\"value" + std::to_string(i) + "\"=\"text\"\r\n";
             });
         },
         ReadAndChangeRegistry},
        {"registry: many keys",
         [](size_t n) {
             return Fill(n, kHiveHead, "", [](size_t i) {
                 return "\r\n[HKEY_CURRENT_USER\\Software\\Growth\\k" + std::to_string(i) +
                        "]\r\n\"v\"=dword:00000001\r\n";
             });
         },
         ReadAndChangeRegistry},
        {"registry: deep key",
         [](size_t n) {
             std::string path = "HKEY_CURRENT_USER\\Software\\Growth";
             while (path.size() < n - 64)
                 path += "\\k";
             return kHiveHead + "\r\n[" + path + "]\r\n\"v\"=dword:00000001\r\n";
         },
         ReadAndChangeRegistry},
        {"registry: long names",
         [](size_t n) {
             return kHiveHead + "\"" + std::string(n / 2, 'n') + "\"=\"" +
                    std::string(n / 2, 'v') + "\"\r\n";
         },
         ReadAndChangeRegistry},
    };
}

// Out of line, so that a profiler can count this call alone.
[[gnu::noinline]] void RunOnce(const Shape& shape, const std::string& input) {
    shape.run(input);
}

// The best time of each size of one shape over the rounds; a size that is not run has none.
std::vector<double> TimeShape(const Shape& shape, size_t maxKb, int repetitions, double budget) {
    std::vector<size_t> sizes;
    for (size_t kb = 64; kb <= maxKb; kb *= 4) {
        sizes.push_back(kb);
    }
    std::vector<double> best(sizes.size(), 0);
    std::vector<std::string> inputs(sizes.size());
    size_t run = sizes.size(); // sizes below this are run in every round
    for (int round = 0; round < repetitions; ++round) {
        for (size_t i = 0; i < run; ++i) {
            if (round == 0 && i >= 1) {
                // The next size at the growth seen so far (at least 4x; 16x after the first
                // step, whose growth is not known yet, would be too hopeful otherwise).
                const double factor = i >= 2 ? std::max(4.0, best[i - 1] / best[i - 2]) : 16;
                if (best[i - 1] * factor > budget) {
                    run = i;
                    break;
                }
            }
            if (inputs[i].empty()) {
                inputs[i] = shape.make(sizes[i] * 1024);
            }
            const double start = CpuSeconds();
            RunOnce(shape, inputs[i]);
            const double seconds = CpuSeconds() - start;
            best[i] = round == 0 ? seconds : std::min(best[i], seconds);
        }
    }
    best.resize(run);
    // A step that looks too steep is taken again, its two sizes in turn for more rounds: a
    // busy spell during one size's runs goes away, a cost that really grows does not.
    for (size_t i = 1; i < best.size(); ++i) {
        if (best[i] / std::max(best[i - 1], 0.005) <= 4.5 || best[i] <= 0.02) {
            continue;
        }
        for (int round = 0; round < 5; ++round) {
            for (size_t k : {i - 1, i}) {
                const double start = CpuSeconds();
                RunOnce(shape, inputs[k]);
                best[k] = std::min(best[k], CpuSeconds() - start);
            }
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    // The heap policy the programs run with.
    KeepFreedHeap();
    double budget = 60;
    size_t maxKb = 4096;
    int repetitions = 3;
    size_t onceKb = 0;
    std::string filter;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--budget" && i + 1 < argc) {
            budget = std::atof(argv[++i]);
        } else if (arg == "--max-kb" && i + 1 < argc) {
            maxKb = size_t(std::atol(argv[++i]));
        } else if (arg == "--repetitions" && i + 1 < argc) {
            repetitions = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--once-kb" && i + 1 < argc) {
            onceKb = size_t(std::atol(argv[++i]));
        } else {
            filter = arg;
        }
    }
    // The registry stage works on a hive of its own, never on the user's.
    char home[] = "/tmp/bench_growth.XXXXXX";
    if (mkdtemp(home) == nullptr) {
        std::perror("bench_growth: mkdtemp");
        return 2;
    }
    setenv("XDG_CONFIG_HOME", home, 1);
    g_hivePath = RegHivePath(HKEY_CURRENT_USER);

    if (onceKb != 0) {
        for (const Shape& shape : Shapes()) {
            if (filter.empty() || std::string(shape.name).find(filter) != std::string::npos) {
                RunOnce(shape, shape.make(onceKb * 1024));
            }
        }
        std::filesystem::remove_all(home);
        return 0;
    }
    std::printf("processor time, best of %d rounds\n", repetitions);
    std::printf("%-30s %10s %10s %10s %10s   growth per 4x\n", "shape", "64 KB", "256 KB", "1 MB",
                "4 MB");
    bool allGood = true;
    for (const Shape& shape : Shapes()) {
        if (!filter.empty() && std::string(shape.name).find(filter) == std::string::npos) {
            continue;
        }
        std::printf("%-30s", shape.name);
        std::fflush(stdout);
        const std::vector<double> times = TimeShape(shape, maxKb, repetitions, budget);
        std::string verdict = "ok";
        for (size_t kb = 64, i = 0; kb <= maxKb; kb *= 4, ++i) {
            if (i < times.size()) {
                std::printf(" %9.3fs", times[i]);
            } else {
                std::printf(" %10s", "skipped");
                verdict = "over budget";
            }
        }
        std::printf("  ");
        for (size_t i = 1; i < times.size(); ++i) {
            // Steps below 5 ms are mostly fixed costs; their factor says little.
            const double factor = times[i] / std::max(times[i - 1], 0.005);
            std::printf(" %5.1fx", factor);
            if (factor > 4.5 && times[i] > 0.02) {
                verdict = "grows too fast";
            }
        }
        std::printf("   %s\n", verdict.c_str());
        allGood = allGood && verdict == "ok";
    }
    std::filesystem::remove_all(home);
    return allGood ? 0 : 1;
}
