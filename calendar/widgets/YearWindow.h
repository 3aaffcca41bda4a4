// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QWidget>

#include "calendar/CalendarSource.h"

class MeritYearView;
class QPushButton;

// The year's window: the view with its buttons to the previous and next year and the export
// button. Opens on the current year, centred on the primary screen; closing it only hides it.
class YearWindow : public QWidget {
    Q_OBJECT
public:
    explicit YearWindow(CalendarSource source);

    MeritYearView* view() const { return m_view; }
    void shiftYear(int delta);
    // The title keeps the language of the moment the window was built, like the month
    // calendar's; the export button's text follows the language each time this is called.
    void updateTexts();

signals:
    // A click on a day: the month calendar should open at its month.
    void monthRequested(qint64 year, qint64 month);
    // The export button was clicked.
    void exportRequested();

private:
    MeritYearView* m_view = nullptr;
    QPushButton* m_exportButton = nullptr;
};
