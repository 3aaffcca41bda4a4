// SPDX-License-Identifier: GPL-3.0-or-later
// The year's layout, colour steps, statistics and texts, without a window.
#include "CoreTestSupport.h"

#include "calendar/YearModel.h"

#include <limits>

using namespace YearModel;

namespace {
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
QString k(const char* s)
{
    return QString::fromUtf8(s);
}
} // namespace

TEST(YearModel, GridPositionsOfTheFirstAndLastDays)
{
    const struct {
        int y, m, d, column, row;
    } cases[] = {
        {2024, 1, 1, 0, 0}, // a leap year that starts on a Monday
        {2024, 3, 1, 8, 4}, // after 29 February
        {2024, 12, 31, 52, 1}, {2026, 1, 1, 0, 3}, // a Thursday
        {2026, 12, 31, 52, 3}, {2023, 1, 1, 0, 6}, // a Sunday alone in the first column
        {2023, 1, 2, 1, 0},    {2012, 12, 31, 53, 0}, // leap year from a Sunday: the 54th column
    };
    for (const auto& tc : cases) {
        const QDate date(tc.y, tc.m, tc.d);
        EXPECT_EQ(GridPosition(date), std::make_pair(tc.column, tc.row)) << date.toString(Qt::ISODate).toStdString();
        const Year y = Layout(tc.y, {}, QString(), false);
        const Day& day = y.days[size_t(date.dayOfYear() - 1)];
        EXPECT_EQ(day.date, date);
        EXPECT_EQ(day.square, QRectF(kGridX + kPitch * tc.column, kGridY + kPitch * tc.row, kSquare, kSquare));
    }
    const std::pair<int, int> lengths[] = {{2024, 53}, {2026, 53}, {2023, 53}, {2012, 54}, {2021, 53}};
    for (const auto& [year, columns] : lengths)
        EXPECT_EQ(Layout(year, {}, QString(), false).columns, columns) << year;
    EXPECT_EQ(Layout(2024, {}, QString(), false).days.size(), 366u);
    EXPECT_EQ(Layout(2026, {}, QString(), false).days.size(), 365u);
}

