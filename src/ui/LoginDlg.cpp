// Layout, texts and sign-in of the sign-in dialog.
#include "ui/LoginDlg.h"

#include "app/AppGlobal.h"
#include "app/AppLog.h"
#include "ui/SkinImage.h"
#include "ui/UiText.h"
#include "ui/WindowHandles.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

namespace {

// Builds a fixed-size sign-in dialog that signs in through the function its caller supplies. The
// constructor fills the combo box with shown names and keeps the full names as item data; changing
// the password text clears the last error and enables the sign-in button while there is text.
// OnSignIn reads the full name back, calls the function, and then accepts, rejects after a
// message, or shows an error line and stays open. paintEvent fills the two background bands.
void SetTextColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace

QString CLoginDlg::ShownName(const QString& userName) {
    // The search ignores case and cuts at the marker: ann followed by # and the host gives ann,
    // while a # followed by other text leaves the name whole.
    QString marker = QLatin1Char('#') + QString::fromUtf16(kAlternateMarketHost);
    int at = userName.indexOf(marker, 0, Qt::CaseInsensitive);
    return at < 0 ? userName : userName.left(at);
}

CLoginDlg::CLoginDlg(void* ownerWindow, const QString& userName, const QStringList& users,
                     SignInFunction signIn, QWidget* parent)
    : QDialog(parent), m_userName(userName), m_signIn(std::move(signIn)) {
    setObjectName(QStringLiteral("CLoginDlg"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    CDialogUnits du = DialogUnitsOf(font());
    // The layout is in dialog units scaled from the font; only the icon, at 48 by 48 pixels, and
    // the combo box, at its own preferred height, depart from that.
    setFixedSize(du.X(297), du.Y(173));
    auto place = [&](QWidget* w, int x, int y, int cx, int cy) {
        w->setGeometry(du.X(x), du.Y(y), du.X(cx), du.Y(cy));
    };
    m_icon = new QLabel(this);
    m_icon->setGeometry(du.X(10), du.Y(10), 48, 48);
    m_header = new QLabel(this);
    place(m_header, 51, 10, 232, 14);
    auto* userLabel = new QLabel(this);
    place(userLabel, 52, 40, 232, 8);
    m_users = new QComboBox(this);
    m_users->setGeometry(du.X(52), du.Y(50), du.X(232), m_users->sizeHint().height());
    auto* passwordLabel = new QLabel(this);
    place(passwordLabel, 52, 72, 232, 8);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    place(m_password, 52, 82, 232, 14);
    m_error = new QLabel(this);
    place(m_error, 52, 100, 232, 10);
    m_ok = new QPushButton(this);
    m_ok->setObjectName(QStringLiteral("button1"));
    place(m_ok, 175, 152, 50, 14);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("button2"));
    place(m_cancel, 234, 152, 50, 14);
    m_ok->setDefault(true);

    CSkinImage icon;
    if (icon.Load(u"AppIcon.png")) {
        QIcon windowIcon(QPixmap::fromImage(icon.Normal()));
        windowIcon.addPixmap(QPixmap::fromImage(icon.ForRatio(2.0)));
        setWindowIcon(windowIcon);
        m_icon->setPixmap(QPixmap::fromImage(icon.ForRatio(devicePixelRatioF())));
    }
    setWindowTitle(AppText(134));
    m_header->setText(AppText(134));
    userLabel->setText(AppText(135));
    passwordLabel->setText(AppText(136));
    m_ok->setText(AppText(137));
    m_cancel->setText(AppText(133));
    userLabel->setBuddy(m_users);
    passwordLabel->setBuddy(m_password);
    QFont bold = font();
    bold.setPixelSize(QFontMetrics(font()).height() + 5);
    bold.setBold(true);
    m_header->setFont(bold);
    SetTextColour(m_header, QColor(100, 149, 237));
    SetTextColour(m_error, QColor(200, 0, 0));

    for (const QString& user : users) {
        m_users->addItem(ShownName(user), user);
    }
    int selected = m_users->findData(userName);
    // A name missing from the list falls back to the first entry. An empty list leaves nothing
    // selected, and OnSignIn then reads an empty user name.
    m_users->setCurrentIndex(selected >= 0 ? selected : (m_users->count() ? 0 : -1));

    connect(m_password, &QLineEdit::textChanged, this, [this] {
        m_error->clear();
        m_ok->setEnabled(!m_password->text().isEmpty());
    });
    connect(m_ok, &QPushButton::clicked, this, [this] { OnSignIn(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });

    QWidget* owner = WidgetFromHandle(g_AppGlobal.FindOwnerWindow(HandleFromPointer(ownerWindow)));
    QScreen* screen = QApplication::primaryScreen();
    // ownerWindow serves only to place the dialog; the Qt parent is a separate argument. With no
    // widget found for it the primary screen is used, and without a screen a fixed rectangle.
    QRect area = owner ? owner->frameGeometry()
                       : (screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768));
    // A 400 by 300 dialog has its rect centre at 199, 149, so over an area centred on 500, 400 it
    // moves to 301, 251.
    move(area.center() - rect().center());
    m_password->setFocus();
    // The field starts empty and has sent no textChanged yet, so the button must be disabled by
    // hand.
    m_ok->setEnabled(false);
}

void CLoginDlg::OnSignIn() {
    // Stored before the attempt, so GetUserName returns the chosen name even when sign-in fails
    // and the dialog is then cancelled.
    m_userName = m_users->currentData().toString();
    QString password = m_password->text();
    // Without a function the result is a failure code, negative as int32_t, that ends in the
    // default case below.
    int32_t hr = m_signIn ? m_signIn(m_userName, password) : int32_t(0x80004005);
    if (hr >= 0) {
        accept();
        return;
    }
    g_AppLog.Log(u"Login attempt failed: 0x%X", uint32_t(hr));
    std::u16string user = m_userName.toStdU16String();
    // Only the low 16 bits choose the case, so 0x80040203 is handled as 0x203.
    switch (uint32_t(hr) & 0xFFFF) {
    case 0x203:
        g_AppLog.Log(u"Database for user %s cannot be located. Initial sync is required.",
                     user.c_str());
        g_AppGlobal.ShowMessage(HandleFromWidget(this), 154, MB_OK);
        reject();
        break;
    case 0x20C:
        g_AppLog.Log(u"Please, log into Pennloft client as user %s before using the clipper.",
                     user.c_str());
        g_AppGlobal.ShowMessage(HandleFromWidget(this), 172, MB_OK);
        reject();
        break;
    default:
        m_error->setText(AppText(141));
        break;
    }
}

void CLoginDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // bottom() is the last row inside the label, so 1 is added to get the edge below it: a label
    // at y 160 and 16 high gives 175 + 1 + 28 = 204.
    int split = m_error->geometry().bottom() + 1 + 28;
    painter.fillRect(QRect(0, 0, width(), split), QApplication::palette().color(QPalette::Base));
    painter.fillRect(QRect(0, split, width(), height() - split),
                     QApplication::palette().color(QPalette::Window));
}
