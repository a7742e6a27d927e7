// Layout, texts, notebook list, title cleansing and results of the New Clip dialog.
#include "ui/AddNoteDlg.h"

#include "app/AppGlobal.h"
#include "clip/CleanseText.h"
#include "ui/SkinImage.h"
#include "ui/TagEditorCtrl.h"
#include "ui/UiBeep.h"
#include "ui/UiText.h"
#include "ui/WindowHandles.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>

namespace {

// Item data role of the notebook key; headers carry none.
constexpr int kKeyRole = Qt::UserRole + 1;
// Set on each item, true for group headers and false for notebooks; painting, selection and the
// result all tell the two apart by it.
constexpr int kHeaderRole = Qt::UserRole + 2;

// Draws notebook items and group headers as the list's owner would.
class CNotebookItemDelegate : public QStyledItemDelegate {
public:
    CNotebookItemDelegate(QFont item, QFont group, QObject* parent)
        : QStyledItemDelegate(parent), m_item(std::move(item)), m_group(std::move(group)) {}

    // Headers get the height of the item font too, so the rows are equally high.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), QFontMetrics(m_item).height() + 2);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        bool header = index.data(kHeaderRole).toBool();
        // A header is drawn plain even while the list marks it as selected, since it can't be
        // chosen.
        bool selected = option.state.testFlag(QStyle::State_Selected) && !header;
        // The view uses the same painter for other rows, so the font and pen set here must not
        // leak out.
        painter->save();
        const QPalette& colours = option.palette;
        painter->fillRect(option.rect, selected ? colours.color(QPalette::Highlight)
                                                : colours.color(QPalette::Base));
        painter->setFont(header ? m_group : m_item);
        painter->setPen(selected ? colours.color(QPalette::HighlightedText)
                                 : colours.color(QPalette::Text));
        QRect text = option.rect.adjusted(2, 0, 0, 0);
        QString shown =
            QFontMetrics(painter->font())
                .elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text.width());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        if (!header && option.state.testFlag(QStyle::State_HasFocus)) {
            QPen dotted(colours.color(QPalette::Text), 1, Qt::DotLine);
            painter->setPen(dotted);
            // A one-pixel pen draws the right and bottom edges just outside the rectangle it is
            // given, hence the reduction by one to stay within the row.
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }

private:
    QFont m_item, m_group;
};

// Colour of the upper part of the dialog; the strip behind the buttons takes ButtonFaceColour.
// Both are read from the palette at each paint, so they follow a palette change.
QColor WindowColour() {
    return QApplication::palette().color(QPalette::Base);
}
QColor ButtonFaceColour() {
    return QApplication::palette().color(QPalette::Window);
}

