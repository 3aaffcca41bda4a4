// SPDX-License-Identifier: GPL-3.0-or-later
// The merit ledger: lifetime and daily totals, their persistence and the day rollover.
#include "app/MeritController.h"

#include "core/PreferenceKeys.h"
#include "ui/ModalDialogs.h"
#include "ui/UiText.h"

#include <QFile>

void MeritController::loadState()
{
    setTotal(preferences().integerForKey(PrefKey::total));
    // The store logs these itself; with --diagnostics they are also among the status lines.
    if (const QString aside = preferences().keptAsidePath(); !aside.isEmpty()) {
        writeDiagnosticLine("store_kept_aside=" + QFile::encodeName(aside) + '\n');
        // Otherwise the fish just shows 0: say where the old totals are, so they can be recovered.
        AlertRequest notice;
        notice.warning = true;
        notice.message = UiText(QStringLiteral("功德记录已损坏，已从零开始"),
                                QStringLiteral("The saved merit could not be read; counting starts again"));
        notice.informative = UiText(QStringLiteral("原来的文件已保留在：\n%1").arg(aside),
                                    QStringLiteral("The old file was kept at:\n%1").arg(aside));
        notice.buttons = {UiText(QStringLiteral("知道了"), QStringLiteral("OK"))};
        dialogs().showNotice(notice);
    }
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

void MeritController::saveTick()
{
    const bool hadWork = dirty();
    saveState();
    if (!hadWork)
        return;
    m_failedSaveTicks = dirty() ? m_failedSaveTicks + 1 : 0;
    // One failed tick can be a passing hiccup; a second in a row is worth telling, once.
    if (m_failedSaveTicks < 2 || m_saveFailureNoticed)
        return;
    m_saveFailureNoticed = true;
    AlertRequest notice;
    notice.warning = true;
    notice.message = UiText(QStringLiteral("无法保存功德"), QStringLiteral("Unable to save merit"));
    notice.informative = preferences().lastError() + QStringLiteral("\n\n")
        + UiText(QStringLiteral("计数仍在继续，稍后会自动重试保存。"),
                 QStringLiteral("Counting goes on, and saving is retried automatically."));
    notice.buttons = {UiText(QStringLiteral("知道了"), QStringLiteral("OK"))};
    dialogs().showNotice(notice);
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
