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
