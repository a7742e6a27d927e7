// The string table and the table a language module installs over it.
#include "app/AppStrings.h"

#include <gtest/gtest.h>

namespace {

TEST(AppStringsTest, ModuleTableWinsAndTheOwnOneFillsItsGaps) {
    static constexpr AppStringDef kGerman[] = {
        {139, u"Beim Verarbeiten ist ein Fehler aufgetreten (%s)."},
        {150, nullptr}, // an entry without text falls back as well
        {500, u"nur im Modul"},
    };
    const std::u16string own139 = LoadAppString(139);
    const std::u16string own140 = LoadAppString(140);
    SetAppStringModule(kGerman, std::size(kGerman));
    struct Case {
        uint32_t id;
        std::u16string expected;
    } cases[] = {
        {139, u"Beim Verarbeiten ist ein Fehler aufgetreten (%s)."},
        {140, own140},
        {150, u"out of memory"},
        {500, u"nur im Modul"},
        {1, u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadAppString(c.id), c.expected) << c.id;
    }
    SetAppStringModule(nullptr, 0);
    EXPECT_EQ(LoadAppString(139), own139);
    EXPECT_EQ(LoadAppString(500), u"");
}

} // namespace
