// Built-in resources: lookup by type and name in any case, and files beside the executable
// that replace them.
#include "platform/Resource.h"

#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

TEST(ResourceTest, FindsBuiltInResourcesByTypeAndNameInAnyCase) {
    struct Case {
        const char* type;
        const char* name;
        const char* expectedText; // null: must not be found
    };
    const Case cases[] = {
        {"DTD", "PLML2", "<!ELEMENT pl-note"},
        {"dtd", "plml2", "<!ELEMENT pl-note"},
        {"Dtd", "Pennloft-Clipper-Export", "<!ELEMENT pl-clipper-export"},
        {"DTD", "PENNLOFT-EXPORT", "<!ELEMENT pl-export"},
        {"ENT", "XHTML-LAT1", "<!ENTITY nbsp"},
        {"ENT", "XHTML-SYMBOL", "<!ENTITY alpha"},
        {"ENT", "XHTML-SPECIAL", "<!ENTITY euro"},
        {"ENT", "PLML2", nullptr}, // right name, wrong type
        {"DTD", "PLML", nullptr},  // no prefix matching
        {"DTD", "PLML2.DTD", nullptr},
        {"", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.name);
        const CBuiltInResource* resource = FindBuiltInResource(c.type, c.name);
        if (!c.expectedText) {
            EXPECT_EQ(resource, nullptr);
            continue;
        }
        ASSERT_NE(resource, nullptr);
        std::string_view text(reinterpret_cast<const char*>(resource->data), resource->size);
        EXPECT_NE(text.find(c.expectedText), std::string_view::npos);
        // Text resources are handed to C interfaces, so a NUL must follow the data.
        EXPECT_EQ(resource->data[resource->size], 0);
        EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(resource->data)), resource->size);
    }
}

TEST(ResourceTest, EntitySetsKeepTheirNotice) {
    for (const char* name : {"xhtml-lat1.ent", "xhtml-symbol.ent", "xhtml-special.ent"}) {
        CResourceBytes bytes;
        ASSERT_TRUE(LoadResourceByFileName(name, bytes)) << name;
        EXPECT_NE(bytes.View().find("provided\n     this notice is included in all copies"),
                  std::string_view::npos)
            << name;
    }
}

// Creates a file beside the test program and removes it again.
class CFileBesideProgram {
public:
    CFileBesideProgram(const std::string& name, const std::string& content)
        : m_path(GetModuleFolder() + "/" + name) {
        std::ofstream(m_path, std::ios::binary) << content;
    }
    ~CFileBesideProgram() { std::remove(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

TEST(ResourceTest, FileBesideTheProgramReplacesTheBuiltInResource) {
    CResourceBytes bytes;
    ASSERT_TRUE(LoadResourceByFileName("xhtml-special.ent", bytes));
    EXPECT_FALSE(bytes.IsFromFile());
    {
        CFileBesideProgram file("XHTML-special.ent", "file wins");
        // The file name is exact (Linux file names have case); only the resource lookup
        // ignores it.
        ASSERT_TRUE(LoadResourceByFileName("XHTML-special.ent", bytes));
        EXPECT_TRUE(bytes.IsFromFile());
        EXPECT_EQ(bytes.View(), "file wins");
        EXPECT_STREQ(bytes.CStr(), "file wins");
        ASSERT_TRUE(LoadResourceByFileName("xhtml-special.ent", bytes));
        EXPECT_FALSE(bytes.IsFromFile());
    }
    {
        // A file without a built-in counterpart is found as well.
        CFileBesideProgram file("resource-test-only.txt", "");
        ASSERT_TRUE(LoadResourceByFileName("resource-test-only.txt", bytes));
        EXPECT_TRUE(bytes.IsFromFile());
        EXPECT_EQ(bytes.View(), "");
    }
    EXPECT_FALSE(LoadResourceByFileName("resource-test-only.txt", bytes));
}

TEST(ResourceTest, FolderBesideTheProgramDoesNotReplaceTheResource) {
    std::string folder = GetModuleFolder() + "/pennloft-export.dtd";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    CResourceBytes bytes;
    bool found = LoadResourceByFileName("pennloft-export.dtd", bytes);
    ::rmdir(folder.c_str());
    ASSERT_TRUE(found);
    EXPECT_FALSE(bytes.IsFromFile());
    EXPECT_NE(bytes.View().find("pl-export"), std::string_view::npos);
}

TEST(ResourceTest, NamesThatLeaveTheFolderOrDoNotExistAreRefused) {
    // The test program's own folder holds files such as CMake's; none of them may be reached
    // through a path, and names without a resource give nothing.
    CResourceBytes bytes;
    const char* names[] = {
        "",     ".", "..", "../CMakeCache.txt", "/etc/passwd", "tests/../plml2.dtd", "no-such.dtd",
        "nodot"};
    for (const char* name : names) {
        EXPECT_FALSE(LoadResourceByFileName(name, bytes)) << name;
    }
    EXPECT_FALSE(LoadResourceByFileName(std::string_view("plml2.dtd\0x", 11), bytes));
}

} // namespace
