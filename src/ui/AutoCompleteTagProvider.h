// Completions from the user's tags: the main application finds tags by pattern; the names are
// sorted without regard to case and offered unless the delegate refuses them.
#pragma once

#include "ui/AutoCompleteProvider.h"

#include <string>
#include <vector>

// What the tag completion needs of the main application's automation object.
class ITagFinder {
public:
    struct Tag {
        std::u16string name;
        // True, or unreadable, for tags that are never listed.
        bool excluded = false;
    };
    virtual ~ITagFinder() = default;
    // Appends the tags matching pattern (at most limit; 0 = no limit); false when the look-up
    // failed (what was gathered so far stays in out).
    virtual bool FindTags(const std::u16string& pattern, uint32_t limit, std::vector<Tag>& out) = 0;
};

class CAutoCompleteTagProvider : public CAutoCompleteProvider {
public:
    CAutoCompleteTagProvider(ITagFinder* finder, IAutoCompleteProviderCallback* callback,
                             IAutoCompleteTagProviderDelegate* delegate);
    ~CAutoCompleteTagProvider() override;

    void SetDelegate(IAutoCompleteTagProviderDelegate* delegate) { m_delegate = delegate; }

protected:
    int Fetch(const QString& query, uint32_t argument) override;

private:
    ITagFinder* m_finder;
    IAutoCompleteTagProviderDelegate* m_delegate;
};
