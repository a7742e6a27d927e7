// The hive's text form: what it accepts, what it refuses, and that writing and reading it back
// keeps every value exactly.
#include "platform/registry/RegHive.h"

#include <gtest/gtest.h>

namespace {

// Pairs the bytes low byte first, so E9 00 becomes U+00E9. The bound is written as i + 1 < size,
// not i < size - 1, so empty data gives an empty string instead of wrapping around, and an odd
// last byte is dropped. A stored terminator is kept as a character, which is why the expected
// strings below add u'\0'.
std::u16string StringOf(const RegValue& value) {
    std::u16string text;
    for (size_t i = 0; i + 1 < value.data.size(); i += 2) {
        text.push_back(char16_t(value.data[i] | (value.data[i + 1] << 8)));
    }
    return text;
}

// Mixes the forms a hand-edited export can take: a UTF-8 byte order mark, CRLF endings that turn
// into LF halfway, a comment, a default value written as @, a hex value continued over a line by a
// backslash, and a hex value with no bytes.
constexpr const char* kSample = "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
                                "\r\n"
                                "; written by hand\r\n"
                                "[HKEY_CURRENT_USER\\Software\\Pennloft\\Pennloft5]\r\n"
                                "\"LogPath\"=\"C:\\\\Logs \\\"x\\\" \xC3\xA9\xF0\x9F\x98\x80\"\r\n"
                                "@=\"default\"\r\n"
                                "\n"
                                "[hkey_current_user\\software\\PENNLOFT\\Pennloft5\\PlClipper]\n"
                                "\"SkipDialog\"=dword:0000002A\n"
                                "\"Path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,\\\n"
                                "  00,00\n"
                                "\"Blob\"=hex:\n"
                                "\"Multi\"=hex(7):61,00,00,00,00,00\n";

// The round trip is judged by content and then by text: the text of the first Serialize is
// compared with that of the second, not with kSample, whose comment and mixed line endings need
// not come back.
TEST(RegHive, ParsesExportTextAndWritesItBackUnchanged) {
    CRegHive hive(u"HKEY_CURRENT_USER");
    std::string error;
    ASSERT_TRUE(hive.Parse(kSample, error)) << error;

    // Paths leave out the root name, and lookup ignores case. PathOf then has to give the spelling
    // of the section line that first made the key, not the one used to find it.
    RegKey* product = hive.FindKey(u"SOFTWARE\\pennloft\\pennloft5");
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(hive.PathOf(*product), u"Software\\Pennloft\\Pennloft5");
    RegValue* logPath = CRegHive::FindValue(*product, u"logpath");
    ASSERT_NE(logPath, nullptr);
    EXPECT_EQ(logPath->type, uint32_t(REG_SZ));
    // Each doubled backslash in the file stands for one, and the UTF-8 bytes F0 9F 98 80 become a
    // surrogate pair. The reader adds the terminator, which counts as part of the data.
    EXPECT_EQ(StringOf(*logPath), std::u16string(u"C:\\Logs \"x\" \u00E9\U0001F600") + u'\0');
    // The @ line is stored as a value whose name is empty.
    ASSERT_NE(CRegHive::FindValue(*product, u""), nullptr);

    // The second section names the same keys in other case: it joins them, no duplicates.
    RegKey* clipper = hive.FindKey(u"Software\\Pennloft\\Pennloft5\\PlClipper");
    ASSERT_NE(clipper, nullptr);
    EXPECT_EQ(hive.SubKeyNames(u"Software\\Pennloft\\Pennloft5"),
              std::vector<std::u16string>{u"PlClipper"});
    RegValue* skip = CRegHive::FindValue(*clipper, u"SKIPDIALOG");
    ASSERT_NE(skip, nullptr);
    EXPECT_EQ(skip->type, uint32_t(REG_DWORD));
    // Hex 2A is 42, stored as four bytes with the low byte first.
    EXPECT_EQ(skip->data, (std::vector<uint8_t>{42, 0, 0, 0}));
    RegValue* path = CRegHive::FindValue(*clipper, u"Path");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->type, uint32_t(REG_EXPAND_SZ));
    // The first hex line holds 12 bytes, six UTF-16 units for %HOME%, and the continued line adds
    // the two bytes of the terminator. Losing the continuation would lose the u'\0'.
    EXPECT_EQ(StringOf(*path), std::u16string(u"%HOME%") + u'\0');
    EXPECT_TRUE(CRegHive::FindValue(*clipper, u"Blob")->data.empty());
    EXPECT_EQ(CRegHive::FindValue(*clipper, u"Multi")->type, 7u);

