// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/YearModel.h"

namespace YearModel {

namespace {

QString decimal(unsigned __int128 v)
{
    if (v == 0)
        return QStringLiteral("0");
    char buf[48];
    int n = 0;
    while (v > 0) {
        buf[n++] = char('0' + int(v % 10));
        v /= 10;
    }
    QString s;
    s.reserve(n);
    while (n > 0)
        s.append(QLatin1Char(buf[--n]));
    return s;
}

int digit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : -1;
}

QString daysText(qint64 n, bool chinese)
{
    if (chinese)
        return QStringLiteral("%1 天").arg(n);
    return n == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(n);
}

QString isoDate(const QDate& d)
{
    return d.toString(Qt::ISODate);
}

QString runSpan(const Run& r, bool chinese)
{
    if (r.days == 0)
        return QString();
    if (r.first == r.last)
        return isoDate(r.first);
    return isoDate(r.first) + (chinese ? QStringLiteral(" 至 ") : QStringLiteral(" – ")) + isoDate(r.last);
}

} // namespace

int ColourStep(qint64 count, qint64 max)
{
    if (count <= 0 || max <= 0)
        return 0;
    if (count >= max)
        return 4;
    // ceil(4 * count / max) without overflow for counts up to 2^63 - 1.
    const unsigned __int128 scaled = (unsigned __int128)count * 4u + (unsigned __int128)(max - 1);
    return int(scaled / (unsigned __int128)max);
}

std::pair<int, int> GridPosition(const QDate& date)
{
    const int offset = QDate(date.year(), 1, 1).dayOfWeek() - 1; // Monday 0
    const int index = offset + date.dayOfYear() - 1;
    return {index / 7, index % 7};
}

QRectF SquareRect(int column, int row)
{
    return QRectF(kGridX + kPitch * column, kGridY + kPitch * row, kSquare, kSquare);
}

QDate DateOfKey(const QString& key)
{
    if (key.size() != 10 || key[4] != QLatin1Char('-') || key[7] != QLatin1Char('-'))
        return QDate();
    int parts[8];
    const int at[8] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (int i = 0; i < 8; ++i) {
        parts[i] = digit(key[at[i]]);
        if (parts[i] < 0)
            return QDate();
    }
    const int y = parts[0] * 1000 + parts[1] * 100 + parts[2] * 10 + parts[3];
    const int m = parts[4] * 10 + parts[5];
    const int d = parts[6] * 10 + parts[7];
    if (!QDate::isValid(y, m, d))
        return QDate();
    return QDate(y, m, d);
}

Run CurrentRun(const DailyTotals& dailyTotals, const QDate& today)
{
    Run run;
    if (!today.isValid())
        return run;
    // Keys sort like their dates, so walking back from today meets the days newest first.
    QDate expected = today;
    auto it = dailyTotals.upperBound(today.toString(Qt::ISODate));
    while (it != dailyTotals.begin()) {
        --it;
        const QDate d = DateOfKey(it.key());
        if (!d.isValid() || it.value() <= 0)
            continue;
        if (d == expected || (run.days == 0 && d == today.addDays(-1))) {
            if (run.days == 0)
                run.last = d;
            ++run.days;
            run.first = d;
            expected = d.addDays(-1);
        } else {
            break;
        }
    }
    return run;
}

