// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/WindowPlacement.h"

using namespace WindowPlacement;

TEST(WindowPlacement, DefaultIsTwentyFromTheRightAndTenFromTheTop)
{
    const QRect area(0, 32, 1920, 1048); // a panel at the top
    const QPoint p = defaultOrigin(area);
    EXPECT_EQ(p, QPoint(1920 - 140, 42));
    EXPECT_EQ(area.x() + area.width() - (p.x() + kWindowSize.width()), 20);
    EXPECT_EQ(p.y() - area.y(), 10);
}

TEST(WindowPlacement, SavedOriginStaysOnlyWithTwentyFourByTwentyFourVisible)
{
    const QList<QRect> screens = {QRect(0, 0, 1000, 800), QRect(1000, 0, 800, 600)};
    const QRect primary = screens[0];
    const struct {
        QPoint saved;
        bool stays;
    } cases[] = {
        {QPoint(100, 100), true},
        {QPoint(1000 - 24, 100), true},    // 24 wide on the first screen
        {QPoint(1000 - 23, 700), false},   // 23 wide, and below the second screen
        {QPoint(1000 - 23, 100), true},    // the rest lies on the second screen
        {QPoint(500, 800 - 24), true},
        {QPoint(500, 800 - 23), false},    // 23 high
        {QPoint(-97, 10), false},          // 23 wide at the left edge
        {QPoint(-96, 10), true},
        {QPoint(5000, 5000), false},       // a screen that is gone
    };
    for (const auto& tc : cases) {
        const QPoint chosen = chooseOrigin(tc.saved, screens, primary);
        EXPECT_EQ(chosen == tc.saved, tc.stays) << tc.saved.x() << "," << tc.saved.y();
        if (!tc.stays) {
            EXPECT_EQ(chosen, QPoint(860, 10)) << "the default place on the primary screen";
        }
    }
    EXPECT_EQ(chooseOrigin(std::nullopt, screens, primary), QPoint(860, 10));
}

