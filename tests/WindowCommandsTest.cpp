// SPDX-License-Identifier: GPL-3.0-or-later
// The window's options through the controller, on Qt's offscreen platform: size, opacity,
// fading on hover, the tray icon and hiding the fish, and where alerts open.
#include "TestSupport.h"

#include "app/MainWindow.h"
#include "core/HoverFade.h"
#include "core/PreferenceKeys.h"
#include "core/WindowOptions.h"
#include "scene/MeritView.h"
#include "ui/widgets/QtModalDialogs.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

struct WindowCommands : ::testing::Test {
    TempHome home;
    ControllerFixture f;
    MeritController& c = f.c();

    QRect area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    static int rightEdge(const QRect& r) { return r.x() + r.width(); }
    FakeStatusIcon* icon() { return static_cast<FakeStatusIcon*>(c.statusIcon()); }
    // The frame the window shows, as the screen grab reads it (a backing store without alpha
    // keeps the premultiplied colours: the frame over black).
    static QImage opaque(QImage img)
    {
        img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(1);
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                line[x] |= 0xff000000u;
        }
        return img;
    }
};

} // namespace

TEST_F(WindowCommands, EachSizeResizesAroundTheTopRightCornerDrawsForThatSizeAndIsRemembered)
{
    f.start();
    MainWindow* w = c.window();
    ASSERT_TRUE(WaitFor([&] { return w->isExposed(); }));
    EXPECT_EQ(w->size(), QSize(120, 125));
    EXPECT_EQ(rightEdge(w->geometry()), rightEdge(area()) - 20);
    for (const double scale : {1.5, 2.0, 0.75, 1.0}) {
        SCOPED_TRACE(scale);
        const QRect before = w->geometry();
        c.setWindowScale(scale);
        EXPECT_EQ(w->size(), ScaledWindowSize(scale));
        EXPECT_EQ(w->minimumSize(), w->size()) << "and no other size";
        EXPECT_EQ(w->maximumSize(), w->size());
        EXPECT_EQ(rightEdge(w->geometry()), rightEdge(before)) << "the right edge stays";
        EXPECT_EQ(w->geometry().y(), before.y()) << "the top edge stays";
        EXPECT_EQ(f.prefs.objectForKey(PrefKey::windowScale).toDouble(), scale);
        // The layers drawn for the new size, not a frame of the old one stretched.
        const double dpr = w->devicePixelRatio();
        const QImage shown = w->screen()->grabWindow(w->winId()).toImage();
        ASSERT_EQ(shown.size(), ScaledWindowSize(scale) * dpr);
        EXPECT_EQ(opaque(shown), opaque(c.view()->snapshot(dpr * scale)));
    }
    // A step the menu does not offer changes nothing.
    const int writes = f.prefs.writes();
    c.setWindowScale(1.2);
    EXPECT_EQ(w->size(), QSize(120, 125));
    EXPECT_EQ(f.prefs.writes(), writes);
}

TEST_F(WindowCommands, TheStoredSizeIsTheSizeAtTheNextStart)
{
    f.prefs.setObject(PrefKey::windowScale, 2.0);
    f.start();
    MainWindow* w = c.window();
    EXPECT_EQ(w->size(), QSize(240, 250));
    EXPECT_EQ(w->position(), QPoint(rightEdge(area()) - 20 - 240, area().y() + 10)) << "the default place at that size";
    // A size that is no step reads as the normal one.
    ControllerFixture g;
    g.prefs.setObject(PrefKey::windowScale, 3.0);
    g.start();
    EXPECT_EQ(g.c().window()->size(), QSize(120, 125));
}

TEST_F(WindowCommands, OpacityIsRememberedAndGivenToTheWholeWindow)
{
    f.start();
    MainWindow* w = c.window();
    EXPECT_EQ(w->baseOpacity(), 1.0);
    c.setWindowOpacity(0.4);
    EXPECT_EQ(w->baseOpacity(), 0.4);
    EXPECT_DOUBLE_EQ(w->opacity(), 0.4);
    EXPECT_EQ(f.prefs.objectForKey(PrefKey::windowOpacity).toDouble(), 0.4);
    c.setWindowOpacity(0.5); // not a step
    EXPECT_EQ(w->baseOpacity(), 0.4);
    // No compositing manager here: the menu says so and greys the steps out.
    const QList<MenuItemSpec> items = c.contextMenuItems();
    EXPECT_FALSE(items[8].submenu[0].enabled);
    EXPECT_FALSE(items[8].submenu.back().enabled);
    EXPECT_TRUE(items[8].submenu.back().checked) << "40 % stays the choice";
}

