// SPDX-License-Identifier: GPL-3.0-or-later
// The year's layout, colour steps, statistics and texts, without a window.
#include "CoreTestSupport.h"

#include "calendar/YearModel.h"

#include <algorithm>
#include <limits>

using namespace YearModel;

namespace {
// Checks the year's model by value: dates and daily totals go into Layout, and the grid places,
// colour steps, runs, sums and ready-made texts that come out are compared with figures worked out
// by hand. The smaller functions that deal with one date, count or point are also called directly,
// so a failure can be told apart from one in the layout as a whole. Many cases sit on a boundary,
// such as leap years, ties, malformed keys and counts at the end of the 64-bit range.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
// Decodes as UTF-8, which the literals with a middle dot, a dash or Chinese text need to compare
// equal to the model's strings.
QString k(const char* s)
{
    return QString::fromUtf8(s);
}
} // namespace

// A column is a week from Monday to Sunday and a row is a weekday, Monday being 0. The place
// follows from the day's index in the year plus the weekday of 1 January: 1 March 2024 has index
// 60 and the year starts on a Monday, so 60 is 8 weeks and 4 days, column 8, row 4. For 31
// December 2012 it is 365 plus 6, or 371: column 53, row 0.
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
        // The days lie in date order without gaps, so the day of the year less one is the index.
        const Day& day = y.days[size_t(date.dayOfYear() - 1)];
        EXPECT_EQ(day.date, date);
        EXPECT_EQ(day.square, QRectF(kGridX + kPitch * tc.column, kGridY + kPitch * tc.row, kSquare, kSquare));
    }
    // The weekday of 1 January plus the length of the year, in weeks rounded up: 2023 has 6 + 365
    // = 371, exactly 53 weeks, while 2012 has 6 + 366 = 372 and spills into a 54th.
    const std::pair<int, int> lengths[] = {{2024, 53}, {2026, 53}, {2023, 53}, {2012, 54}, {2021, 53}};
    for (const auto& [year, columns] : lengths)
        EXPECT_EQ(Layout(year, {}, QString(), false).columns, columns) << year;
    EXPECT_EQ(Layout(2024, {}, QString(), false).days.size(), 366u);
    EXPECT_EQ(Layout(2026, {}, QString(), false).days.size(), 365u);
}

