// Note store benchmarks: importing clipped notes (a 50 KB page and two 100 KB images each) beside
// SQLite's own rate for the same bytes as plain rows, and finding tags in a store of 10,000;
// then a paired comparison of the import and the plain rows (--pairs=N rounds, the two in turn,
// thread CPU and wall time) whose median ratio holds up on a busy machine.
#include "PairsArgument.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "store/NoteStore.h"
#include "store/PennloftAutomation.h"
#include "store/PlexReader.h"
#include "store/tests/PlexFixtures.h"

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace pf = plex_fixtures;

namespace {

constexpr int kNotes = 1000;
constexpr size_t kPageBytes = 50 * 1024;
constexpr size_t kImageBytes = 100 * 1024;

class CTempFolder {
public:
    CTempFolder() {
        char path[] = "/tmp/pl-bench-store-XXXXXX";
        folder = mkdtemp(path) != nullptr ? path : "";
    }
    ~CTempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
};

// One clipped note: its page and its two images, different in every note so that nothing is
// shared between them.
struct Clip {
    std::string page;
    std::string images[2];
    std::string document;
};

const std::vector<Clip>& Clips() {
    static const std::vector<Clip> clips = [] {
        std::vector<Clip> out(kNotes);
        std::mt19937 random(7);
        for (int i = 0; i < kNotes; ++i) {
            Clip& clip = out[size_t(i)];
            std::string paragraph = "<div>Clipped paragraph " + std::to_string(i) +
                                    " with some words of an article about rain.</div>";
            while (clip.page.size() + paragraph.size() < kPageBytes) {
                clip.page += paragraph;
            }
            for (std::string& image : clip.images) {
                image.resize(kImageBytes);
                for (char& c : image) {
                    c = char(random());
                }
            }
            pf::Note note{
                "Clip " + std::to_string(i),
                clip.page,
                {"clipped", "rain"},
                {{clip.images[0], "image/png", "a.png"}, {clip.images[1], "image/jpeg", "b.jpg"}}};
            note.sourceUrl = "https://example.org/article/" + std::to_string(i);
            clip.document = pf::Document({note});
        }
        return out;
    }();
    return clips;
}

// A store in folder with a user, ready for the import; false with the store's error.
bool OpenBenchStore(const std::string& folder, CNoteStore& store, StoreUser& user,
                    NotebookRecord& notebook) {
    StoreOptions options;
    options.hashOps = crypto_pwhash_OPSLIMIT_MIN;
    options.hashMemory = crypto_pwhash_MEMLIMIT_MIN;
    options.uploadAllowance = uint64_t(1) << 40;
    return SUCCEEDED(store.Open(folder, options)) &&
           SUCCEEDED(store.AddUser("bench", "pw", 0, &user)) &&
           SUCCEEDED(store.GetClippingNotebook(user.id, notebook));
}

// Every clip, one export document per import.
bool ImportClips(CNoteStore& store, const StoreUser& user, const NotebookRecord& notebook) {
    for (const Clip& clip : Clips()) {
        ImportResult result;
        if (FAILED(store.Import(user.id, notebook.id, clip.document, result))) {
            return false;
        }
    }
    return true;
}

// The floor's database: the same bytes as plain rows, in a database with the store's settings.
struct PlainRows {
    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;

    explicit PlainRows(const std::string& folder) {
        std::string path = folder + "/plain.db";
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; CREATE TABLE "
                     "rows(id INTEGER PRIMARY KEY, page TEXT, a BLOB, b BLOB)",
                     nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db, "INSERT INTO rows(page, a, b) VALUES(?, ?, ?)", -1, &insert,
                           nullptr);
    }
    ~PlainRows() {
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }

    // One transaction per note.
    void InsertClips() {
        for (const Clip& clip : Clips()) {
            sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            sqlite3_bind_text(insert, 1, clip.page.data(), int(clip.page.size()), SQLITE_STATIC);
            sqlite3_bind_blob(insert, 2, clip.images[0].data(), int(clip.images[0].size()),
                              SQLITE_STATIC);
            sqlite3_bind_blob(insert, 3, clip.images[1].data(), int(clip.images[1].size()),
                              SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
};

void BM_ImportClippedNotes(benchmark::State& state) {
    Clips();
    for (auto _ : state) {
        state.PauseTiming();
        CTempFolder dir;
        CNoteStore store;
        StoreUser user;
        NotebookRecord notebook;
        if (!OpenBenchStore(dir.folder, store, user, notebook)) {
            state.SkipWithError(store.LastError().c_str());
            return;
        }
        state.ResumeTiming();
        if (!ImportClips(store, user, notebook)) {
            state.SkipWithError(store.LastError().c_str());
            return;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNotes);
    state.SetBytesProcessed(int64_t(state.iterations()) * kNotes *
                            int64_t(kPageBytes + 2 * kImageBytes));
}

// The floor: the same bytes as plain rows, one transaction per note, in a database with the
// store's settings.
void BM_SqlitePlainRows(benchmark::State& state) {
    Clips();
    for (auto _ : state) {
        state.PauseTiming();
        CTempFolder dir;
        {
            PlainRows plain(dir.folder);
            state.ResumeTiming();
            plain.InsertClips();
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNotes);
    state.SetBytesProcessed(int64_t(state.iterations()) * kNotes *
                            int64_t(kPageBytes + 2 * kImageBytes));
}

// The part of the import that reads and checks the documents, without the store.
void BM_ReadExportDocuments(benchmark::State& state) {
    const std::vector<Clip>& clips = Clips();
    for (auto _ : state) {
        for (const Clip& clip : clips) {
            PlexReadResult read = ReadPlexDocument(clip.document);
            benchmark::DoNotOptimize(read.notes.data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kNotes);
}

BENCHMARK(BM_ReadExportDocuments)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportClippedNotes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqlitePlainRows)->Unit(benchmark::kMillisecond)->Iterations(3);

// Find tags through the automation object, as the service asks while a person types: patterns
// of one to three letters, every match, against 10,000 tags.
void BM_FindTags(benchmark::State& state) {
    CTempFolder dir;
    StoreUser user;
    {
        CNoteStore store;
        StoreOptions options;
        options.hashOps = crypto_pwhash_OPSLIMIT_MIN;
        options.hashMemory = crypto_pwhash_MEMLIMIT_MIN;
        store.Open(dir.folder, options);
        store.AddUser("bench", "pw", 0, &user);
        store.RememberUser(user);
        std::mt19937 random(11);
        const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "be", "do",
                                   "fa", "gu", "ha", "je", "pi", "qu", "wy", "xe", "zo", "ar"};
        int made = 0;
        while (made < 10000) {
            std::string name;
            for (int i = 0; i < 3 + int(random() % 3); ++i) {
                name += syllables[random() % 20];
            }
            if (SUCCEEDED(store.AddTag(user.id, name, 0, random() % 10 == 0, 0))) {
                ++made;
            }
        }
    }
    CComApartment apartment;
    std::u16string folder(dir.folder.begin(), dir.folder.end());
    RegisterPennloftClasses(folder);
    CComPtr<IPennloftApplication> app;
    if (FAILED(CoCreateInstance(CLSID_PennloftApplication, nullptr, CLSCTX_ALL,
                                IID_IPennloftApplication, reinterpret_cast<void**>(app.Put()))) ||
        FAILED(app->SignIn(u"bench", u"", u"_from_vault"))) {
        state.SkipWithError("cannot sign in");
        return;
    }
    std::vector<std::u16string> patterns;
    const char16_t letters[] = u"abdfghjklmnopqrstuvwxz";
    std::mt19937 random(3);
    for (int i = 0; i < 500; ++i) {
        std::u16string pattern;
        for (int n = 0; n < 1 + i % 3; ++n) {
            pattern += letters[random() % 22];
        }
        patterns.push_back(pattern);
    }
    // Wall time, and the thread's processor time, which a loaded machine does not stretch.
    std::vector<double> micros;
    std::vector<double> cpuMicros;
    auto threadMicros = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
    };
    size_t next = 0;
    int64_t found = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        double cpuStart = threadMicros();
        CComPtr<IPennloftCollection> tags;
        app->FindTags(patterns[next++ % patterns.size()], 0, tags.Put());
        int32_t count = 0;
        tags->get_Count(&count);
        found += count;
        cpuMicros.push_back(threadMicros() - cpuStart);
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(micros.begin(), micros.end());
    std::sort(cpuMicros.begin(), cpuMicros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["p50_cpu_us"] = cpuMicros[cpuMicros.size() / 2];
    state.counters["p99_cpu_us"] = cpuMicros[cpuMicros.size() * 99 / 100];
    state.counters["tags_per_call"] = double(found) / double(micros.size());
    app = nullptr;
    CoRevokeClass(CLSID_PennloftApplication);
}

BENCHMARK(BM_FindTags)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// Processor time of the calling thread and wall time, in seconds.
struct Times {
    double cpu = 0;
    double wall = 0;
};
Times Now() {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return {double(cpu.tv_sec) + double(cpu.tv_nsec) / 1e9, wall};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The import and the floor in turn, each round in fresh folders, the order swapped every round,
// so that a machine that gets busier or quieter weighs on both alike: the ratio of each round
// (import rate over floor rate) and their median.
void PairedRatios(int rounds) {
    Clips();
    std::vector<double> cpuRatios;
    std::vector<double> wallRatios;
    std::printf("\npaired rounds (ratio = import notes/s over plain-row notes/s):\n");
    for (int round = 0; round < rounds; ++round) {
        Times import;
        Times floor;
        auto runImport = [&] {
            CTempFolder dir;
            CNoteStore store;
            StoreUser user;
            NotebookRecord notebook;
            if (!OpenBenchStore(dir.folder, store, user, notebook)) {
                return false;
            }
            Times start = Now();
            bool ok = ImportClips(store, user, notebook);
            Times end = Now();
            import = {end.cpu - start.cpu, end.wall - start.wall};
            return ok;
        };
        auto runFloor = [&] {
            CTempFolder dir;
            PlainRows plain(dir.folder);
            Times start = Now();
            plain.InsertClips();
            Times end = Now();
            floor = {end.cpu - start.cpu, end.wall - start.wall};
        };
        if (round % 2 == 0) {
            runFloor();
        }
        if (!runImport()) {
            std::printf("the import failed\n");
            return;
        }
        if (round % 2 == 1) {
            runFloor();
        }
        cpuRatios.push_back(floor.cpu / import.cpu);
        wallRatios.push_back(floor.wall / import.wall);
        std::printf("round %d: import %.2f ms CPU (%.2f wall), plain rows %.2f ms CPU (%.2f "
                    "wall) per note; ratio %.3f CPU, %.3f wall\n",
                    round + 1, import.cpu * 1e3 / kNotes, import.wall * 1e3 / kNotes,
                    floor.cpu * 1e3 / kNotes, floor.wall * 1e3 / kNotes, cpuRatios.back(),
                    wallRatios.back());
    }
    std::printf("paired median ratio over %d rounds: %.3f CPU, %.3f wall (goal >= 0.5)\n", rounds,
                Median(cpuRatios), Median(wallRatios));
}

// Keeps each benchmark's items per second for the ratio printed after the table.
class CItemsReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> items;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("items_per_second");
            if (!run.error_occurred && it != run.counters.end()) {
                items[run.run_name.str()] = it->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    // --pairs=N: rounds of the paired comparison (0 skips it); taken out before the library
    // sees the arguments.
    const int rounds = TakePairsArgument(argc, argv, 5);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    CItemsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto import = reporter.items.find("BM_ImportClippedNotes/iterations:3");
    auto floor = reporter.items.find("BM_SqlitePlainRows/iterations:3");
    if (import != reporter.items.end() && floor != reporter.items.end()) {
        std::printf("\nimport: %.1f notes/s; plain rows: %.1f notes/s; ratio %.2f (goal >= 0.5)\n",
                    import->second, floor->second, import->second / floor->second);
    }
    benchmark::Shutdown();
    if (rounds > 0) {
        PairedRatios(rounds);
    }
    return 0;
}