    std::string text = hive.Serialize();
    CRegHive again(u"HKEY_CURRENT_USER");
    ASSERT_TRUE(again.Parse(text, error)) << error << "\n" << text;
    // Keys() counts the root and the parents that a section line merely implies, so this also
    // shows that the implied ones are rebuilt.
    ASSERT_EQ(again.Keys().size(), hive.Keys().size());
    for (size_t k = 0; k < hive.Keys().size(); ++k) {
        const RegKey& a = hive.Keys()[k];
        // Keys are matched by path, so the two hives may hold them in a different order. Values
        // are compared by index, so their order within a key has to survive.
        const RegKey* found = again.FindKey(hive.PathOf(a));
        ASSERT_NE(found, nullptr);
        const RegKey& b = *found;
        EXPECT_EQ(hive.PathOf(a), again.PathOf(b));
        ASSERT_EQ(a.values.size(), b.values.size());
        for (size_t v = 0; v < a.values.size(); ++v) {
            EXPECT_EQ(a.values[v].name, b.values[v].name);
            EXPECT_EQ(a.values[v].type, b.values[v].type);
            EXPECT_EQ(a.values[v].data, b.values[v].data);
        }
    }
    EXPECT_EQ(again.Serialize(), text);
}

// Quoted text cannot carry these values: reading it back appends a terminator, so the two bytes of
// 'a' would return as four, and a lone surrogate such as D800 has no valid UTF-8 form. The type
// must still be REG_SZ in the hive even though the bytes are not a well-formed string.
TEST(RegHive, StringsThatAreNotPlainTextKeepTheirBytes) {
    // Embedded NUL, a line break, a missing terminator, a lone surrogate, a long value that
    // wraps: each must come back byte for byte.
    const std::vector<std::vector<uint8_t>> cases = {
        {'a', 0, 0, 0, 'b', 0, 0, 0}, {'a', 0, '\n', 0, 'b', 0, 0, 0}, {'a', 0},
        {0x00, 0xD8, 0, 0},           std::vector<uint8_t>(300, 'z'),
    };
    for (const auto& bytes : cases) {
        CRegHive hive(u"HKEY_CURRENT_USER");
        CRegHive::SetValue(hive.CreateKey(u"K"), u"v", REG_SZ, bytes.data(), bytes.size());
        std::string text = hive.Serialize();
        // Reading into a second hive makes sure the bytes come from the text and not from what
        // SetValue left in memory.
        CRegHive again(u"HKEY_CURRENT_USER");
        std::string error;
        ASSERT_TRUE(again.Parse(text, error)) << error << "\n" << text;
        EXPECT_EQ(CRegHive::FindValue(*again.FindKey(u"K"), u"v")->data, bytes) << text;
    }
}

