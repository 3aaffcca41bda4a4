// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QMap>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include "core/DailyTotals.h"
#include "core/DayKey.h"
#include "core/Failure.h"
#include "core/MeritKinds.h"

class Clock;
class PreferenceStore;

// While the app runs it saves the ledger this often when it changed (and at quit), and
// checks this often whether the day changed without input.
inline constexpr int kSaveIntervalMs = 5000;
inline constexpr int kDayCheckIntervalMs = 30000;

// Lifetime and daily merit, and whether they still have to reach the store.
struct LedgerState {
    qint64 total = 0;
    qint64 todayTotal = 0; // always the entry of dailyTotals under currentDayKey
    QString currentDayKey; // "yyyy-MM-dd" of the day merits are counted for
    DailyTotals dailyTotals;
    // What the days counted with their kinds were made of: keys + clicks + scrolls is the
    // day's entry of dailyTotals. An entry that does not add up (a file edited by hand) is
    // never counted into, and is dropped at its day's next merit.
    DailyKinds dailyKinds;
    // Whether today's merits are kept by kind: today started with them (no merit before the
    // kinds were kept), or its kinds add up to its total.
    bool todayKindsKept = true;
    PunchCards punchCards; // merits by year, weekday and local hour
    bool dirty = false; // changed since the last successful save
};

// The merit ledger: the lifetime total, one total per local calendar day, loading them from
// the preference store and writing them back when they changed, and the switch to a new day.
// Reads the wall clock for the day; knows nothing of windows or timers.
class Ledger {
public:
    Ledger(const Clock& clock, PreferenceStore& store);

    // Reads the totals from the store and names today. Leaves dirty as it is (false at start).
    void load();
    // Writes the totals to the store when they changed; a write that did not reach the disk
    // keeps them dirty, so the next save tries again.
    Status save();

    // The periodic save. A failure is worth telling once per run, at the second failed save in
    // a row (one can be a passing hiccup); tellFailure is set on that save only.
    struct SaveTick {
        Status saved;
        bool tellFailure = false;
    };
    SaveTick saveTick();

    // Names today afresh from the clock; true when the day changed (todayTotal is then that
    // day's stored entry). The days are not changed and nothing becomes dirty.
    bool ensureCurrentDay();
    // Re-reads the local time zone; the next ensureCurrentDay uses it.
    void refreshTimeZone();

    // Adds one merit of a kind to the lifetime total, today's total and today's entry, to
    // today's kinds when they are kept, and to the punch card at the local hour. False, and
    // nothing changed, when the lifetime total is already the largest 64-bit value; today's
    // total (and its kinds) stop at that value while the lifetime total still grows.
    bool addMerit(MeritKind kind);

    const LedgerState& state() const { return m_state; }
    qint64 total() const { return m_state.total; }
    qint64 todayTotal() const { return m_state.todayTotal; }
    const QString& currentDayKey() const { return m_state.currentDayKey; }
    const DailyTotals& dailyTotals() const { return m_state.dailyTotals; }
    const DailyKinds& dailyKinds() const { return m_state.dailyKinds; }
    const PunchCards& punchCards() const { return m_state.punchCards; }
    bool dirty() const { return m_state.dirty; }

private:
    // Whether merits of that day may be kept by kind: a day without merit starts with them; a
    // day with merit keeps them only when its kinds account for all of it.
    bool keepsKindsOf(const QString& dayKey) const;
    // The saved text of the days' totals and kinds, brought up to date with the days.
    void updateDaysText();

    const Clock& m_clock;
    PreferenceStore& m_store;
    LedgerState m_state;
    DayKeyCache m_dayKeys;
    LocalHourCache m_hours;
    // The days as the last save wrote them, by year (-1: keys that name no year): a save writes
    // anew only the years counted into since, so that twenty years of days cost little more
    // than the one that changed.
    struct DaysText {
        bool built = false; // false: every year is written anew at the next save
        QMap<int, QByteArray> totals;
        QMap<int, QByteArray> kinds;
    };
    DaysText m_daysText;
    QSet<int> m_yearsCountedInto; // since the last save
    int m_currentYear = -1; // of currentDayKey
    int m_failedSaveTicks = 0; // in a row
    bool m_failureTold = false; // once per run
};
