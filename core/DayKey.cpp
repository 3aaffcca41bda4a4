// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/DayKey.h"

#include <cmath>
#include <ctime>

namespace {

// "yyyy-MM-dd" in ASCII digits, written by hand: no locale, no allocation.
void formatKey(const std::tm& tm, char* out)
{
    const auto digits = [](char* at, unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i, value /= 10)
            at[i] = char('0' + value % 10);
    };
    digits(out, unsigned(tm.tm_year + 1900) % 10000u, 4);
    out[4] = '-';
    digits(out + 5, unsigned(tm.tm_mon + 1), 2);
    out[7] = '-';
    digits(out + 8, unsigned(tm.tm_mday), 2);
    out[10] = '\0';
}

std::tm localTm(double secondsSinceEpoch)
{
    const time_t t = static_cast<time_t>(std::floor(secondsSinceEpoch));
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

} // namespace

QString DateKeyForDate(double secondsSinceEpoch)
{
    tzset();
    char buf[11];
    formatKey(localTm(secondsSinceEpoch), buf);
    return QString::fromLatin1(buf, 10);
}

const DayKeyCache::Key& DayKeyCache::keyFor(double secondsSinceEpoch)
{
    if (!(secondsSinceEpoch >= m_start && secondsSinceEpoch < m_end))
        recompute(secondsSinceEpoch);
    return m_key;
}

void DayKeyCache::refreshTimeZone()
{
    tzset();
    m_end = -1;
    m_start = 0;
}

void DayKeyCache::recompute(double secondsSinceEpoch)
{
    std::tm tm = localTm(secondsSinceEpoch);
    formatKey(tm, m_key.data());
    std::tm midnight = tm;
    midnight.tm_hour = 0;
    midnight.tm_min = 0;
    midnight.tm_sec = 0;
    midnight.tm_isdst = -1;
    const time_t start = mktime(&midnight);
    std::tm next = tm;
    next.tm_mday += 1;
    next.tm_hour = 0;
    next.tm_min = 0;
    next.tm_sec = 0;
    next.tm_isdst = -1;
    const time_t end = mktime(&next);
    if (start == time_t(-1) || end == time_t(-1) || end <= start) {
        // Cannot bound the day: recompute on every call rather than risk a stale key.
        m_start = 0;
        m_end = -1;
        return;
    }
    m_start = double(start);
    m_end = double(end);
}

QString dayKeyToString(const DayKeyCache::Key& key) { return QString::fromLatin1(key.data(), 10); }

const LocalHour& LocalHourCache::hourFor(double secondsSinceEpoch)
{
    if (secondsSinceEpoch >= m_start && secondsSinceEpoch < m_end)
        return m_hour;
    const double whole = std::floor(secondsSinceEpoch);
    const std::tm tm = localTm(whole);
    m_hour.year = tm.tm_year + 1900;
    m_hour.weekday = (tm.tm_wday + 6) % 7; // tm counts from Sunday
    m_hour.hour = tm.tm_hour;
    // The local hour began minutes and seconds ago; zone offsets change on whole local hours
    // (and the day timer re-reads the zone every half minute besides).
    m_start = whole - tm.tm_min * 60 - tm.tm_sec;
    m_end = m_start + 3600;
    return m_hour;
}

void LocalHourCache::refreshTimeZone()
{
    tzset();
    m_start = 0;
    m_end = -1;
}
