// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/YearModel.h"

#include <algorithm>
#include <cmath>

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

QString grouped(unsigned __int128 v)
{
    const QString digits = decimal(v);
    QString out;
    out.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

struct KindSums {
    unsigned __int128 keys = 0;
    unsigned __int128 clicks = 0;
    unsigned __int128 scrolls = 0;
};

QString kindsText(const KindSums& k, bool chinese)
{
    if (chinese)
        return QStringLiteral("按键 %1 · 点击 %2 · 滚动 %3").arg(grouped(k.keys), grouped(k.clicks), grouped(k.scrolls));
    const auto counted = [](unsigned __int128 n, const char* one, const char* many) {
        return grouped(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    return counted(k.keys, "key", "keys") + QStringLiteral(" · ") + counted(k.clicks, "click", "clicks")
           + QStringLiteral(" · ") + counted(k.scrolls, "scroll", "scrolls");
}

QString notRecorded(bool chinese)
{
    return chinese ? QStringLiteral("按键 · 点击 · 滚动 未记录") : QStringLiteral("keys · clicks · scrolls not recorded");
}

QString meritsText(unsigned __int128 n, bool chinese)
{
    if (chinese)
        return QStringLiteral("功德 %1").arg(grouped(n));
    return grouped(n) + (n == 1 ? QStringLiteral(" merit") : QStringLiteral(" merits"));
}

QString weekdayName(int weekday, bool chinese)
{
    static const char* const kEnglish[] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                           "Friday", "Saturday", "Sunday"};
    static const char16_t* const kChinese[] = {u"星期一", u"星期二", u"星期三", u"星期四",
                                               u"星期五", u"星期六", u"星期日"};
    return chinese ? QString::fromUtf16(kChinese[weekday]) : QLatin1String(kEnglish[weekday]);
}

QString hourSpan(int hour)
{
    return QString::asprintf("%02d:00–%02d:00", hour, hour + 1);
}

} // namespace

ColourSteps QuartileSteps(std::vector<qint64> counts)
{
    counts.erase(std::remove_if(counts.begin(), counts.end(), [](qint64 c) { return c <= 0; }), counts.end());
    ColourSteps steps;
    if (counts.empty())
        return steps;
    std::sort(counts.begin(), counts.end());
    const size_t n = counts.size();
    const auto quartile = [&](size_t k) { return counts[(k * n + 3) / 4 - 1]; }; // day ceil(k n / 4)
    steps.firstQuartile = quartile(1);
    steps.median = quartile(2);
    steps.thirdQuartile = quartile(3);
    steps.best = counts.back();
    return steps;
}

int ColourStep(qint64 count, const ColourSteps& steps)
{
    if (count <= 0 || steps.best <= 0)
        return 0;
    if (count >= steps.best)
        return 4;
    if (count <= steps.firstQuartile)
        return 1;
    if (count <= steps.median)
        return 2;
    if (count <= steps.thirdQuartile)
        return 3;
    return 4;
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

Year Layout(qint64 year, const DailyTotals& dailyTotals, const QString& todayKey, bool chinese,
            const DailyKinds& dailyKinds, const PunchCards& punchCards)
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
    // Kinds only where they account for the day's whole count.
    std::vector<std::optional<KindCounts>> kinds(static_cast<size_t>(length));
    for (auto it = dailyKinds.lowerBound(prefix); it != dailyKinds.end() && it.key().startsWith(prefix); ++it) {
        const QDate d = DateOfKey(it.key());
        if (d.isValid() && d.year() == year && KindsAddUp(*it, counts[size_t(d.dayOfYear() - 1)]))
            kinds[size_t(d.dayOfYear() - 1)] = *it;
    }
    unsigned __int128 sum = 0;
    qint64 daysWithMerit = 0;
    qint64 daysWithKinds = 0;
    KindSums kindSums;
    for (int i = 0; i < length; ++i) {
        const qint64 c = counts[size_t(i)];
        if (c <= 0)
            continue;
        sum += (unsigned __int128)c;
        ++daysWithMerit;
        if (const auto& k = kinds[size_t(i)]) {
            ++daysWithKinds;
            kindSums.keys += (unsigned __int128)k->keys;
            kindSums.clicks += (unsigned __int128)k->clicks;
            kindSums.scrolls += (unsigned __int128)k->scrolls;
        }
    }
    y.yearTotal = decimal(sum);
    const ColourSteps steps = QuartileSteps(counts);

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
        day.kinds = kinds[size_t(i)];
        day.step = ColourStep(day.count, steps);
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
    y.statValues[0] = grouped(sum); // in groups of three, like every count beside it
    y.statDetails[0] = chinese ? QStringLiteral("有功德 %1 天").arg(daysWithMerit)
                               : (daysWithMerit == 1 ? QStringLiteral("1 day with merit")
                                                     : QStringLiteral("%1 days with merit").arg(daysWithMerit));
    y.statValues[1] = y.bestDay ? Grouped(y.bestDay->count) : QStringLiteral("–");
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

    if (daysWithKinds == daysWithMerit)
        y.kindsLine = kindsText(kindSums, chinese);
    else if (daysWithKinds == 0)
        y.kindsLine = notRecorded(chinese);
    else
        y.kindsLine = chinese ? kindsText(kindSums, true) + QStringLiteral("（%1 天中的 %2 天）").arg(daysWithMerit).arg(daysWithKinds)
                              : kindsText(kindSums, false)
                                    + QStringLiteral(" on %1 of %2 days").arg(daysWithKinds).arg(daysWithMerit);

    // The punch card: circles whose area follows the count, the fullest at kPunchRadius.
    const PunchCard card = punchCards.value(int(year));
    const qint64 fullest = *std::max_element(card.cells.begin(), card.cells.end());
    unsigned __int128 punchSum = 0;
    std::array<unsigned __int128, PunchCard::kWeekdays> byWeekday{};
    std::array<unsigned __int128, PunchCard::kHours> byHour{};
    y.punch.reserve(card.cells.size());
    for (int weekday = 0; weekday < PunchCard::kWeekdays; ++weekday)
        for (int hour = 0; hour < PunchCard::kHours; ++hour) {
            PunchCell cell;
            cell.weekday = weekday;
            cell.hour = hour;
            cell.count = card.at(weekday, hour);
            cell.box = QRectF(kPunchX + kPunchPitch * hour, kPunchY + kPunchPitch * weekday, kPunchPitch, kPunchPitch);
            if (cell.count > 0) {
                cell.radius =
                    std::max(kPunchDot, kPunchRadius * std::sqrt(double(cell.count) / double(fullest)));
                punchSum += (unsigned __int128)cell.count;
                byWeekday[size_t(weekday)] += (unsigned __int128)cell.count;
                byHour[size_t(hour)] += (unsigned __int128)cell.count;
            }
            y.punch.push_back(cell);
        }
    static const char* const kShortEnglish[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
    static const char16_t* const kShortChinese[] = {u"一", u"二", u"三", u"四", u"五", u"六", u"日"};
    for (int weekday = 0; weekday < PunchCard::kWeekdays; ++weekday)
        y.punchWeekdays.push_back({chinese ? QString::fromUtf16(kShortChinese[weekday]) : QLatin1String(kShortEnglish[weekday]),
                                   QRectF(kPunchX - 40, kPunchY + kPunchPitch * weekday + 3, 34, 14)});
    for (int hour = 0; hour < PunchCard::kHours; hour += 3)
        y.punchHours.push_back({QString::number(hour), QRectF(kPunchX + kPunchPitch * hour - 10, kPunchY - 18, 40, 14)});
    y.punchTitle = chinese ? QStringLiteral("何时积累功德") : QStringLiteral("When you earn merit");
    if (punchSum == 0)
        y.punchDetail = chinese ? QStringLiteral("尚无按小时记录的功德") : QStringLiteral("No merit counted by hour yet");
    else
        y.punchDetail = chinese ? QStringLiteral("按星期与小时记录的功德 %1").arg(grouped(punchSum))
                                : grouped(punchSum) + (punchSum == 1 ? QStringLiteral(" merit by weekday and hour")
                                                                     : QStringLiteral(" merits by weekday and hour"));
    const auto busiest = [](const auto& sums) -> std::optional<int> {
        const auto most = std::max_element(sums.begin(), sums.end()); // the first of equals
        if (*most == 0)
            return std::nullopt;
        return int(most - sums.begin());
    };
    y.busiestWeekday = busiest(byWeekday);
    y.busiestHour = busiest(byHour);
    y.busyLabels = chinese ? std::array<QString, 2>{QStringLiteral("最忙的星期"), QStringLiteral("最忙的时段")}
                           : std::array<QString, 2>{QStringLiteral("BUSIEST WEEKDAY"), QStringLiteral("BUSIEST HOUR")};
    y.busyValues = {QStringLiteral("–"), QStringLiteral("–")};
    if (y.busiestWeekday) {
        y.busyValues[0] = weekdayName(*y.busiestWeekday, chinese);
        y.busyDetails[0] = meritsText(byWeekday[size_t(*y.busiestWeekday)], chinese);
    }
    if (y.busiestHour) {
        y.busyValues[1] = hourSpan(*y.busiestHour);
        y.busyDetails[1] = meritsText(byHour[size_t(*y.busiestHour)], chinese);
    }
    return y;
}

QString Grouped(qint64 n)
{
    if (n >= 0)
        return grouped((unsigned __int128)n);
    return QLatin1Char('-') + grouped((unsigned __int128)(-(__int128)n));
}

QString KindsText(const KindCounts& kinds, bool chinese)
{
    return kindsText({(unsigned __int128)std::max<qint64>(kinds.keys, 0), (unsigned __int128)std::max<qint64>(kinds.clicks, 0),
                      (unsigned __int128)std::max<qint64>(kinds.scrolls, 0)},
                     chinese);
}

std::optional<std::pair<int, int>> PunchCellAt(const QPointF& point)
{
    const double x = point.x() - kPunchX;
    const double y = point.y() - kPunchY;
    if (x < 0 || y < 0)
        return std::nullopt;
    const int hour = int(x) / kPunchPitch;
    const int weekday = int(y) / kPunchPitch;
    if (hour >= PunchCard::kHours || weekday >= PunchCard::kWeekdays)
        return std::nullopt;
    return std::pair(weekday, hour);
}

QString PunchTooltip(int weekday, int hour, qint64 count, bool chinese)
{
    return weekdayName(weekday, chinese) + QLatin1Char(' ') + hourSpan(hour) + QStringLiteral(" · ")
           + meritsText((unsigned __int128)std::max<qint64>(count, 0), chinese);
}

QString DayTooltip(const Day& day, bool chinese)
{
    const qint64 n = std::max<qint64>(day.count, 0);
    QString text = day.key + QStringLiteral(" · ") + meritsText((unsigned __int128)n, chinese);
    if (day.kinds)
        text += QLatin1Char('\n') + KindsText(*day.kinds, chinese);
    else if (n > 0)
        text += QLatin1Char('\n') + notRecorded(chinese);
    return text;
}

} // namespace YearModel
