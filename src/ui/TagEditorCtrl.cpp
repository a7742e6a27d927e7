// Tokens, the entry field, focus actions, keys and painting of the tag editor.
#include "ui/TagEditorCtrl.h"

#include "app/AppStrings.h"
#include "base/OnIdleDPC.h"
#include "base/OnIdleHandler.h"
#include "ui/AutoCompleteEntry.h"
#include "ui/UiBeep.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

namespace {

// Keeps a list of tags and shows it as a row of buttons, rebuilt from the list when tags are added
// or removed. Button id i + 1 stands for the tag at index i, and id 0 is the blank token under the
// text field. Focus drives the editing: when the editor gains it, an idle task opens the field;
// when the field loses it, the text becomes tags. Some keys in the field set a one-shot flag,
// which focusInEvent reads once the focus is back on the editor.
constexpr uint32_t kTokenStyle = 0xC015;
constexpr uint32_t kEntryTokenStyle = 0x105;

// Opens a new entry field once the focus change that asked for it is over.
class DeferredNewTagAdder : public COnIdleDPC {
public:
    explicit DeferredNewTagAdder(CTagEditorCtrl* editor)
        : COnIdleDPC(u"DeferredNewTagAdder"), m_editor(editor) {}
    void Run() override {
        if (m_editor) {
            m_editor->BeginNewTag();
        }
    }

private:
    // Becomes null when the editor is destroyed before idle time, so a late task does nothing.
    QPointer<CTagEditorCtrl> m_editor;
};

// Removes the empty entry token once it is clear that the focus left the editor.
class DeferredCleanup : public COnIdleDPC {
public:
    explicit DeferredCleanup(CTagEditorCtrl* editor)
        : COnIdleDPC(u"DeferredNewTagAdder"), m_editor(editor) {}
    void Run() override {
        if (m_editor) {
            m_editor->CleanupAfterFocusChange();
        }
    }

private:
    QPointer<CTagEditorCtrl> m_editor;
};

// The next widget in the tab order after the editor, outside it.
QWidget* NextTabStop(QWidget* editor) {
    // The focus chain is a ring, so coming back to the editor ends the search with null.
    QWidget* w = editor->nextInFocusChain();
    while (w && w != editor) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(w->window()) &&
            !editor->isAncestorOf(w) && w->window() == editor->window()) {
            return w;
        }
        w = w->nextInFocusChain();
    }
    return nullptr;
}

} // namespace

CTagEditorCtrl::CTagEditorCtrl(QWidget* parent, ITagFinder* finder, uint32_t)
    : CLiteOwnerWidget(parent), m_provider(finder, nullptr, this) {
    setObjectName(QStringLiteral("PLTagEditorCtrl"));
    setFocusPolicy(Qt::StrongFocus);
    m_row.SetSkin(u"TagEditor_Tag_", 5, 5, 5, 5);
    m_removeImage.Load(u"TagEditor_Tag_Button.png");
    m_row.SetStyle(LBB_CLIPTRAILING);
    m_row.SetOwner(this);
    if (parent) {
        setFont(parent->font());
    }
    m_row.SetFont(font());
    m_row.SetGap(8);
}

CTagEditorCtrl::~CTagEditorCtrl() {
    // Fields whose deletion is still queued use the provider and tell this editor when they go.
    for (CAutoCompleteEditCtrl* field : findChildren<CAutoCompleteEditCtrl*>()) {
        delete field;
    }
    // Has to happen here in the body: m_textsLock and m_tokenTexts, which AcceptEntry uses, are
    // declared after the provider and so are destroyed before it.
    m_provider.Stop();
    m_row.RemoveAll();
}

// For "a, b,,a" the list gains a and b; the second a is not added again but still counts for the
// result. Text of commas and blanks alone skips the rebuild.
bool CTagEditorCtrl::AddTagsFromText(const QString& text) {
    bool any = false;
    for (const QString& piece : text.split(QLatin1Char(','))) {
        QString tag = piece.trimmed();
        if (tag.isEmpty()) {
            continue;
        }
        any = true;
        if (!m_tags.contains(tag, Qt::CaseSensitive)) {
            m_tags.append(tag);
        }
    }
    if (any) {
        RebuildTokens();
    }
    return any;
}

void CTagEditorCtrl::RemoveTags(const std::vector<int>& ids) {
    std::vector<int> sorted;
    for (int id : ids) {
        if (id > 0 && id <= m_tags.size()) {
            sorted.push_back(id);
        }
    }
    // Removing from the highest id down keeps the lower positions valid. For {1, 3, 3} the order
    // is 3, 1, so index 2 goes first and then index 0.
    std::sort(sorted.rbegin(), sorted.rend());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int id : sorted) {
        m_tags.removeAt(id - 1);
    }
    RebuildTokens();
}

