// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Ledger.h"

#include "core/Clock.h"
#include "core/JsonText.h"
#include "core/PreferenceKeys.h"
#include "core/PreferenceStore.h"

#include <limits>

namespace {
// The year a day key begins with ("yyyy-"), or -1 for a key that begins otherwise.
int yearGroupOf(const QString& key)
{
    if (key.size() < 5 || key[4] != QLatin1Char('-'))
        return -1;
    int year = 0;
    for (int i = 0; i < 4; ++i) {
        const char16_t c = key[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        year = year * 10 + (c - u'0');
    }
    return year;
}
} // namespace

Ledger::Ledger(const Clock& clock, PreferenceStore& store) : m_clock(clock), m_store(store) { }

void Ledger::load()
{
    m_state.total = m_store.integerForKey(PrefKey::total);
    m_state.dailyTotals = m_store.dailyTotalsForKey(PrefKey::dailyTotals).value_or(DailyTotals{});
    m_state.dailyKinds = m_store.dailyKindsForKey(PrefKey::dailyKinds).value_or(DailyKinds{});
    m_state.punchCards = m_store.punchCardsForKey(PrefKey::punchCards).value_or(PunchCards{});
    refreshTimeZone();
    m_state.currentDayKey = dayKeyToString(m_dayKeys.keyFor(m_clock.now()));
    m_state.todayTotal = m_state.dailyTotals.value(m_state.currentDayKey, 0);
    m_state.todayKindsKept = keepsKindsOf(m_state.currentDayKey);
    m_currentYear = yearGroupOf(m_state.currentDayKey);
    m_daysText = DaysText{};
    m_yearsCountedInto.clear();
}

bool Ledger::keepsKindsOf(const QString& dayKey) const
{
    const qint64 total = m_state.dailyTotals.value(dayKey, 0);
    const auto kinds = m_state.dailyKinds.constFind(dayKey);
    if (kinds == m_state.dailyKinds.constEnd())
        return total == 0; // merits from before the kinds were kept have none to add to
    return KindsAddUp(*kinds, total);
}

Status Ledger::save()
{
    if (!m_state.dirty)
        return {};
    m_store.setInteger(PrefKey::total, m_state.total);
    updateDaysText();
    m_store.setJsonText(PrefKey::dailyTotals, JsonText::Object(m_daysText.totals.values()));
    // In the same write as the totals: the file never holds kinds that disagree with them.
    m_store.setJsonText(PrefKey::dailyKinds, JsonText::Object(m_daysText.kinds.values()));
    m_store.setPunchCards(PrefKey::punchCards, m_state.punchCards);
    Status synced = m_store.sync();
    m_state.dirty = !synced;
    return synced;
}

void Ledger::updateDaysText()
{
    const auto add = [](QByteArray& run) -> QByteArray& {
        if (!run.isEmpty())
            run += JsonText::kSeparator;
        return run;
    };
    if (!m_daysText.built) {
        m_daysText = DaysText{};
        for (auto it = m_state.dailyTotals.begin(); it != m_state.dailyTotals.end(); ++it)
            JsonText::appendDayTotal(add(m_daysText.totals[yearGroupOf(it.key())]), it.key(), it.value());
        for (auto it = m_state.dailyKinds.begin(); it != m_state.dailyKinds.end(); ++it)
            JsonText::appendDayKinds(add(m_daysText.kinds[yearGroupOf(it.key())]), it.key(), it.value());
        m_daysText.built = true;
        m_yearsCountedInto.clear();
        return;
    }
    // Only the days of a counted year changed, and their keys all begin with it.
    for (int year : std::as_const(m_yearsCountedInto)) {
        const QString prefix = QString::asprintf("%04d-", year);
        QByteArray totals, kinds;
        for (auto it = m_state.dailyTotals.lowerBound(prefix);
             it != m_state.dailyTotals.end() && it.key().startsWith(prefix); ++it)
            JsonText::appendDayTotal(add(totals), it.key(), it.value());
        for (auto it = m_state.dailyKinds.lowerBound(prefix); it != m_state.dailyKinds.end() && it.key().startsWith(prefix);
             ++it)
            JsonText::appendDayKinds(add(kinds), it.key(), it.value());
        m_daysText.totals.insert(year, totals);
        m_daysText.kinds.insert(year, kinds);
    }
    m_yearsCountedInto.clear();
}

Ledger::SaveTick Ledger::saveTick()
{
    const bool hadWork = m_state.dirty;
    SaveTick tick{save()};
    if (!hadWork)
        return tick;
    m_failedSaveTicks = tick.saved ? 0 : m_failedSaveTicks + 1;
    if (m_failedSaveTicks >= 2 && !m_failureTold) {
        m_failureTold = true;
        tick.tellFailure = true;
    }
    return tick;
}

bool Ledger::ensureCurrentDay()
{
    const DayKeyCache::Key& key = m_dayKeys.keyFor(m_clock.now());
    const QString& current = m_state.currentDayKey;
    // Compared in place: this runs for every merit, and a string is made only for a new day.
    if (current.size() == 10) {
        bool same = true;
        for (int i = 0; i < 10 && same; ++i)
            same = current[i].unicode() == char16_t(uchar(key[size_t(i)]));
        if (same)
            return false;
    }
    m_state.currentDayKey = dayKeyToString(key);
    m_state.todayTotal = m_state.dailyTotals.value(m_state.currentDayKey, 0);
    m_state.todayKindsKept = keepsKindsOf(m_state.currentDayKey);
    m_currentYear = yearGroupOf(m_state.currentDayKey);
    return true;
}

void Ledger::refreshTimeZone()
{
    m_dayKeys.refreshTimeZone();
    m_hours.refreshTimeZone();
}

bool Ledger::addMerit(MeritKind kind)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    if (m_state.total == kMax)
        return false;
    ++m_state.total;
    if (m_state.todayTotal < kMax) {
        ++m_state.todayTotal;
        // The kinds add up to today's total, so none of them can be at the largest value here.
        if (m_state.todayKindsKept)
            ++m_state.dailyKinds[m_state.currentDayKey][kind];
        else
            m_state.dailyKinds.remove(m_state.currentDayKey); // kinds that did not add up: not to be counted into
    }
    m_state.dailyTotals.insert(m_state.currentDayKey, m_state.todayTotal);
    m_yearsCountedInto.insert(m_currentYear);
    const LocalHour& at = m_hours.hourFor(m_clock.now());
    qint64& cell = m_state.punchCards[at.year].at(at.weekday, at.hour);
    if (cell < kMax)
        ++cell;
    m_state.dirty = true;
    return true;
}
