// Typing, querying, keys, focus and inline completion of the auto-complete edit.
#include "ui/AutoCompleteEditCtrl.h"

#include "clip/CleanseText.h"
#include "ui/AutoCompleteEntry.h"
#include "ui/AutoCompleteListCtrl.h"
#include "ui/UiBeep.h"

#include <QApplication>
#include <QKeyEvent>

// Turns typing into look-ups and their answers into inline completions. A text change is cleansed
// and kept as m_query, and a timer then has RunQuery ask the provider; the answers arrive on the
// provider's thread and go into the drop-down under m_listLock, and the row chosen there comes
// back through OnEntryChosen. m_updating marks text the control sets itself, which must not start
// a look-up. While empty and without focus the field is in cue mode, where Text() is empty
// whatever is displayed.
CAutoCompleteEditCtrl::CAutoCompleteEditCtrl(QWidget* parent, IAutoCompleteEditCallback* sink,
                                             IAutoCompleteProvider* provider)
    : QLineEdit(parent), m_sink(sink), m_provider(provider) {
    setObjectName(QStringLiteral("PLAutoCompleteEditCtrl"));
    setFrame(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    m_queryTimer.setSingleShot(true);
    // Zero means as soon as control is back in the event loop, so several changes made in one go
    // lead to one look-up.
    m_queryTimer.setInterval(0);
    QObject::connect(&m_queryTimer, &QTimer::timeout, this, [this] { RunQuery(); });
    QObject::connect(this, &QLineEdit::textChanged, this, [this] { OnTextChanged(); });
    EnterCueMode();
    if (m_sink) {
        m_sink->OnEditCreated(this);
    }
}

CAutoCompleteEditCtrl::~CAutoCompleteEditCtrl() {
    if (m_provider) {
        // The worker calls into this object, so it is ended before the list and the edit go.
        // m_listLock must not be held here, as the worker's callbacks take it.
        m_provider->Stop();
    }
    DestroyList();
    if (m_sink) {
        m_sink->OnEditDestroyed(this);
    }
}

void CAutoCompleteEditCtrl::DestroyList() {
    CAutoCompleteListCtrl* list;
    {
        // Once the pointer is cleared under the lock, the worker's callbacks find no list and drop
        // their entries.
        std::lock_guard<std::mutex> lock(m_listLock);
        list = m_list.data();
        m_list = nullptr;
    }
    if (list) {
        // Events for the window may be under way; it goes once they are done.
        list->DetachCallback();
        list->hide();
        list->deleteLater();
    }
}

bool CAutoCompleteEditCtrl::IsListVisible() const {
    return m_list && m_list->isVisible();
}

void CAutoCompleteEditCtrl::HideList() {
    if (m_list) {
        m_list->HideList();
    }
}

void CAutoCompleteEditCtrl::SetTextUpdating(const QString& text) {
    // setText sends textChanged before it returns, so the flag is up when OnTextChanged runs. The
    // old value is put back, not false, so that nested calls keep it up.
    bool was = m_updating;
    m_updating = true;
    setText(text);
    m_updating = was;
}

void CAutoCompleteEditCtrl::EnterCueMode() {
    if (m_cueMode) {
        return;
    }
    m_cueMode = true;
    SetTextUpdating(m_cueText);
    QFont italic = font();
    italic.setItalic(true);
    setFont(italic);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, QColor(0x99, 0x99, 0x99));
    setPalette(colours);
    setModified(false);
    setCursor(Qt::ArrowCursor);
}

void CAutoCompleteEditCtrl::LeaveCueMode() {
    if (!m_cueMode) {
        return;
    }
    m_cueMode = false;
    // Cue mode is already off here, so only the updating flag keeps this clearing from being taken
    // for typing.
    SetTextUpdating(QString());
    QFont normal = font();
    normal.setItalic(false);
    setFont(normal);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
    setCursor(Qt::IBeamCursor);
}

void CAutoCompleteEditCtrl::OnTextChanged() {
    if (m_updating || m_cueMode) {
        return;
    }
    std::u16string text = this->text().toStdU16String();
    // The text is cleansed in place; when that changed it, it is written back and the cursor goes
    // to the end, wherever the typing was.
    if (CleanseText(text, kCleanseTagName.pattern, kCleanseTagName.maxLength, false)) {
        UiBeep();
        SetTextUpdating(QString::fromStdU16String(text));
        setCursorPosition(int(text.size()));
    }
    // The trimmed text is the prefix that OnEntryChosen completes: " ab " gives "ab".
    m_query = QString::fromStdU16String(text).trimmed();
    m_queryTimer.start();
}

void CAutoCompleteEditCtrl::RunQuery() {
    if (!m_provider) {
        return;
    }
    // There is no list before the first look-up, nor after a loss of focus has destroyed it.
    if (!m_list) {
        auto* list = new CAutoCompleteListCtrl(this);
        std::lock_guard<std::mutex> lock(m_listLock);
        m_list = list;
    }
    if (!Text().isEmpty()) {
        m_provider->Query(Text(), 0);
    } else {
        // Cancel comes before hiding, since each entry still being added asks for the list to be
        // shown. It waits for the worker, so m_listLock must be free here too.
        m_provider->Cancel();
        HideList();
    }
}

void CAutoCompleteEditCtrl::ClearText() {
    if (!Text().isEmpty()) {
        // Deleting a selection is an edit like the user's and can be undone, whereas setText would
        // drop the undo history.
        selectAll();
        del();
        m_query.clear();
    }
}

