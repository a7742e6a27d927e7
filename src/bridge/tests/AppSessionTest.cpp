// The session of a request processor: sign-in state, the cached lists and their filters.
#include "bridge/AppSession.h"

#include "bridge/Catalogue.h"
#include "bridge/tests/StoreFixture.h"
#include "xml/XMLDocument.h"

#include <gtest/gtest.h>

namespace {

// Cuts each UTF-16 unit to one char, which is right only for ASCII text such as the names used in
// these tests.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// "name" attributes of the element's tag or notebook children, nested ones as "parent/child".
std::vector<std::string> Listed(const CXMLElement& element, const std::string& prefix = {}) {
    std::vector<std::string> names;
    for (CXMLNode* node = element.GetFirstChild(); node; node = node->GetNext()) {
        if (const CXMLElement* child = node->AsElement()) {
            std::u16string name;
            child->GetAttribute(u"name", name);
            names.push_back(prefix + Narrow(name));
            // Depth first, so a parent comes before its children: "beta" is followed by
            // "beta/beta-child". In a flat list there is no nesting and the names stay bare.
            for (const std::string& inner : Listed(*child, prefix + Narrow(name) + "/")) {
                names.push_back(inner);
            }
        }
    }
    return names;
}

class AppSessionTest : public CStoreFixture {
protected:
    // The base class must run first, as it opens the store and makes the user that the tags and
    // notebooks belong to. The tags are added out of alphabetical order on purpose of the
    // expectations below, which list "delta" before "gamma".
    void SetUp() override {
        CStoreFixture::SetUp();
        for (const char* name : {"alpha", "beta", "gamma", "delta"}) {
            AddTag(name);
        }
        // AddTag looks the parent up by name, so a parent has to be added before its child.
        AddTag("beta-child", "beta");
        AddTag("secret", {}, true);
        AddTag("secret-child", "secret");
        AddNotebook("Shared Recipes", NotebookKind::Linked, "Ana");
        AddNotebook("Read Only", NotebookKind::Linked, "Ben", kNotebookNoNewNotes);
        // Detach gives up the temporary's reference without releasing it, so the session receives
        // a live pointer.
        session.Attach(SignedIn().Detach());
    }
    std::vector<std::string> Tags(bool hierarchy, const std::u16string& mask, uint32_t max,
                                  uint32_t offset) {
        CXMLDocument document;
        CXMLElement* root = document.Create(u"r");
        EXPECT_TRUE(session.WriteTags(*root, hierarchy, mask, max, offset));
        return Listed(*root);
    }
    CAppSession session;
};

TEST_F(AppSessionTest, FlatTagListsPageAndFilter) {
    using V = std::vector<std::string>;
    // A hidden tag's children have flags of their own: the flat list keeps them.
    const V all{"alpha", "beta", "beta-child", "delta", "gamma", "secret-child"};
    struct Case {
        const char* name;
        std::u16string mask;
        // A max of 0 sets no limit. The offset counts from zero: max 2 at offset 3 takes the
        // fourth and fifth of the six names, "delta" and "gamma", while max 100 at offset 4 yields
        // just the two that are left.
        uint32_t max;
        uint32_t offset;
        V expected;
    } cases[] = {
        {"all", u"*", 0, 0, all},
        {"page of two from the fourth", u"*", 2, 3, {"delta", "gamma"}},
        {"past the end", u"*", 2, 9, {}},
        {"max beyond the end", u"*", 100, 4, {"gamma", "secret-child"}},
        {"prefix", u"be", 0, 0, {"beta", "beta-child"}},
        {"hidden never listed", u"sec", 0, 0, {"secret-child"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tags(false, c.mask, c.max, c.offset), c.expected) << c.name;
    }
}

TEST_F(AppSessionTest, TreeLeavesHiddenTagsOutWithTheirChildren) {
    // "secret-child" is missing here although the flat list has it: in the tree it could only
    // appear below its hidden parent.
    EXPECT_EQ(Tags(true, u"*", 0, 0),
              (std::vector<std::string>{"alpha", "beta", "beta/beta-child", "delta", "gamma"}));
}

TEST_F(AppSessionTest, LinkedNotebooksKeepTheirRestrictionsVisible) {
    CXMLDocument document;
    CXMLElement* root = document.Create(u"r");
    ASSERT_TRUE(session.WriteNotebooks(*root, kNotebooksLinked));
    std::u16string value;
    // Counts the notebooks examined, since the loop alone would pass if neither name turned up.
    int checked = 0;
    for (CXMLNode* node = root->GetFirstChild(); node; node = node->GetNext()) {
        const CXMLElement* notebook = node->AsElement();
        std::u16string name;
        notebook->GetAttribute(u"name", name);
        // Only the presence of the attribute matters; a notebook that takes no new notes has none.
        bool writable = notebook->GetAttribute(u"writable", value);
        if (name == u"Read Only") {
            EXPECT_FALSE(writable);
            ++checked;
        } else if (name == u"Shared Recipes") {
            EXPECT_TRUE(writable);
            EXPECT_TRUE(notebook->GetAttribute(u"owner", value) && value == u"Ana");
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2);

    // The New Clip dialog never offers a notebook that takes no new notes.
    CComPtr<IPennloftCollection> linked;
    ASSERT_EQ(session.GetApp()->get_LinkedNotebooks(linked.Put()), S_OK);
    CNotebookMap shared;
    CNotebookMap business;
    ListLinkedNotebooks(linked.Get(), shared, business, 0);
    // Finding this one shows that the map was filled, which gives the absence of "Read Only" its
    // meaning.
    EXPECT_EQ(shared.count(u"Shared Recipes"), 1u);
    EXPECT_EQ(shared.count(u"Read Only"), 0u);
}

TEST_F(AppSessionTest, ANewLastUserEndsTheSignIn) {
    EXPECT_TRUE(session.IsSignedIn());
    // Signing in another user rewrites "LastLogin" and leaves the session object untouched, yet
    // its next IsSignedIn answers false.
    AddAndSignIn(m_store, "other", "another secret");
    EXPECT_FALSE(session.IsSignedIn());
    session.Detach();
    CXMLDocument document;
    CXMLElement* root = document.Create(u"r");
    // Calls WriteTags directly because the Tags helper expects success; a detached session has to
    // report failure.
    EXPECT_FALSE(session.WriteTags(*root, false, u"*", 0, 0));
}

} // namespace
