// Sample windows drawn offscreen into PNG files.
#include "ui/RenderWindow.h"

#include "ui/AddNoteDlg.h"
#include "ui/AlertBoxController.h"
#include "ui/AutoCompleteEditCtrl.h"
#include "ui/IdleRunner.h"
#include "ui/LoginDlg.h"
#include "ui/TagEditorCtrl.h"
#include "ui/UiText.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QThread>

#include <mutex>

namespace {

// The tags of the sample account, found by prefix as the note store finds them.
class CSampleTags : public ITagFinder {
public:
    // Appends to out without clearing it and succeeds even when nothing matches. Case is ignored,
    // so "Pro" finds project, Progress and produce, the three entries the completion picture waits
    // for. An empty pattern matches every tag.
    bool FindTags(const std::u16string& pattern, uint32_t, std::vector<Tag>& out) override {
        static const char16_t* const kTags[] = {u"pasta",   u"project", u"Progress",  u"printing",
                                                u"produce", u"recipes", u"weeknight", u"travel"};
        QString prefix = QString::fromStdU16String(pattern);
        for (const char16_t* tag : kTags) {
            if (QString::fromUtf16(tag).startsWith(prefix, Qt::CaseInsensitive)) {
                out.push_back({tag, false});
            }
        }
        return true;
    }
};

// Lives as long as the program because SampleClip hands its address to dialogs.
CSampleTags g_sampleTags;

// Runs the queued idle work until done answers true or ms have passed. A timeout is not reported,
// so callers check for themselves what they need. Without a condition the loop makes one pass,
// sleeps 10 ms and leaves; the pass after the loop handles work queued in the meantime.
void Settle(const std::function<bool()>& done = {}, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    do {
        CIdleRunner::RunPending();
        QThread::msleep(10);
    } while ((done && !done()) && timer.elapsed() < ms);
    CIdleRunner::RunPending();
}

// The data refers to g_sampleTags but owns the rest. The chosen notebook name is one of the
// personal notebooks listed, and several decides whether the clip carries a note count or a title
// with its source.
CNewClipData SampleClip(bool several) {
    CNewClipData data;
    data.personal = {{QStringLiteral("Inbox"), 1, {}},
                     {QStringLiteral("Recipes"), 2, {}},
                     {QStringLiteral("Travel"), 3, {}}};
    data.business = {{QStringLiteral("Product roadmap"), 4, {}}};
    data.shared = {{QStringLiteral("Family holidays"), 5, QStringLiteral("Ann Berg")}};
    data.notebookName = QStringLiteral("Recipes");
    data.tagFinder = &g_sampleTags;
    if (several) {
        data.severalNotes = true;
        data.noteCount = 3;
    } else {
        data.title = QStringLiteral("Lemon pasta with garlic and herbs");
        data.source = QStringLiteral("https://example.org/recipes/lemon-pasta");
    }
    return data;
}

// Also the place where a failed grab shows up: a null image is reported as a file that cannot be
// written. The error is left untouched on success.
bool Save(const QImage& image, const QString& path, QString* error) {
    if (image.isNull() || !image.save(path, "PNG")) {
        if (error) {
            *error = QStringLiteral("cannot write %1").arg(path);
        }
        return false;
    }
    return true;
}

// Draws the widget and its children, but not separate top-level windows, so a popup has to be
// grabbed on its own and painted in.
QImage Grab(QWidget* widget) {
    return widget->grab().toImage();
}

// The widget as it shows on screen: only the pixels its mask keeps.
QImage GrabShaped(QWidget* widget) {
    QImage image = Grab(widget);
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so that the mask, which is in logical coordinates, and the
    // image line up on a scaled display.
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    // An empty mask means the widget has no shape of its own, and the whole grab is kept.
    if (!widget->mask().isEmpty()) {
        p.setClipRegion(widget->mask());
    }
    p.drawImage(0, 0, image);
    return out;
}

bool RenderNewClip(bool several, bool completion, const QString& path, QString* error) {
    CAddNoteDlg dialog(SampleClip(several));
    dialog.show();
    // The entry field may be created by idle work after show, so the tags are added only after
    // waiting for it.
    Settle([&] { return dialog.TagEditor()->EntryField() != nullptr; });
    dialog.TagEditor()->AddTagsFromText(QStringLiteral("recipes,weeknight"));
    dialog.TagEditor()->setFocus();
    // Focus arrives through the event loop; waiting lets the picture show the field as focused.
    Settle([&] {
        auto* field = dialog.TagEditor()->EntryField();
        return field && field->hasFocus();
    });
    if (!completion) {
        return Save(Grab(&dialog), path, error);
    }
    CAutoCompleteEditCtrl* field = dialog.TagEditor()->EntryField();
    // A missing field does not fail the rendering; the dialog is saved without the list.
    if (!field) {
        return Save(Grab(&dialog), path, error);
    }
    field->setText(QStringLiteral("Pro"));
    // The list fills after the text is set. The wait ends once the three sample tags starting with
    // "pro" are in it, or at the time limit.
    Settle([&] { return field->IsListVisible() && field->List()->EntryCount() >= 3; });
    // The key press and the mouse move are handed straight to the list, so no real keyboard,
    // pointer or visible screen is needed.
    CLiteMessage down;
    down.message = lite::WM_KEYDOWN;
    down.key = Qt::Key_Down;
    if (field->List()) {
        field->List()->Dispatch(down);
        CLiteMessage hover;
        hover.message = lite::WM_MOUSEMOVE;
        hover.point = field->List()->List().RowRect(2).center();
        field->List()->Dispatch(hover);
    }
    Settle();
    QImage image = Grab(&dialog);
    if (field->List() && field->List()->isVisible()) {
        QPainter p(&image);
        // Places the list relative to the dialog: with the dialog at (100, 100) and the list at
        // (140, 300), it is painted at (40, 200).
        QPoint at = field->List()->pos() - dialog.pos();
        p.drawImage(at, Grab(field->List()));
    }
    return Save(image, path, error);
}

bool RenderSignIn(const QString& path, QString* error) {
    QStringList users{QStringLiteral("ann.berg"),
                      QStringLiteral("ann.berg#") + QString::fromUtf16(kAlternateMarketHost)};
    // The callback answers -1 without contacting anything; the error line is filled by hand below
    // to show a failed sign-in.
    CLoginDlg dialog(nullptr, users[0], users, [](const QString&, const QString&) { return -1; });
    dialog.show();
    Settle();
    dialog.Password()->setText(QStringLiteral("not-the-password"));
    dialog.ErrorLine()->setText(AppText(141));
    Settle();
    return Save(Grab(&dialog), path, error);
}

// Opens a progress box and a result box through the real controller, then paints both into one
// picture, keeping their position relative to each other.
bool RenderNotification(const QString& path, QString* error) {
    CAlertBoxController* controller = CAlertBoxController::GetInstance();
    CAlertBox* progress = controller->Show(nullptr, AppText(156), {}, {}, -1, nullptr);
    // Show may return before the box has its window, and everything below works on the window.
    Settle([&] { return progress && progress->Window(); });
    CAlertBox* result = controller->Show(
        nullptr, FormatInsert(AppText(153), 3) + QStringLiteral("\nRecipes"), {11, 12, 13},
        QStringLiteral("{6B29FC40-CA47-1067-B31D-00DD010662DA}"), -1, nullptr);
    Settle([&] { return result && result->Window(); });
    if (!progress || !result || !progress->Window() || !result->Window()) {
        if (error) {
            *error = QStringLiteral("the notification boxes did not open");
        }
        return false;
    }
    // Hover the result box: highlighted, close button shown, title underlined.
    CLiteMessage move;
    move.message = lite::WM_MOUSEMOVE;
    move.point = result->Window()->TextRect().center();
    result->Window()->Dispatch(move);
    Settle();
    QRect a = progress->Window()->geometry(), b = result->Window()->geometry();
    QRect all = a | b;
    qreal ratio = progress->Window()->devicePixelRatioF();
    // The 16 extra units leave a margin of 8 on each side. Boxes of 200 x 80 at (0, 0) and 200 x
    // 60 at (0, 90) unite to 200 x 150, so the image is 216 x 166, or 432 x 332 pixels at ratio 2,
    // and the second box is painted at (8, 98).
    QImage image((QSizeF(all.size() + QSize(16, 16)) * ratio).toSize(),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The enclosing block ends the painter before the image is saved.
        QPainter p(&image);
        p.drawImage(a.topLeft() - all.topLeft() + QPoint(8, 8), GrabShaped(progress->Window()));
        p.drawImage(b.topLeft() - all.topLeft() + QPoint(8, 8), GrabShaped(result->Window()));
    }
    controller->Close(progress);
    controller->Close(result);
    return Save(image, path, error);
}

} // namespace

// These names must match the comparisons in RenderWindow; the list also supplies the choices in
// its error message.
QStringList RenderableWindows() {
    return {QStringLiteral("newclip"), QStringLiteral("newclip-several"), QStringLiteral("signin"),
            QStringLiteral("notification"), QStringLiteral("completion")};
}

// Names are compared exactly, including case. An unknown one returns before anything is opened or
// written.
bool RenderWindow(const QString& window, const QString& path, QString* error) {
    if (window == QLatin1String("newclip")) {
        return RenderNewClip(false, false, path, error);
    }
    if (window == QLatin1String("newclip-several")) {
        return RenderNewClip(true, false, path, error);
    }
    // Uses the single-note dialog, with the tag list open on top.
    if (window == QLatin1String("completion")) {
        return RenderNewClip(false, true, path, error);
    }
    if (window == QLatin1String("signin")) {
        return RenderSignIn(path, error);
    }
    if (window == QLatin1String("notification")) {
        return RenderNotification(path, error);
    }
    if (error) {
        *error = QStringLiteral("unknown window %1 (one of: %2)")
                     .arg(window, RenderableWindows().join(QStringLiteral(", ")));
    }
    return false;
}
