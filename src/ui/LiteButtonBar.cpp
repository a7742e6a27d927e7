// Row layout, selection and message routing of a lite button row.
#include "ui/LiteButtonBar.h"

// Owns a row of buttons in a vector whose order is the order of layout, painting and message
// delivery. Layout stores the rectangle and places the buttons. Adding or removing one goes
// through Relayout, which repeats that work with the stored rectangle and so does nothing until a
// non-empty one has been given. Pointers returned by AddButton and the finders belong to the row
// and end with the button. Owner and font changes reach the buttons already present, but a new
// skin goes to buttons added afterwards, so load it first.
CLiteButtonBar::CLiteButtonBar(uint32_t style, CLiteOwnerWidget* owner)
    : m_owner(owner), m_style(style) {}

CLiteButtonBar::~CLiteButtonBar() {
    RemoveAll();
}

void CLiteButtonBar::SetOwner(CLiteOwnerWidget* owner) {
    m_owner = owner;
    for (auto& b : m_buttons) {
        b->SetOwner(owner);
    }
}

void CLiteButtonBar::SetFont(const QFont& font) {
    // The font is kept for buttons added later. The row is not laid out again here, so call
    // Relayout when the new font changes the button sizes.
    m_font = font;
    m_hasFont = true;
    for (auto& b : m_buttons) {
        b->SetFont(font);
    }
}

bool CLiteButtonBar::SetSkin(const std::u16string& prefix, int left, int top, int right,
                             int bottom) {
    // A fresh skin object is made instead of loading into the old one, which earlier buttons may
    // still share. It stays in place even when Load returns false.
    m_skin = std::make_shared<CLiteButtonSkin>();
    return m_skin->Load(prefix, left, top, right, bottom);
}

CLiteButton* CLiteButtonBar::AddButton(int commandId, int position, uint32_t style,
                                       const QString& text, int imageCell) {
    auto button = std::make_unique<CLiteButton>(commandId, style, m_owner);
    button->Initialize(m_owner, commandId, style, text, u"", imageCell, 1);
    if (m_hasFont) {
        button->SetFont(m_font);
    }
    button->SetSkin(m_skin);
    // The pointer is taken before the move, because the unique_ptr is null afterwards.
    CLiteButton* raw = button.get();
    // A position outside the row appends: with three buttons, -1, 3 and 7 all add at the end,
    // while 1 inserts before the second.
    if (position < 0 || position >= int(m_buttons.size())) {
        m_buttons.push_back(std::move(button));
    } else {
        m_buttons.insert(m_buttons.begin() + position, std::move(button));
    }
    Relayout();
    return raw;
}

bool CLiteButtonBar::RemoveButton(int commandId) {
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it) {
        if ((*it)->GetId() == commandId) {
            if (m_owner) {
                // The old area is marked for repaint first, since its rectangle is gone once the
                // button is erased.
                m_owner->update((*it)->GetRect());
            }
            // Erasing invalidates the iterator, so the loop must be left right after it.
            m_buttons.erase(it);
            Relayout();
            return true;
        }
    }
    return false;
}

void CLiteButtonBar::RemoveAll() {
    while (!m_buttons.empty()) {
        m_buttons.pop_back();
    }
}

CLiteButton* CLiteButtonBar::FindButton(int commandId) const {
    int i = IndexOf(commandId);
    return i < 0 ? nullptr : m_buttons[size_t(i)].get();
}

// Ids need not be unique. The first match in row order wins, and the lookups built on this method
// follow that.
int CLiteButtonBar::IndexOf(int commandId) const {
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        if (m_buttons[i]->GetId() == commandId) {
            return int(i);
        }
    }
    return -1;
}

CLiteButton* CLiteButtonBar::ButtonAt(int index) const {
    return index >= 0 && index < Count() ? m_buttons[size_t(index)].get() : nullptr;
}

CLiteButton* CLiteButtonBar::FirstButton(bool visibleOnly) const {
    for (auto& b : m_buttons) {
        if (!visibleOnly || Shown(b.get())) {
            return b.get();
        }
    }
    return nullptr;
}

CLiteButton* CLiteButtonBar::LastButton(bool visibleOnly) const {
    for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
        if (!visibleOnly || Shown(it->get())) {
            return it->get();
        }
    }
    return nullptr;
}

