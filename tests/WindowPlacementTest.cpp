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
