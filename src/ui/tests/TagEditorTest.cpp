// The tag editor: token order, keys of the entry field and of the editor, focus actions, the
// remove mark, the tag limit; and inline completion in its entry field.
#include "UiTestSupport.h"
#include "ui/TagEditorCtrl.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Puts a tag editor in a small window between a title field and two buttons, then plays keys and
// clicks into it to check tokens, tag list, focus and completion. A test builds its own host,
// shows it as the active window so that focus moves, focuses the editor to open the entry field,
// and types there. Some of the editor's work waits for idle time, so the tests run pending idle
// calls or wait before they look at the outcome. The entry field comes and goes, so it is fetched
// again from the editor after a key that may end it.
class TagEditorHost : public QWidget {
public:
    explicit TagEditorHost(std::vector<ITagFinder::Tag> tags = {}) : finder(std::move(tags)) {
        // Qt's default tab order follows creation order: title, editor, Add, Other. Tab out of the
        // editor is therefore expected to land on Add.
        auto* layout = new QVBoxLayout(this);
        title = new QLineEdit(QStringLiteral("A title"), this);
        editor = new CTagEditorCtrl(this, &finder);
        editor->setMinimumSize(420, 30);
        add = new QPushButton(QStringLiteral("Add"), this);
        add->setObjectName(QStringLiteral("button1"));
        other = new QPushButton(QStringLiteral("Other"), this);
        layout->addWidget(title);
        layout->addWidget(editor);
        layout->addWidget(add);
        layout->addWidget(other);
        resize(460, 160);
    }

    // Gives the editor the focus and waits for its entry field.
    CAutoCompleteEditCtrl* OpenField() {
        editor->setFocus();
        // A timeout is not reported here; the field returned may then be null or without focus, so
        // callers assert on the result.
        WaitFor([&] { return editor->EntryField() && editor->EntryField()->hasFocus(); });
        return editor->EntryField();
    }
    // Types text and a key into the open entry field; returns the next open field.
    CAutoCompleteEditCtrl* Type(const QString& text, Qt::Key key = Qt::Key_Return) {
        CAutoCompleteEditCtrl* field = editor->EntryField();
        if (!field) {
            return nullptr;
        }
        QTest::keyClicks(field, text);
        QTest::keyClick(field, key);
        // Idle work left by the key runs first, so the pointer returned is the field open now,
        // which need not be the one typed into.
        CIdleRunner::RunPending();
        return editor->EntryField();
    }
    QStringList TokenTexts() const {
        QStringList texts;
        for (int i = 0; i < editor->Row().Count(); ++i) {
            CLiteButton* b = editor->Row().ButtonAt(i);
            // Id 0 marks the entry token, which holds no finished tag. The texts come in row
            // order, not in the order of adding.
            if (b->GetId() != 0) {
                texts.append(b->GetText());
            }
        }
        return texts;
    }

    CListTagFinder finder;
    QLineEdit* title;
    CTagEditorCtrl* editor;
    QPushButton* add;
    QPushButton* other;
};

// The row sorts without regard to case, so "Alpha" comes before "beta" and "zeta", while
// GetTagList keeps the order of typing.
TEST(TagEditor, TokensAreSortedWhileTheTagsKeepTheirOrder) {
    TagEditorHost host;
    ShowActive(host);
    ASSERT_TRUE(host.OpenField());
    host.Type(QStringLiteral("zeta"));
    host.Type(QStringLiteral("Alpha"));
    ASSERT_TRUE(host.Type(QStringLiteral("beta")));
    EXPECT_EQ(host.TokenTexts(), (QStringList{"Alpha", "beta", "zeta"}));
    EXPECT_EQ(host.editor->GetTagList(), (QStringList{"zeta", "Alpha", "beta"}));
    // The entry token stays last.
    EXPECT_EQ(host.editor->Row().LastButton()->GetId(), 0);
    // Commas split, pieces are trimmed, duplicates compare exactly.
    EXPECT_TRUE(host.editor->AddTagsFromText(QStringLiteral(" x , ,beta, Beta")));
    // The text splits into "x", an empty piece, "beta" and "Beta". The empty piece is dropped,
    // "beta" is already there, and "Beta" differs in case and so counts as new.
    EXPECT_EQ(host.editor->GetTagList(), (QStringList{"zeta", "Alpha", "beta", "x", "Beta"}));
    // With nothing but blank pieces there is no tag to add, and the call says so by returning
    // false.
    EXPECT_FALSE(host.editor->AddTagsFromText(QStringLiteral(" , ")));
}

