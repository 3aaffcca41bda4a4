// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QWidget>

#include "calendar/CalendarSource.h"

class MeritCalendarView;

// The month calendar's window: the view with its buttons to the previous and next month.
// Opens on the current month, centred on the primary screen; closing it only hides it.
class CalendarWindow : public QWidget {
    Q_OBJECT
public:
    explicit CalendarWindow(CalendarSource source);

    MeritCalendarView* view() const { return m_view; }
    // Steps the shown month (negative: back).
    void shiftMonth(int delta);
    void showMonth(qint64 year, qint64 month);

private:
    MeritCalendarView* m_view = nullptr;
};