TEST_F(WindowCommands, FadeOnHoverTurnsOnAndOffAndTheWindowLetsClicksThroughWhileFaded)
{
    f.start();
    MainWindow* w = c.window();
    ASSERT_TRUE(WaitFor([&] { return w->isExposed(); }));
    EXPECT_FALSE(w->hoverFade().enabled());
    c.toggleFadeOnHover();
    EXPECT_TRUE(f.prefs.boolForKey(PrefKey::fadeOnHover));
    EXPECT_TRUE(w->hoverFade().enabled());
    EXPECT_TRUE(c.contextMenuItems()[9].checked);

    // The pointer arrives (the window's enter event): clicks go through at once, and it stays
    // faded while the pointer stays over the window.
    QCursor::setPos(w->geometry().center());
    QEnterEvent enter(QPointF(60, 60), QPointF(60, 60), w->mapToGlobal(QPointF(60, 60)));
    QCoreApplication::sendEvent(w, &enter);
    EXPECT_TRUE(w->clickThrough());
    EXPECT_TRUE(w->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(WaitFor([&] { return w->opacity() < 0.2; }, 2000)) << w->opacity();
    EXPECT_TRUE(w->clickThrough());

    // The pointer leaves the window's rectangle: solid again within 300 ms, polled since the
    // faded window gets no pointer events.
    QCursor::setPos(w->geometry().bottomRight() + QPoint(5, 5));
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(WaitFor([&] { return !w->clickThrough() && w->opacity() == 1.0; }, 2000));
    EXPECT_LT(back.elapsed(), 300);
    EXPECT_FALSE(w->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(w->hoverFade().timer().isActive()) << "nothing runs once the pointer is elsewhere";

    QCursor::setPos(w->geometry().center());
    QCoreApplication::sendEvent(w, &enter);
    EXPECT_TRUE(w->clickThrough());

    c.toggleFadeOnHover();
    EXPECT_FALSE(f.prefs.boolForKey(PrefKey::fadeOnHover));
    EXPECT_FALSE(w->clickThrough());
    EXPECT_FALSE(w->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(WaitFor([&] { return w->opacity() == 1.0; }, 2000)) << w->opacity();
}

TEST_F(WindowCommands, TheFishHidesOnlyWhileATrayCanBringItBack)
{
    f.start();
    MainWindow* w = c.window();
    ASSERT_NE(icon(), nullptr) << "the tray icon is on by default";
    EXPECT_TRUE(icon()->visible);
    ASSERT_FALSE(icon()->menu.isEmpty());
    EXPECT_EQ(icon()->menu[0].title, QStringLiteral("Hide Fish"));

    // A desktop without a tray: hiding would lose the fish.
    c.hideFish();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(f.prefs.objectForKey(PrefKey::fishHidden).toBool());

    f.trayAvailable = true;
    icon()->item(QStringLiteral("Hide Fish"))->action();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(f.prefs.objectForKey(PrefKey::fishHidden).toBool());
    ASSERT_NE(icon()->item(QStringLiteral("Show Fish")), nullptr) << "the menu says what it can do now";
    EXPECT_EQ(icon()->item(QStringLiteral("Hide Fish")), nullptr);
    // Counting goes on while hidden.
    c.count();
    EXPECT_EQ(c.todayTotal(), 1);

    icon()->item(QStringLiteral("Show Fish"))->action();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(f.prefs.objectForKey(PrefKey::fishHidden).toBool());

    // A click on the icon hides a shown fish and shows a hidden one.
    icon()->activated();
    EXPECT_FALSE(w->isVisible());
    icon()->activated();
    EXPECT_TRUE(w->isVisible());

    // Turning the icon off while the fish is hidden brings the fish back first.
    c.hideFish();
    ASSERT_FALSE(w->isVisible());
    c.toggleTrayIcon();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(c.statusIcon(), nullptr);
    EXPECT_FALSE(f.prefs.boolForKey(PrefKey::showTrayIcon));
    EXPECT_FALSE(f.prefs.objectForKey(PrefKey::fishHidden).toBool());
    c.hideFish();
    EXPECT_TRUE(w->isVisible()) << "no icon, no hiding";
    c.toggleTrayIcon();
    ASSERT_NE(icon(), nullptr);
    EXPECT_TRUE(icon()->visible);
}

// A tray that goes away while the fish is hidden (its panel quit) would leave no way back: the
// fish comes back by itself, and the app stops looking once it is shown.
TEST_F(WindowCommands, AHiddenFishComesBackWhenTheTrayGoesAway)
{
    f.trayAvailable = true;
    f.start();
    MainWindow* w = c.window();
    ASSERT_NE(icon(), nullptr);
    icon()->click(); // hidden from the tray: the icon has been seen there
    ASSERT_FALSE(w->isVisible());
    ASSERT_NE(c.trayWatchTimer(), nullptr);
    EXPECT_TRUE(c.trayWatchTimer()->isActive());
    EXPECT_FALSE(WaitFor([&] { return w->isVisible(); }, MeritController::kTrayWatchMs + 300))
        << "the tray is still there";
    f.trayAvailable = false;
    EXPECT_TRUE(WaitFor([&] { return w->isVisible(); }, MeritController::kTrayWatchMs * 3));
    EXPECT_FALSE(f.prefs.objectForKey(PrefKey::fishHidden).toBool());
    EXPECT_FALSE(c.trayWatchTimer()->isActive());
    // Shown by hand, it stops looking too.
    f.trayAvailable = true;
    c.hideFish();
    EXPECT_TRUE(c.trayWatchTimer()->isActive());
    c.showFish();
    EXPECT_FALSE(c.trayWatchTimer()->isActive());
}

TEST_F(WindowCommands, TheTrayMenuFollowsChangesMadeFromTheContextMenu)
{
    f.start();
    ASSERT_NE(icon(), nullptr);
    const auto fadeMarked = [&] {
        const MenuItemSpec* fade = icon()->item(QStringLiteral("Fade When Hovered"));
        return fade && fade->checked;
    };
    EXPECT_FALSE(fadeMarked());
    f.dialogs.onMenu = [](const QList<MenuItemSpec>& items) { items[9].action(); };
    c.showContextMenu(QPoint(10, 10));
    EXPECT_TRUE(fadeMarked());
    f.dialogs.onMenu = [](const QList<MenuItemSpec>& items) { items[7].submenu[3].action(); };
    c.showContextMenu(QPoint(10, 10));
    const MenuItemSpec* size = icon()->item(QStringLiteral("Size"));
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(size->submenu[3].checked) << "largest";
}

TEST(WindowCommandsStart, AHiddenFishStaysHiddenOnlyWhereATrayShowsItsIcon)
{
    TempHome home;
    const struct {
        const char* what;
        bool tray, iconOn, hidden;
    } cases[] = {
        {"a tray", true, true, true},
        {"no tray on this desktop", false, true, false},
        {"the icon turned off", true, false, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        ControllerFixture f;
        f.trayAvailable = tc.tray;
        f.prefs.setBool(PrefKey::fishHidden, true);
        f.prefs.setBool(PrefKey::showTrayIcon, tc.iconOn);
        f.start();
        EXPECT_EQ(f.c().window()->isVisible(), !tc.hidden);
        EXPECT_EQ(f.c().fishShown(), !tc.hidden);
        EXPECT_EQ(f.prefs.objectForKey(PrefKey::fishHidden).toBool(), tc.hidden) << "what the fish is, is stored";
        if (tc.hidden) {
            f.c().showFish();
            EXPECT_TRUE(f.c().window()->isVisible());
        }
    }
}

TEST_F(WindowCommands, AlertsAboutTheFishOpenOnItsScreenClearOfItAndOthersOverTheirOwner)
{
    f.start();
    f.dialogs.answer(kFirstButton);
    c.showAbout();
    ASSERT_FALSE(f.dialogs.shown.empty());
    EXPECT_EQ(f.dialogs.shown.back().owner, nullptr) << "the About panel is about the fish";

    // The Qt dialogs place them: a fish in the middle of the screen, and a window of its own.
    const QRect screen = area();
    QWindow fish;
    fish.setGeometry(QRect(screen.center() - QPoint(60, 60), QSize(120, 125)));
    QWindow owner;
    owner.setGeometry(QRect(screen.x() + 40, screen.y() + 40, 500, 400));
    QtModalDialogs dialogs;
    dialogs.fishWindow = [&]() -> QWindow* { return &fish; };
    const auto notice = [&](QWindow* over) {
        AlertRequest alert = OkAlert(QStringLiteral("A notice"), QStringLiteral("Its details."), false);
        alert.owner = over;
        dialogs.showNotice(alert);
        QWidget* shown = nullptr;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->objectName() == QLatin1String("noticeDialog") && t->isVisible())
                shown = t;
        return shown;
    };
    QWidget* about = notice(nullptr);
    ASSERT_NE(about, nullptr);
    const QRect zone = fish.geometry().adjusted(-24, -24, 24, 24);
    EXPECT_FALSE(about->frameGeometry().intersects(zone)) << "clear of the fish";
    EXPECT_TRUE(screen.contains(about->frameGeometry()));
    EXPECT_NEAR(about->frameGeometry().center().x(), screen.center().x(), 8) << "above or below it, centred across";
    about->close();

    QWidget* over = notice(&owner);
    ASSERT_NE(over, nullptr);
    EXPECT_LE((over->frameGeometry().center() - owner.geometry().center()).manhattanLength(), 20)
        << "centred over its owner (allowing for the frame it will get)";
    over->close();
}
