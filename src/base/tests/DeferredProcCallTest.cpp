// Deferred calls, their list, the idle handler and first-use singletons.
#include "base/DeferredProcCall.h"
#include "base/AtExit.h"
#include "base/DeferredProcCallList.h"
#include "base/OnIdleDPC.h"
#include "base/OnIdleHandler.h"
#include "base/SingletonT.h"
#include "base/Thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Records runs and deletions in one journal, so order across both shows.
struct Journal {
    // Held while Write appends; the tests read the lines directly, without it.
    std::mutex lock;
    std::vector<std::string> lines;
    void Write(const std::string& line) {
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(line);
    }
};

// The destructor writes the delete line, so the journal shows exactly when the list lets go of a
// call. The journal is held by reference and must outlive the call, which is why the tests declare
// it ahead of the list.
class Call : public CDeferredProcCall {
public:
    Call(Journal& j, std::string name, std::function<void()> extra = {})
        : m_journal(j), m_name(std::move(name)), m_extra(std::move(extra)) {}
    ~Call() override { m_journal.Write("delete " + m_name); }
    void Run() override {
        m_journal.Write("run " + m_name);
        // Calling an empty std::function throws, so the optional step is tested first.
        if (m_extra)
            m_extra();
    }

private:
    Journal& m_journal;
    std::string m_name;
    std::function<void()> m_extra;
};

// Same journal lines as Call, but for the idle handler. The handler outlives each test while the
// journal is local to it, so a test has to run everything it posted before it returns.
class IdleCall : public COnIdleDPC {
public:
    IdleCall(Journal& j, std::string name, std::function<void()> extra = {})
        : COnIdleDPC(u"DeferredNewTagAdder"), m_journal(j), m_name(std::move(name)),
          m_extra(std::move(extra)) {}
    ~IdleCall() override { m_journal.Write("delete " + m_name); }
    void Run() override {
        m_journal.Write("run " + m_name);
        if (m_extra)
            m_extra();
    }

private:
    Journal& m_journal;
    std::string m_name;
    std::function<void()> m_extra;
};

// Writes the list's count at the moment of the callback, which shows whether a call is reported
// before or after it joins the list.
class Observer : public IDeferredProcCallListCallback {
public:
    explicit Observer(Journal& j) : m_journal(j) {}
    void OnCallAdded(CDeferredProcCallList* list, CDeferredProcCall*) override {
        m_journal.Write("added, listed " + std::to_string(list->GetCount()));
    }
    void OnCallRunning(CDeferredProcCallList*, CDeferredProcCall*) override {
        m_journal.Write("running");
    }

private:
    Journal& m_journal;
};

using Lines = std::vector<std::string>;

} // namespace

TEST(DeferredProcCallList, RunsInOrderOnceAndDeletes) {
    Journal j;
    Observer observer(j);
    CDeferredProcCallList list(&observer);
    list.Add(new Call(j, "A"));
    list.Add(new Call(j, "B"));
    // A null call is ignored: the count stays at two and the observer hears nothing.
    list.Add(nullptr);
    EXPECT_EQ(list.GetCount(), 2u);
    list.RunAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(list.RunOne());
    // The first add reports 0 listed and the second 1, so the observer is told before the call is
    // linked in. Each call is deleted before the next one starts.
    EXPECT_EQ(j.lines, (Lines{"added, listed 0", "added, listed 1", "running", "run A", "delete A",
                              "running", "run B", "delete B"}));
}

TEST(DeferredProcCallList, CallAddedWhileRunningRunsAfterItInTheSamePass) {
    Journal j;
    CDeferredProcCallList list;
    // C is added while B still waits, so it goes behind B, and RunAll continues until the list is
    // empty instead of stopping at the calls it began with.
    list.Add(new Call(j, "A", [&] { list.Add(new Call(j, "C")); }));
    list.Add(new Call(j, "B"));
    list.RunAll();
    EXPECT_EQ(j.lines, (Lines{"run A", "delete A", "run B", "delete B", "run C", "delete C"}));
}

TEST(DeferredProcCallList, DestructionReleasesUnrunCalls) {
    Journal j;
    {
        CDeferredProcCallList list;
        list.Add(new Call(j, "A"));
        list.Add(new Call(j, "B"));
    }
    // The journal has no run lines: calls left over are deleted in list order without being run.
    EXPECT_EQ(j.lines, (Lines{"delete A", "delete B"}));
}

