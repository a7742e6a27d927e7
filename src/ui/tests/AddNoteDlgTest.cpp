// The New Clip dialog: texts, title cleansing, the Add button, the notebook list and results.
#include "ui/AddNoteDlg.h"
#include "UiTestSupport.h"
#include "ui/TagEditorCtrl.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The tests copy this and change what they need. The keys run from 1 to 6 in list order, the
// preselected name differs in case from the notebook "Recipes", and one shared notebook has no
// owner name, so these cases are covered without extra set-up.
CNewClipData SampleData() {
    CNewClipData data;
    data.personal = {{"Inbox", 1, {}}, {"Recipes", 2, {}}};
    data.business = {{"Roadmap", 3, {}}, {"Sales", 4, {}}};
    data.shared = {{"Holidays", 5, QStringLiteral("Ann")}, {"Secret", 6, std::nullopt}};
    data.notebookName = QStringLiteral("recipes");
    data.source = QStringLiteral("https://example.org/page");
    data.title = QStringLiteral("A page");
    return data;
}

TEST(AddNoteDlg, ShowsTheTextsOfItsVariant) {
    CNewClipData one = SampleData();
    CAddNoteDlg single(one);
    EXPECT_EQ(single.windowTitle(), QStringLiteral("New Clip - Pennloft"));
    EXPECT_EQ(single.AddButton()->text(), QStringLiteral("&Add Note"));
    EXPECT_EQ(single.SourceLine()->text(), QStringLiteral("Source: https://example.org/page"));
    EXPECT_EQ(single.TitleEdit()->text(), QStringLiteral("A page"));
    // The data says "recipes", so this also shows that the preselection ignores case.
    EXPECT_EQ(single.NotebookList()->currentText(), QStringLiteral("Recipes"));
    QStringList items;
    for (int i = 0; i < single.NotebookList()->count(); ++i) {
        items << single.NotebookList()->itemText(i);
    }
    // Personal notebooks come first without a header. The other groups get a header row and
    // entries indented by two spaces, and a missing owner leaves empty brackets instead of
    // dropping the entry.
    EXPECT_EQ(items, (QStringList{"Inbox", "Recipes", "Business Notebooks", "  Roadmap", "  Sales",
                                  "Shared Notebooks", "  Holidays (owned by Ann)", "  Secret ()"}));

    CNewClipData several = SampleData();
    // With several notes the title box turns into a disabled message with the count, and Add stays
    // enabled although the data has no title.
    several.severalNotes = true;
    several.noteCount = 3;
    several.title.clear();
    several.source.clear();
    CAddNoteDlg many(several);
    EXPECT_FALSE(many.TitleEdit()->isEnabled());
    EXPECT_EQ(many.TitleEdit()->text(), QStringLiteral("Creating 3 notes"));
    EXPECT_EQ(many.AddButton()->text(), QStringLiteral("&Add Notes"));
    EXPECT_TRUE(many.AddButton()->isEnabled());
    // isHidden() tells whether the line itself was hidden. isVisible() would be false in any case,
    // since the dialog is not shown here.
    EXPECT_TRUE(many.SourceLine()->isHidden());

    CNewClipData byAuthor = SampleData();
    byAuthor.author = true;
    byAuthor.source = QStringLiteral("Jo Smith");
    CAddNoteDlg authored(byAuthor);
    EXPECT_EQ(authored.SourceLine()->text(), QStringLiteral("Author: Jo Smith"));
}

