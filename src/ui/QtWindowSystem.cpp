// Message boxes and window queries on Qt Widgets.
#include "ui/QtWindowSystem.h"

#include "app/AppLog.h"
#include "ui/SkinImage.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

// The handle is only compared with the addresses of the widgets that exist now and is not
// dereferenced before a match, so the handle of a destroyed window gives nullptr instead of a
// crash. The widget list belongs to the GUI thread, which is why the methods below call this
// inside RunOnGuiThread.
QWidget* WidgetFromHandle(HWND window) {
    if (!window || !qApp) {
        return nullptr;
    }
    auto* wanted = reinterpret_cast<QWidget*>(window);
    for (QWidget* w : QApplication::allWidgets()) {
        if (w == wanted) {
            return w;
        }
    }
    return nullptr;
}

namespace {

// Pairs the answer the caller expects with the Qt button that stands for it. The pairing holds per
// box type only: Retry means IDRETRY in one type and IDTRYAGAIN in another, so a pressed button
// must be looked up in the list of its own style.
struct ButtonDef {
    int id;
    QMessageBox::StandardButton standard;
};

// The buttons of each box type, in order.
const std::vector<ButtonDef> kTypeButtons[] = {
    {{IDOK, QMessageBox::Ok}},
    {{IDOK, QMessageBox::Ok}, {IDCANCEL, QMessageBox::Cancel}},
    {{IDABORT, QMessageBox::Abort}, {IDRETRY, QMessageBox::Retry}, {IDIGNORE, QMessageBox::Ignore}},
    {{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}, {IDCANCEL, QMessageBox::Cancel}},
    {{IDYES, QMessageBox::Yes}, {IDNO, QMessageBox::No}},
    {{IDRETRY, QMessageBox::Retry}, {IDCANCEL, QMessageBox::Cancel}},
    {{IDCANCEL, QMessageBox::Cancel},
     {IDTRYAGAIN, QMessageBox::Retry},
     {IDCONTINUE, QMessageBox::Ignore}},
};

// The type bits index the table directly, so its rows must stay in the numeric order of the MB_
// types. MB_YESNO | MB_ICONQUESTION is 0x24, the mask leaves 4, and row 4 holds Yes and No. A type
// past the last row gets the single OK button.
const std::vector<ButtonDef>& ButtonsOf(uint32_t style) {
    uint32_t type = style & MB_TYPEMASK;
    return kTypeButtons[type < std::size(kTypeButtons) ? type : 0];
}

} // namespace

// Returns the box without showing it, so a caller can run it or draw it. With a null owner no
// parent will delete it, and the caller has to.
QMessageBox* CreateAppMessageBox(QWidget* owner, const QString& text, const QString& caption,
                                 uint32_t style) {
    auto* box = new QMessageBox(owner);
    box->setWindowTitle(caption);
    box->setText(text);
    // Without this Qt guesses the format, and text that looks like HTML would be shown as markup.
    box->setTextFormat(Qt::PlainText);
    const auto& buttons = ButtonsOf(style);
    for (const ButtonDef& b : buttons) {
        box->addButton(b.standard);
    }
    // Despite the variable's name this is an answer such as IDOK, not a position, hence the
    // comparison with the ids.
    int defaultIndex = DefaultMessageBoxButton(style);
    for (const ButtonDef& b : buttons) {
        if (b.id == defaultIndex) {
            box->setDefaultButton(b.standard);
        }
    }
    // Tested before the other icons because it excludes them: if the picture cannot be loaded, the
    // box simply has no icon.
    if (style & MB_USERICON) {
        CSkinImage icon;
        if (icon.Load(u"AppIcon.png")) {
            QPixmap pixmap = QPixmap::fromImage(icon.ForRatio(box->devicePixelRatioF()));
            box->setIconPixmap(pixmap);
        }
    } else {
        // The icon bits form one number, not separate flags: MB_ICONWARNING (0x30) contains the
        // bits of both MB_ICONERROR (0x10) and MB_ICONQUESTION (0x20), so the masked value is
        // compared whole.
        switch (style & 0xF0) {
        case MB_ICONERROR:
            box->setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box->setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box->setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box->setIcon(QMessageBox::Information);
            break;
        default:
            break;
        }
    }
    return box;
}

CQtWindowSystem::CQtWindowSystem(bool headless) : m_headless(headless) {}

int CQtWindowSystem::MessageBox(HWND owner, const std::u16string& text,
                                const std::u16string& caption, uint32_t style) {
    if (m_headless) {
        int answer = DefaultMessageBoxButton(style);
        g_AppLog.Log(u"Message box without a display: %s (answered %d)", text.c_str(), answer);
        return answer;
    }
    return RunOnGuiThread([&] {
        QMessageBox* box =
            CreateAppMessageBox(WidgetFromHandle(owner), QString::fromStdU16String(text),
                                QString::fromStdU16String(caption), style);
        int pressed = box->exec();
        // Stands as the answer when the result of exec matches none of the buttons in the list.
        int answer = DefaultMessageBoxButton(style);
        for (const ButtonDef& b : ButtonsOf(style)) {
            if (pressed == b.standard) {
                answer = b.id;
            }
        }
        // Closing a box that has a Cancel button answers Cancel.
        delete box;
        return answer;
    });
}

bool CQtWindowSystem::IsWindow(HWND window) {
    return RunOnGuiThread([&] { return WidgetFromHandle(window) != nullptr; });
}

bool CQtWindowSystem::IsChildWindow(HWND window) {
    return RunOnGuiThread([&] {
        QWidget* w = WidgetFromHandle(window);
        // An unknown handle and a top-level window both answer false.
        return w && !w->isWindow();
    });
}

HWND CQtWindowSystem::GetParent(HWND window) {
    return RunOnGuiThread([&] {
        QWidget* w = WidgetFromHandle(window);
        return w && !w->isWindow() ? reinterpret_cast<HWND>(w->parentWidget()) : nullptr;
    });
}

// Complements GetParent: Qt keeps one parent pointer for both relations, and isWindow decides
// which it is. For a dialog opened over a main window GetOwner gives the main window and GetParent
// gives nullptr; for a button inside that dialog it is the reverse.
HWND CQtWindowSystem::GetOwner(HWND window) {
    return RunOnGuiThread([&] {
        QWidget* w = WidgetFromHandle(window);
        return w && w->isWindow() ? reinterpret_cast<HWND>(w->parentWidget()) : nullptr;
    });
}

bool CQtWindowSystem::IsVisible(HWND window) {
    return RunOnGuiThread([&] {
        QWidget* w = WidgetFromHandle(window);
        return w && w->isVisible();
    });
}

bool CQtWindowSystem::IsMinimized(HWND window) {
    return RunOnGuiThread([&] {
        QWidget* w = WidgetFromHandle(window);
        return w && w->isMinimized();
    });
}

bool CQtWindowSystem::SetForegroundWindow(HWND window) {
    return RunOnGuiThread([&] {
        QWidget* w = WidgetFromHandle(window);
        if (!w || m_headless) {
            return false;
        }
        // Raising changes the stacking order and activating asks for the keyboard focus, so both
        // are needed. True means the request was made; the desktop may still refuse the focus.
        w->raise();
        w->activateWindow();
        return true;
    });
}
