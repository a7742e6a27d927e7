// The listener window over its real socket: the readiness check, good payloads and payloads
// whose size does not match their count.
#include "store/ListenerWindow.h"
#include "platform/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Collects what the listener reports, so the tests can compare it with the payloads sent. The
// socket test runs the window and its message loop on a second thread, sends messages from the
// test thread and checks each answer, then stops the loop and joins the thread before reading the
// lists. The lock guards the lists while the callbacks run; after the join they are read without
// it.
class CRecordingSink final : public IListenerSink {
public:
    void OnShowNotes(const ShowNotesRequest& request) override {
        std::lock_guard<std::mutex> hold(lock);
        shown.push_back(request);
    }
    void OnBaseChanges(const BaseChanges& changes) override {
        std::lock_guard<std::mutex> hold(lock);
        changed.push_back(changes);
    }
    void OnRefused(const std::string& reason) override {
        std::lock_guard<std::mutex> hold(lock);
        refused.push_back(reason);
    }

    std::mutex lock;
    std::vector<ShowNotesRequest> shown;
    std::vector<BaseChanges> changed;
    std::vector<std::string> refused;
};

// The first three GUID fields are stored low byte first, the last eight bytes in reading order: 78
// 56 34 12 reads as 12345678, while 9A BC stays 9ABC.
const uint8_t kGuid[16] = {0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 0x78, 0x56,
                           0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45, 0x67};

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // Low byte first, whatever the machine's own order: 13 becomes 0D 00 00 00.
        out += char(value >> (8 * i));
    }
}

// kind 0 builds a show-notes payload; count is written as given, ids as listed.
std::string Payload(uint32_t kind, uint32_t count, const std::vector<uint32_t>& ids) {
    std::string out;
    // A show-notes payload has no kind field, so it starts with the GUID and its ids begin at byte
    // 20 instead of 24.
    if (kind != 0) {
        PutU32(out, kind);
    }
    out.append(reinterpret_cast<const char*>(kGuid), 16);
    PutU32(out, count);
    for (uint32_t id : ids) {
        PutU32(out, id);
    }
    return out;
}

} // namespace

TEST(ListenerWindow, ParsesGuidsAsTheSystemWritesThem) {
    std::array<uint8_t, 16> guid;
    std::copy(std::begin(kGuid), std::end(kGuid), guid.begin());
    EXPECT_EQ(GuidText(guid), "{12345678-1234-5678-9ABC-DEF001234567}");
}

TEST(ListenerWindow, AnswersAndChecksPayloadsOverTheSocket) {
    // A session folder of its own, so that no other listener of the machine is in the way.
    char runtime[] = "/tmp/pl-listener-test-XXXXXX";
    // mkdtemp writes the final name into its argument, which therefore must be a writable array.
    ASSERT_NE(mkdtemp(runtime), nullptr);
    const char* oldRuntime = getenv("XDG_RUNTIME_DIR");
    std::string saved = oldRuntime != nullptr ? oldRuntime : "";
    // Set before the second thread starts, so the listener and the sender both use the new folder.
    setenv("XDG_RUNTIME_DIR", runtime, 1);

    CRecordingSink sink;
    std::promise<CMessageLoop*> started;
    std::thread owner([&] {
        CMessageLoop loop;
        CListenerWindow procedure(&sink);
        HWND window = CreateMessageWindow(kListenerClassName, &procedure, &loop);
        // Fulfilled only once the window exists, so the search for it cannot come too early. The
        // loop lives on this thread's stack and its pointer is good only until the thread ends.
        started.set_value(window != nullptr ? &loop : nullptr);
        if (window != nullptr) {
            loop.Run();
            DestroyWindow(window);
        }
    });
    CMessageLoop* loop = started.get_future().get();
    ASSERT_NE(loop, nullptr);

    HWND window = FindWindow(kListenerClassName, nullptr);
    ASSERT_NE(window, nullptr);
    LRESULT answer = 0;
    ASSERT_TRUE(SendMessageTimeout(window, RegisterWindowMessage(u"PLM_CHECKLISTENER"), 0, 0,
                                   SMTO_ABORTIFHUNG, 10000, &answer));
    EXPECT_NE(answer, 0);

    uint32_t showNotes = RegisterClipboardFormat(u"PLCD_SHOWNOTES");
    uint32_t baseChanges = RegisterClipboardFormat(u"PLCD_REPORTBASECHANGES");
    struct Case {
        const char* name;
        uint32_t format;
        std::string payload;
        LRESULT expected;
    };
    // Sizes must match exactly. Two ids to show take 16 + 4 + 8 = 28 bytes, so a count of 3, which
    // needs 32, is refused, and so is a count of 1 with two ids. The huge count, multiplied by 4,
    // does not fit in 32 bits, and the cut payload ends inside the GUID.
    const Case cases[] = {
        {"two notes to show", showNotes, Payload(0, 2, {7, 9}), 1},
        {"three new notes", baseChanges, Payload(13, 3, {1, 2, 3}), 1},
        {"new tags", baseChanges, Payload(4, 1, {5}), 1},
        {"count above the ids", showNotes, Payload(0, 3, {7, 9}), 0},
        {"count below the ids", baseChanges, Payload(13, 1, {1, 2}), 0},
        {"huge count", showNotes, Payload(0, 0xFFFFFFFF, {1}), 0},
        {"cut short", showNotes, Payload(0, 0, {}).substr(0, 12), 0},
        {"unknown kind", baseChanges, Payload(7, 1, {1}), 0},
        {"unknown format", RegisterClipboardFormat(u"PLCD_OTHER"), Payload(0, 0, {}), 0},
    };
    for (const Case& c : cases) {
        COPYDATASTRUCT data{c.format, uint32_t(c.payload.size()), c.payload.data()};
        // The call waits for the answer, so the payload only has to live until it returns.
        ASSERT_TRUE(SendMessageTimeout(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                       SMTO_ABORTIFHUNG, 10000, &answer))
            << c.name;
        EXPECT_EQ(answer, c.expected) << c.name;
    }
    // Ends Run on the other thread; without it the join would wait forever.
    loop->Quit(0);
    owner.join();
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);

    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(GuidText(sink.shown[0].database), "{12345678-1234-5678-9ABC-DEF001234567}");
    EXPECT_EQ(sink.shown[0].noteIds, (std::vector<uint32_t>{7, 9}));
    ASSERT_EQ(sink.changed.size(), 2u);
    EXPECT_EQ(sink.changed[0].kind, kBaseChangeNotes);
    EXPECT_EQ(sink.changed[0].ids, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(sink.changed[1].kind, kBaseChangeTags);
    // One refusal for each case with an expected answer of 0, in sending order, so the first is
    // the count above the ids.
    ASSERT_EQ(sink.refused.size(), 6u);
    EXPECT_NE(sink.refused[0].find("cannot hold 3 ids"), std::string::npos) << sink.refused[0];
}
