// SPDX-License-Identifier: GPL-3.0-or-later
// The merit ledger: lifetime and daily totals, their persistence and the day rollover.
#include "app/MeritController.h"

#include "app/PreferenceKeys.h"

#include <QFile>

void MeritController::loadState()
{
    setTotal(preferences().integerForKey(PrefKey::total));
    // The store logs these itself; with --diagnostics they are also among the status lines.
    if (!preferences().keptAsidePath().isEmpty())
        writeDiagnosticLine("store_kept_aside=" + QFile::encodeName(preferences().keptAsidePath()) + '\n');
    setDailyTotals(preferences().dailyTotalsForKey(PrefKey::dailyTotals).value_or(DailyTotals{}));
    m_dayKeys.refreshTimeZone();
    setCurrentDayKey(dayKeyToString(m_dayKeys.keyFor(clock().now())));
    setTodayTotal(dailyTotals().value(currentDayKey(), 0));

    setStrikeActive(false);
    setStrikeStartTime(-1.0);
    setLastInputTime(0);
    setSmoothedInputInterval(kResetInterval);
    setActiveStrikeDuration(kResetInterval);
    setInputMonitoringAuthorized(false);
    setSelectedScene(0);

    const QString stored = preferences().stringForKey(PrefKey::selectedAppearanceId).value_or(QString());
    const QString woodfish = QStringLiteral("builtin.woodfish");
    if (stored.isEmpty() || (stored.startsWith(QLatin1String("builtin.")) && stored != woodfish))
        setSelectedAppearanceId(woodfish);
    else
        setSelectedAppearanceId(stored);
}

void MeritController::saveState()
{
    if (!dirty())
        return;
    preferences().setInteger(PrefKey::total, total());
    preferences().setDailyTotals(PrefKey::dailyTotals, dailyTotals());
    // Stay dirty when the write did not reach the disk, so the next tick tries again.
    setDirty(!preferences().sync());
    if (dirty())
        writeDiagnosticLine("store_write=failed " + preferences().lastError().toUtf8() + '\n');
}

void MeritController::ensureCurrentDay()
{
    const DayKeyCache::Key& key = m_dayKeys.keyFor(clock().now());
    const QString& current = currentDayKey();
    if (current.size() == 10) {
        bool same = true;
        for (int i = 0; i < 10 && same; ++i)
            same = current[i].unicode() == char16_t(uchar(key[size_t(i)]));
        if (same)
            return;
    }
    setCurrentDayKey(dayKeyToString(key));
    setTodayTotal(dailyTotals().value(currentDayKey(), 0));
    redrawViews();
}

void MeritController::dayTimerFired()
{
    m_dayKeys.refreshTimeZone();
    ensureCurrentDay();
}
