// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/CalendarModel.h"

#include <QDate>
#include <cmath>

namespace CalendarModel {

std::pair<int, int> MonthShape(qint64 year, qint64 month)
{
    const QDate first(int(year), int(month), 1);
    return {first.dayOfWeek() - 1, first.daysInMonth()};
}

std::pair<qint64, qint64> ShiftMonth(qint64 year, qint64 month, qint64 delta)
{
    const qint64 index = year * 12 + (month - 1) + delta;
    const qint64 y = index >= 0 ? index / 12 : -((-index + 11) / 12);
    return {y, index - y * 12 + 1};
}

int CellFontSize(qsizetype characters)
{
    if (characters <= 8)
        return 15;
    if (characters <= 12)
        return 11;
    return 10;
}

QString CellKey(qint64 year, qint64 month, qint64 day)
{
    return QString::asprintf("%04lld-%02lld-%02lld", (long long)year, (long long)month, (long long)day);
}

Month Layout(qint64 year, qint64 month, qint64 lifetimeTotal, const DailyTotals& dailyTotals, const QString& todayKey,
             bool chinese)
{
    Month m;
    m.header = chinese ? QString::asprintf("%lld 年 %lld 月", (long long)year, (long long)month)
                       : QString::asprintf("%lld / %02lld", (long long)year, (long long)month);
    const QString prefix = QString::asprintf("%04lld-%02lld-", (long long)year, (long long)month);
    for (auto it = dailyTotals.begin(); it != dailyTotals.end(); ++it)
        if (it.key().startsWith(prefix))
            m.monthTotal += quint64(it.value());
    m.lifetimeLine = (chinese ? QStringLiteral("累计功德") : QStringLiteral("Total Merit")) + QStringLiteral("  ")
                     + QString::number(lifetimeTotal);
    m.monthLine = (chinese ? QStringLiteral("本月功德") : QStringLiteral("This Month")) + QStringLiteral("  ")
                  + QString::number(m.monthTotal);
    m.weekdays = chinese ? QStringList{QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                                       QStringLiteral("四"), QStringLiteral("五"), QStringLiteral("六"),
                                       QStringLiteral("日")}
                         : QStringList{QStringLiteral("MON"), QStringLiteral("TUE"), QStringLiteral("WED"),
                                       QStringLiteral("THU"), QStringLiteral("FRI"), QStringLiteral("SAT"),
                                       QStringLiteral("SUN")};
    const auto [firstColumn, days] = MonthShape(year, month);
    for (int n = 1; n <= days; ++n) {
        Cell c;
        c.day = n;
        const int index = firstColumn + n - 1;
        c.column = index % 7;
        c.row = index / 7;
        c.box = QRectF(14 + 76 * c.column, 112 + 51 * c.row, 74, 48);
        c.textRect = QRectF(c.box.x() + 2, c.box.y() + 14, 70, 20);
        c.key = CellKey(year, month, n);
        c.today = c.key == todayKey;
        c.count = quint64(dailyTotals.value(c.key, 0));
        c.text = chinese ? QString::asprintf("%llu（%02d）", (unsigned long long)c.count, n)
                         : QString::asprintf("%llu (%02d)", (unsigned long long)c.count, n);
        c.fontSize = CellFontSize(c.text.size());
        m.cells.push_back(c);
    }
    return m;
}

QString KeyAt(qint64 year, qint64 month, const QPointF& point)
{
    const double x = point.x() - 14;
    const double y = point.y() - 112;
    if (x < 0 || y < 0 || std::fmod(x, 76) >= 74 || std::fmod(y, 51) >= 48)
        return QString();
    const int column = int(x / 76);
    const int row = int(y / 51);
    if (column > 6)
        return QString();
    const auto [firstColumn, days] = MonthShape(year, month);
    const int day = row * 7 + column - firstColumn + 1;
    if (day < 1 || day > days)
        return QString();
    return CellKey(year, month, day);
}

} // namespace CalendarModel
