// SPDX-License-Identifier: GPL-3.0-or-later
// The month's layout and texts, without a window.
#include "CoreTestSupport.h"

#include "calendar/CalendarModel.h"

using namespace CalendarModel;

TEST(CalendarModel, MonthShapes)
{
    const Month feb = Layout(2021, 2, 0, {}, QString(), false);
    ASSERT_EQ(feb.cells.size(), 28u);
    EXPECT_EQ(feb.cells.front().column, 0);
    EXPECT_EQ(feb.cells.back().row, 3) << "four rows";
    const Month mar = Layout(2026, 3, 0, {}, QString(), false);
    ASSERT_EQ(mar.cells.size(), 31u);
    EXPECT_EQ(mar.cells.front().column, 6);
    EXPECT_EQ(mar.cells.back().row, 5) << "six rows";
    EXPECT_DOUBLE_EQ(mar.cells.back().box.y(), 367);
    EXPECT_EQ(mar.cells.front().box, QRectF(14 + 76 * 6, 112, 74, 48));
    EXPECT_EQ(mar.cells.front().textRect, QRectF(14 + 76 * 6 + 2, 126, 70, 20));
}

TEST(CalendarModel, MonthStepsCarryIntoTheYear)
{
    const struct {
        qint64 y, m, d, ey, em;
    } cases[] = {{2026, 1, -1, 2025, 12},  {2025, 12, 1, 2026, 1}, {2025, 13 - 1, 0, 2025, 12},
                 {2026, 3, -15, 2024, 12}, {2026, 3, 25, 2028, 4}, {1, 1, -1, 0, 12}};
    for (const auto& tc : cases)
        EXPECT_EQ(ShiftMonth(tc.y, tc.m, tc.d), std::make_pair(tc.ey, tc.em)) << tc.y << "-" << tc.m << "+" << tc.d;
}

TEST(CalendarModel, TotalsTextsAndFontSizes)
{
    DailyTotals totals = {{QStringLiteral("2026-03-05"), 9999},
                          {QStringLiteral("2026-03-06"), 10000},
                          {QStringLiteral("2025-03-05"), 7}, // same month, another year
                          {QStringLiteral("2026-03-07"), 123456789012LL}};
    const Month zh = Layout(2026, 3, 555, totals, QStringLiteral("2026-03-06"), true);
    EXPECT_EQ(zh.header, QStringLiteral("2026 年 3 月"));
    EXPECT_EQ(zh.monthTotal, 9999u + 10000u + 123456789012ULL);
    EXPECT_EQ(zh.lifetimeLine, QStringLiteral("累计功德  555"));
    EXPECT_EQ(zh.weekdays.first(), QStringLiteral("一"));
    EXPECT_EQ(zh.cells[4].text, QStringLiteral("9999（05）"));
    EXPECT_EQ(zh.cells[4].fontSize, 15);
    EXPECT_EQ(zh.cells[5].text, QStringLiteral("10000（06）"));
    EXPECT_EQ(zh.cells[5].fontSize, 11);
    EXPECT_EQ(zh.cells[6].fontSize, 10) << "13 characters or more";
    EXPECT_TRUE(zh.cells[5].today);
    EXPECT_EQ(std::count_if(zh.cells.begin(), zh.cells.end(), [](const Cell& c) { return c.today; }), 1);

    DailyTotals en = {{QStringLiteral("2026-03-05"), 999}, {QStringLiteral("2026-03-06"), 1000}};
    const Month e = Layout(2026, 3, 0, en, QString(), false);
    EXPECT_EQ(e.header, QStringLiteral("2026 / 03"));
    EXPECT_EQ(e.cells[4].text, QStringLiteral("999 (05)"));
    EXPECT_EQ(e.cells[4].fontSize, 15);
    EXPECT_EQ(e.cells[5].text, QStringLiteral("1000 (06)"));
    EXPECT_EQ(e.cells[5].fontSize, 11);
    EXPECT_EQ(e.monthLine, QStringLiteral("This Month  1999"));
    EXPECT_EQ(e.weekdays.last(), QStringLiteral("SUN"));
}

TEST(CalendarModel, CellFontSizeBoundaries)
{
    const std::pair<qsizetype, int> cases[] = {{1, 15}, {8, 15}, {9, 11}, {12, 11}, {13, 10}, {30, 10}};
    for (const auto& [chars, size] : cases)
        EXPECT_EQ(CellFontSize(chars), size) << chars;
    // In both languages a twelve-character text is drawn at 11, thirteen at 10.
    const DailyTotals twelve = {{QStringLiteral("2026-03-05"), 12345678}, {QStringLiteral("2026-03-06"), 123456789}};
    const Month en = Layout(2026, 3, 0, twelve, QString(), false);
    EXPECT_EQ(en.cells[4].text.size(), 13);
    EXPECT_EQ(en.cells[4].fontSize, 10);
    const Month zh = Layout(2026, 3, 0, twelve, QString(), true);
    EXPECT_EQ(zh.cells[5].text.size(), 13);
    EXPECT_EQ(zh.cells[5].fontSize, 10);
    EXPECT_EQ(zh.cells[4].text.size(), 12);
    EXPECT_EQ(zh.cells[4].fontSize, 11);
}

TEST(CalendarModel, FutureMonthShowsZerosWithoutHighlight)
{
    const Month m = Layout(2030, 7, 10, {{QStringLiteral("2026-03-01"), 4}}, QStringLiteral("2026-03-01"), false);
    EXPECT_EQ(m.monthTotal, 0u);
    EXPECT_EQ(m.cells[0].text, QStringLiteral("0 (01)"));
    EXPECT_TRUE(std::none_of(m.cells.begin(), m.cells.end(), [](const Cell& c) { return c.today; }));
}

// The day under the pointer, for the month's tooltips: inside a day's box only.
TEST(CalendarModel, TheDayUnderAPoint)
{
    // March 2026 starts on a Sunday (column 6) and ends in the sixth row.
    const struct {
        QPointF at;
        const char* key;
    } cases[] = {
        {{14 + 76 * 6 + 1, 112 + 1}, "2026-03-01"},
        {{14 + 76 * 6 + 73.5, 112 + 47.5}, "2026-03-01"}, // its box's far corner
        {{14 + 76 * 6 + 74.5, 112 + 10}, ""},             // right of the last column
        {{14 + 1, 112 + 51 + 1}, "2026-03-02"},
        {{14 + 74.5, 112 + 51 + 1}, ""},                  // the gap between two boxes
        {{14 + 1, 112 + 51 + 48.5}, ""},                  // the gap between two rows
        {{14 + 1, 112 + 1}, ""},                          // a box of February's days
        {{14 + 76 * 1 + 5, 112 + 51 * 5 + 5}, "2026-03-31"},
        {{14 + 76 * 2 + 5, 112 + 51 * 5 + 5}, ""},        // after the last day
        {{13, 120}, ""},
        {{100, 111}, ""},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(KeyAt(2026, 3, tc.at), QString::fromLatin1(tc.key)) << tc.at.x() << "," << tc.at.y();
}