TEST(WindowPlacement, ANewSizeKeepsTheTopRightCornerWhereItWas)
{
    const QList<QRect> screens = {QRect(0, 0, 1000, 800), QRect(1000, 0, 800, 600)};
    const QRect primary = screens[0];
    const struct {
        const char* what;
        QRect frame;
        QSize size;
        QPoint origin;
        bool rightEdgeStays;
    } cases[] = {
        {"the default place, larger", QRect(860, 10, 120, 125), QSize(240, 250), QPoint(740, 10), true},
        {"the default place, smaller", QRect(860, 10, 120, 125), QSize(90, 94), QPoint(890, 10), true},
        {"on the second screen", QRect(1500, 300, 180, 188), QSize(120, 125), QPoint(1560, 300), true},
        {"partly off the left edge, still visible", QRect(-60, 100, 120, 125), QSize(240, 250), QPoint(-180, 100),
         true},
        // Dragged half off an edge, then made smaller: nothing of it would be left on the screen
        // with its corner kept, so it is pulled just inside the screen it was on, never sent to
        // another one.
        {"shrunk above the top edge", QRect(500, -150, 240, 250), QSize(90, 94), QPoint(650, 0), false},
        {"shrunk past the right edge of the second screen", QRect(1700, 300, 240, 250), QSize(90, 94),
         QPoint(1800 - 90, 300), false},
        {"partly off the left edge, made smaller", QRect(-200, 400, 240, 250), QSize(90, 94), QPoint(-50, 400), true},
        // Nowhere on any screen (the screen it was on has gone): the default place.
        {"on no screen", QRect(5000, 300, 240, 250), QSize(90, 94), QPoint(1000 - 20 - 90, 10), false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        const QPoint origin = resizedOrigin(tc.frame, tc.size, screens, primary);
        EXPECT_EQ(origin, tc.origin);
        EXPECT_TRUE(isVisibleOnScreens(QRect(origin, tc.size), screens));
        if (tc.rightEdgeStays)
            EXPECT_EQ(origin.x() + tc.size.width(), tc.frame.x() + tc.frame.width()) << "the right edge stays";
    }
}

TEST(WindowPlacement, AnAlertAboutTheFishOpensCentredOnItsScreenAndClearOfIt)
{
    const QRect area(0, 32, 1920, 1048); // a panel at the top
    const QSize alert(440, 200);
    const QPoint centred(740, 456);
    const auto clear = [&](QPoint origin, const QRect& fish) {
        return !QRect(origin, alert).intersects(fish.adjusted(-kAlertClearance, -kAlertClearance, kAlertClearance,
                                                              kAlertClearance));
    };
    const struct {
        const char* what;
        QRect fish;
        QPoint expected;
    } cases[] = {
        {"at the default place", QRect(1780, 42, 120, 125), centred},
        {"in the lower left corner", QRect(0, 950, 120, 125), centred},
        // Over the centre: beside it, on whichever side is nearest the centre.
        {"in the middle", QRect(900, 500, 120, 125), QPoint(740, 500 - 24 - 200)},
        {"a little above the middle", QRect(900, 420, 120, 125), QPoint(740, 420 + 125 + 24)},
        // As near above as below: the first side tried, above.
        {"large, over the middle", QRect(840, 431, 240, 250), QPoint(740, 431 - 24 - 200)},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        const QPoint origin = alertOrigin(alert, tc.fish, area);
        EXPECT_EQ(origin, tc.expected);
        EXPECT_TRUE(clear(origin, tc.fish));
        EXPECT_TRUE(area.contains(QRect(origin, alert)));
    }

    // The fish's own screen, wherever it is among the screens.
    const QRect second(1920, 0, 1280, 1024);
    EXPECT_EQ(alertOrigin(alert, QRect(3060, 10, 120, 125), second), QPoint(1920 + 420, 412));

    // Too large to clear a large fish on a small screen: where it covers the fish least, on the screen.
    const QRect small(0, 0, 800, 600);
    const QSize big(700, 300);
    const QRect fish(280, 175, 240, 250);
    const QPoint origin = alertOrigin(big, fish, small);
    EXPECT_TRUE(small.contains(QRect(origin, big)));
    const QRect covered = QRect(origin, big) & fish.adjusted(-24, -24, 24, 24);
    const QRect centredCover = QRect(QPoint(50, 150), big) & fish.adjusted(-24, -24, 24, 24);
    EXPECT_LT(qint64(covered.width()) * covered.height(), qint64(centredCover.width()) * centredCover.height());
}

TEST(WindowPlacement, AnAlertOfAnotherWindowOpensOverItAndOnTheScreen)
{
    const QRect area(0, 0, 1280, 800);
    const QSize alert(400, 160);
    EXPECT_EQ(alertOriginOver(alert, QRect(100, 100, 600, 400), area), QPoint(200, 220));
    // A window near an edge: the alert moves just enough to stay on the screen.
    EXPECT_EQ(alertOriginOver(alert, QRect(1100, 700, 300, 200), area), QPoint(880, 640));
    EXPECT_EQ(alertOriginOver(alert, QRect(-200, -100, 300, 200), area), QPoint(0, 0));
}

// The screens change under the shown window: it moves to the default place only when it is no
// longer visible enough by the start-up rule; otherwise it stays where the person put it.
TEST(WindowPlacement, AfterTheScreensChangeOnlyAWindowNoLongerVisibleMoves)
{
    const QRect left(0, 0, 1280, 800);
    const QRect right(1280, 0, 1280, 800);
    const struct {
        const char* what;
        QRect frame;
        QList<QRect> screens;
        QRect primary;
        std::optional<QPoint> moved;
    } cases[] = {
        {"still on the screen that stays", QRect(100, 100, 120, 125), {left}, left, std::nullopt},
        {"its screen was removed", QRect(2000, 300, 120, 125), {left}, left, QPoint(1140, 10)},
        {"only 23 pixels left on the remaining screen", QRect(1280 - 23, 300, 120, 125), {left}, left, QPoint(1140, 10)},
        {"24 pixels left", QRect(1280 - 24, 300, 120, 125), {left}, left, std::nullopt},
        {"its screen shrank under it", QRect(2000, 300, 120, 125), {left, QRect(1280, 0, 640, 800)}, left,
         QPoint(1140, 10)},
        {"the primary screen is the one left", QRect(100, 100, 120, 125), {right}, right, QPoint(2420, 10)},
        {"a panel took the place", QRect(100, 0, 120, 20), {QRect(0, 40, 1280, 760)}, QRect(0, 40, 1280, 760),
         QPoint(1140, 50)},
        {"both screens still there", QRect(2000, 300, 120, 125), {left, right}, left, std::nullopt},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(originAfterScreensChanged(tc.frame, tc.screens, tc.primary), tc.moved) << tc.what;
}
