// SPDX-License-Identifier: GPL-3.0-or-later
// Windows that come back from minimised, and the titles of alerts and windows.
#include "TestSupport.h"

#include "ui/widgets/QtModalDialogs.h"
#include "ui/widgets/WindowRecall.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

// Minimises real widgets, asks for them again by the same call that opened them or through
// BringOpenWindowsBack, and checks that the minimised state is gone and the window visible. The
// alert and calendar cases run once in English and once in Chinese, with the language put in the
// environment before any window is built, since the titles are compared too. The alert case also
// checks which window the alert is tied to.
TEST(Alerts, TitledInTheUiLanguageAndKeptWithTheMainWindow)
{
    const struct {
        const char* language;
        const char* title;
    } cases[] = {{"en", "Zorbel Merit"}, {"zh", "Zorbel电子功德"}};
    for (const auto& tc : cases) {
        EnvGuard language("ZORBEL_UI_LANGUAGE", QByteArray(tc.language));
        QWindow mainWindow;
        mainWindow.create();
        QtModalDialogs dialogs;
        dialogs.parentWindow = [&] { return &mainWindow; };
        QString title;
        QWindow* transientParent = nullptr;
        // runAlert returns only after a button is pressed, so the look at the alert has to be
        // queued before the call. The zero timer fires from the event loop that the alert itself
        // runs.
        QTimer::singleShot(0, [&] {
            QWidget* alert = QApplication::activeModalWidget();
            ASSERT_NE(alert, nullptr);
            title = alert->windowTitle();
            transientParent = alert->windowHandle() ? alert->windowHandle()->transientParent() : nullptr;
            // The button names count from zero: alertButton1 is the second of the two, which is
            // why runAlert must answer kSecondButton. The title and parent are read before this
            // click, while the alert is still open.
            alert->findChild<QPushButton*>(QStringLiteral("alertButton1"))->click();
        });
        AlertRequest request;
        request.message = QStringLiteral("message");
        request.buttons = {QStringLiteral("one"), QStringLiteral("two")};
        EXPECT_EQ(dialogs.runAlert(request), kSecondButton);
        EXPECT_EQ(title, QString::fromUtf8(tc.title)) << tc.language;
        EXPECT_EQ(transientParent, &mainWindow) << tc.language;
    }
}

TEST(Calendar, TitledAsGivenAndBroughtBackWhenMinimised)
{
    const struct {
        const char* language;
        const char* title;
    } cases[] = {{"en", "Merit Calendar"}, {"zh", "功德日历"}};
    for (const auto& tc : cases) {
        EnvGuard language("ZORBEL_UI_LANGUAGE", QByteArray(tc.language));
        TempHome home;
        ControllerFixture f;
        f.start();
        f.c().showMeritCalendar();
        QWidget* calendar = f.c().calendarWindow();
        ASSERT_NE(calendar, nullptr);
        EXPECT_EQ(calendar->windowTitle(), QString::fromUtf8(tc.title));

        calendar->setWindowState(Qt::WindowMinimized);
        f.c().showMeritCalendar(); // the menu's "Merit Calendar…" again
        // Only the minimised bit is tested, so a maximised or active bit beside it would not
        // matter.
        EXPECT_FALSE(calendar->windowState() & Qt::WindowMinimized) << tc.language;
        EXPECT_TRUE(calendar->isVisible());
    }
}

TEST(YearWindow, BroughtBackWhenMinimised)
{
    TempHome home;
    ControllerFixture f;
    f.start();
    f.c().showMeritYear();
    QWidget* year = f.c().yearWindow();
    ASSERT_NE(year, nullptr);
    year->setWindowState(Qt::WindowMinimized);
    f.c().showMeritYear(); // the menu's "Merit Year…" again
    EXPECT_FALSE(year->windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(year->isVisible());
}

TEST(WindowRecall, BringsBackOpenWindowsButNotClosedOnes)
{
    QWidget minimised;
    minimised.show();
    minimised.setWindowState(Qt::WindowMinimized);
    // Never shown, yet it carries the same minimised bit as the first widget: the bit alone cannot
    // tell an open window from a closed one.
    QWidget closed;
    closed.setWindowState(Qt::WindowMinimized);
    QWidget shown;
    shown.show();

    BringOpenWindowsBack();
    EXPECT_FALSE(minimised.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(minimised.isVisible());
    EXPECT_FALSE(closed.isVisible()) << "a closed window stays closed";
    EXPECT_TRUE(shown.isVisible());
}
