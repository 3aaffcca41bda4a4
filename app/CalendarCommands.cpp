// SPDX-License-Identifier: GPL-3.0-or-later
// The month calendar and the year of merit: the windows are built on first use, hidden when
// closed and reused afterwards; they read the ledger through the controller at every redraw.
#include "app/MeritController.h"
#include "calendar/widgets/CalendarWindow.h"
#include "calendar/widgets/MeritCalendarView.h"
#include "calendar/MeritExport.h"
#include "calendar/widgets/MeritYearView.h"
#include "calendar/widgets/YearWindow.h"
#include "ui/widgets/WindowRecall.h"

namespace {
CalendarSource ledgerOf(const MeritController* c)
{
    CalendarSource source;
    source.clock = &c->clock();
    source.total = [c] { return c->total(); };
    source.dailyTotals = [c] { return c->dailyTotals(); };
    source.dailyKinds = [c] { return c->dailyKinds(); };
    source.punchCards = [c] { return c->punchCards(); };
    return source;
}
} // namespace

QWidget* MeritController::calendarWindow() const
{
    return m_calendarWindow;
}

QWidget* MeritController::yearWindow() const
{
    return m_yearWindow;
}

MeritCalendarView* MeritController::calendarView() const
{
    return m_calendarWindow ? m_calendarWindow->view() : nullptr;
}

MeritYearView* MeritController::yearView() const
{
    return m_yearWindow ? m_yearWindow->view() : nullptr;
}

void MeritController::showMeritCalendar()
{
    ensureCurrentDay();
    if (!m_calendarWindow)
        m_calendarWindow = new CalendarWindow(ledgerOf(this));
    BringWindowBack(m_calendarWindow);
}

void MeritController::shiftCalendarMonth(int delta)
{
    if (m_calendarWindow)
        m_calendarWindow->shiftMonth(delta);
}

void MeritController::showMeritCalendarAt(qint64 year, qint64 month)
{
    showMeritCalendar();
    m_calendarWindow->showMonth(year, month);
}

void MeritController::showMeritYear()
{
    ensureCurrentDay();
    if (!m_yearWindow) {
        m_yearWindow = new YearWindow(ledgerOf(this));
        connect(m_yearWindow, &YearWindow::monthRequested, this, &MeritController::showMeritCalendarAt);
        connect(m_yearWindow, &YearWindow::exportRequested, this, &MeritController::exportMerits);
    }
    m_yearWindow->updateTexts();
    BringWindowBack(m_yearWindow);
}

void MeritController::shiftYear(int delta)
{
    if (m_yearWindow)
        m_yearWindow->shiftYear(delta);
}

void MeritController::exportMerits()
{
    ensureCurrentDay();
    // The totals in memory are the newest; nothing waits for the next save.
    // Its dialogs belong to the year window that asked, not to the fish.
    QWindow* owner = m_yearWindow ? m_yearWindow->windowHandle() : nullptr;
    MeritExport::SaveWithDialog(
        dialogs(), currentDayKey(),
        [this] {
            ensureCurrentDay();
            return MeritExport::Merits{total(), dailyTotals(), dailyKinds()};
        },
        owner);
}