// Replaces the tag tokens but leaves the entry token, so an open field survives. Ids are given out
// anew, so an id kept from before may name another tag afterwards.
void CTagEditorCtrl::RebuildTokens() {
    if (m_inRowMessage) {
        m_rebuildPending = true;
        return;
    }
    // Runs backwards because each removal shifts the buttons behind it.
    for (int i = m_row.Count() - 1; i >= 0; --i) {
        CLiteButton* b = m_row.ButtonAt(i);
        if (b && b->GetId() != 0) {
            m_row.RemoveButton(b->GetId());
        }
    }
    for (int i = 0; i < m_tags.size(); ++i) {
        const QString& tag = m_tags[i];
        int position = 0;
        // Finds the sorted place ignoring case and stops at the entry token, which therefore stays
        // last. Tags added as pear, Apple give the row Apple (id 2), pear (id 1).
        while (position < m_row.Count()) {
            CLiteButton* b = m_row.ButtonAt(position);
            if (b->GetId() == 0 || b->GetText().compare(tag, Qt::CaseInsensitive) > 0) {
                break;
            }
            ++position;
        }
        CLiteButton* token = m_row.AddButton(i + 1, position, kTokenStyle, tag);
        token->SetColors(Qt::black, QColor(0, 102, 204));
        token->SetMargins(14, 4);
        token->SetListener(this);
    }
    m_row.Relayout();
    RememberTokenTexts();
    // Repeats the last mouse position as a move, so that a new token under a resting mouse can
    // become hot.
    if (underMouse()) {
        CLiteMessage move;
        move.message = lite::WM_MOUSEMOVE;
        move.point = LastMousePos();
        Dispatch(move);
    }
    update();
}

void CTagEditorCtrl::RememberTokenTexts() {
    QStringList texts;
    for (int i = 0; i < m_row.Count(); ++i) {
        texts.append(m_row.ButtonAt(i)->GetText());
    }
    // The row is read before locking, so the completion thread waits for no more than the
    // assignment.
    std::lock_guard<std::mutex> lock(m_textsLock);
    m_tokenTexts = texts;
}

// Ends an earlier entry first, so there is never a second token with id 0. A limit of 0 means no
// limit.
void CTagEditorCtrl::BeginNewTag() {
    EndNewTag();
    if (m_maxTags > 0 && m_tags.size() >= m_maxTags) {
        UiBeep();
        return;
    }
    QString cue = QString::fromStdU16String(LoadAppString(157));
    // Blanks reserve the width for the field, half as many again as the cue has characters: 20
    // characters give 30 blanks.
    CLiteButton* token =
        m_row.AddButton(0, -1, kEntryTokenStyle, QString(int(cue.size()) * 3 / 2, QChar(' ')));
    token->SetListener(this);
    m_row.Relayout();

    auto* field = new CAutoCompleteEditCtrl(this, this, &m_provider);
    m_provider.SetCallback(field);
    field->setFont(font());
    QRect content = token->ContentRect();
    QRect r = token->GetRect();
    // Makes the field 2 pixels taller than the content at top and bottom. With a token 24 high and
    // content 16 high, d is 2.
    int d = (r.height() - content.height()) / 2 - 2;
    field->setGeometry(LiteRect(content.left(), r.top() + d, RightOf(content), BottomOf(r) - d));
    if (m_maxTagLength > 0) {
        field->setMaxLength(m_maxTagLength);
    }
    m_entry = field;
    field->show();
    // This also runs the editor's focusOutEvent, but the cleanup posted there finds the focus
    // still inside and keeps the token.
    field->setFocus(Qt::OtherFocusReason);
}

// Removes the token at once, but a field that still has the focus stays until OnEditFocus has
// taken its text.
void CTagEditorCtrl::EndNewTag() {
    if (m_row.FindButton(0)) {
        m_row.RemoveButton(0);
        RememberTokenTexts();
    }
    if (m_entry && !m_entry->hasFocus()) {
        CloseEntryField();
    }
}

void CTagEditorCtrl::CloseEntryField() {
    CAutoCompleteEditCtrl* field = m_entry.data();
    // Cleared before hide(), which can move the focus and call back into OnEditFocus. The deletion
    // is queued because the field may be inside its own event handler.
    m_entry = nullptr;
    if (field) {
        field->hide();
        field->deleteLater();
    }
}

bool CTagEditorCtrl::InsideEditor(QWidget* widget) const {
    return widget && (widget == this || isAncestorOf(widget));
}

void CTagEditorCtrl::UpdateFocused() {
    bool focused = InsideEditor(QApplication::focusWidget());
    if (focused != m_focused) {
        m_focused = focused;
        update();
    }
}