TEST(RegHive, RefusesTextItCannotReadAndSaysWhere) {
    const struct {
        const char* text;
        const char* where;
    } cases[] = {
        {"REGEDIT4\n[HKEY_CURRENT_USER\\A]\n", "line 1:"},
        {"Windows Registry Editor Version 5.00\n\"v\"=\"x\"\n", "line 2:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\A]\n", "line 2:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A\\\\B]\n", "line 2:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A\n", "line 2:"},
        {"Windows Registry Editor Version 5.00\n[-HKEY_CURRENT_USER\\A]\n", "line 2:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"C:\\Temp\"\n",
         "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"open\n", "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:123456789\n",
         "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\"=dword:xyz\n",
         "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\"=hex:1,,2\n",
         "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\"=hex:100\n",
         "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\"=hex:01,\\\n",
         "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\"=-\n", "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"x\" junk\n",
         "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\" \"x\"\n", "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\"=\"\xFF\"\n",
         "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\ngarbage\n", "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A]\n\"v\x01\"=\"x\"\n",
         "line 3:"},
        {"Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\A\x7F]\n", "line 2:"},
    };
    for (const auto& c : cases) {
        CRegHive hive(u"HKEY_CURRENT_USER");
        std::string error;
        EXPECT_FALSE(hive.Parse(c.text, error)) << c.text;
        EXPECT_EQ(error.rfind(c.where, 0), 0u) << c.text << " -> " << error;
        EXPECT_TRUE(hive.SubKeyNames(u"").empty()) << "a refused text leaves the hive empty";
    }
    // Text with nothing but blank lines and comments is a valid empty hive and needs no header.
    // The header is demanded once there is other content, as the first refused case shows.
    CRegHive empty(u"HKEY_CURRENT_USER");
    std::string error;
    EXPECT_TRUE(empty.Parse("", error));
    EXPECT_TRUE(empty.Parse("\n; nothing yet\n", error));
}

std::string DeepKeyText(size_t depth) {
    std::string text = "Windows Registry Editor Version 5.00\n\n; deep\n[HKEY_CURRENT_USER";
    for (size_t i = 0; i < depth; ++i) {
        text += "\\k";
    }
    return text + "]\n\"v\"=dword:00000001\n";
}

TEST(RegHive, DepthIsBoundedAndImpliedParentsAreNotWritten) {
    CRegHive hive(u"HKEY_CURRENT_USER");
    std::string error;
    EXPECT_FALSE(hive.Parse(DeepKeyText(CRegHive::kMaxDepth + 1), error));
    EXPECT_EQ(error.rfind("line 4:", 0), 0u) << error;

    std::string text = DeepKeyText(CRegHive::kMaxDepth);
    ASSERT_TRUE(hive.Parse(text, error)) << error;
    // One key line, not one per level with its whole path: the file does not grow.
    std::string written = hive.Serialize();
    // Only the deepest key has a value, so a single section line is enough to rebuild its parents.
    // Writing a line for each level would make the output grow with the square of the depth and
    // fail this check.
    EXPECT_LT(written.size(), text.size()) << written.substr(0, 200);
    CRegHive again(u"HKEY_CURRENT_USER");
    ASSERT_TRUE(again.Parse(written, error)) << error;
    // The extra one is the root, which Keys() holds along with the kMaxDepth nested keys.
    EXPECT_EQ(again.Keys().size(), CRegHive::kMaxDepth + 1);

    std::u16string deeper;
    // The <= makes one level more than allowed: for a limit of 2 it builds k\k\k. Cutting the
    // first two characters, "k\", then leaves a path exactly at the limit, so both sides of the
    // boundary are tested.
    for (size_t i = 0; i <= CRegHive::kMaxDepth; ++i) {
        deeper += i ? u"\\k" : u"k";
    }
    EXPECT_FALSE(CRegHive::IsValidPath(deeper));
    EXPECT_TRUE(CRegHive::IsValidPath(deeper.substr(2)));
}

