// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <array>

// "yyyy-MM-dd" of the Gregorian date of an instant (seconds since the epoch) in the
// current local time zone. Re-reads the zone (TZ, /etc/localtime) on every call.
QString DateKeyForDate(double secondsSinceEpoch);

// The day key of "now" without a system call per input: remembers the local day's
// [start, end) and recomputes only when an instant falls outside it or the zone
// may have changed.
class DayKeyCache {
public:
    using Key = std::array<char, 11>; // ten characters and a terminating zero

    // Key of the instant. Cheap while the instant stays inside the cached day.
    const Key& keyFor(double secondsSinceEpoch);
    // Re-read the local time zone and forget the cached day.
    void refreshTimeZone();

private:
    void recompute(double secondsSinceEpoch);
    Key m_key{};
    double m_start = 0;
    double m_end = -1;
};

QString dayKeyToString(const DayKeyCache::Key& key);

// Where an instant falls in the local week: the year of its local date, its weekday (0 Monday
// ... 6 Sunday) and its hour (0 to 23).
struct LocalHour {
    int year = 0;
    int weekday = 0;
    int hour = 0;
};

// The local hour of "now" without a system call per input, like DayKeyCache: remembers the
// local hour's [start, end) and recomputes only when an instant falls outside it or the zone
// may have changed.
class LocalHourCache {
public:
    const LocalHour& hourFor(double secondsSinceEpoch);
    void refreshTimeZone();

private:
    LocalHour m_hour;
    double m_start = 0;
    double m_end = -1;
};