void CTagEditorCtrl::CleanupAfterFocusChange() {
    // By idle time the focus has settled, so a move between the editor and its field removes
    // nothing.
    if (!InsideEditor(QApplication::focusWidget())) {
        EndNewTag();
    }
}

bool CTagEditorCtrl::AcceptEntry(CAutoCompleteEntry* entry) {
    entry->displayOffset = 12;
    std::lock_guard<std::mutex> lock(m_textsLock);
    // Ignores case, unlike AddTagsFromText: a token "Work" keeps "work" out of the suggestions,
    // yet it can still be typed.
    return !m_tokenTexts.contains(entry->text, Qt::CaseInsensitive);
}

void CTagEditorCtrl::OnEditDestroyed(CAutoCompleteEditCtrl*) {
    COnIdleHandler::GetInstance()->Post(new DeferredCleanup(this));
}

// Losing the focus is what commits the text, whether through Tab, Enter or a click elsewhere.
// Escape clears the field first and so adds nothing.
void CTagEditorCtrl::OnEditFocus(CAutoCompleteEditCtrl* edit, bool gained) {
    if (gained) {
        UpdateFocused();
        return;
    }
    QString text = edit->Text();
    if (edit == m_entry.data()) {
        CloseEntryField();
    }
    AddTagsFromText(text);
    UpdateFocused();
}

// The keys that break out of the switch end in setFocus, so OnEditFocus commits the text before
// focusInEvent reads the flag. With text in the field, Tab and Enter set no flag and a fresh field
// follows; with an empty one, Tab moves on and Enter presses the add button.
bool CTagEditorCtrl::OnEditKeyDown(CAutoCompleteEditCtrl* edit, int key, uint32_t) {
    bool empty = edit->Text().isEmpty();
    bool atStart = edit->cursorPosition() == 0 && !edit->hasSelectedText();
    switch (key) {
    case Qt::Key_Tab:
        m_moveOn = empty;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_pressAdd = empty;
        break;
    case Qt::Key_Escape:
        edit->ClearText();
        break;
    case Qt::Key_Home:
    case Qt::Key_Left: {
        // The caret keeps these keys until it stands at the start with nothing selected. A count
        // of 1 means the entry token is alone.
        if (!atStart || m_row.Count() <= 1) {
            return true;
        }
        CLiteButton* target = key == Qt::Key_Home ? m_row.FirstButton() : m_row.PreviousButton(0);
        if (!target) {
            return true;
        }
        m_row.SelectButton(target->GetId());
        // Without this flag focusInEvent would queue a new field and leave the selected token.
        m_selectToken = true;
        break;
    }
    default:
        return true;
    }
    setFocus(Qt::OtherFocusReason);
    return false;
}

void CTagEditorCtrl::OnEditCompleted(CAutoCompleteEditCtrl*, bool final) {
    if (final) {
        // Works like Enter after typing: OnEditFocus adds the tag, and a new field is queued.
        setFocus(Qt::OtherFocusReason);
    }
}

void CTagEditorCtrl::DrawButton(CLiteButton* button, QPainter& dc, const QRect& textRect,
                                const QColor& colour) {
    ILiteButtonCallbackListener::DrawButton(button, dc, textRect, colour);
    if (button->GetId() == 0 || !button->IsHot() || m_removeImage.IsNull()) {
        return;
    }
    QRect r = button->GetRect();
    int x = RightOf(r) - 5 - m_removeImage.Width();
    int y = r.top() + (r.height() - m_removeImage.Height()) / 2;
    if (button->IsPushed()) {
        x += button->GetPressedOffset().x();
        y += button->GetPressedOffset().y();
    }
    DrawAlphaImage(dc, x, y, m_removeImage.Width(), m_removeImage.Height(), m_removeImage, 0, 0,
                   m_removeImage.Width(), m_removeImage.Height());
}

void CTagEditorCtrl::OnLiteCommand(int id, QWidget*) {
    CLiteButton* token = m_row.FindButton(id);
    if (!token) {
        return;
    }
    m_row.SelectButton(id);
    QPoint cursor = LastMousePos();
    QRect r = token->GetRect();
    // The right margin, set to 14 in RebuildTokens, is the remove zone: with the right edge at
    // 100, clicks from x = 86 on remove the tag and others just select it.
    if (id != 0 && r.contains(cursor) && cursor.x() >= RightOf(r) - token->GetMargins().width()) {
        RemoveTags({id});
    }
    setFocus(Qt::MouseFocusReason);
}