TEST(RegHive, WritingKeepsEmptyKeysAndTheOrderOfSubkeys) {
    CRegHive hive(u"HKEY_CURRENT_USER");
    hive.CreateKey(u"A");
    hive.CreateKey(u"B\\Empty");
    hive.CreateKey(u"C");
    // A has no values and now has a subkey, so it can be left out as an implied parent. If Leaf
    // were then written in creation order, after C, reading would make the root's subkeys B, C, A
    // instead of A, B, C.
    hive.CreateKey(u"A\\Late\\Leaf"); // A's subtree grows after B and C were made
    uint8_t one[4] = {1, 0, 0, 0};
    CRegHive::SetValue(hive.CreateKey(u"C"), u"v", REG_DWORD, one, 4);
    std::string error;
    CRegHive again(u"HKEY_CURRENT_USER");
    ASSERT_TRUE(again.Parse(hive.Serialize(), error)) << error;
    EXPECT_EQ(again.SubKeyNames(u""), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    // This key has no value and no subkey, so nothing else in the text implies it. It survives
    // only if it gets a section line of its own.
    EXPECT_NE(again.FindKey(u"B\\Empty"), nullptr);
    EXPECT_NE(again.FindKey(u"A\\Late\\Leaf"), nullptr);
    EXPECT_EQ(again.Serialize(), hive.Serialize());
}

TEST(RegHive, ANameThatCannotBeWrittenFailsTheWrite) {
    CRegHive hive(u"HKEY_CURRENT_USER");
    uint8_t one[4] = {1, 0, 0, 0};
    // The hive itself holds the control character; the check happens on writing. Parse refuses
    // such a name, so writing it would produce a file that cannot be loaded again.
    CRegHive::SetValue(hive.CreateKey(u"K"), u"bad\x01name", REG_DWORD, one, 4);
    std::string text;
    EXPECT_FALSE(hive.Serialize(text));
}

TEST(RegHive, ClearKeyKeepsTheKeyAndItsNeighbours) {
    CRegHive hive(u"HKEY_CURRENT_USER");
    uint8_t one[4] = {1, 0, 0, 0};
    CRegHive::SetValue(hive.CreateKey(u"P"), u"v", REG_DWORD, one, 4);
    hive.CreateKey(u"P\\A\\B");
    hive.CreateKey(u"P\\C");
    hive.CreateKey(u"Q");
    // Clearing drops the key's values and its whole subtree, but the key stays in its place before
    // Q. A missing key gives false, so a caller can tell it from a key that was already empty.
    EXPECT_TRUE(hive.ClearKey(u"p"));
    EXPECT_TRUE(hive.FindKey(u"P")->values.empty());
    EXPECT_TRUE(hive.SubKeyNames(u"P").empty());
    EXPECT_EQ(hive.SubKeyNames(u""), (std::vector<std::u16string>{u"P", u"Q"}));
    EXPECT_EQ(hive.FindKey(u"P\\A"), nullptr);
    EXPECT_FALSE(hive.ClearKey(u"Missing"));
}

TEST(RegHive, DeleteTreeTakesOnlyTheKeyAndItsSubkeys) {
    CRegHive hive(u"HKEY_CURRENT_USER");
    hive.CreateKey(u"Software\\Pen\\A\\B");
    // AB and Pencil are there because their paths begin with the text of Pen\A and Pen. A delete
    // that compared bare prefixes without the separator would take them too.
    hive.CreateKey(u"Software\\Pen\\AB");
    hive.CreateKey(u"Software\\Pencil");
    // Starts as true so that the false expected below has to come from CreateKey.
    bool created = true;
    // Compares addresses: an existing key is returned as the same object that FindKey gives, not
    // as a copy.
    EXPECT_EQ(&hive.CreateKey(u"software\\pen", &created), hive.FindKey(u"Software\\Pen"));
    EXPECT_FALSE(created);
    hive.CreateKey(u"SOFTWARE\\PEN\\New", &created);
    EXPECT_TRUE(created);
    EXPECT_NE(hive.FindKey(u"Software\\Pen\\New"), nullptr);
    // Existing parents keep their first spelling even though the path that made New was in
    // capitals; only the new last part takes the caller's case.
    EXPECT_EQ(hive.PathOf(*hive.FindKey(u"Software\\Pen\\new")), u"Software\\Pen\\New");

    EXPECT_TRUE(hive.DeleteTree(u"software\\pen\\a"));
    EXPECT_EQ(hive.FindKey(u"Software\\Pen\\A"), nullptr);
    EXPECT_EQ(hive.FindKey(u"Software\\Pen\\A\\B"), nullptr);
    EXPECT_NE(hive.FindKey(u"Software\\Pen\\AB"), nullptr);
    EXPECT_NE(hive.FindKey(u"Software\\Pencil"), nullptr);
    EXPECT_FALSE(hive.DeleteTree(u"Software\\Pen\\A"));
    EXPECT_EQ(hive.SubKeyNames(u"Software"), (std::vector<std::u16string>{u"Pen", u"Pencil"}));
}

} // namespace