// Steps by quartiles of the year's days with merit, the best day always in the darkest: one
// huge day no longer turns every other day pale.
TEST(YearModel, ColourStepsByQuartilesOfTheDaysWithMerit)
{
    // Counts from 1000 to 1280, no two alike, so that ties cannot blur where the quartiles cut.
    std::vector<qint64> ordinary;
    for (int i = 0; i < 281; ++i)
        ordinary.push_back(1000 + i);
    std::vector<qint64> huge = ordinary;
    // With this one there are 282 days. Cutting after the 71st, 141st and 212th in order of size
    // gives the steps 71, 70, 71 and 70 days.
    huge.push_back(9876543);
    // The expected steps follow from the counts at a quarter, half and three quarters of the
    // sorted days, each rank rounded up; a count equal to a quartile stays in the lower step. For
    // 1 to 8 the quartiles are 2, 4 and 6, so 3 and 4 are step 2. In the ties case they are 1, 1
    // and 3, so nothing lands in step 2. The highest count is step 4 even where it equals the
    // first quartile, as with a single day. Zero and negative counts are step 0 and stay out of
    // the ranking.
    const struct {
        const char* what;
        std::vector<qint64> counts;
        std::array<int, 5> perStep; // how many days in steps 0 to 4
        std::vector<int> steps; // of each count, when given
    } cases[] = {
        {"a single day", {5}, {0, 0, 0, 0, 1}, {4}},
        {"all days equal", {7, 7, 7, 7, 7}, {0, 0, 0, 0, 5}, {4, 4, 4, 4, 4}},
        {"eight days in even quarters", {8, 1, 2, 3, 4, 5, 6, 7}, {0, 2, 2, 2, 2}, {4, 1, 1, 2, 2, 3, 3, 4}},
        {"one huge day among 281 ordinary days", huge, {0, 71, 70, 71, 70}, {}},
        {"ties at the quartiles", {1, 1, 1, 1, 2, 3, 4, 5}, {0, 4, 0, 2, 2}, {1, 1, 1, 1, 3, 3, 4, 4}},
        {"days without merit", {0, -5, 3, 0}, {3, 0, 0, 0, 1}, {0, 0, 4, 0}},
        {"the largest counts", {1, kMax, kMax - 1, 2}, {0, 1, 1, 1, 1}, {1, 4, 3, 2}},
    };
    for (const auto& tc : cases) {
        const ColourSteps steps = QuartileSteps(tc.counts);
        std::array<int, 5> perStep{};
        std::vector<int> got;
        for (qint64 c : tc.counts) {
            // Kept in the order of the input rather than sorted, because the expected lists give a
            // step for each count at its own position.
            got.push_back(ColourStep(c, steps));
            ++perStep[size_t(got.back())];
        }
        EXPECT_EQ(perStep, tc.perStep) << tc.what;
        // The case with 282 counts lists no steps and is checked by its tally alone.
        if (!tc.steps.empty()) {
            EXPECT_EQ(got, tc.steps) << tc.what;
        }
        const qint64 best = *std::max_element(tc.counts.begin(), tc.counts.end());
        EXPECT_EQ(ColourStep(best, steps), 4) << tc.what << ": the best day is the darkest";
    }

    // The same year drawn: the best day darkest, the ordinary days in every step.
    DailyTotals totals;
    // Days are filled from 1 January in the order of the list, so the huge count, last at index
    // 281, falls on the 282nd day, 9 October.
    QDate d(2025, 1, 1);
    for (qint64 c : huge) {
        totals.insert(d.toString(Qt::ISODate), c);
        d = d.addDays(1);
    }
    const Year y = Layout(2025, totals, QString(), false);
    std::array<int, 5> perStep{};
    for (const Day& day : y.days)
        ++perStep[size_t(day.step)];
    // The 365 - 282 = 83 days with no entry at all join step 0.
    EXPECT_EQ(perStep, (std::array<int, 5>{365 - 282, 71, 70, 71, 70}));
    EXPECT_EQ(y.days[281].step, 4) << "9,876,543 on 9 October";
}

