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

// Everything the year view draws, computed without a window (points, y down).
// A year is a grid of 7 rows (Monday at the top) by up to 54 week columns; column 0 holds
// 1 January, whatever its weekday.
namespace YearModel {

inline constexpr int kWidth = 820;
inline constexpr int kHeight = 340;
inline constexpr int kGridX = 44;
inline constexpr int kGridY = 82;
inline constexpr int kPitch = 14; // one square and the gap after it
inline constexpr int kSquare = 12;
inline constexpr int kSteps = 5; // colour steps: 0 for a day without merit, 1 to 4 scaled to the year

struct Day {
    QDate date;
    QString key; // "yyyy-MM-dd"
    int column = 0;
    int row = 0; // 0 Monday ... 6 Sunday
    QRectF square;
    qint64 count = 0; // as stored; zero or less counts as no merit
    int step = 0;
    bool today = false;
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
};

// Colour step of a count in a year whose highest count is max: 0 for none, else 1 to 4 in
// equal quarters of max (the highest day is always 4).
int ColourStep(qint64 count, qint64 max);
// Column and row of a date in its year's grid.
std::pair<int, int> GridPosition(const QDate& date);
// Top-left of the square at a grid position.
QRectF SquareRect(int column, int row);
// The run of days with merit that ends today, or yesterday when today has none yet.
Run CurrentRun(const DailyTotals& dailyTotals, const QDate& today);
// Day key "yyyy-MM-dd" of a date; a key that does not name a real date gives an invalid date.
QDate DateOfKey(const QString& key);

Year Layout(qint64 year, const DailyTotals& dailyTotals, const QString& todayKey, bool chinese);

// Text of the tooltip of one day.
QString DayTooltip(const Day& day, bool chinese);

} // namespace YearModel
