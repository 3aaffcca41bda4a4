// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

#include "core/DailyTotals.h"

// Everything the month view draws, computed without a window (points, y down, 560 x 430).
namespace CalendarModel {

struct Cell {
    int day = 0;
    int column = 0;
    int row = 0;
    QRectF box;       // 74 x 48
    QRectF textRect;  // box inset 2 across, 14 down
    QString key;      // "yyyy-MM-dd"
    bool today = false;
    quint64 count = 0;
    QString text;
    int fontSize = 15;
};

struct Month {
    QString header;
    QString lifetimeLine;
    QString monthLine;
    QStringList weekdays;
    quint64 monthTotal = 0;
    std::vector<Cell> cells;
};

// Column of day 1 (Monday 0 ... Sunday 6) and the number of days, Gregorian.
std::pair<int, int> MonthShape(qint64 year, qint64 month);
// Month + delta, carried into the year.
std::pair<qint64, qint64> ShiftMonth(qint64 year, qint64 month, qint64 delta);
// 15 up to 8 characters, 11 for 9 to 12, 10 from 13 on.
int CellFontSize(qsizetype characters);
QString CellKey(qint64 year, qint64 month, qint64 day);

Month Layout(qint64 year, qint64 month, qint64 lifetimeTotal, const DailyTotals& dailyTotals, const QString& todayKey,
             bool chinese);

// The key of the day whose box holds the point; empty between boxes and outside the month.
QString KeyAt(qint64 year, qint64 month, const QPointF& point);

} // namespace CalendarModel