// One year with a long run, a tie for the best day and several entries that must not count, laid
// out three times: seen from the day after it ends, seen on its last day in Chinese, and as a
// different year that has no merit.
TEST(YearModel, StatisticsOfAYear)
{
    DailyTotals totals;
    for (QDate d(2024, 1, 30); d <= QDate(2024, 2, 10); d = d.addDays(1))
        totals.insert(d.toString(Qt::ISODate), 5); // twelve days across a month boundary
    // Far above the run's 5 a day, so that the best day and the longest run come from different
    // dates.
    totals.insert(k("2024-03-05"), 1234);
    totals.insert(k("2024-07-01"), 1234); // as high, later: not the best day
    // A single merit on the last day gives the current run something to reach when today is 1
    // January 2025.
    totals.insert(k("2024-12-31"), 1);
    totals.insert(k("2024-05-05"), 0);
    totals.insert(k("2024-06-01"), -7);
    totals.insert(k("2023-12-31"), 99); // another year
    totals.insert(k("2024-13-01"), 100000); // not a date
    // Has the right shape but names a day that does not exist; the next key names a real day
    // without its leading zeros. Each is given 100000 so that counting it would spoil the total
    // visibly.
    totals.insert(k("2024-02-30"), 100000);
    totals.insert(k("2024-1-5"), 100000);

    const Year y = Layout(2024, totals, k("2025-01-01"), false);
    // 12 days of 5, twice 1234 and the 1 on 31 December: 60 + 2468 + 1 = 2529. The zero, the
    // negative count, the other year and the malformed keys add nothing.
    EXPECT_EQ(y.yearTotal, k("2529"));
    ASSERT_TRUE(y.bestDay.has_value());
    EXPECT_EQ(y.bestDay->date, QDate(2024, 3, 5));
    EXPECT_EQ(y.longestRun.days, 12);
    EXPECT_EQ(y.longestRun.first, QDate(2024, 1, 30));
    EXPECT_EQ(y.longestRun.last, QDate(2024, 2, 10));
    // Today lies outside the year laid out, and the run is still found by looking back one day.
    EXPECT_EQ(y.currentRun.days, 1) << "31 December, yesterday";
    EXPECT_EQ(y.days[size_t(QDate(2024, 3, 5).dayOfYear() - 1)].step, 4);
    // Fifteen counts sorted are 1, then twelve times 5, then twice 1234. The first quartile is the
    // fourth, 5, and a count equal to it is step 1.
    EXPECT_EQ(y.days[size_t(QDate(2024, 2, 1).dayOfYear() - 1)].step, 1);
    EXPECT_EQ(y.days[size_t(QDate(2024, 6, 1).dayOfYear() - 1)].step, 0) << "a negative count is no merit";
    // No square may be marked, since 1 January 2025 has no place in 2024's grid.
    EXPECT_TRUE(std::none_of(y.days.begin(), y.days.end(), [](const Day& d) { return d.today; }));

    // The four statistics in their fixed order: total, best day, longest run, current run. The
    // labels and details use the same positions.
    const std::array<QString, 4> values = {k("2,529"), k("1,234"), k("12 days"), k("1 day")};
    const std::array<QString, 4> details = {k("15 days with merit"), k("2024-03-05"), k("2024-01-30 – 2024-02-10"),
                                            k("through yesterday")};
    EXPECT_EQ(y.statValues, values);
    EXPECT_EQ(y.statDetails, details);
    EXPECT_EQ(y.statLabels[2], k("LONGEST RUN"));
    EXPECT_EQ(y.header, k("2024"));
    EXPECT_EQ(y.months[2].text, k("Mar"));
    // A month's label stands over the column that holds its first day, and 1 March 2024 is in
    // column 8.
    EXPECT_EQ(y.months[2].rect.x(), kGridX + kPitch * 8);

    // The same totals with today moved to 31 December: the run of one day now ends today, and the
    // last square carries the mark.
    const Year zh = Layout(2024, totals, k("2024-12-31"), true);
    EXPECT_EQ(zh.header, QStringLiteral("2024 年"));
    EXPECT_EQ(zh.statValues[2], QStringLiteral("12 天"));
    EXPECT_EQ(zh.statDetails[2], QStringLiteral("2024-01-30 至 2024-02-10"));
    EXPECT_EQ(zh.statDetails[3], QStringLiteral("截至今天"));
    EXPECT_EQ(zh.months[11].text, QStringLiteral("12月"));
    EXPECT_TRUE(zh.days.back().today);

    // The totals hold no day of 2030. A missing best day is a dash, whereas a missing run is still
    // the number 0 with nothing under it.
    const Year empty = Layout(2030, totals, k("2024-12-31"), false);
    EXPECT_EQ(empty.yearTotal, k("0"));
    EXPECT_FALSE(empty.bestDay.has_value());
    EXPECT_EQ(empty.statValues[1], QStringLiteral("–"));
    EXPECT_EQ(empty.statValues[2], k("0 days"));
    EXPECT_EQ(empty.statDetails[2], QString());
}

TEST(YearModel, TotalsBeyondSixtyFourBitsStayExact)
{
    // Twice the largest signed value plus 1 is 18,446,744,073,709,551,615. A signed 64-bit sum
    // would overflow at the second entry, so the total is handed over as digits.
    const DailyTotals totals = {{k("2026-01-01"), kMax}, {k("2026-06-01"), kMax}, {k("2026-06-02"), 1}};
    const Year y = Layout(2026, totals, QString(), false);
    EXPECT_EQ(y.yearTotal, k("18446744073709551615"));
    EXPECT_EQ(y.statValues[0], k("18,446,744,073,709,551,615"));
    EXPECT_EQ(y.statValues[1], k("9,223,372,036,854,775,807"));
    EXPECT_EQ(y.days[0].step, 4);
    // The first quartile of three counts is the lowest, here 1, so this day is step 1 beside two
    // of the largest possible counts.
    EXPECT_EQ(y.days[size_t(QDate(2026, 6, 2).dayOfYear() - 1)].step, 1);
}

