// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QDateTime>
#include <functional>

#include "core/Clock.h"
#include "core/DailyTotals.h"
#include "core/MeritKinds.h"

// What the calendar's views read at every redraw: the time (which day is today) and the
// ledger's totals, kinds and punch cards. Read afresh each time, so a view always shows the newest merit. A part
// left empty reads as no merit, and no clock as the system's time.
struct CalendarSource {
    const Clock* clock = nullptr;
    std::function<qint64()> total;
    std::function<DailyTotals()> dailyTotals;
    std::function<DailyKinds()> dailyKinds;
    std::function<PunchCards()> punchCards;

    double now() const { return clock ? clock->now() : double(QDateTime::currentSecsSinceEpoch()); }
    qint64 lifetimeTotal() const { return total ? total() : 0; }
    DailyTotals days() const { return dailyTotals ? dailyTotals() : DailyTotals{}; }
    DailyKinds kinds() const { return dailyKinds ? dailyKinds() : DailyKinds{}; }
    PunchCards cards() const { return punchCards ? punchCards() : PunchCards{}; }
};
