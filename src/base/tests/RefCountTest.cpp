// Reference counts, the scoped holder and the recursive critical section.
#include "base/RefCount.h"
#include "base/CriticalSection.h"
#include "base/RefHolder.h"
#include "base/Thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Checks the lifetime rules of counted objects and who may enter a critical section. The counted
// class adds one to an int owned by the test each time an object is destroyed, so deletions can be
// observed after the object is gone. Counts are followed on one thread first, by hand and through
// the scoped holder, and then under contention from four threads. The last test enters a section
// several times on its own thread while a second thread tries to get in.
class Counted : public CRefCount<Counted> {
public:
    explicit Counted(int* deleted) : m_deleted(deleted) {}
    virtual ~Counted() { ++*m_deleted; }

private:
    int* m_deleted;
};

} // namespace

TEST(RefCount, CountsAndDeletesAtZero) {
    int deleted = 0;
    auto* p = new Counted(&deleted);
    // A new object starts with no reference, not one for its creator.
    EXPECT_EQ(p->GetRefCount(), 0);
    EXPECT_EQ(p->AddRef(), 1);
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Release(), 1);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(deleted, 1);

    // A fresh object is deleted by the first AddRef/Release pair taken on it.
    auto* q = new Counted(&deleted);
    {
        CRefHolder<Counted> holder(q);
        EXPECT_EQ(q->GetRefCount(), 1);
    }
    EXPECT_EQ(deleted, 2);

    // The creator's reference keeps it through a holder's life.
    auto* r = new Counted(&deleted);
    // Raises the count to one, so the holder below goes from two back to one and deletes nothing.
    r->AddRef();
    { CRefHolder<Counted> holder(r); }
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(r->Release(), 0);
    EXPECT_EQ(deleted, 3);

    CRefHolder<Counted> empty(nullptr);
    EXPECT_FALSE(empty);
}

TEST(RefCount, ConcurrentAddRefAndRelease) {
    int deleted = 0;
    auto* p = new Counted(&deleted);
    // Held throughout the race, so the balanced pairs in the threads never bring the count to
    // zero. A lost update would show as an early deletion or a wrong final count.
    p->AddRef();
    auto entry = [](void* param) -> uint32_t {
        auto* c = static_cast<Counted*>(param);
        for (int i = 0; i < 10000; ++i) {
            c->AddRef();
            c->Release();
        }
        return 0;
    };
    CThread threads[4];
    for (auto& t : threads)
        ASSERT_TRUE(t.Start(entry, p));
    for (auto& t : threads)
        ASSERT_TRUE(t.Wait(INFINITE));
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(p->Release(), 0);
    EXPECT_EQ(deleted, 1);
}

TEST(CriticalSection, RecursiveForTheOwnerExclusiveForOthers) {
    CCriticalSection section;
    CCriticalSectionLock outer(section);
    {
        CCriticalSectionLock inner(section); // the owner enters again without blocking
        EXPECT_TRUE(section.TryEnter());
        // Each successful TryEnter needs its own Leave, or the section would stay owned after both
        // locks end.
        section.Leave();
    }
    // Starts at -1, so a thread that never reported is not mistaken for one that was refused.
    std::atomic<int> otherGot{-1};
    auto tryFromOther = [&] {
        struct Ctx {
            CCriticalSection* s;
            std::atomic<int>* got;
        } ctx{&section, &otherGot};
        CThread t;
        t.Start(
            [](void* p) -> uint32_t {
                auto* c = static_cast<Ctx*>(p);
                bool entered = c->s->TryEnter();
                if (entered)
                    c->s->Leave();
                *c->got = entered ? 1 : 0;
                return 0;
            },
            &ctx);
        // The context is local to this lambda, so the thread must finish before it returns.
        t.Wait(INFINITE);
    };
    tryFromOther();
    // The outer lock is still held: leaving the inner levels did not release the section.
    EXPECT_EQ(otherGot, 0);
}
