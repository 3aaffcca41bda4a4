// SPDX-License-Identifier: GPL-3.0-or-later
// The merit ledger: lifetime and daily totals, their persistence and the day rollover.
#include "app/MeritController.h"

#include "core/BuiltinAppearance.h"
#include "core/PreferenceKeys.h"
#include "ui/ModalDialogs.h"
#include "core/UiText.h"

#include <QFile>

void MeritController::loadState()
{
    m_ledger.total = preferences().integerForKey(PrefKey::total);
    // The store logs these itself; with --diagnostics they are also among the status lines.
    if (const QString aside = preferences().keptAsidePath(); !aside.isEmpty()) {
        writeDiagnosticLine("store_kept_aside=" + QFile::encodeName(aside) + '\n');
        // Otherwise the fish just shows 0: say where the old totals are, so they can be recovered.
        dialogs().showNotice(OkAlert(UiText(QStringLiteral("功德记录已损坏，已从零开始"),
                                            QStringLiteral("The saved merit could not be read; counting starts again")),
                                     UiText(QStringLiteral("原来的文件已保留在：\n%1").arg(aside),
                                            QStringLiteral("The old file was kept at:\n%1").arg(aside)),
                                     true));
    }
    m_ledger.dailyTotals = preferences().dailyTotalsForKey(PrefKey::dailyTotals).value_or(DailyTotals{});
    m_dayKeys.refreshTimeZone();
    m_ledger.currentDayKey = dayKeyToString(m_dayKeys.keyFor(clock().now()));
    m_ledger.todayTotal = m_ledger.dailyTotals.value(m_ledger.currentDayKey, 0);

    m_strike.strikeActive = false;
    m_strike.strikeStartTime = -1.0;
    m_strike.lastInputTime = 0;
    m_strike.smoothedInputInterval = kResetInterval;
    m_strike.activeStrikeDuration = kResetInterval;
    m_input.inputMonitoringAuthorized = false;
    m_appearance.selectedScene = 0;

    const QString stored = preferences().stringForKey(PrefKey::selectedAppearanceId).value_or(QString());
    if (stored.isEmpty() || (stored.startsWith(QLatin1String("builtin.")) && stored != kWoodfishAppearanceId))
        m_appearance.selectedAppearanceId = kWoodfishAppearanceId;
    else
        m_appearance.selectedAppearanceId = stored;
}

void MeritController::saveState()
{
    if (!m_ledger.dirty)
        return;
    preferences().setInteger(PrefKey::total, m_ledger.total);
    preferences().setDailyTotals(PrefKey::dailyTotals, m_ledger.dailyTotals);
    // Stay dirty when the write did not reach the disk, so the next tick tries again.
    m_ledger.dirty = !preferences().sync();
    if (m_ledger.dirty)
        writeDiagnosticLine("store_write=failed " + preferences().lastError().toUtf8() + '\n');
}

void MeritController::saveTick()
{
    const bool hadWork = m_ledger.dirty;
    saveState();
    if (!hadWork)
        return;
    m_failedSaveTicks = m_ledger.dirty ? m_failedSaveTicks + 1 : 0;
    // One failed tick can be a passing hiccup; a second in a row is worth telling, once.
    if (m_failedSaveTicks < 2 || m_saveFailureNoticed)
        return;
    m_saveFailureNoticed = true;
    dialogs().showNotice(OkAlert(UiText(QStringLiteral("无法保存功德"), QStringLiteral("Unable to save merit")),
                                 preferences().lastError() + QStringLiteral("\n\n")
                                     + UiText(QStringLiteral("计数仍在继续，稍后会自动重试保存。"),
                                              QStringLiteral("Counting goes on, and saving is retried automatically.")),
                                 true));
}

void MeritController::ensureCurrentDay()
{
    const DayKeyCache::Key& key = m_dayKeys.keyFor(clock().now());
    const QString& current = m_ledger.currentDayKey;
    if (current.size() == 10) {
        bool same = true;
        for (int i = 0; i < 10 && same; ++i)
            same = current[i].unicode() == char16_t(uchar(key[size_t(i)]));
        if (same)
            return;
    }
    m_ledger.currentDayKey = dayKeyToString(key);
    m_ledger.todayTotal = m_ledger.dailyTotals.value(m_ledger.currentDayKey, 0);
    redrawViews();
}

void MeritController::dayTimerFired()
{
    m_dayKeys.refreshTimeZone();
    ensureCurrentDay();
}