TEST(YearModel, ColourStepsInQuartersOfTheYearsHighest)
{
    const struct {
        qint64 count, max;
        int step;
    } cases[] = {
        {0, 100, 0},
        {-5, 100, 0},
        {1, 100, 1},
        {25, 100, 1},
        {26, 100, 2},
        {50, 100, 2},
        {51, 100, 3},
        {75, 100, 3},
        {76, 100, 4},
        {100, 100, 4},
        {1, 1, 4},
        {7, 0, 0},
        {kMax, kMax, 4},
        {1, kMax, 1},
        {kMax / 4, kMax, 1},
        {kMax / 4 + 1, kMax, 2},
        {kMax / 4 * 3 + 2, kMax, 3},
        {kMax / 4 * 3 + 3, kMax, 4},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(ColourStep(tc.count, tc.max), tc.step) << tc.count << " of " << tc.max;
}

TEST(YearModel, StatisticsOfAYear)
{
    DailyTotals totals;
    for (QDate d(2024, 1, 30); d <= QDate(2024, 2, 10); d = d.addDays(1))
        totals.insert(d.toString(Qt::ISODate), 5); // twelve days across a month boundary
    totals.insert(k("2024-03-05"), 1234);
    totals.insert(k("2024-07-01"), 1234); // as high, later: not the best day
    totals.insert(k("2024-12-31"), 1);
    totals.insert(k("2024-05-05"), 0);
    totals.insert(k("2024-06-01"), -7);
    totals.insert(k("2023-12-31"), 99); // another year
    totals.insert(k("2024-13-01"), 100000); // not a date
    totals.insert(k("2024-02-30"), 100000);
    totals.insert(k("2024-1-5"), 100000);

    const Year y = Layout(2024, totals, k("2025-01-01"), false);
    EXPECT_EQ(y.yearTotal, k("2529"));
    ASSERT_TRUE(y.bestDay.has_value());
    EXPECT_EQ(y.bestDay->date, QDate(2024, 3, 5));
    EXPECT_EQ(y.longestRun.days, 12);
    EXPECT_EQ(y.longestRun.first, QDate(2024, 1, 30));
    EXPECT_EQ(y.longestRun.last, QDate(2024, 2, 10));
    EXPECT_EQ(y.currentRun.days, 1) << "31 December, yesterday";
    EXPECT_EQ(y.days[size_t(QDate(2024, 3, 5).dayOfYear() - 1)].step, 4);
    EXPECT_EQ(y.days[size_t(QDate(2024, 2, 1).dayOfYear() - 1)].step, 1);
    EXPECT_EQ(y.days[size_t(QDate(2024, 6, 1).dayOfYear() - 1)].step, 0) << "a negative count is no merit";
    EXPECT_TRUE(std::none_of(y.days.begin(), y.days.end(), [](const Day& d) { return d.today; }));

    const std::array<QString, 4> values = {k("2529"), k("1234"), k("12 days"), k("1 day")};
    const std::array<QString, 4> details = {k("15 days with merit"), k("2024-03-05"), k("2024-01-30 – 2024-02-10"),
                                            k("through yesterday")};
    EXPECT_EQ(y.statValues, values);
    EXPECT_EQ(y.statDetails, details);
    EXPECT_EQ(y.statLabels[2], k("LONGEST RUN"));
    EXPECT_EQ(y.header, k("2024"));
    EXPECT_EQ(y.months[2].text, k("Mar"));
    EXPECT_EQ(y.months[2].rect.x(), kGridX + kPitch * 8);

    const Year zh = Layout(2024, totals, k("2024-12-31"), true);
    EXPECT_EQ(zh.header, QStringLiteral("2024 年"));
    EXPECT_EQ(zh.statValues[2], QStringLiteral("12 天"));
    EXPECT_EQ(zh.statDetails[2], QStringLiteral("2024-01-30 至 2024-02-10"));
    EXPECT_EQ(zh.statDetails[3], QStringLiteral("截至今天"));
    EXPECT_EQ(zh.months[11].text, QStringLiteral("12月"));
    EXPECT_TRUE(zh.days.back().today);

    const Year empty = Layout(2030, totals, k("2024-12-31"), false);
    EXPECT_EQ(empty.yearTotal, k("0"));
    EXPECT_FALSE(empty.bestDay.has_value());
    EXPECT_EQ(empty.statValues[1], QStringLiteral("–"));
    EXPECT_EQ(empty.statValues[2], k("0 days"));
    EXPECT_EQ(empty.statDetails[2], QString());
}

TEST(YearModel, TotalsBeyondSixtyFourBitsStayExact)
{
    const DailyTotals totals = {{k("2026-01-01"), kMax}, {k("2026-06-01"), kMax}, {k("2026-06-02"), 1}};
    const Year y = Layout(2026, totals, QString(), false);
    EXPECT_EQ(y.yearTotal, k("18446744073709551615"));
    EXPECT_EQ(y.days[0].step, 4);
    EXPECT_EQ(y.days[size_t(QDate(2026, 6, 2).dayOfYear() - 1)].step, 1);
}

TEST(YearModel, CurrentRunEndsTodayOrYesterday)
{
    const struct {
        const char* today;
        std::vector<std::pair<const char*, qint64>> days;
        qint64 run;
        const char* first;
        const char* last;
    } cases[] = {
        {"2026-03-10", {{"2026-03-08", 1}, {"2026-03-09", 4}, {"2026-03-10", 2}}, 3, "2026-03-08", "2026-03-10"},
        {"2026-03-10", {{"2026-03-08", 1}, {"2026-03-09", 4}}, 2, "2026-03-08", "2026-03-09"},
        {"2026-03-10", {{"2026-03-08", 1}, {"2026-03-10", 0}}, 0, "", ""},
        {"2026-01-02",
         {{"2025-12-30", 1}, {"2025-12-31", 1}, {"2026-01-01", 1}, {"2026-01-02", 1}},
         4,
         "2025-12-30",
         "2026-01-02"},
        {"2026-01-02", {{"2025-12-31", 1}, {"2026-01-01", 0}, {"2026-01-02", 1}}, 1, "2026-01-02", "2026-01-02"},
        {"2026-01-02", {{"2026-01-01", 3}, {"2026-01-01x", 9}, {"2025-12-31", 3}}, 2, "2025-12-31", "2026-01-01"},
        {"2026-01-02", {{"2026-01-01", 3}, {"2026-01-05", 9}}, 1, "2026-01-01", "2026-01-01"}, // a later day is ignored
        {"2024-03-01", {{"2024-02-28", 3}, {"2024-02-29", 3}, {"2024-03-01", 3}}, 3, "2024-02-28", "2024-03-01"},
    };
    for (const auto& tc : cases) {
        DailyTotals totals;
        for (const auto& [key, n] : tc.days)
            totals.insert(k(key), n);
        const YearModel::Run r = CurrentRun(totals, DateOfKey(k(tc.today)));
        EXPECT_EQ(r.days, tc.run) << tc.today;
        EXPECT_EQ(r.first, DateOfKey(k(tc.first))) << tc.today;
        EXPECT_EQ(r.last, DateOfKey(k(tc.last))) << tc.today;
    }
}

TEST(YearModel, DayKeysAndTooltips)
{
    const std::pair<const char*, QDate> keys[] = {
        {"2024-02-29", QDate(2024, 2, 29)}, {"2023-02-29", QDate()},  {"2024-1-05", QDate()},
        {"2024-01-05 ", QDate()},           {"２024-01-05", QDate()}, {"0001-01-01", QDate(1, 1, 1)},
    };
    for (const auto& [key, date] : keys)
        EXPECT_EQ(DateOfKey(QString::fromUtf8(key)), date) << key;
    Day d;
    d.key = k("2024-03-05");
    d.count = 1;
    EXPECT_EQ(DayTooltip(d, false), k("2024-03-05 · 1 merit"));
    d.count = 1234;
    EXPECT_EQ(DayTooltip(d, false), k("2024-03-05 · 1234 merits"));
    EXPECT_EQ(DayTooltip(d, true), QStringLiteral("2024-03-05 · 功德 1234"));
}

// The window, drawn by the real widgets and checked from their pixels.
