// SPDX-License-Identifier: GPL-3.0-or-later
// The ledger's and the strike clock's operations: glue over the Ledger and the StrikeClock,
// with what the controller adds to them (redrawing the views, the notices, the knock and the
// diagnostic lines).
#include "app/MeritController.h"

#include "core/BuiltinAppearance.h"
#include "core/Logging.h"
#include "core/PreferenceKeys.h"
#include "ui/ModalDialogs.h"
#include "core/UiText.h"

#include <QFile>
#include <QTimer>

void MeritController::connectStrikeClock()
{
    connect(&m_strikeClock, &StrikeClock::frameDue, this, &MeritController::redrawViews);
    connect(&m_strikeClock, &StrikeClock::contact, this, &MeritController::strikeContact);
    // The wall clock beside each strike's start and end shows when it jumped in between.
    connect(&m_strikeClock, &StrikeClock::strikeStarted, this, [this](double duration) {
        if (diagnostics())
            writeDiagnosticLine(QByteArray("strike=started wall=") + QByteArray::number(clock().now(), 'f', 3)
                                + " duration=" + QByteArray::number(duration, 'f', 3) + '\n');
    });
    connect(&m_strikeClock, &StrikeClock::strikeEnded, this, [this] {
        if (diagnostics())
            writeDiagnosticLine(QByteArray("strike=ended wall=") + QByteArray::number(clock().now(), 'f', 3) + '\n');
    });
}

void MeritController::loadState()
{
    m_ledger.load();
    // The store logs these itself; with --diagnostics they are also among the status lines.
    if (const QString aside = preferences().keptAsidePath(); !aside.isEmpty()) {
        writeDiagnosticLine("store_kept_aside=" + QFile::encodeName(aside) + '\n');
        // A setting of the wrong kind falls back to its default and is only logged (the store
        // did): the merit is read as it was saved, and telling the person it was not would be
        // wrong.
        const QStringList wrong = preferences().keysOfWrongType();
        const bool meritLost =
            wrong.isEmpty() || wrong.contains(PrefKey::total) || wrong.contains(PrefKey::dailyTotals);
        // Otherwise the fish just shows 0: say where the old totals are, so they can be recovered.
        if (meritLost)
            dialogs().showNotice(
                OkAlert(UiText(QStringLiteral("功德记录已损坏，已从零开始"),
                               QStringLiteral("The saved merit could not be read; counting starts again")),
                        UiText(QStringLiteral("原来的文件已保留在：\n%1").arg(aside),
                               QStringLiteral("The old file was kept at:\n%1").arg(aside)),
                        true));
    }
    m_strikeClock.reset();
    m_input.inputMonitoringAuthorized = false;
    m_appearance.selectedScene = 0;
    m_appearance.selectedAppearanceId =
        NormalizedAppearanceId(preferences().stringForKey(PrefKey::selectedAppearanceId).value_or(QString()));
}

void MeritController::saveState()
{
    if (const Status saved = m_ledger.save(); !saved)
        writeDiagnosticLine("store_write=failed " + saved.failure().describe().toUtf8() + '\n');
}

Status MeritController::saveBeforeQuitting()
{
    if (m_positionSaveTimer && m_positionSaveTimer->isActive()) {
        m_positionSaveTimer->stop();
        storeWindowPosition();
    }
    // The ledger's save writes the whole store, settings included; the store's own sync writes
    // what is pending when the totals did not change.
    if (const Status saved = m_ledger.save(); !saved) {
        writeDiagnosticLine("store_write=failed " + saved.failure().describe().toUtf8() + '\n');
        return saved;
    }
    return preferences().sync();
}

void MeritController::sessionEnding()
{
    if (!m_started)
        return;
    if (const Status saved = saveBeforeQuitting(); !saved)
        qCWarning(lcStore).noquote() << "the session is ending and the latest merit could not be saved:"
                                     << saved.failure().describe();
}

void MeritController::saveTick()
{
    const Ledger::SaveTick tick = m_ledger.saveTick();
    if (!tick.saved)
        writeDiagnosticLine("store_write=failed " + tick.saved.failure().describe().toUtf8() + '\n');
    if (!tick.tellFailure)
        return;
    dialogs().showNotice(OkAlert(UiText(QStringLiteral("无法保存功德"), QStringLiteral("Unable to save merit")),
                                 tick.saved.failure().describe() + QStringLiteral("\n\n")
                                     + UiText(QStringLiteral("计数仍在继续，稍后会自动重试保存。"),
                                              QStringLiteral("Counting goes on, and saving is retried automatically.")),
                                 true));
}

void MeritController::ensureCurrentDay()
{
    if (m_ledger.ensureCurrentDay())
        redrawViews();
}

void MeritController::dayTimerFired()
{
    m_ledger.refreshTimeZone();
    ensureCurrentDay();
}

void MeritController::count(MeritKind kind)
{
    ensureCurrentDay();
    if (!m_ledger.addMerit(kind))
        return; // the lifetime total is at its largest value: no merit, no strike
    m_strikeClock.inputCounted();
    redrawViews();
}

void MeritController::countScrollGesture()
{
    if (m_strikeClock.scrollEventStartsGesture())
        count(MeritKind::Scroll);
}

void MeritController::startStrikeWithDuration(double duration)
{
    m_strikeClock.startStrikeWithDuration(duration);
}

void MeritController::animate()
{
    m_strikeClock.animate();
}

void MeritController::stopAnimation()
{
    m_strikeClock.stopAnimation();
}