TEST(AddNoteDlg, TitleCleansingBeepsAndAddNeedsATitle) {
    // Created before the dialog, because the constructor already cleanses the title and its beep
    // has to be counted.
    CBeepCounter beeps;
    CNewClipData data = SampleData();
    data.title = QStringLiteral("a\tb");
    CAddNoteDlg dialog(data);
    // The tab is removed, not turned into a space.
    EXPECT_EQ(dialog.TitleEdit()->text(), QStringLiteral("ab"));
    EXPECT_EQ(beeps.count, 1);
    struct Case {
        const char* text;
        bool enabled;
    };
    // A title of nothing but spaces counts as missing, while spaces around text do no harm.
    for (Case c : {Case{"", false}, Case{"   ", false}, Case{"x", true}, Case{" x ", true}}) {
        dialog.TitleEdit()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(dialog.AddButton()->isEnabled(), c.enabled) << '"' << c.text << '"';
    }
    // Spaces are not cleansed, so the four texts above add no beep.
    EXPECT_EQ(beeps.count, 1);
    dialog.TitleEdit()->setText(QStringLiteral("line\none"));
    EXPECT_EQ(dialog.TitleEdit()->text(), QStringLiteral("lineone"));
    EXPECT_EQ(beeps.count, 2);
}

TEST(AddNoteDlg, TheNotebookListSkipsItsGroupHeaders) {
    CNewClipData data = SampleData();
    CAddNoteDlg dialog(data);
    ShowActive(dialog);
    QComboBox* list = dialog.NotebookList();
    list->setFocus();
    // The key presses below count from this row, so a different start would make their results
    // meaningless.
    ASSERT_EQ(list->currentIndex(), 1); // Recipes
    // Row 2 is the "Business Notebooks" header, so one press goes from row 1 to row 3, and Up
    // comes back the same way.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentText(), QStringLiteral("  Roadmap"));
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentText(), QStringLiteral("Recipes"));
    // Three presses go from row 1 to 3, 4 and 6, passing over the headers in rows 2 and 5.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentText(), QStringLiteral("  Holidays (owned by Ann)"));
}

TEST(AddNoteDlg, AddReturnsTitleTagsAndNotebookAndEscapeCancels) {
    CNewClipData data = SampleData();
    {
        CAddNoteDlg dialog(data);
        // Run() does not return until the dialog ends, so the user's actions are queued first and
        // run inside its event loop. Passing the dialog as context drops the call if the dialog is
        // destroyed earlier.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.TitleEdit()->setText(QStringLiteral("  Edited  "));
            dialog.TagEditor()->AddTagsFromText(QStringLiteral("zeta,Alpha"));
            // Headers count as rows: Inbox 0, Recipes 1, the business header 2, Roadmap 3, Sales
            // 4. That the key of Sales is also 4 is a coincidence of the sample data.
            dialog.NotebookList()->setCurrentIndex(4);
            QTest::mouseClick(dialog.AddButton(), Qt::LeftButton);
        });
        EXPECT_EQ(dialog.Run(), NEWCLIP_ADD);
        CNewClipResult result = dialog.Result();
        // The title comes back trimmed, and the tags keep the order and case in which they were
        // typed.
        EXPECT_EQ(result.title, QStringLiteral("Edited"));
        EXPECT_EQ(result.tags, (QStringList{"zeta", "Alpha"}));
        // The name is the text of the row with its indent, so the key is what identifies the
        // notebook.
        EXPECT_EQ(result.notebookName, QStringLiteral("  Sales"));
        EXPECT_EQ(result.notebookKey, std::optional<uint64_t>(4));
    }
    {
        // An unknown name leaves the list without a selection instead of falling back to the first
        // row. The next block reuses this data.
        data.notebookName = QStringLiteral("nothing like it");
        CAddNoteDlg dialog(data);
        EXPECT_EQ(dialog.NotebookList()->currentIndex(), -1);
        QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        EXPECT_EQ(dialog.Run(), NEWCLIP_CANCEL);
        EXPECT_TRUE(dialog.Result().tags.isEmpty());
    }
    {
        CAddNoteDlg dialog(data);
        // Exit has its own result, so a caller can tell it from the Cancel that Escape gives.
        QTimer::singleShot(0, &dialog, [&] { dialog.SendCommand(NEWCLIP_EXIT); });
        EXPECT_EQ(dialog.Run(), NEWCLIP_EXIT);
    }
}

} // namespace