bool CAutoCompleteEditCtrl::event(QEvent* event) {
    // Tab would move the focus before the key handler saw it; the edit's user decides.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void CAutoCompleteEditCtrl::keyPressEvent(QKeyEvent* event) {
    // The sink may destroy the edit while it handles the key; the guarded pointer then turns null
    // and no member may be touched.
    QPointer<CAutoCompleteEditCtrl> self(this);
    if (m_sink && !m_sink->OnEditKeyDown(this, event->key(), 0)) {
        return;
    }
    if (!self) {
        return;
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Space:
    case Qt::Key_Delete:
        // Without this, the completion would at once put back the letters just deleted. The flag
        // lasts until the next OnEntryChosen uses it up.
        m_noInline = true;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!Text().isEmpty()) {
            SetTextUpdating(Text().trimmed());
            setCursorPosition(int(text().size()));
            HideList();
        }
        // Enter stops here, so QLineEdit does not send returnPressed; the sink has already seen
        // the key in OnEditKeyDown.
        return;
    case Qt::Key_Escape:
        // The first Escape clears the text; with nothing to clear the key goes on to QLineEdit.
        if (!Text().isEmpty()) {
            ClearText();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // The drop-down never has the focus, so the arrow keys are passed to it as messages. They
        // are swallowed even when it is hidden.
        if (IsListVisible()) {
            CLiteMessage m;
            m.message = lite::WM_KEYDOWN;
            m.key = event->key();
            m.ctrl = event->modifiers().testFlag(Qt::ControlModifier);
            m_list->Dispatch(m);
        }
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return;
    default:
        break;
    }
    // Keys that produce no text, such as Home, skip this question.
    if (!event->text().isEmpty() && m_sink && !m_sink->OnEditChar(this, event->text().at(0), 0)) {
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void CAutoCompleteEditCtrl::focusInEvent(QFocusEvent* event) {
    m_focused = true;
    if (m_cueMode) {
        LeaveCueMode();
    } else {
        setModified(true);
    }
    QLineEdit::focusInEvent(event);
    if (m_sink) {
        m_sink->OnEditFocus(this, true);
    }
}

void CAutoCompleteEditCtrl::focusOutEvent(QFocusEvent* event) {
    m_focused = false;
    // A text longer than the field is then shown from its beginning.
    setCursorPosition(0);
    if (text().isEmpty() && !m_cueMode) {
        EnterCueMode();
    }
    QWidget* next = QApplication::focusWidget();
    if (m_list && next != m_list.data()) {
        DestroyList();
    }
    QLineEdit::focusOutEvent(event);
    if (m_sink) {
        m_sink->OnEditFocus(this, false);
    }
}

void CAutoCompleteEditCtrl::mousePressEvent(QMouseEvent* event) {
    uint32_t message =
        event->button() == Qt::RightButton ? lite::WM_RBUTTONDOWN : lite::WM_LBUTTONDOWN;
    if (m_sink && !m_sink->OnEditMouse(this, message, event->position().toPoint())) {
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void CAutoCompleteEditCtrl::wheelEvent(QWheelEvent* event) {
    // An ignored wheel event goes on to the parent widget, which can scroll with it.
    event->ignore();
}

// Runs on the worker's thread, so it touches only the list's locked entries and posts the rest to
// the window thread. Without a list it still returns true and the look-up goes on.
bool CAutoCompleteEditCtrl::OnQueryBegin(const QString&, uint32_t) {
    std::lock_guard<std::mutex> lock(m_listLock);
    if (m_list) {
        m_list->ClearEntries();
        m_list->RequestRecount();
    }
    return true;
}

bool CAutoCompleteEditCtrl::OnEntryFound(CAutoCompleteEntry* entry) {
    std::lock_guard<std::mutex> lock(m_listLock);
    if (m_list) {
        m_list->AddEntry(entry);
    }
    return true;
}

void CAutoCompleteEditCtrl::OnQueryEnd(const QString&, int count) {
    std::lock_guard<std::mutex> lock(m_listLock);
    if (m_list) {
        // With no answers the hide timer takes away a list left from an earlier look-up.
        m_list->RequestTimer(
            count ? CAutoCompleteListCtrl::kRecountTimer : CAutoCompleteListCtrl::kHideTimer, true);
    }
}

void CAutoCompleteEditCtrl::OnListCreated(CAutoCompleteListCtrl*) {
    // Tag completions carry no images, so no image strip is given to the list.
}

void CAutoCompleteEditCtrl::OnListDestroyed(CAutoCompleteListCtrl*) {}

void CAutoCompleteEditCtrl::PlaceList(CAutoCompleteListCtrl*, QRect& rect) {
    rect.moveTopLeft(mapToGlobal(QPoint(0, height() + 1)));
}

void CAutoCompleteEditCtrl::OnListHidden(CAutoCompleteListCtrl*) {
    setFocus();
}

void CAutoCompleteEditCtrl::OnEntryChosen(CAutoCompleteListCtrl*, CAutoCompleteEntry* entry,
                                          bool final) {
    if (m_noInline) {
        m_noInline = false;
        return;
    }
    int n = int(m_query.size());
    QString text;
    // For the query "wo" and the entry "Work", n is 2 and the text becomes "wo" + "rk"; "rk" is
    // then selected, so the next letter typed replaces it. An entry that does not begin with the
    // query leaves the query alone in the field.
    if (n > 0 && entry->text.startsWith(m_query, Qt::CaseInsensitive)) {
        // The user's own letters stay as typed.
        text = m_query + entry->text.mid(n);
    } else {
        text = m_query;
        n = -1;
    }
    // m_query is not changed by this, so moving to another row completes the same typed prefix
    // again.
    SetTextUpdating(text);
    if (final || n < 0) {
        setCursorPosition(int(text.size()));
    } else {
        setSelection(n, int(text.size()) - n);
    }
    if (final) {
        HideList();
    }
    if (m_sink) {
        m_sink->OnEditCompleted(this, final);
    }
}