TEST(TagEditor, EnterOnAnEmptyFieldPressesAddOnlyWhenItIsEnabled) {
    for (bool enabled : {true, false}) {
        // A fresh host for each pass keeps the first key press from affecting the second.
        TagEditorHost host;
        host.add->setEnabled(enabled);
        QSignalSpy clicked(host.add, &QPushButton::clicked);
        ShowActive(host);
        ASSERT_TRUE(host.OpenField());
        host.Type(QString(), Qt::Key_Return);
        EXPECT_EQ(clicked.count(), enabled ? 1 : 0);
        if (!enabled) {
            // The entry token just goes.
            EXPECT_EQ(host.editor->Row().FindButton(0), nullptr);
        }
    }
}

// The same key does two things: with text it commits the tag and a field is open again, without
// text it hands the focus to the next widget.
TEST(TagEditor, TabAfterANameAddsItAndOnAnEmptyFieldMovesOn) {
    TagEditorHost host;
    ShowActive(host);
    ASSERT_TRUE(host.OpenField());
    ASSERT_TRUE(host.Type(QStringLiteral("one"), Qt::Key_Tab));
    EXPECT_EQ(host.editor->GetTagList(), QStringList{"one"});
    host.Type(QString(), Qt::Key_Tab);
    EXPECT_TRUE(host.add->hasFocus());
    // The entry token may go later than the focus does, so its removal is waited for.
    EXPECT_TRUE(WaitFor([&] { return host.editor->Row().FindButton(0) == nullptr; }));
    EXPECT_FALSE(host.editor->IsFocused());
}

// The last tag is the last in the sorted row, not the last one typed: "b" then "a" gives the row
// a, b, so Left from the field reaches "b" first.
TEST(TagEditor, LeftSelectsTheLastTagAndDeleteRemovesIt) {
    TagEditorHost host;
    ShowActive(host);
    ASSERT_TRUE(host.OpenField());
    host.Type(QStringLiteral("b"));
    host.Type(QStringLiteral("a"));
    host.Type(QString(), Qt::Key_Left);
    // The field is gone and the editor itself holds the focus, so the following keys are sent to
    // the editor.
    EXPECT_TRUE(host.editor->hasFocus());
    CLiteButton* selected = host.editor->Row().FirstSelected();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->GetText(), QStringLiteral("b"));
    EXPECT_EQ(host.editor->EntryField(), nullptr);
    // The editor's own keys move between tokens.
    QTest::keyClick(host.editor, Qt::Key_Left);
    EXPECT_EQ(host.editor->Row().FirstSelected()->GetText(), QStringLiteral("a"));
    QTest::keyClick(host.editor, Qt::Key_Delete);
    EXPECT_EQ(host.editor->GetTagList(), QStringList{"b"});
    // Once the selected tag is deleted, an entry field opens again without another click.
    EXPECT_TRUE(WaitFor([&] { return host.editor->EntryField() != nullptr; }));
}

TEST(TagEditor, EscapeCommitsNothing) {
    TagEditorHost host;
    ShowActive(host);
    ASSERT_TRUE(host.OpenField());
    // A field must be open after Escape as well; only the typed text is lost.
    EXPECT_TRUE(host.Type(QStringLiteral("dropped"), Qt::Key_Escape));
    EXPECT_TRUE(host.editor->GetTagList().isEmpty());
}

TEST(TagEditor, AtTheTagLimitTheEditorBeepsAndOpensNoField) {
    TagEditorHost host;
    host.editor->SetMaxTags(2);
    // The limit of 2 is reached before the editor gets the focus, so focusing it must beep once
    // and open nothing.
    host.editor->AddTagsFromText(QStringLiteral("a,b"));
    ShowActive(host);
    // Created after the window is shown, so that only beeps from the focus change onwards count.
    CBeepCounter beeps;
    host.editor->setFocus();
    CIdleRunner::RunPending();
    EXPECT_EQ(host.editor->EntryField(), nullptr);
    EXPECT_EQ(beeps.count, 1);
    // Existing tags can still go.
    QTest::keyClick(host.editor, Qt::Key_Home);
    QTest::keyClick(host.editor, Qt::Key_Delete);
    EXPECT_EQ(host.editor->GetTagList().size(), 1);
}

