// The note-markup schema: agreement with the note DTD, the look-ups, and one-time set-up under
// concurrent first use.
#include "markup/PLMLSchema.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace {

// Copies each UTF-16 unit into one char, which keeps ASCII only. That is enough here, because the
// result goes into failure messages and never into a comparison.
std::string Narrow(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

// A null pointer gives an empty string. FromDtd relies on that for attributes that declare no
// default value.
std::u16string Wide(const xmlChar* text) {
    std::u16string out;
    for (const xmlChar* p = text; p && *p; ++p)
        out += char16_t(*p); // the DTD is ASCII
    return out;
}

// Reads the DTD and the XHTML entity sets it pulls in from the source tree, whatever loader the
// program's own validation has installed.
xmlParserInputPtr LocalEntityLoader(const char* url, const char*, xmlParserCtxtPtr context) {
    // A std::string must not be built from a null pointer, so a missing URL becomes an empty path.
    std::string path = url ? url : "";
    // Only the last part of a W3C address is kept, so one ending in "/x.ent" is read from
    // resources/entities/x.ent. Any other path, such as that of the DTD itself, is opened as
    // given.
    if (path.starts_with("http://www.w3.org/"))
        path = std::string(PL_SOURCE_DIR) + "/resources/entities/" +
               path.substr(path.find_last_of('/') + 1);
    return xmlNewInputFromFile(context, path.c_str());
}

// The common form into which both sides are brought before they are compared. It owns its strings,
// so it stays valid after the DTD is freed. The defaulted comparison covers every field and the
// order of the values.
struct CDtdAttr {
    std::u16string name;
    int32_t type;
    std::vector<std::u16string> values;
    int32_t defaultKind;
    std::u16string defaultValue;
    bool operator==(const CDtdAttr&) const = default;
};

CDtdAttr FromSchema(const CAttrDef& def) {
    CDtdAttr attr{
        std::u16string(def.name), def.type, {}, def.defaultKind, std::u16string(def.defaultValue)};
    for (std::u16string_view value : def.values)
        attr.values.emplace_back(value);
    return attr;
}

CDtdAttr FromDtd(const xmlAttribute& decl) {
    CDtdAttr attr;
    // libxml2 keeps the prefix apart from the local name, so "xml" and "space" are joined again to
    // match the single name "xml:space" in the schema.
    attr.name = decl.prefix ? Wide(decl.prefix) + u":" + Wide(decl.name) : Wide(decl.name);
    // Only enumerations and CDATA are translated. Any other declared type, such as ID or NMTOKEN,
    // becomes -1 and compares equal only if the schema field holds -1 too.
    attr.type = decl.atype == XML_ATTRIBUTE_ENUMERATION ? kAttrEnum
                : decl.atype == XML_ATTRIBUTE_CDATA     ? kAttrText
                                                        : -1;
    // The list is followed in declaration order, so the schema has to name the allowed values in
    // the same order as the DTD.
    for (const xmlEnumeration* value = decl.tree; value; value = value->next)
        attr.values.push_back(Wide(value->name));
    // libxml2 numbers the default kinds from 1 in the same order.
    attr.defaultKind = int32_t(decl.def) - 1;
    attr.defaultValue = Wide(decl.defaultValue);
    return attr;
}

// The schema and the note DTD must describe the same language: the converter keeps what the
// schema allows and validation accepts what the DTD allows.
TEST(PLMLSchema, AgreesWithTheNoteDtd) {
    // The entity loader is one setting for the whole process, so the installed one is kept and put
    // back after the parse.
    const xmlExternalEntityLoader previous = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(LocalEntityLoader);
    const std::string path = std::string(PL_SOURCE_DIR) + "/resources/dtd/plml2.dtd";
    xmlDtdPtr dtd = xmlParseDTD(nullptr, reinterpret_cast<const xmlChar*>(path.c_str()));
    // Restored before the first assertion: a failing ASSERT returns from the test at once and
    // would otherwise leave the local loader in place for later tests.
    xmlSetExternalEntityLoader(previous);
    ASSERT_NE(dtd, nullptr);

    std::vector<std::u16string> elements;
    std::vector<std::vector<CDtdAttr>> attributes;
    // The children come in declaration order. Elements and attributes grow in step, one attribute
    // list per element, and each attribute declaration must follow its own element before the next
    // one is declared.
    for (xmlNodePtr node = dtd->children; node; node = node->next) {
        if (node->type == XML_ELEMENT_DECL) {
            const auto* decl = reinterpret_cast<xmlElement*>(node);
            elements.push_back(Wide(decl->name));
            attributes.emplace_back();
            const CHTMLTag* tag = FindTag(elements.back());
            ASSERT_NE(tag, nullptr) << Narrow(elements.back());
            // Ids count from 1 in DTD order. The name has just been added, so the size is the id:
            // the third element declared must have id 3. Moving an element in the DTD therefore
            // means renumbering the schema.
            EXPECT_EQ(tag->id, elements.size());
            EXPECT_EQ(decl->etype == XML_ELEMENT_TYPE_EMPTY, tag->contentKind == kContentEmpty);
            // Text-only content has a single PCDATA node at the top. Where child elements are
            // allowed beside the text, libxml2 puts an OR node there, and the schema must then
            // hold some other model string.
            EXPECT_EQ(decl->etype == XML_ELEMENT_TYPE_MIXED && decl->content &&
                          decl->content->type == XML_ELEMENT_CONTENT_PCDATA,
                      tag->contentModel == u"(#PCDATA)");
        } else if (node->type == XML_ATTRIBUTE_DECL) {
            const auto* decl = reinterpret_cast<xmlAttribute*>(node);
            ASSERT_FALSE(elements.empty());
            ASSERT_EQ(Wide(decl->elem), elements.back());
            attributes.back().push_back(FromDtd(*decl));
        }
    }
    // The tree can go now, since both vectors hold copies of all that is compared below.
    xmlFreeDtd(dtd);

    ASSERT_EQ(elements.size(), 64u);
    for (size_t i = 0; i < elements.size(); ++i) {
        const CHTMLTag* tag = FindTag(uint32_t(i + 1));
        ASSERT_NE(tag, nullptr);
        std::vector<CDtdAttr> schema;
        for (const CAttrDef& def : tag->attrDefs)
            schema.push_back(FromSchema(def));
        // A reference, so that the change made for pre below reaches the list that is compared.
        std::vector<CDtdAttr>& dtdAttrs = attributes[i];
        // The one intended difference: the converter keeps any xml:space on pre and leaves a
        // wrong one to validation.
        if (tag->name == u"pre") {
            // The DTD must still declare the attribute, and as fixed, before its entry is replaced
            // by the schema's looser form. If the DTD changes here, the test fails instead of
            // hiding it.
            auto space = std::ranges::find(dtdAttrs, u"xml:space", &CDtdAttr::name);
            ASSERT_NE(space, dtdAttrs.end());
            EXPECT_EQ(space->defaultKind, kDefaultFixed);
            *space = {u"xml:space", kAttrText, {}, kDefaultOptional, {}};
        }
        EXPECT_EQ(schema, dtdAttrs) << "element " << i + 1;
    }
}

// The whole name has to match, with letter case and blanks: "im" and "imgs" both miss although
// "img" has id 37. The last case passes a length of 4, so the NUL belongs to the name and must
// make it miss.
TEST(PLMLSchema, FindTagIsExact) {
    struct Case {
        std::u16string_view name;
        uint32_t id; // 0: not found
    } const cases[] = {
        {u"img", 37},     {u"a", 1},    {u"var", 64},   {u"pl-note", 26},
        {u"pl-todo", 27}, {u"IMG", 0},  {u" img", 0},   {u"img ", 0},
        {u"html", 0},     {u"body", 0}, {u"", 0},       {u"im", 0},
        {u"imgs", 0},     {u"pl-", 0},  {u"script", 0}, {std::u16string_view(u"img\0", 4), 0},
    };
    for (const Case& c : cases) {
        const CHTMLTag* tag = FindTag(c.name);
        EXPECT_EQ(tag ? tag->id : 0, c.id) << Narrow(c.name);
    }
    // Both look-ups must return the same object, which also proves that no two ids share a name.
    for (uint32_t id = 1; id <= 64; ++id) {
        const CHTMLTag* tag = FindTag(id);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(FindTag(tag->name), tag);
    }
    // Valid ids run from 1 to 64, so these are the nearest values outside on either side.
    EXPECT_EQ(FindTag(0u), nullptr);
    EXPECT_EQ(FindTag(65u), nullptr);
}

TEST(PLMLSchema, ChildRule) {
    const std::u16string_view leaves[] = {u"pl-crypt", u"pl-media", u"pl-todo"};
    for (uint32_t parentId = 1; parentId <= 64; ++parentId) {
        const CHTMLTag& parent = *FindTag(parentId);
        const bool leaf = std::ranges::find(leaves, parent.name) != std::end(leaves);
        // Every parent but the leaves takes all elements except id 26, pl-note, which gives 64 - 1
        // = 63.
        EXPECT_EQ(parent.childCount, leaf ? 0 : 63);
        EXPECT_EQ(parent.childIds.size(), size_t(parent.childCount));
        // The loop goes one past each end of the id range, because 0 and 65 must be refused for
        // every parent.
        for (uint32_t childId = 0; childId <= 65; ++childId) {
            const bool expected = !leaf && childId >= 1 && childId <= 64 && childId != 26;
            EXPECT_EQ(IsChildAllowed(parent, childId), expected)
                << "parent " << parentId << " child " << childId;
        }
    }
}

TEST(PLMLSchema, FindAttrDef) {
    const CHTMLTag& map = *FindTag(u"map");
    EXPECT_EQ(FindAttrDef(map, u"style"), nullptr);
    EXPECT_NE(FindAttrDef(map, u"name"), nullptr);

    const CHTMLTag& br = *FindTag(u"br");
    std::vector<std::u16string_view> names;
    for (const CAttrDef& def : br.attrDefs)
        names.push_back(def.name);
    // Comparing the full list fixes the order as well and shows that br has nothing beyond these
    // three, so lang is missing by design.
    EXPECT_EQ(names, (std::vector<std::u16string_view>{u"style", u"title", u"clear"}));
    EXPECT_EQ(FindAttrDef(br, u"lang"), nullptr);

    const CHTMLTag& p = *FindTag(u"p");
    EXPECT_EQ(FindAttrDef(p, u"STYLE"), nullptr);
    EXPECT_EQ(FindAttrDef(p, u"xml:lang")->name, u"xml:lang");
    EXPECT_EQ(FindAttrDef(p, u"width"), nullptr);

    const CHTMLTag& todo = *FindTag(u"pl-todo");
    ASSERT_EQ(todo.attrDefs.size(), 1u);
    const CAttrDef* checked = FindAttrDef(todo, u"checked");
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(checked->type, kAttrEnum);
    ASSERT_EQ(checked->values.size(), 2u);
    EXPECT_EQ(checked->values[0], u"true");
    EXPECT_EQ(checked->values[1], u"false");
    EXPECT_EQ(checked->defaultKind, kDefaultValue);
    EXPECT_EQ(checked->defaultValue, u"false");

    EXPECT_EQ(FindAttrDef(*FindTag(u"pl-note"), u"xmlns")->defaultValue, kPLMLDtdUrl);
}

// Two first conversions may start together; the tables must come out built exactly once.
TEST(PLMLSchema, InitTagTablesOnceUnderConcurrentFirstUse) {
    constexpr int kThreads = 8;
    // Holds every thread until the eighth arrives, so that the calls to InitTagTables overlap as
    // far as possible.
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    // Each thread writes only its own int, so no lock is needed. A vector of bool would pack
    // neighbours into shared bytes and make these writes race.
    std::vector<int> seen(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the threads
        // run.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            InitTagTables();
            const CHTMLTag& img = *FindTag(u"img");
            // A result of -1 means that the handler or the align entry was not there when
            // InitTagTables returned, which sets a half-built table apart from a wrong count.
            seen[t] = img.handler != nullptr && img.fixups.count(u"align") == 1
                          ? int(img.fixups.at(u"align").size())
                          : -1;
        });
    }
    // Joining makes the writes to seen visible here and must come before they are read.
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(seen[t], 2) << "thread " << t; // built twice would give 4

    // A later call on one thread must also add nothing, so the count stays at 2.
    InitTagTables();
    EXPECT_EQ(FindTag(u"img")->fixups.at(u"align").size(), 2u);
    for (std::u16string_view name : {u"img", u"table", u"ul", u"ol"})
        EXPECT_NE(FindTag(name)->handler, nullptr);
    for (std::u16string_view name : {u"p", u"pl-media", u"a", u"div"})
        EXPECT_EQ(FindTag(name)->handler, nullptr);
    // Every registered fix-up sits with its element and attribute.
    EXPECT_EQ(FindTag(u"td")->fixups.size(), 2u); // nowrap, valign
    // The fix-ups of td must not spill over to th, although the two are close relatives.
    EXPECT_EQ(FindTag(u"th")->fixups.count(u"valign"), 0u);
    EXPECT_EQ(FindTag(u"hr")->fixups.size(), 2u); // align, noshade
}

} // namespace