CLiteButton* CLiteButtonBar::NextButton(int commandId, bool visibleOnly) const {
    int i = IndexOf(commandId);
    if (i < 0) {
        return nullptr;
    }
    for (int j = i + 1; j < Count(); ++j) {
        if (!visibleOnly || Shown(m_buttons[size_t(j)].get())) {
            return m_buttons[size_t(j)].get();
        }
    }
    return nullptr;
}

CLiteButton* CLiteButtonBar::PreviousButton(int commandId, bool visibleOnly) const {
    // An unknown id gives -1, so the loop starts at -2, does not run and the result is null
    // without a separate test.
    int i = IndexOf(commandId);
    for (int j = i - 1; j >= 0; --j) {
        if (!visibleOnly || Shown(m_buttons[size_t(j)].get())) {
            return m_buttons[size_t(j)].get();
        }
    }
    return nullptr;
}

// Selects every button with this id and clears the others. An id that no button has therefore
// clears the whole selection.
void CLiteButtonBar::SelectButton(int commandId) {
    for (auto& b : m_buttons) {
        bool select = b->GetId() == commandId;
        if (b->IsSelected() != select) {
            b->SetSelected(select);
            b->Redraw();
        }
    }
}

CLiteButton* CLiteButtonBar::FirstSelected() const {
    for (auto& b : m_buttons) {
        if (b->IsSelected()) {
            return b.get();
        }
    }
    return nullptr;
}

std::vector<int> CLiteButtonBar::SelectedIds() const {
    std::vector<int> ids;
    for (auto& b : m_buttons) {
        if (b->IsSelected()) {
            ids.push_back(b->GetId());
        }
    }
    return ids;
}

void CLiteButtonBar::Layout(const QRect& r) {
    m_rect = r;
    // With no room, all buttons are marked clipped so that none counts as shown.
    if (r.isEmpty()) {
        for (auto& b : m_buttons) {
            b->SetClipped(true);
        }
        m_content = QRect();
        return;
    }
    int x = r.left();
    int top = r.top(), bottom = r.top();
    for (auto& b : m_buttons) {
        if (b->IsHidden()) {
            continue;
        }
        // Undoes the clipping of an earlier layout, so that buttons come back when the row grows.
        b->SetClipped(false);
        QSize size = b->ComputeSize();
        // Centred vertically: in a row 30 high, a button 20 high starts 5 below the top, and one
        // 40 high starts 5 above it.
        QRect placed(x, r.top() + (r.height() - size.height()) / 2, size.width(), size.height());
        b->SetRect(placed);
        x = RightOf(placed) + m_gap;
        top = std::min(top, placed.top());
        bottom = std::max(bottom, BottomOf(placed));
    }
    // At this point x includes the gap after the last button. Widths 50 and 60 with a gap of 4,
    // starting at 0, give 118 although the last button ends at 114.
    m_content = LiteRect(r.left(), top, x, bottom);
    if (m_owner) {
        m_owner->update(r);
    }
    if ((m_style & LBB_CLIPTRAILING) && m_content.width() > r.width()) {
        for (auto it = m_buttons.rbegin(); it != m_buttons.rend(); ++it) {
            CLiteButton* b = it->get();
            if (!Shown(b)) {
                continue;
            }
            // Buttons stand in rising order, so walking from the end can stop at the first one
            // that fits. This also covers a row that was too wide just by its trailing gap.
            if (RightOf(b->GetRect()) <= RightOf(r)) {
                break;
            }
            b->SetClipped(true);
        }
        // The content width is measured again from the buttons still shown. When all are clipped
        // it becomes 0.
        int right = r.left();
        for (auto& b : m_buttons) {
            if (Shown(b.get())) {
                right = std::max(right, RightOf(b->GetRect()));
            }
        }
        m_content.setWidth(right - r.left());
    }
}

void CLiteButtonBar::Relayout() {
    if (m_rect.isEmpty()) {
        return;
    }
    Layout(m_rect);
    for (auto& b : m_buttons) {
        b->Redraw();
    }
}

void CLiteButtonBar::Paint(QPainter& dc) {
    for (auto& b : m_buttons) {
        b->Paint(dc);
    }
}

bool CLiteButtonBar::HandleMessage(const CLiteMessage& message) {
    // A button's handler may remove buttons (a click can rebuild the row), so walk by index.
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        // Hidden and clipped buttons are asked as well. The first one to handle the message ends
        // the walk, and no button is touched after that.
        if (m_buttons[i]->HandleMessage(message)) {
            return true;
        }
    }
    return false;
}