bool CTagEditorCtrl::HandleLiteMessage(const CLiteMessage& m) {
    m_inRowMessage = true;
    bool handled = m_row.HandleMessage(m);
    m_inRowMessage = false;
    // Both flags are reset before the rebuild, which would otherwise put itself off again and may
    // itself dispatch a mouse move.
    if (m_rebuildPending) {
        m_rebuildPending = false;
        RebuildTokens();
    }
    if (IsLitePress(m.message) && !hasFocus() && !InsideEditor(QApplication::focusWidget())) {
        setFocus(Qt::MouseFocusReason);
    } else if (IsLitePress(m.message) && m_entry && !handled) {
        setFocus(Qt::MouseFocusReason);
    }
    if (m.message == lite::WM_MOUSEMOVE && !m_hot) {
        m_hot = true;
        update();
    } else if (m.message == lite::WM_MOUSELEAVE && m_hot) {
        m_hot = false;
        update();
    } else if (m.message == lite::WM_MOUSEWHEEL) {
        return true; // swallowed
    }
    return handled;
}

void CTagEditorCtrl::PaintLite(QPainter& dc, const QRect&) {
    dc.fillRect(rect(), palette().color(QPalette::Base));
    QColor frame = m_focused ? palette().color(QPalette::Highlight)
                   : m_hot   ? QColor(0x7A, 0x7A, 0x7A)
                             : QColor(0xAB, 0xAD, 0xB3);
    dc.setPen(frame);
    dc.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    m_row.Paint(dc);
}

void CTagEditorCtrl::resizeEvent(QResizeEvent* event) {
    QRect client = rect();
    m_rowRect = client.adjusted(7, 0, -7, 0);
    m_row.Layout(m_rowRect);
    // The field is a widget of its own and must be moved along with its token; keep this geometry
    // the same as in BeginNewTag.
    if (m_entry) {
        if (CLiteButton* token = m_row.FindButton(0)) {
            QRect content = token->ContentRect();
            QRect r = token->GetRect();
            int d = (r.height() - content.height()) / 2 - 2;
            m_entry->setGeometry(
                LiteRect(content.left(), r.top() + d, RightOf(content), BottomOf(r) - d));
        }
    }
    update();
    CLiteOwnerWidget::resizeEvent(event);
}

void CTagEditorCtrl::focusInEvent(QFocusEvent* event) {
    m_focused = true;
    update();
    CLiteOwnerWidget::focusInEvent(event);
    // Each flag is cleared before its action, since that action can move the focus again.
    if (m_moveOn) {
        m_moveOn = false;
        if (QWidget* next = NextTabStop(this)) {
            next->setFocus(Qt::TabFocusReason);
        }
    } else if (m_pressAdd) {
        m_pressAdd = false;
        // Searches the parent's children at any depth. If the button is missing or disabled, the
        // entry token goes and the editor keeps the focus.
        auto* add = parentWidget()
                        ? parentWidget()->findChild<QPushButton*>(QStringLiteral("button1"))
                        : nullptr;
        if (add && add->isEnabled()) {
            add->click();
        } else {
            EndNewTag();
        }
    } else if (m_selectToken) {
        m_selectToken = false;
        EndNewTag();
    } else {
        COnIdleHandler::GetInstance()->Post(new DeferredNewTagAdder(this));
    }
}

void CTagEditorCtrl::focusOutEvent(QFocusEvent* event) {
    // Qt has already switched to the widget gaining the focus, so moving into the field keeps the
    // frame highlighted.
    QWidget* next = QApplication::focusWidget();
    bool focused = InsideEditor(next);
    if (focused != m_focused) {
        m_focused = focused;
        update();
    }
    COnIdleHandler::GetInstance()->Post(new DeferredCleanup(this));
    CLiteOwnerWidget::focusOutEvent(event);
}

bool CTagEditorCtrl::event(QEvent* event) {
    // The editor wants its arrow keys; Tab still moves on through the dialog.
    return CLiteOwnerWidget::event(event);
}

// Runs while the editor itself, not the field, has the focus. Handled keys that yield no target,
// among them Insert and Delete, open a new entry field.
void CTagEditorCtrl::keyPressEvent(QKeyEvent* event) {
    CLiteButton* selected = m_row.FirstSelected();
    CLiteButton* target = nullptr;
    switch (event->key()) {
    case Qt::Key_Left:
        target = selected ? m_row.PreviousButton(selected->GetId()) : m_row.FirstButton();
        break;
    case Qt::Key_Right:
        target = selected ? m_row.NextButton(selected->GetId()) : m_row.LastButton();
        break;
    case Qt::Key_Home:
        target = m_row.FirstButton();
        break;
    case Qt::Key_End:
        target = m_row.LastButton();
        break;
    case Qt::Key_Insert:
        break;
    case Qt::Key_Delete:
        if (selected) {
            RemoveTags({selected->GetId()});
        }
        break;
    default:
        CLiteOwnerWidget::keyPressEvent(event);
        return;
    }
    if (target) {
        m_row.SelectButton(target->GetId());
    } else {
        BeginNewTag();
    }
}