TEST(OnIdleHandler, PostedCallsRunAtIdleTimeAndAreDeleted) {
    // The tests here get the same handler, so each one must leave its list empty for the next.
    COnIdleHandler* handler = COnIdleHandler::GetInstance();
    ASSERT_NE(handler, nullptr);
    EXPECT_FALSE(handler->RunAll()); // nothing posted: nothing runs, no more idle time wanted
    Journal j;
    auto* a = new IdleCall(j, "A", [&] { handler->Post(new IdleCall(j, "C")); });
    EXPECT_EQ(a->GetName(), u"DeferredNewTagAdder");
    handler->Post(a);
    // The one reference is the handler's, taken by Post; when it is dropped after the run, the
    // call is deleted.
    EXPECT_EQ(a->GetRefCount(), 1);
    handler->Post(new IdleCall(j, "B"));
    handler->Post(nullptr);
    // Posting only queues; nothing has run on the posting thread.
    EXPECT_TRUE(j.lines.empty());
    EXPECT_FALSE(handler->RunAll());
    EXPECT_EQ(j.lines, (Lines{"run A", "delete A", "run B", "delete B", "run C", "delete C"}));
    EXPECT_TRUE(handler->GetList().IsEmpty());
}

TEST(OnIdleHandler, ACallHeldElsewhereOutlivesItsRun) {
    COnIdleHandler* handler = COnIdleHandler::GetInstance();
    Journal j;
    auto* a = new IdleCall(j, "A");
    // Taken before posting, so the count never reaches zero when the handler drops its own
    // reference after the run.
    a->AddRef();
    handler->Post(a);
    handler->RunAll();
    EXPECT_EQ(j.lines, (Lines{"run A"}));
    EXPECT_EQ(a->GetRefCount(), 1);
    a->Release();
    EXPECT_EQ(j.lines, (Lines{"run A", "delete A"}));
}

TEST(OnIdleHandler, PostsFromManyThreadsAllRun) {
    COnIdleHandler* handler = COnIdleHandler::GetInstance();
    Journal j;
    // The thread entry is a plain function with one pointer argument, so the lambda cannot capture
    // and gets its two pointers through this struct.
    struct Ctx {
        COnIdleHandler* handler;
        Journal* journal;
    } ctx{handler, &j};
    auto entry = [](void* p) -> uint32_t {
        auto* c = static_cast<Ctx*>(p);
        for (int i = 0; i < 50; ++i)
            c->handler->Post(new IdleCall(*c->journal, "x"));
        return 0;
    };
    CThread threads[4];
    for (auto& t : threads)
        ASSERT_TRUE(t.Start(entry, &ctx));
    // The threads must be finished before RunAll, or calls posted late would be missing from the
    // count and stay in the shared handler.
    for (auto& t : threads)
        ASSERT_TRUE(t.Wait(INFINITE));
    handler->RunAll();
    // Four threads post 50 calls each, and every call writes a run and a delete line: 400 lines.
    EXPECT_EQ(j.lines.size(), 4u * 50u * 2u);
}

namespace {

// Constructions minus destructions, so it shows both a second instance and a missing deletion.
int g_testSingletonLive = 0;

class TestSingleton : public CSingletonT<TestSingleton> {
public:
    ~TestSingleton() override { --g_testSingletonLive; }

private:
    // The constructor is private, so the base template needs friendship to create the instance.
    friend class CSingletonT<TestSingleton>;
    TestSingleton() { ++g_testSingletonLive; }
};

} // namespace

TEST(SingletonT, OneInstanceAndOneAtExitItem) {
    // Other singletons may already have registered items in this process, so the checks compare
    // with this starting count.
    size_t before = GetAtExitList().GetCount();
    TestSingleton* seen[4] = {};
    auto entry = [](void* p) -> uint32_t {
        *static_cast<TestSingleton**>(p) = TestSingleton::GetInstance();
        return 0;
    };
    CThread threads[4];
    // The threads race for the first use, each writing to its own slot, so the results need no
    // lock.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(threads[i].Start(entry, &seen[i]));
    for (auto& t : threads)
        ASSERT_TRUE(t.Wait(INFINITE));
    TestSingleton* instance = TestSingleton::GetInstance();
    for (TestSingleton* s : seen)
        EXPECT_EQ(s, instance);
    EXPECT_EQ(g_testSingletonLive, 1);
    EXPECT_EQ(GetAtExitList().GetCount(), before + 1);

    // The at-exit item deletes the instance and clears it; the next use makes a new one.
    CSingletonAtExit<TestSingleton> item;
    // Run by hand on a separate item, so the one registered earlier stays in the list. From here
    // on the pointers in seen and instance are dangling.
    item.Run();
    EXPECT_EQ(g_testSingletonLive, 0);
    TestSingleton::GetInstance();
    EXPECT_EQ(g_testSingletonLive, 1);
    // The new instance registered an item of its own beside the first one, hence two more than at
    // the start.
    EXPECT_EQ(GetAtExitList().GetCount(), before + 2);
}
