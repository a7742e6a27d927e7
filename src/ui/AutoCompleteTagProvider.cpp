// Tag completions over the main application's tag search.
#include "ui/AutoCompleteTagProvider.h"

#include "ui/AutoCompleteEntry.h"

#include <algorithm>

// Fetches tag names from the finder on the worker thread, drops the excluded ones, sorts the rest
// and offers them one by one to the delegate and then the callback. Finder and delegate are held
// as plain pointers, so both must outlive the worker's use of them.
CAutoCompleteTagProvider::CAutoCompleteTagProvider(ITagFinder* finder,
                                                   IAutoCompleteProviderCallback* callback,
                                                   IAutoCompleteTagProviderDelegate* delegate)
    : CAutoCompleteProvider(callback), m_finder(finder), m_delegate(delegate) {}

CAutoCompleteTagProvider::~CAutoCompleteTagProvider() {
    // The worker calls Fetch, which this class defines: it must end before the class goes.
    Stop();
}

int CAutoCompleteTagProvider::Fetch(const QString& query, uint32_t argument) {
    if (!m_finder) {
        return 0;
    }
    std::vector<ITagFinder::Tag> tags;
    m_finder->FindTags(query.toStdU16String(), argument, tags);
    std::vector<QString> names;
    for (const auto& tag : tags) {
        if (!tag.excluded) {
            names.push_back(QString::fromStdU16String(tag.name));
        }
    }
    // Stable, so names equal but for case, such as Jazz and jazz, keep the finder's order.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    int count = 0;
    for (const QString& name : names) {
        if (IsCancelled()) {
            break;
        }
        auto* entry = new CAutoCompleteEntry(name, -1);
        CAutoCompleteEntryRef hold(entry);
        if (m_delegate && !m_delegate->AcceptEntry(entry)) {
            continue;
        }
        // Counted before the callback answers: if it returns false for the third accepted name,
        // the result is 3.
        ++count;
        if (!Callback()->OnEntryFound(entry)) {
            break;
        }
    }
    return count;
}