void SetTextColour(QLabel* label, const QColor& colour) {
    // Works on a copy of the label's palette, so that the other colour roles stay as they are.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace

CAddNoteDlg::CAddNoteDlg(const CNewClipData& data, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CAddNoteDlg"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Positions below are in dialog units of the dialog's font, so the layout grows with the font.
    // The title row, for example, is 232 units wide at 52, 58.
    CDialogUnits du = DialogUnitsOf(font());
    auto place = [&](QWidget* w, int x, int y, int cx, int cy) {
        w->setGeometry(du.X(x), du.Y(y), du.X(cx), du.Y(cy));
    };
    setFixedSize(du.X(297), du.Y(181));

    m_exit = new QPushButton(QStringLiteral("Exit"), this);
    place(m_exit, 9, 160, 50, 14);
    m_icon = new QLabel(this);
    place(m_icon, 10, 10, 20, 20);
    m_heading = new QLabel(this);
    place(m_heading, 51, 10, 232, 12);
    m_source = new QLabel(this);
    place(m_source, 52, 29, 232, 8);
    m_titleLabel = new QLabel(this);
    place(m_titleLabel, 52, 48, 34, 8);
    m_titleEdit = new QLineEdit(this);
    place(m_titleEdit, 52, 58, 232, 14);
    m_tagsLabel = new QLabel(this);
    place(m_tagsLabel, 52, 80, 232, 8);
    // Kept for the tag editor, which is created further down, after the notebook list is filled.
    QRect tagsRect(du.X(52), du.Y(90), du.X(232), du.Y(18));
    m_notebookLabel = new QLabel(this);
    place(m_notebookLabel, 52, 113, 57, 8);
    m_notebooks = new QComboBox(this);
    m_notebooks->setObjectName(QStringLiteral("notebooks"));
    // The height comes from the combo box itself, not from dialog units, so that its text fits the
    // style in use.
    m_notebooks->setGeometry(du.X(52), du.Y(123), du.X(232), m_notebooks->sizeHint().height());
    m_add = new QPushButton(this);
    m_add->setObjectName(QStringLiteral("button1"));
    place(m_add, 175, 160, 50, 14);
    // Enter means Add. Cancel and Exit give up autoDefault, because QDialog would otherwise make
    // them the default button while they have the focus.
    m_add->setDefault(true);
    m_add->setAutoDefault(true);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("button2"));
    place(m_cancel, 234, 160, 50, 14);
    m_cancel->setAutoDefault(false);
    m_exit->setAutoDefault(false);

    // Texts.
    setWindowTitle(AppText(128));
    m_titleLabel->setText(AppText(129));
    m_tagsLabel->setText(AppText(130));
    m_notebookLabel->setText(AppText(131));
    m_heading->setText(AppText(161));
    m_add->setText(AppText(data.severalNotes ? 166 : 132));
    m_cancel->setText(AppText(133));
    // Has to follow the button texts, since it measures them.
    FitButtons();

    QImage icon;
    CSkinImage appIcon;
    if (appIcon.Load(u"AppIcon.png")) {
        QPixmap normal = QPixmap::fromImage(appIcon.Normal());
        QIcon windowIcon(normal);
        windowIcon.addPixmap(QPixmap::fromImage(appIcon.ForRatio(2.0)));
        setWindowIcon(windowIcon);
        QPixmap shown = QPixmap::fromImage(appIcon.ForRatio(devicePixelRatioF()));
        m_icon->setPixmap(shown);
        m_icon->resize(48, 48);
    }

    QFont heading = font();
    heading.setPixelSize(QFontMetrics(font()).height() + 5);
    heading.setBold(true);
    m_heading->setFont(heading);
    // The heading font is larger than the one the dialog units were taken from, so the label's
    // height is set again from the new font.
    m_heading->resize(m_heading->width(), QFontMetrics(heading).height() + 2);
    SetTextColour(m_heading, QColor(100, 147, 237));
    SetTextColour(m_source, QColor(105, 105, 105));

    if (data.source.isEmpty()) {
        m_source->hide();
    } else {
        m_source->setText(AppText(data.author ? 145 : 144) + QLatin1Char(' ') + data.source);
        // Plain text keeps a source that looks like markup from being rendered as rich text.
        m_source->setTextFormat(Qt::PlainText);
    }

    m_titleEdit->setMaxLength(255);
    connect(m_titleEdit, &QLineEdit::textChanged, this, [this] { OnTitleChanged(); });
    if (data.severalNotes) {
        // Disabled before the text is set: the change signal runs OnTitleChanged, which leaves the
        // text of a disabled field uncleansed. The field then shows a message with the note count
        // and not a title to edit.
        m_titleEdit->setEnabled(false);
        m_titleEdit->setText(FormatInsert(AppText(167), data.noteCount));
    } else {
        m_titleEdit->setText(data.title);
    }
    // Setting an empty title on an empty field emits no change signal, so this call is what
    // disables Add in that case.
    OnTitleChanged();

    QFont itemFont = font();
    QFont groupFont = itemFont;
    groupFont.setBold(true);
    m_notebooks->setItemDelegate(new CNotebookItemDelegate(itemFont, groupFont, m_notebooks));
    FillNotebookList(data);
    // Connected only after the list is filled, so the preset notebook isn't handled as a choice by
    // the user; FillNotebookList records it in m_lastSelection itself.
    connect(m_notebooks, &QComboBox::currentIndexChanged, this,
            [this](int index) { OnNotebookChanged(index); });

    m_tags = new CTagEditorCtrl(this, data.tagFinder);
    m_tags->setGeometry(tagsRect);
    m_tags->SetMaxTags(100);
    m_tags->SetMaxTagLength(100);
    m_titleLabel->setBuddy(m_titleEdit);
    m_tagsLabel->setBuddy(m_tags);
    m_notebookLabel->setBuddy(m_notebooks);
    // The tag editor is created last, so the order of creation would put it after the buttons; the
    // order is set by hand to match the layout.
    setTabOrder(m_titleEdit, m_tags);
    setTabOrder(m_tags, m_notebooks);
    setTabOrder(m_notebooks, m_add);
    setTabOrder(m_add, m_cancel);

    // The Exit button is never shown by this code, but its command can still be given through
    // SendCommand.
    m_exit->hide();
    connect(m_add, &QPushButton::clicked, this, [this] { SendCommand(NEWCLIP_ADD); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { SendCommand(NEWCLIP_CANCEL); });
    connect(m_exit, &QPushButton::clicked, this, [this] { SendCommand(NEWCLIP_EXIT); });

    // Centre on the window the clip came from, or on the screen.
    QWidget* owner =
        WidgetFromHandle(g_AppGlobal.FindOwnerWindow(HandleFromPointer(data.ownerWindow)));
    QRect area =
        owner ? owner->frameGeometry()
              : (QApplication::primaryScreen() ? QApplication::primaryScreen()->availableGeometry()
                                               : QRect(0, 0, 1024, 768));
    // Aligns the two centre points. For a 600 by 400 dialog the own centre is (299, 199), so an
    // area centred on (960, 540) puts the corner at (661, 341).
    move(area.center() - rect().center());
}

CAddNoteDlg::~CAddNoteDlg() = default;

bool CAddNoteDlg::IsHeader(int index) const {
    return index >= 0 && m_notebooks->itemData(index, kHeaderRole).toBool();
}

// Widens the buttons to the left for long texts, keeping the right edge of Cancel and the gap
// between the two. With Cancel at x 400, Add at x 300, both 80 wide, and growths of 20 and 10,
// Cancel goes to x 380 with width 100 and Add to x 270 with width 90. The gap stays 20.
void CAddNoteDlg::FitButtons() {
    auto growth = [](QPushButton* button) {
        QString text = button->text();
        // The mnemonic mark isn't drawn, so it must not count towards the width.
        text.remove(QLatin1Char('&'));
        int needed = button->fontMetrics().horizontalAdvance(text) + 20;
        return std::max(0, needed - button->width());
    };
    int cancelGrowth = growth(m_cancel);
    m_cancel->setGeometry(m_cancel->x() - cancelGrowth, m_cancel->y(),
                          m_cancel->width() + cancelGrowth, m_cancel->height());
    int addGrowth = growth(m_add);
    m_add->setGeometry(m_add->x() - addGrowth - cancelGrowth, m_add->y(),
                       m_add->width() + addGrowth, m_add->height());
}

// Adds personal notebooks first, then the business and shared groups, each under a header that
// appears only if the group has notebooks. Grouped names are indented by two spaces. A header
// carries no key, so readers of the key must check IsHeader first.
void CAddNoteDlg::FillNotebookList(const CNewClipData& data) {
    auto addItem = [&](const QString& text, const CNewClipNotebook* notebook) {
        m_notebooks->addItem(text);
        int index = m_notebooks->count() - 1;
        m_notebooks->setItemData(index, notebook == nullptr, kHeaderRole);
        if (notebook) {
            m_notebooks->setItemData(index, QVariant::fromValue<qulonglong>(notebook->key),
                                     kKeyRole);
        }
    };
    for (const auto& notebook : data.personal) {
        addItem(notebook.name, &notebook);
    }
    if (!data.business.empty()) {
        addItem(AppText(171), nullptr);
        for (const auto& notebook : data.business) {
            addItem(QStringLiteral("  %1").arg(notebook.name), &notebook);
        }
    }
    if (!data.shared.empty()) {
        addItem(AppText(169), nullptr);
        for (const auto& notebook : data.shared) {
            QString owner = notebook.owner
                                ? AppText(170).replace(QStringLiteral("%s"), *notebook.owner)
                                : QString();
            addItem(QStringLiteral("  %1 (%2)").arg(notebook.name, owner), &notebook);
        }
    }
    m_adjusting = true;
    // QComboBox selects the first item by itself when it is added to an empty list. Clearing that
    // leaves nothing chosen unless a notebook name is found below.
    m_notebooks->setCurrentIndex(-1);
    if (m_notebooks->count() > 0 && !data.notebookName.isEmpty()) {
        int found = m_notebooks->findText(data.notebookName, Qt::MatchStartsWith);
        if (found >= 0) {
            m_notebooks->setCurrentIndex(found);
            m_lastSelection = found;
        }
    }
    m_adjusting = false;
}

void CAddNoteDlg::OnNotebookChanged(int index) {
    // Stops the changes that this class makes itself, a cleared list and a repeat of the accepted
    // choice.
    if (m_adjusting || index < 0 || index == m_lastSelection) {
        return;
    }
    if (IsHeader(index)) {
        // Steps over a header in the direction of travel. From 2 onto a header at 3 the choice
        // goes on to 4; from 4 up onto it, to 2. At an end of the list, or if the neighbour is a
        // header too, the last accepted choice comes back.
        int next = index > m_lastSelection ? index + 1 : index - 1;
        if (next < 0 || next >= m_notebooks->count() || IsHeader(next)) {
            next = m_lastSelection;
        }
        m_adjusting = true;
        // This emits currentIndexChanged again from inside its handler; m_adjusting makes the
        // nested call return at once.
        m_notebooks->setCurrentIndex(next);
        m_adjusting = false;
        index = next;
    }
    m_lastSelection = index;
}

// Runs on each edit of the title and keeps Add enabled only while something other than white space
// is left. It also cleanses typed or pasted text in place.
void CAddNoteDlg::OnTitleChanged() {
    if (!m_titleEdit->isEnabled()) {
        m_add->setEnabled(!m_titleEdit->text().trimmed().isEmpty());
        return;
    }
    std::u16string text = m_titleEdit->text().toStdU16String();
    if (CleanseText(text, kCleanseTitle.pattern, kCleanseTitle.maxLength, false)) {
        UiBeep();
        // Without the blocker, putting the cleansed text back would call this handler again.
        QSignalBlocker block(m_titleEdit);
        m_titleEdit->setText(QString::fromStdU16String(text));
        m_titleEdit->end(false);
    }
    m_add->setEnabled(!QString::fromStdU16String(text).trimmed().isEmpty());
}

void CAddNoteDlg::SendCommand(int id) {
    switch (id) {
    case NEWCLIP_ADD:
        // A command can come without a click, so the state of the button is checked here as well;
        // a blank title can't be added.
        if (!m_add->isEnabled()) {
            return;
        }
        m_title = m_titleEdit->text().trimmed();
        m_tagList = m_tags->GetTagList();
        {
            int index = m_notebooks->currentIndex();
            // With no selection m_notebook stays unset, which is different from a key of 0.
            if (index >= 0 && !IsHeader(index)) {
                m_notebook = m_notebooks->itemData(index, kKeyRole).toULongLong();
            }
        }
        Finish(NEWCLIP_ADD);
        break;
    case NEWCLIP_CANCEL:
    case NEWCLIP_EXIT:
        Finish(id);
        break;
    default:
        break;
    }
}

void CAddNoteDlg::Finish(int exitCode) {
    // The first command wins. A close event that follows Add, for instance, doesn't turn the
    // result into a cancel.
    if (m_finished) {
        return;
    }
    m_finished = true;
    m_exitCode = exitCode;
    // The tag editor goes first: its idle-time calls must not outlive it unnoticed.
    hide();
    // No loop runs before Run reaches exec, or if Run isn't used; the exit code is then only
    // stored.
    if (m_loop) {
        m_loop->exit(exitCode);
    }
}

// QDialog calls this for Escape. Going through SendCommand, and not the base class, gives Escape
// the same exit code and loop exit as the Cancel button.
void CAddNoteDlg::reject() {
    SendCommand(NEWCLIP_CANCEL);
}

void CAddNoteDlg::closeEvent(QCloseEvent* event) {
    SendCommand(NEWCLIP_CANCEL);
    event->accept();
}

int CAddNoteDlg::Run() {
    show();
    raise();
    activateWindow();
    m_tags->setFocus(Qt::OtherFocusReason);
    // A command handled while the window was being shown has found no loop to end, so starting one
    // now would wait for an exit that has already happened.
    if (m_finished) {
        return m_exitCode;
    }
    QEventLoop loop;
    m_loop = &loop;
    int code = loop.exec();
    m_loop = nullptr;
    // The loop's own code counts only if something other than Finish ended it.
    return m_finished ? m_exitCode : code;
}

void CAddNoteDlg::GetTags(QStringList& tags) const {
    tags.append(m_tagList);
}

CNewClipResult CAddNoteDlg::Result() const {
    CNewClipResult result;
    result.exitCode = m_exitCode;
    // For other exit codes the result carries nothing but the code, so callers must check it
    // before they use the title or notebook.
    if (m_exitCode == NEWCLIP_ADD) {
        result.title = m_title;
        result.tags = m_tagList;
        result.notebookName = m_notebooks->currentText();
        result.notebookKey = m_notebook;
    }
    return result;
}

void CAddNoteDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The colours meet halfway between the list and the buttons. QRect's bottom is the last row
    // inside, hence the + 1: a list ending at row 199 and buttons from 240 split at 220.
    int split = (m_notebooks->geometry().bottom() + 1 + m_add->geometry().top()) / 2;
    painter.fillRect(QRect(0, 0, width(), split), WindowColour());
    painter.fillRect(QRect(0, split, width(), height() - split), ButtonFaceColour());
}