TEST(TagEditor, TheRemoveMarkRemovesATagAndTheTextOnlySelectsIt) {
    TagEditorHost host;
    host.editor->AddTagsFromText(QStringLiteral("first,second"));
    ShowActive(host);
    CIdleRunner::RunPending();
    // Tag tokens have ids other than 0; the first tag added here has id 1.
    CLiteButton* first = host.editor->Row().FindButton(1);
    ASSERT_NE(first, nullptr);
    QRect r = first->GetRect();
    // 16 pixels in from the left edge lies on the text; the point used later, 8 pixels in from the
    // right edge, lies on the remove mark.
    QPoint text(r.left() + 16, r.center().y());
    QTest::mouseMove(host.editor, text);
    QTest::mouseClick(host.editor, Qt::LeftButton, {}, text);
    CIdleRunner::RunPending();
    EXPECT_EQ(host.editor->GetTagList().size(), 2);
    ASSERT_NE(host.editor->Row().FirstSelected(), nullptr);
    EXPECT_EQ(host.editor->Row().FirstSelected()->GetText(), QStringLiteral("first"));

    // Token and rectangle are fetched again, because the click and the idle work may have changed
    // the row.
    first = host.editor->Row().FindButton(1);
    r = first->GetRect();
    QPoint mark(RightOf(r) - 8, r.center().y());
    QTest::mouseMove(host.editor, mark);
    QTest::mouseClick(host.editor, Qt::LeftButton, {}, mark);
    CIdleRunner::RunPending();
    EXPECT_EQ(host.editor->GetTagList(), QStringList{"second"});
}

TEST(AutoComplete, ArrowKeysCompleteInlineKeepingTheTypedLetters) {
    // The true flag keeps a tag out of the list: "Prohibited" also starts with "Pro", yet only two
    // entries are expected.
    TagEditorHost host(
        {{u"project", false}, {u"Progress", false}, {u"hidden", true}, {u"Prohibited", true}});
    ShowActive(host);
    CAutoCompleteEditCtrl* field = host.OpenField();
    ASSERT_TRUE(field);
    QTest::keyClicks(field, QStringLiteral("Pro"));
    ASSERT_TRUE(WaitFor([&] { return field->IsListVisible(); }));
    ASSERT_TRUE(WaitFor([&] { return field->List()->List().Count() == 2; }));
    // Entries are sorted without regard to case, not in the finder's order: "Progress" comes
    // before "project" because g precedes j.
    EXPECT_EQ(field->List()->EntryAt(0)->text, QStringLiteral("Progress"));
    EXPECT_EQ(field->List()->EntryAt(1)->text, QStringLiteral("project"));

    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), QStringLiteral("Progress"));
    // Only the completed part is selected, so further typing would replace it and keep the three
    // typed letters.
    EXPECT_EQ(field->selectedText(), QStringLiteral("gress"));
    QTest::keyClick(field, Qt::Key_Down);
    // The tag is "project", but the typed "Pro" stays and only "ject" is added, so the field shows
    // a capital P.
    EXPECT_EQ(field->text(), QStringLiteral("Project"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("ject"));

    // After Backspace the next selection leaves the text alone; the one after completes.
    QTest::keyClick(field, Qt::Key_Backspace);
    // Backspace deletes just the selected "ject", leaving what was typed.
    EXPECT_EQ(field->text(), QStringLiteral("Pro"));
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), QStringLiteral("Pro"));
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), QStringLiteral("Project"));
}

TEST(AutoComplete, ACommaBeepsAndDisappearsAndAClickEndsTheEntry) {
    TagEditorHost host({{u"alpha", false}, {u"alps", false}});
    ShowActive(host);
    CAutoCompleteEditCtrl* field = host.OpenField();
    ASSERT_TRUE(field);
    CBeepCounter beeps;
    // The comma never reaches the text; it costs one beep and leaves "al".
    QTest::keyClicks(field, QStringLiteral("al,"));
    EXPECT_EQ(field->text(), QStringLiteral("al"));
    EXPECT_EQ(beeps.count, 1);
    ASSERT_TRUE(WaitFor([&] { return field->IsListVisible(); }));
    CAutoCompleteListCtrl* list = field->List();
    // Row 1 is the second entry, "alps", after "alpha". One click on it commits the tag without
    // Enter.
    QPoint row = list->List().RowRect(1).center();
    QTest::mouseClick(list, Qt::LeftButton, {}, row);
    EXPECT_TRUE(WaitFor([&] { return host.editor->GetTagList() == QStringList{"alps"}; }));
    // The tag is taken: completion no longer offers it.
    field = host.editor->EntryField();
    // The commit ends the old field, so the pointer is fetched anew on each try until the new
    // field has the focus.
    ASSERT_TRUE(WaitFor([&] { return (field = host.editor->EntryField()) && field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("al"));
    ASSERT_TRUE(WaitFor([&] { return field->IsListVisible(); }));
    // Both names match "al", but "alps" is already a tag, which leaves "alpha" alone.
    EXPECT_EQ(field->List()->EntryCount(), 1);
    // Deleting the last letters hides the list.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(WaitFor([&] { return !field->IsListVisible(); }));
}

} // namespace