// The run may end yesterday because today can still earn its first merit. It is counted back over
// the turn of the year and over 29 February, and a zero breaks it just as a missing day does.
TEST(YearModel, CurrentRunEndsTodayOrYesterday)
{
    // In the third case today has 0 and yesterday no entry, so there is no run although 8 March
    // has merit. In the fifth the 0 on 1 January cuts off 31 December and leaves one day. In the
    // sixth the key with a trailing letter is passed over and the run of two stands.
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
        // Run needs its namespace here: a TEST body is a member of a class derived from
        // testing::Test, whose own Run would be found first.
        const YearModel::Run r = CurrentRun(totals, DateOfKey(k(tc.today)));
        EXPECT_EQ(r.days, tc.run) << tc.today;
        EXPECT_EQ(r.first, DateOfKey(k(tc.first))) << tc.today;
        EXPECT_EQ(r.last, DateOfKey(k(tc.last))) << tc.today;
    }
}

TEST(YearModel, DayKeysAndTooltips)
{
    // A key must be exactly four, two and two ASCII digits with dashes, and a real day. A missing
    // zero, a trailing space or a full-width digit gives the invalid date, and so does 29 February
    // outside a leap year.
    const std::pair<const char*, QDate> keys[] = {
        {"2024-02-29", QDate(2024, 2, 29)}, {"2023-02-29", QDate()},  {"2024-1-05", QDate()},
        {"2024-01-05 ", QDate()},           {"２024-01-05", QDate()}, {"0001-01-01", QDate(1, 1, 1)},
    };
    for (const auto& [key, date] : keys)
        EXPECT_EQ(DateOfKey(QString::fromUtf8(key)), date) << key;
    const struct {
        qint64 count;
        std::optional<KindCounts> kinds;
        const char* english;
        const char* chinese;
    } tips[] = {
        {0, std::nullopt, "2024-03-05 · 0 merits", "2024-03-05 · 功德 0"},
        {1, KindCounts{0, 1, 0}, "2024-03-05 · 1 merit\n0 keys · 1 click · 0 scrolls",
         "2024-03-05 · 功德 1\n按键 0 · 点击 1 · 滚动 0"},
        {1368, KindCounts{1234, 120, 14}, "2024-03-05 · 1,368 merits\n1,234 keys · 120 clicks · 14 scrolls",
         "2024-03-05 · 功德 1,368\n按键 1,234 · 点击 120 · 滚动 14"},
        {3, KindCounts{1, 1, 1}, "2024-03-05 · 3 merits\n1 key · 1 click · 1 scroll",
         "2024-03-05 · 功德 3\n按键 1 · 点击 1 · 滚动 1"},
        {1234, std::nullopt, "2024-03-05 · 1,234 merits\nkeys · clicks · scrolls not recorded",
         "2024-03-05 · 功德 1,234\n按键 · 点击 · 滚动 未记录"},
        {-4, std::nullopt, "2024-03-05 · 0 merits", "2024-03-05 · 功德 0"},
        {kMax, KindCounts{kMax, 0, 0},
         "2024-03-05 · 9,223,372,036,854,775,807 merits\n9,223,372,036,854,775,807 keys · 0 clicks · 0 scrolls",
         "2024-03-05 · 功德 9,223,372,036,854,775,807\n按键 9,223,372,036,854,775,807 · 点击 0 · 滚动 0"},
    };
    for (const auto& tc : tips) {
        // Filled by hand with only the key, the count and the kinds: the tooltip needs nothing
        // else from the layout.
        Day d;
        d.key = k("2024-03-05");
        d.count = tc.count;
        d.kinds = tc.kinds;
        EXPECT_EQ(DayTooltip(d, false), k(tc.english));
        EXPECT_EQ(DayTooltip(d, true), k(tc.chinese));
    }
}

