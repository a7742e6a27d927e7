// The clip road through the Qt user interface against a real note store: a clip that asks for
// tags opens the New Clip dialog; the user types a tag and a title, picks a notebook and presses
// Add; the note is in the store with them.
#include "UiTestSupport.h"
#include "bridge/ClipPipeline.h"
#include "bridge/tests/StoreFixture.h"
#include "clip/ClipMessageBuilder.h"
#include "clip/ClipperMessage.h"
#include "ui/AddNoteDlg.h"
#include "ui/QtClipperUI.h"
#include "ui/TagEditorCtrl.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

std::string ClipAskingForTags(const std::string& title) {
    SClipNote note;
    note.title = title;
    note.sourceUrl = "https://fellnotes.example/weather/";
    note.html = "<html><body><h1>" + title + "</h1><p>Rain all week.</p></body></html>";
    CClipMessageBuilder builder;
    SClipOptions options;
    options.askTags = true;
    builder.SetOptions(options);
    builder.AddNote(note);
    SClipBuildResult built = builder.Build();
    EXPECT_TRUE(built.ok) << built.error;
    return built.text;
}

class NewClipRoadTest : public CStoreFixture {
protected:
    void SetUp() override {
        CStoreFixture::SetUp();
        // A display is there: the dialog is shown (on the offscreen platform) and waits.
        setenv("DISPLAY", ":99", 1);
    }
    void TearDown() override {
        unsetenv("DISPLAY");
        CStoreFixture::TearDown();
    }
};

TEST_F(NewClipRoadTest, TheUsersTitleTagAndNotebookReachTheStore) {
    AddNotebook("Weather");
    AddTag("rainfall");
    CQtClipperUI ui(nullptr);
    CClipPipeline pipeline(&ui, nullptr);

    // Plays the user inside the dialog's own event loop.
    int step = 0;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        CAddNoteDlg* dialog = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = dynamic_cast<CAddNoteDlg*>(w); d && d->isVisible()) {
                dialog = d;
            }
        }
        if (!dialog) {
            return;
        }
        CAutoCompleteEditCtrl* field = dialog->TagEditor()->EntryField();
        if (step == 0 && field && field->hasFocus()) {
            QTest::keyClicks(field, QStringLiteral("fell walks"));
            QTest::keyClick(field, Qt::Key_Return);
            step = 1;
        } else if (step == 1) {
            dialog->TitleEdit()->setFocus();
            dialog->TitleEdit()->selectAll();
            QTest::keyClicks(dialog->TitleEdit(), QStringLiteral("Rain on the fell, annotated"));
            int weather = dialog->NotebookList()->findText(QStringLiteral("Weather"));
            dialog->NotebookList()->setCurrentIndex(weather);
            step = 2;
        } else if (step == 2) {
            QTest::mouseClick(dialog->AddButton(), Qt::LeftButton);
            step = 3;
        }
    });
    user.start(30);

    std::string text = ClipAskingForTags("Rain on the fell");
    CClipperMessage message(0, text.data(), uint32_t(text.size()), 0);
    pipeline.ProcessMessage(message);
    user.stop();
    EXPECT_EQ(step, 3);

    std::vector<NoteRecord> notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].title, "Rain on the fell, annotated");
    EXPECT_EQ(notes[0].notebookName, "Weather");
    std::vector<std::string> tags;
    ASSERT_EQ(m_store.GetNoteTags(m_user.id, notes[0].id, tags), S_OK);
    EXPECT_EQ(tags, std::vector<std::string>{"fell walks"});
}

} // namespace
