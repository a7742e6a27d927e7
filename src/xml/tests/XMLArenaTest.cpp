// Nodes of a loaded document live in the document's arena: they must behave like heap nodes when
// they leave it, change, are cloned or deleted one by one, also on another thread.
#include "xml/XMLArena.h"
#include "base/Utf8.h"
#include "xml/XML.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Write(const CXMLNode& node) {
    CBuffer out;
    node.WriteToBuffer(out, 0, 0);
    return Utf16ToUtf8(out.GetTextView());
}

std::string Save(const CXMLDocument& document) {
    CBuffer out;
    document.SaveUTF8(out, 0);
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetLength());
}

constexpr const char* kPage =
    "<!DOCTYPE page><!--head--><page lang=\"en\" id=\"p1\">"
    "<p class=\"lead\" title=\"a rather long attribute value\">first &amp; <b>bold</b> text</p>"
    "<p>second<![CDATA[<raw>]]><!--note--><?pi some data?></p>"
    "</page>";

std::unique_ptr<CXMLDocument> LoadPage() {
    auto document = std::make_unique<CXMLDocument>();
    EXPECT_TRUE(document->LoadUTF8(kPage));
    return document;
}

} // namespace

// A node taken out of a loaded document is changed in the ways the tree allows after the
// document is gone, sitting in another document, and must keep its content.
TEST(XMLArena, NodesOutliveTheDocumentTheyCameFrom) {
    struct Case {
        const char* name;
        CXMLNode* (*pick)(CXMLDocument&);
        void (*change)(CXMLNode&);
        const char* expected;
    };
    const Case cases[] = {
        {"element with attributes and children",
         [](CXMLDocument& d) -> CXMLNode* { return d.FindRootChild(u"p"); }, [](CXMLNode&) {},
         "<p class=\"lead\" title=\"a rather long attribute value\">first &amp; <b>bold</b> "
         "text</p>"},
        {"attributes added, replaced and removed",
         [](CXMLDocument& d) -> CXMLNode* { return d.FindRootChild(u"p"); },
         [](CXMLNode& n) {
             CXMLElement* e = n.AsElement();
             ASSERT_NE(e->AddAttribute(u"a", u"new first"), nullptr);
             ASSERT_NE(e->SetAttribute(u"title", u"replaced"), nullptr);
             EXPECT_TRUE(e->RemoveAttribute(u"class"));
             EXPECT_FALSE(e->RemoveAttribute(u"class"));
             ASSERT_NE(e->AddAttribute(u"z", u"last"), nullptr);
         },
         "<p a=\"new first\" title=\"replaced\" z=\"last\">first &amp; <b>bold</b> text</p>"},
        {"value changed in place",
         [](CXMLDocument& d) -> CXMLNode* { return d.FindRootChild(u"p"); },
         [](CXMLNode& n) { n.AsElement()->FindAttribute(u"class")->SetValue(u"x"); },
         "<p class=\"x\" title=\"a rather long attribute value\">first &amp; <b>bold</b> "
         "text</p>"},
        {"children renamed, removed and added",
         [](CXMLDocument& d) -> CXMLNode* { return d.FindRootChild(u"p"); },
         [](CXMLNode& n) {
             CXMLElement* e = n.AsElement();
             e->FindChild(u"b")->SetName(u"strong-and-long-name");
             EXPECT_TRUE(e->RemoveChild(e->GetFirstChild()));
             e->AddElement(u"i")->AddContent(u"added");
         },
         "<p class=\"lead\" title=\"a rather long attribute value\"><strong-and-long-name>bold"
         "</strong-and-long-name> text<i>added</i></p>"},
        {"text grown",
         [](CXMLDocument& d) -> CXMLNode* { return d.FindRootChild(u"p")->GetFirstChild(); },
         [](CXMLNode& n) {
             CXMLContent* c = n.AsContent();
             EXPECT_TRUE(c->AppendText(u" and more text than the block held"));
             EXPECT_TRUE(c->GetBuffer().AppendText(u"!"));
         },
         "first &amp;  and more text than the block held!"},
        {"CDATA replaced",
         [](CXMLDocument& d) -> CXMLNode* { return d.FindRootChild(u"p", 1)->GetNthCData(0); },
         [](CXMLNode& n) { EXPECT_TRUE(n.AsCData()->SetText(u"other")); }, "<![CDATA[other]]>"},
        {"comment",
         [](CXMLDocument& d) -> CXMLNode* {
             return d.FindRootChild(u"p", 1)->GetFirstChild()->GetNext()->GetNext();
         },
         [](CXMLNode&) {}, "<!--note-->"},
        {"processing instruction",
         [](CXMLDocument& d) -> CXMLNode* {
             return d.FindRootChild(u"p", 1)->GetChildren().GetLast();
         },
         [](CXMLNode& n) { EXPECT_TRUE(n.AsPInstr()->SetData(u"changed")); }, "<?pi changed?>"},
        {"prolog comment", [](CXMLDocument& d) -> CXMLNode* { return d.GetProlog().GetLast(); },
         [](CXMLNode&) {}, "<!--head-->"},
        {"root", [](CXMLDocument& d) -> CXMLNode* { return d.DetachRoot(); },
         [](CXMLNode& n) { n.AsElement()->ClearChildren(); }, "<page id=\"p1\" lang=\"en\"/>"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        std::unique_ptr<CXMLDocument> document = LoadPage();
        CXMLNode* node = test.pick(*document);
        ASSERT_NE(node, nullptr);
        EXPECT_NE(node->GetArena(), nullptr);
        if (node->GetOwner() != nullptr) {
            ASSERT_EQ(node->GetOwner()->DetachChild(node), node);
        }
        CXMLDocument other;
        other.Create(u"other")->AppendChild(node);
        document.reset();
        test.change(*node);
        EXPECT_EQ(Write(*node), test.expected);
        EXPECT_EQ(Save(other), std::string("<other>") + test.expected + "</other>");
    }
}

// Loading again replaces the arena; nodes kept from the first load stay valid, and every node
// deleted on its own (in any order, the document's last) leaves the rest intact.
TEST(XMLArena, NodesDeletedOneByOne) {
    CXMLDocument document;
    ASSERT_TRUE(document.LoadUTF8(kPage));
    CXMLElement* first = document.FindRootChild(u"p");
    std::unique_ptr<CXMLNode> kept(document.GetRoot()->DetachChild(first));
    CXMLArena* firstArena = kept->GetArena();

    ASSERT_TRUE(document.LoadUTF8("<r><a>1</a><b x=\"long value here\">2</b><c>3</c></r>"));
    EXPECT_NE(document.GetRoot()->GetArena(), nullptr);
    EXPECT_EQ(kept->GetArena(), firstArena);
    CXMLElement* root = document.GetRoot();
    EXPECT_TRUE(root->RemoveChild(root->FindChild(u"b")));
    delete root->DetachChild(root->FindChild(u"a"));
    EXPECT_EQ(Write(*root), "<r><c>3</c></r>");
    EXPECT_TRUE(root->FindChild(u"c")->RemoveChild(root->FindChild(u"c")->GetFirstChild()));
    EXPECT_EQ(Save(document), "<r><c/></r>");
    document.SetRoot(nullptr);

    // The first load's element still has its text and attributes; its own children go one by
    // one, then it goes last of its arena.
    EXPECT_EQ(Write(*kept), "<p class=\"lead\" title=\"a rather long attribute value\">first "
                            "&amp; <b>bold</b> text</p>");
    CXMLElement* p = kept->AsElement();
    while (p->HasChildren()) {
        EXPECT_TRUE(p->RemoveChild(p->GetChildren().GetLast()));
    }
    EXPECT_EQ(Write(*kept), "<p class=\"lead\" title=\"a rather long attribute value\"/>");
    kept.reset();
}

// A big tree's chunks are mapped beside the heap: they stay while any node of the tree lives and
// go with the last one.
TEST(XMLArena, BigChunksGoWithTheirLastNode) {
    const size_t before = CXMLArena::GetMappedBytes();
    std::string text = "<r><big>" + std::string(3 << 20, 'x') + "</big>";
    for (int i = 0; i < 200000; ++i) {
        text += "<e a=\"1\">t</e>";
    }
    auto document = std::make_unique<CXMLDocument>();
    ASSERT_TRUE(document->LoadUTF8(text + "</r>"));
    EXPECT_GE(CXMLArena::GetMappedBytes(), before + (6 << 20)); // the text alone, as UTF-16
    std::unique_ptr<CXMLNode> kept(
        document->GetRoot()->DetachChild(document->FindRootChild(u"big")));
    document.reset();
    EXPECT_GT(CXMLArena::GetMappedBytes(), before);
    std::u16string content;
    ASSERT_TRUE(kept->AsElement()->GetText(content, false));
    EXPECT_EQ(content, std::u16string(3 << 20, u'x'));
    kept.reset();
    EXPECT_EQ(CXMLArena::GetMappedBytes(), before);
}

// A clone is an ordinary heap tree: it does not depend on the arena of its source.
TEST(XMLArena, CloneAcrossDocuments) {
    std::unique_ptr<CXMLDocument> source = LoadPage();
    const std::string expected = Write(*source->GetRoot());
    std::unique_ptr<CXMLNode> copy(source->GetRoot()->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetArena(), nullptr);
    EXPECT_EQ(copy->AsElement()->GetFirstChild()->GetArena(), nullptr);
    source.reset();

    CXMLDocument target;
    target.SetRoot(copy.release()->AsElement());
    EXPECT_EQ(Write(*target.GetRoot()), expected);
    // And back: a clone of the clone loaded into a fresh document is the same text.
    CXMLDocument again;
    ASSERT_TRUE(again.LoadUTF8(Save(target)));
    EXPECT_EQ(Write(*again.GetRoot()), expected);
}

// One thread loads, others take subtrees into their own documents, change and free them while
// the loading thread frees the rest: the arena's count must not race (run under the sanitizer).
TEST(XMLArena, NodesMovedToOtherThreads) {
    std::string input = "<list>";
    for (int i = 0; i < 64; ++i) {
        input += "<item n=\"" + std::to_string(i) + "\" note=\"a value longer than a few\">text " +
                 std::to_string(i) + "<b>bold</b></item>";
    }
    input += "</list>";
    for (int round = 0; round < 4; ++round) {
        auto document = std::make_unique<CXMLDocument>();
        ASSERT_TRUE(document->LoadUTF8(input));
        std::vector<CXMLNode*> batches[3];
        CXMLElement* root = document->GetRoot();
        for (int i = 0; i < 48; ++i) {
            batches[i % 3].push_back(root->DetachChild(root->GetFirstChild()));
        }
        std::vector<std::string> results(3);
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                CXMLDocument mine;
                CXMLElement* list = mine.Create(u"mine");
                for (CXMLNode* node : batches[t]) {
                    list->AppendChild(node);
                    node->AsElement()->AddContent(u"+");
                }
                // Every other node is deleted on its own; the rest go with the document.
                for (CXMLNode* node = list->GetFirstChild(); node;) {
                    CXMLNode* next = node->GetNext();
                    if (next != nullptr) {
                        next = next->GetNext();
                        EXPECT_TRUE(list->RemoveChild(node->GetNext()));
                    }
                    node = next;
                }
                results[t] = Save(mine);
            });
        }
        document.reset(); // frees the 16 items left, while the threads work
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (int t = 0; t < 3; ++t) {
            std::string expected = "<mine>";
            for (int i = t; i < 48; i += 6) {
                expected += "<item n=\"" + std::to_string(i) +
                            "\" note=\"a value longer than a few\">text " + std::to_string(i) +
                            "<b>bold</b>+</item>";
            }
            EXPECT_EQ(results[t], expected + "</mine>");
        }
    }
}

#if defined(__SANITIZE_ADDRESS__)
// The memory of an arena node deleted on its own stays with the arena, but a use after the
// deletion must still be caught.
TEST(XMLArenaDeathTest, UseOfADeletedNodeIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<CXMLDocument> document = LoadPage();
    CXMLElement* root = document->GetRoot();
    CXMLNode* first = root->GetFirstChild();
    ASSERT_NE(first->GetArena(), nullptr);
    EXPECT_TRUE(root->RemoveChild(first));
    EXPECT_DEATH(
        {
            CXMLNode* volatile next = first->GetNext();
            (void)next;
        },
        "use-after-poison");
}
#endif