TEST(YearModel, GroupedDigits)
{
    // The sign stays outside the grouping, so -1234 gets one comma and none after the minus. The
    // lowest value is here because its magnitude does not fit in a signed 64-bit number and cannot
    // be had by negating it.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0"},           {7, "7"},           {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"},
        {-1234, "-1,234"}, {kMax, "9,223,372,036,854,775,807"}, {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(Grouped(n), k(text)) << n;
}

// The year's merits by kind sum the days whose kinds are known, and say on how many days when
// that is not every day with merit; the squares' days carry their kinds only when they add up.
TEST(YearModel, TheYearsMeritsByKind)
{
    // Four days of 2026 have merit, 1 to 4 January. The last day of 2025 and the zero on 5 January
    // must not raise that to five or six.
    const DailyTotals totals = {{k("2026-01-01"), 10}, {k("2026-01-02"), 5}, {k("2026-01-03"), 1000},
                                {k("2026-01-04"), 4},  {k("2025-12-31"), 9}, {k("2026-01-05"), 0}};
    const struct {
        const char* what;
        DailyKinds kinds;
        const char* english;
        const char* chinese;
        // Days whose kinds add up to their count. In the third case 2 January has 5 + 1 = 6
        // against a count of 5 and loses its kinds, while 5 January keeps 0, 0, 0 because they
        // match its 0. The line still says 1 of 4 days, since a day without merit is not counted
        // in either number.
        std::vector<int> daysWithKinds; // days of January
    } cases[] = {
        {"every day known",
         {{k("2026-01-01"), {7, 2, 1}}, {k("2026-01-02"), {5, 0, 0}}, {k("2026-01-03"), {900, 99, 1}},
          {k("2026-01-04"), {0, 0, 4}}},
         "912 keys · 101 clicks · 6 scrolls", "按键 912 · 点击 101 · 滚动 6", {1, 2, 3, 4}},
        {"two of four days",
         {{k("2026-01-01"), {7, 2, 1}}, {k("2026-01-04"), {0, 0, 4}}, {k("2025-12-31"), {9, 0, 0}}},
         "7 keys · 2 clicks · 5 scrolls on 2 of 4 days", "按键 7 · 点击 2 · 滚动 5（4 天中的 2 天）", {1, 4}},
        {"kinds that do not add up",
         {{k("2026-01-01"), {7, 2, 1}}, {k("2026-01-02"), {5, 1, 0}}, {k("2026-01-05"), {0, 0, 0}}},
         "7 keys · 2 clicks · 1 scroll on 1 of 4 days", "按键 7 · 点击 2 · 滚动 1（4 天中的 1 天）", {1, 5}},
        {"none known", {}, "keys · clicks · scrolls not recorded", "按键 · 点击 · 滚动 未记录", {}},
    };
    for (const auto& tc : cases) {
        // With every day known the sums are 7 + 5 + 900 + 0 = 912 keys, 2 + 0 + 99 + 0 = 101
        // clicks and 1 + 0 + 1 + 4 = 6 scrolls, and the line then leaves out on how many days.
        const Year en = Layout(2026, totals, QString(), false, tc.kinds);
        EXPECT_EQ(en.kindsLine, k(tc.english)) << tc.what;
        EXPECT_EQ(Layout(2026, totals, QString(), true, tc.kinds).kindsLine, k(tc.chinese)) << tc.what;
        std::vector<int> withKinds;
        for (const Day& d : en.days)
            if (d.kinds)
                withKinds.push_back(d.date.day());
        EXPECT_EQ(withKinds, tc.daysWithKinds) << tc.what;
    }
    EXPECT_EQ(Layout(2030, totals, QString(), false).kindsLine, k("0 keys · 0 clicks · 0 scrolls"))
        << "a year without merit has none of any kind";
    // Sums beyond 64 bits keep every digit.
    const Year big = Layout(2026, {{k("2026-01-01"), kMax}, {k("2026-01-02"), kMax}}, QString(), false,
                            {{k("2026-01-01"), {kMax, 0, 0}}, {k("2026-01-02"), {kMax, 0, 0}}});
    // Twice the largest signed value, one less than the total tested earlier because no single
    // merit is added.
    EXPECT_EQ(big.kindsLine, k("18,446,744,073,709,551,614 keys · 0 clicks · 0 scrolls"));
}

// The punch card: one cell per weekday and hour, circles whose area follows the count, and the
// busiest weekday and hour in words.
TEST(YearModel, PunchCardAndTheBusiestWeekdayAndHour)
{
    // Cells are addressed by weekday, Monday being 0, and then by hour. The fullest cell is put on
    // Tuesday while Friday has the larger sum, so a busiest weekday taken from the fullest cell
    // would be wrong.
    PunchCards cards;
    PunchCard& card = cards[2026];
    card.at(1, 10) = 400; // Tuesday 10:00, the fullest cell
    card.at(1, 22) = 100;
    card.at(4, 10) = 300; // Friday
    card.at(4, 9) = 250;
    card.at(6, 0) = 1;
    cards[2025].at(0, 0) = 100000; // another year
    const Year y = Layout(2026, {}, QString(), false, {}, cards);
    // 7 rows of 24 hours, stored row by row: a cell's index is the weekday times 24 plus the hour.
    // Empty cells are present too.
    ASSERT_EQ(y.punch.size(), 168u);
    const PunchCell& fullest = y.punch[1 * 24 + 10];
    EXPECT_EQ(fullest.weekday, 1);
    EXPECT_EQ(fullest.hour, 10);
    EXPECT_EQ(fullest.count, 400);
    EXPECT_EQ(fullest.box, QRectF(kPunchX + 10 * kPunchPitch, kPunchY + kPunchPitch, kPunchPitch, kPunchPitch));
    EXPECT_DOUBLE_EQ(fullest.radius, kPunchRadius);
    // The radius goes with the square root of the share of the fullest cell: 100 of 400 is a
    // quarter, and its root is one half.
    EXPECT_DOUBLE_EQ(y.punch[1 * 24 + 22].radius, kPunchRadius / 2) << "a quarter of the count, a quarter of the area";
    // By the root alone 1 of 400 would have a twentieth of the full radius; the lower limit
    // replaces it.
    EXPECT_DOUBLE_EQ(y.punch[6 * 24 + 0].radius, kPunchDot) << "the smallest count still shows";
    EXPECT_EQ(y.punch[0].radius, 0) << "Monday 0:00 is empty: 2025's card is another year's";
    EXPECT_EQ(y.punch.back().box.bottomRight(), QPointF(kPunchX + 24 * kPunchPitch, kPunchY + 7 * kPunchPitch));
    EXPECT_EQ(y.busiestWeekday, 4) << "Friday's 550 over Tuesday's 500";
    // 10:00 has 400 + 300 = 700 over all weekdays, more than any other hour.
    EXPECT_EQ(y.busiestHour, 10);
    EXPECT_EQ(y.busyValues, (std::array<QString, 2>{k("Friday"), k("10:00–11:00")}));
    EXPECT_EQ(y.busyDetails, (std::array<QString, 2>{k("550 merits"), k("700 merits")}));
    // 400 + 100 + 300 + 250 + 1, without the 100000 of 2025.
    EXPECT_EQ(y.punchDetail, k("1,051 merits by weekday and hour"));
    EXPECT_EQ(y.punchTitle, k("When you earn merit"));
    ASSERT_EQ(y.punchWeekdays.size(), 7u);
    EXPECT_EQ(y.punchWeekdays[6].text, k("SUN"));
    EXPECT_EQ(y.punchHours.size(), 8u);
    // Eight labels for 24 hours stand three hours apart, so the fifth is 12.
    EXPECT_EQ(y.punchHours[4].text, k("12"));

    const Year zh = Layout(2026, {}, QString(), true, {}, cards);
    EXPECT_EQ(zh.punchTitle, QStringLiteral("何时积累功德"));
    EXPECT_EQ(zh.busyLabels, (std::array<QString, 2>{QStringLiteral("最忙的星期"), QStringLiteral("最忙的时段")}));
    EXPECT_EQ(zh.busyValues, (std::array<QString, 2>{QStringLiteral("星期五"), k("10:00–11:00")}));
    EXPECT_EQ(zh.busyDetails[0], QStringLiteral("功德 550"));
    EXPECT_EQ(zh.punchDetail, QStringLiteral("按星期与小时记录的功德 1,051"));
    EXPECT_EQ(zh.punchWeekdays[0].text, QStringLiteral("一"));

    // Equal rows and columns: the earliest weekday and hour.
    PunchCards ties;
    // Two equal cells that pull apart: the earlier weekday has the later hour. The expected
    // answers, weekday 2 and hour 3, come from different cells, because rows and columns are
    // summed and judged separately.
    ties[2026].at(2, 23) = 5;
    ties[2026].at(5, 3) = 5;
    const Year tied = Layout(2026, {}, QString(), false, {}, ties);
    EXPECT_EQ(tied.busiestWeekday, 2);
    EXPECT_EQ(tied.busiestHour, 3);
    EXPECT_EQ(tied.busyValues[1], k("03:00–04:00"));

    // A year with no card keeps all its cells, with radius 0, and the texts fall back to dashes
    // and a sentence.
    const Year empty = Layout(2027, {}, QString(), false, {}, cards);
    EXPECT_FALSE(empty.busiestWeekday.has_value());
    EXPECT_EQ(empty.busyValues, (std::array<QString, 2>{k("–"), k("–")}));
    EXPECT_EQ(empty.busyDetails, (std::array<QString, 2>{}));
    EXPECT_EQ(empty.punchDetail, k("No merit counted by hour yet"));
    EXPECT_TRUE(std::all_of(empty.punch.begin(), empty.punch.end(), [](const PunchCell& c) { return c.radius == 0; }));
}

TEST(YearModel, PunchCellsUnderAPointAndTheirTooltips)
{
    // The left and top edges belong to the grid and the right and bottom ones do not: half a pixel
    // inside the far corner is still Sunday 23:00, but exactly 24 cells to the right is outside.
    const struct {
        QPointF at;
        std::optional<std::pair<int, int>> cell;
    } cases[] = {
        {{kPunchX + 0.0, kPunchY + 0.0}, std::pair(0, 0)},
        {{kPunchX + 10 * kPunchPitch + 5.0, kPunchY + kPunchPitch + 19.0}, std::pair(1, 10)},
        {{kPunchX + 24 * kPunchPitch - 0.5, kPunchY + 7 * kPunchPitch - 0.5}, std::pair(6, 23)},
        {{kPunchX - 1.0, kPunchY + 5.0}, std::nullopt},
        {{kPunchX + 5.0, kPunchY - 1.0}, std::nullopt},
        {{kPunchX + 24.0 * kPunchPitch, kPunchY + 5.0}, std::nullopt},
        {{kPunchX + 5.0, kPunchY + 7.0 * kPunchPitch}, std::nullopt},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(PunchCellAt(tc.at), tc.cell) << tc.at.x() << "," << tc.at.y();
    EXPECT_EQ(PunchTooltip(1, 10, 1234, false), k("Tuesday 10:00–11:00 · 1,234 merits"));
    // The last hour ends at 24:00 rather than 00:00, and a single merit takes the singular.
    EXPECT_EQ(PunchTooltip(6, 23, 1, false), k("Sunday 23:00–24:00 · 1 merit"));
    EXPECT_EQ(PunchTooltip(0, 0, 0, true), QStringLiteral("星期一 00:00–01:00 · 功德 0"));
}

// The window, drawn by the real widgets and checked from their pixels.
