// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QMap>
#include <QString>
#include <array>
#include <optional>

#include "core/DailyTotals.h"

// What a merit was made of. Only the kind of the event is ever known here, never which key
// or button it was.
enum class MeritKind { Key, Click, Scroll };

// One day's merits by kind.
struct KindCounts {
    qint64 keys = 0; // key presses, auto-repeats included
    qint64 clicks = 0; // mouse-button presses
    qint64 scrolls = 0; // scroll gestures

    qint64& operator[](MeritKind kind);
    qint64 operator[](MeritKind kind) const;
    friend bool operator==(const KindCounts&, const KindCounts&) = default;
};

// Kinds of each day, keyed like DailyTotals. A day has an entry only when it was counted with
// its kinds from its first merit on; days counted before the kinds were kept have none.
using DailyKinds = QMap<QString, KindCounts>;

// Whether keys + clicks + scrolls is exactly total (summed without overflow).
bool KindsAddUp(const KindCounts& kinds, qint64 total);

// A day's kinds when they are known: an entry that adds up to the day's total. A day without
// an entry, or whose entry does not add up (a file edited by hand), has no known kinds: its
// breakdown is never guessed.
std::optional<KindCounts> KnownKinds(const DailyKinds& kinds, const DailyTotals& totals, const QString& key);

// The merits of one year by weekday and hour of the local day: 7 rows, Monday first, of 24
// hours, from the local time of each merit.
struct PunchCard {
    static constexpr int kWeekdays = 7;
    static constexpr int kHours = 24;
    std::array<qint64, kWeekdays * kHours> cells{};

    qint64& at(int weekday, int hour) { return cells[size_t(weekday * kHours + hour)]; }
    qint64 at(int weekday, int hour) const { return cells[size_t(weekday * kHours + hour)]; }
    friend bool operator==(const PunchCard&, const PunchCard&) = default;
};

// Punch cards by year (the year of the local date of the merits they hold).
using PunchCards = QMap<int, PunchCard>;