Year Layout(qint64 year, const DailyTotals& dailyTotals, const QString& todayKey, bool chinese)
{
    Year y;
    y.year = year;
    y.header = chinese ? QStringLiteral("%1 年").arg(year) : QString::number(year);
    const QDate first(int(year), 1, 1);
    const int length = first.daysInYear();
    const int offset = first.dayOfWeek() - 1;
    y.columns = (offset + length - 1) / 7 + 1;

    // Only the keys of this year, found by their common prefix in the sorted map.
    std::vector<qint64> counts(size_t(length), 0);
    const QString prefix = QString::asprintf("%04lld-", (long long)year);
    for (auto it = dailyTotals.lowerBound(prefix); it != dailyTotals.end() && it.key().startsWith(prefix); ++it) {
        const QDate d = DateOfKey(it.key());
        if (d.isValid() && d.year() == year)
            counts[size_t(d.dayOfYear() - 1)] = it.value();
    }
    qint64 max = 0;
    unsigned __int128 sum = 0;
    qint64 daysWithMerit = 0;
    for (qint64 c : counts)
        if (c > 0) {
            max = std::max(max, c);
            sum += (unsigned __int128)c;
            ++daysWithMerit;
        }
    y.yearTotal = decimal(sum);

    y.days.reserve(size_t(length));
    Run run;
    for (int i = 0; i < length; ++i) {
        Day day;
        day.date = first.addDays(i);
        day.key = day.date.toString(Qt::ISODate);
        day.column = (offset + i) / 7;
        day.row = (offset + i) % 7;
        day.square = SquareRect(day.column, day.row);
        day.count = counts[size_t(i)];
        day.step = ColourStep(day.count, max);
        day.today = day.key == todayKey;
        if (day.count > 0 && (!y.bestDay || day.count > y.bestDay->count))
            y.bestDay = day;
        if (day.count > 0) {
            if (run.days == 0)
                run.first = day.date;
            run.last = day.date;
            ++run.days;
            if (run.days > y.longestRun.days)
                y.longestRun = run;
        } else {
            run = Run{};
        }
        y.days.push_back(std::move(day));
    }
    y.currentRun = CurrentRun(dailyTotals, DateOfKey(todayKey));

    static const char* const kEnglishMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m) {
        const int column = GridPosition(QDate(int(year), m, 1)).first;
        y.months.push_back({chinese ? QStringLiteral("%1月").arg(m) : QLatin1String(kEnglishMonths[m - 1]),
                            QRectF(kGridX + kPitch * column, 62, 4 * kPitch, 16)});
    }
    y.weekdayLabels = chinese ? QStringList{QStringLiteral("一"), QStringLiteral("三"), QStringLiteral("五")}
                              : QStringList{QStringLiteral("MON"), QStringLiteral("WED"), QStringLiteral("FRI")};

    y.statLabels = chinese ? std::array<QString, 4>{QStringLiteral("本年功德"), QStringLiteral("最佳一天"),
                                                    QStringLiteral("最长连续"), QStringLiteral("当前连续")}
                           : std::array<QString, 4>{QStringLiteral("YEAR TOTAL"), QStringLiteral("BEST DAY"),
                                                    QStringLiteral("LONGEST RUN"), QStringLiteral("CURRENT RUN")};
    y.statValues[0] = y.yearTotal;
    y.statDetails[0] = chinese ? QStringLiteral("有功德 %1 天").arg(daysWithMerit)
                               : (daysWithMerit == 1 ? QStringLiteral("1 day with merit")
                                                     : QStringLiteral("%1 days with merit").arg(daysWithMerit));
    y.statValues[1] = y.bestDay ? QString::number(y.bestDay->count) : QStringLiteral("–");
    y.statDetails[1] = y.bestDay ? isoDate(y.bestDay->date) : QString();
    y.statValues[2] = daysText(y.longestRun.days, chinese);
    y.statDetails[2] = runSpan(y.longestRun, chinese);
    y.statValues[3] = daysText(y.currentRun.days, chinese);
    if (y.currentRun.days > 0) {
        const bool throughToday = y.currentRun.last == DateOfKey(todayKey);
        y.statDetails[3] = chinese
            ? (throughToday ? QStringLiteral("截至今天") : QStringLiteral("截至昨天"))
            : (throughToday ? QStringLiteral("through today") : QStringLiteral("through yesterday"));
    }
    return y;
}

QString DayTooltip(const Day& day, bool chinese)
{
    const qint64 n = std::max<qint64>(day.count, 0);
    if (chinese)
        return QStringLiteral("%1 · 功德 %2").arg(day.key).arg(n);
    return QStringLiteral("%1 · %2 %3")
        .arg(day.key)
        .arg(n)
        .arg(n == 1 ? QStringLiteral("merit") : QStringLiteral("merits"));
}

} // namespace YearModel
