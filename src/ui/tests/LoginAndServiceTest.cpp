// The sign-in dialog, the German language module, and dialogs asked for from another thread.
#include "UiTestSupport.h"
#include "app/AppStrings.h"
#include "app/LanguageModule.h"
#include "ui/AddNoteDlg.h"
#include "ui/GuiThread.h"
#include "ui/UiService.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

// Drives the sign-in dialog through a scripted check callback, swaps the string table by loading
// and unloading a language module, and asks for GUI work from worker threads while the test thread
// handles events. In the sign-in tests the callback's return code alone decides whether the dialog
// closes or stays open. The service tests depend on process-wide state, the display variables and
// the loop-ended flag, so they set it before a worker starts.
TEST(LoginDlg, OffersTheUsersAndSignsInOnlyWithAPassword) {
    // The list shows only the part before "#", so this user appears as "bob", while the callback
    // and GetUserName get the whole string.
    QString alternate = QStringLiteral("bob#") + QString::fromUtf16(kAlternateMarketHost);
    QStringList users{QStringLiteral("ann"), alternate};
    QStringList tried;
    // Captured by reference, so a later assignment changes the outcome of the next click on the
    // same dialog.
    int32_t answer = int32_t(0x80040001);
    CLoginDlg dialog(nullptr, alternate, users, [&](const QString& user, const QString& password) {
        tried << user + QLatin1Char('/') + password;
        return answer;
    });
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Sign in to Pennloft"));
    EXPECT_EQ(dialog.Users()->itemText(1), QStringLiteral("bob"));
    EXPECT_EQ(dialog.Users()->currentIndex(), 1);
    EXPECT_FALSE(dialog.SignInButton()->isEnabled());
    dialog.Password()->setText(QStringLiteral("x"));
    EXPECT_TRUE(dialog.SignInButton()->isEnabled());

    // A wrong password keeps the dialog open with the error line.
    dialog.show();
    QTest::mouseClick(dialog.SignInButton(), Qt::LeftButton);
    EXPECT_EQ(tried, QStringList{alternate + QStringLiteral("/x")});
    EXPECT_EQ(dialog.ErrorLine()->text(), QStringLiteral("Invalid password."));
    EXPECT_TRUE(dialog.isVisible());
    // Editing the password clears the error of the previous attempt.
    dialog.Password()->setText(QStringLiteral("xy"));
    EXPECT_TRUE(dialog.ErrorLine()->text().isEmpty());

    answer = 0;
    QTest::mouseClick(dialog.SignInButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetUserName(), alternate);
}

// Unlike the wrong-password code, this one closes the dialog as Rejected after a single click. The
// preset name matches no entry, so the selection falls back to index 0.
TEST(LoginDlg, AMissingDatabaseEndsTheDialogAndANameNotListedSelectsTheFirst) {
    CLoginDlg dialog(nullptr, QStringLiteral("nobody"),
                     {QStringLiteral("ann"), QStringLiteral("bob")},
                     [](const QString&, const QString&) { return int32_t(0x80040203); });
    EXPECT_EQ(dialog.Users()->currentIndex(), 0);
    dialog.show();
    dialog.Password()->setText(QStringLiteral("secret"));
    QTest::mouseClick(dialog.SignInButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(LanguageModule, TheGermanModuleTranslatesTheStringTable) {
    // Fatal on failure, because the German texts checked below exist only while the module is
    // loaded.
    ASSERT_TRUE(LoadLanguageModuleFile(PL_BINARY_DIR "/bin/Intl/plclipper.de-DE.so"));
    EXPECT_EQ(LoadAppString(128), u"Neuer Clip - Pennloft");
    CNewClipData data;
    data.severalNotes = true;
    data.noteCount = 4;
    {
        // The inner scope destroys the dialog before the module is unloaded.
        CAddNoteDlg dialog(data);
        EXPECT_EQ(dialog.TitleEdit()->text(), QStringLiteral("4 Notizen werden angelegt"));
    }
    UnloadLanguageModuleFile();
    EXPECT_EQ(LoadAppString(128), u"New Clip - Pennloft");
    EXPECT_FALSE(LoadLanguageModuleFile("/nonexistent/plclipper.xx-XX.so"));
}

TEST(UiService, AWorkerThreadGetsTheDialogOnTheGuiThreadAndItsAnswer) {
    CNewClipData data;
    data.title = QStringLiteral("From a worker");
    // The notebook name given below matches this entry, so the result must carry its key, 9.
    data.personal = {{QStringLiteral("Inbox"), 9, {}}};
    data.notebookName = QStringLiteral("Inbox");

    // Without a display the dialog answers Add with the clip as it came.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    CNewClipResult headless;
    std::thread first([&] { headless = ShowNewClipDialog(data); });
    ASSERT_TRUE(WaitFor([&] { return headless.exitCode == NEWCLIP_ADD; }));
    first.join();
    EXPECT_EQ(headless.title, QStringLiteral("From a worker"));
    EXPECT_EQ(headless.notebookKey, std::optional<uint64_t>(9));

    setenv("DISPLAY", ":99", 1);
    CNewClipResult shown;
    // Set only after the result is stored, so a true value means the result can be read.
    std::atomic<bool> done{false};
    std::thread second([&] {
        shown = ShowNewClipDialog(data);
        done = true;
    });
    // The dialog runs its own event loop on this thread: a timer inside it answers.
    QTimer answer;
    // Fires repeatedly, since the dialog may not be visible yet at the first tick.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* dialog = dynamic_cast<CAddNoteDlg*>(w); dialog && dialog->isVisible()) {
                dialog->SendCommand(NEWCLIP_CANCEL);
            }
        }
    });
    answer.start(20);
    // Events must be handled before the join: joining first would block the very thread that has
    // to run the dialog.
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    second.join();
    unsetenv("DISPLAY");
    EXPECT_EQ(shown.exitCode, NEWCLIP_CANCEL);
}

} // namespace

TEST(UiService, ACallAskedForAfterTheGuiLoopEndedGetsItsDefaultAnswer) {
    // The service's loop has returned: nobody will take the queued call any more.
    SetGuiLoopEnded(true);
    // Starts at -1, so the 0 expected below proves that a default int came back and not 42 or an
    // untouched variable.
    std::atomic<int> answer{-1};
    std::thread worker([&] { answer = RunOnGuiThread([] { return 42; }); });
    // No events are handled here, so the join returns only because the call gives up by itself.
    worker.join();
    EXPECT_EQ(answer.load(), 0);
    SetGuiLoopEnded(false);
    // The abandoned call is still in the queue; taking it now must not run it.
    QCoreApplication::processEvents();

    // A fresh call must still get through after the abandoned one; the macro below handles events
    // until its 7 arrives.
    std::thread asker([&] { answer = RunOnGuiThread([] { return 7; }); });
    QTRY_COMPARE_WITH_TIMEOUT(answer.load(), 7, 10000);
    asker.join();
}
