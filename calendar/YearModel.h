// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDate>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

#include "core/DailyTotals.h"
#include "core/MeritKinds.h"

// Everything the year view draws, computed without a window (points, y down).
// A year is a grid of 7 rows (Monday at the top) by up to 54 week columns; column 0 holds
// 1 January, whatever its weekday. Beneath the year's statistics, its punch card: 7 rows
// (Monday at the top) by 24 hours of the local day.
namespace YearModel {

inline constexpr int kWidth = 820;
inline constexpr int kHeight = 540;
inline constexpr int kGridX = 44;
inline constexpr int kGridY = 82;
inline constexpr int kPitch = 14; // one square and the gap after it
inline constexpr int kSquare = 12;
inline constexpr int kSteps = 5; // colour steps: 0 for a day without merit, 1 to 4 by the year's quartiles

inline constexpr int kPunchX = 64; // left edge of hour 0
inline constexpr int kPunchY = 330; // top of Monday's row
inline constexpr int kPunchPitch = 20; // one cell, across and down
inline constexpr double kPunchRadius = 8.5; // the circle of the fullest cell
inline constexpr double kPunchDot = 1.5; // the smallest circle, and the dot of an empty cell

struct Day {
    QDate date;
    QString key; // "yyyy-MM-dd"
    int column = 0;
    int row = 0; // 0 Monday ... 6 Sunday
    QRectF square;
    qint64 count = 0; // as stored; zero or less counts as no merit
    std::optional<KindCounts> kinds; // known only for days counted with their kinds
    int step = 0;
    bool today = false;
};

// The counts at the quartiles of a year's days with merit, and its best count.
struct ColourSteps {
    qint64 firstQuartile = 0;
    qint64 median = 0;
    qint64 thirdQuartile = 0;
    qint64 best = 0;
};

// One hour of one weekday on the punch card.
struct PunchCell {
    int weekday = 0; // 0 Monday ... 6 Sunday
    int hour = 0;
    qint64 count = 0;
    QRectF box; // kPunchPitch square
    double radius = 0; // of the circle at the box's centre: its area follows the count; 0 when empty
};

struct TextBox {
    QString text;
    QRectF rect;
};

struct MonthLabel {
    QString text;
    QRectF rect;
};

// Consecutive days with merit, first and last day included.
struct Run {
    qint64 days = 0;
    QDate first;
    QDate last;
};

struct Year {
    qint64 year = 0;
    QString header;
    std::vector<Day> days; // 365 or 366, 1 January first
    int columns = 0;
    std::vector<MonthLabel> months;
    QStringList weekdayLabels; // rows 0, 2 and 4
    // The statistics under the grid.
    QString yearTotal; // decimal; the sum can exceed 64 bits
    std::optional<Day> bestDay; // earliest of the days with the highest count
    Run longestRun; // inside the shown year; the earliest of equal length
    Run currentRun; // over all years, ending today or yesterday
    std::array<QString, 4> statLabels;
    std::array<QString, 4> statValues;
    std::array<QString, 4> statDetails;
    // The year's merits by kind, under the year total: the sums over the days whose kinds
    // are known, with how many days those are when not all.
    QString kindsLine;

    // The punch card, "When you earn merit".
    QString punchTitle;
    std::vector<PunchCell> punch; // 168: Monday's 24 hours first
    std::vector<TextBox> punchWeekdays; // a label per row
    std::vector<TextBox> punchHours; // a label every third hour
    QString punchDetail; // how many merits the card holds
    std::optional<int> busiestWeekday; // the row with the most merit; the earliest of equals
    std::optional<int> busiestHour; // the column with the most merit; the earliest of equals
    std::array<QString, 2> busyLabels;
    std::array<QString, 2> busyValues;
    std::array<QString, 2> busyDetails;
};

// The steps of a year from the counts of its days (zero or less is no merit and is left out).
// Quartiles by nearest rank: of n days sorted by count, the k-th quartile is the count of day
// ceil(k n / 4).
ColourSteps QuartileSteps(std::vector<qint64> counts);
// Colour step of a count: 0 for no merit; 1 up to the first quartile, 2 up to the median, 3 up
// to the third quartile, 4 above it. The best day is always 4, so one huge day takes the
// darkest step without turning every other day pale.
int ColourStep(qint64 count, const ColourSteps& steps);
// Column and row of a date in its year's grid.
std::pair<int, int> GridPosition(const QDate& date);
// Top-left of the square at a grid position.
QRectF SquareRect(int column, int row);
// The run of days with merit that ends today, or yesterday when today has none yet.
Run CurrentRun(const DailyTotals& dailyTotals, const QDate& today);
// Day key "yyyy-MM-dd" of a date; a key that does not name a real date gives an invalid date.
QDate DateOfKey(const QString& key);

Year Layout(qint64 year, const DailyTotals& dailyTotals, const QString& todayKey, bool chinese,
            const DailyKinds& dailyKinds = {}, const PunchCards& punchCards = {});

// A count with its digits in groups of three: "1,234,567".
QString Grouped(qint64 n);
// "1,234 keys · 120 clicks · 14 scrolls", or "按键 1,234 · 点击 120 · 滚动 14".
QString KindsText(const KindCounts& kinds, bool chinese);
// Text of the tooltip of one day: its date and merits and, on a second line, its kinds when
// known or that they were not recorded (a day with merit from before they were kept).
QString DayTooltip(const Day& day, bool chinese);
// The punch card's cell under a point: weekday and hour; nullopt outside the cells.
std::optional<std::pair<int, int>> PunchCellAt(const QPointF& point);
// Text of the tooltip of a punch card cell: "Tuesday 10:00–11:00 · 1,234 merits".
QString PunchTooltip(int weekday, int hour, qint64 count, bool chinese);

} // namespace YearModel
