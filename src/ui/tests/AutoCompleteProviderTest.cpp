// The completion source's worker: it answers queries on its own thread, ends after its idle
// time and starts again with the next query.
#include "UiTestSupport.h"
#include "ui/AutoCompleteEntry.h"
#include "ui/AutoCompleteTagProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

// The provider calls this from its worker thread while the test thread reads it, so the lists are
// guarded by the lock and the counter is atomic.
class CRecordingCallback : public IAutoCompleteProviderCallback {
public:
    bool OnQueryBegin(const QString& query, uint32_t) override {
        std::lock_guard<std::mutex> lock(m_lock);
        queries << query;
        // Found() therefore holds the results of the latest query alone.
        found.clear();
        return true;
    }
    // A negative count adds nothing, so waiting on ends waits for queries that ended with a valid
    // count.
    void OnQueryEnd(const QString&, int count) override { ends += count >= 0; }
    bool OnEntryFound(CAutoCompleteEntry* entry) override {
        std::lock_guard<std::mutex> lock(m_lock);
        found << entry->text;
        return true;
    }
    QStringList Found() {
        std::lock_guard<std::mutex> lock(m_lock);
        return found;
    }
    std::mutex m_lock;
    QStringList queries, found;
    std::atomic<int> ends{0};
};

class CRefusingDelegate : public IAutoCompleteTagProviderDelegate {
public:
    bool AcceptEntry(CAutoCompleteEntry* entry) override {
        // Refuses "project" in any case, which shows that the delegate can drop a tag the finder
        // matched.
        return entry->text.compare(QStringLiteral("ProJect"), Qt::CaseInsensitive) != 0;
    }
};

TEST(AutoCompleteProvider, FindsSortedTagsOnItsThreadAndIdlesOut) {
    // For "pro", "private" does not match, "project" is refused by the delegate, and "Prohibited"
    // is the one entry whose flag is true. That leaves two results.
    CListTagFinder finder({{u"progress", false},
                           {u"Probe", false},
                           {u"project", false},
                           {u"private", false},
                           {u"Prohibited", true}});
    CRecordingCallback callback;
    CRefusingDelegate delegate;
    // Declared last, so it is destroyed first, while the finder, callback and delegate it points
    // to still exist.
    CAutoCompleteTagProvider provider(&finder, &callback, &delegate);
    ASSERT_TRUE(provider.Query(QStringLiteral("pro"), 0));
    ASSERT_TRUE(WaitFor([&] { return callback.ends.load() == 1; }));
    // The query arrives in upper case. Reading the list without the lock works because the worker
    // wrote it before it raised ends, which the wait above has seen.
    EXPECT_EQ(callback.queries, QStringList{"PRO"});
    EXPECT_EQ(callback.Found(), (QStringList{"Probe", "progress"}));

    // Without queries the worker ends after its idle time; the next query starts a new one.
    EXPECT_TRUE(WaitFor([&] { return !provider.IsWorkerRunning(); }, 30000));
    ASSERT_TRUE(provider.Query(QStringLiteral("pri"), 0));
    ASSERT_TRUE(WaitFor([&] { return callback.ends.load() == 2; }));
    EXPECT_EQ(callback.Found(), QStringList{"private"});
    // Follows the second query closely, so the worker may still be waiting for more; Stop() must
    // end it without the idle time.
    EXPECT_TRUE(provider.Stop());
    EXPECT_FALSE(provider.IsWorkerRunning());
}

} // namespace
