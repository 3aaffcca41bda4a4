// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QColor>
#include <QFont>
#include <QWidget>

#include "calendar/CalendarSource.h"

class QPainter;

// One month of daily totals, 560 x 430 points; reads the ledger on every redraw.
class MeritCalendarView : public QWidget {
    Q_OBJECT
public:
    explicit MeritCalendarView(QWidget* parent = nullptr);

    const CalendarSource& source() const { return m_source; }
    void setSource(CalendarSource source) { m_source = std::move(source); }
    qint64 year() const { return m_year; }
    qint64 month() const { return m_month; }
    void setYear(qint64 y) { m_year = y; }
    void setMonth(qint64 m) { m_month = m; }

    void showCurrentMonth();
    void shiftMonth(qint64 delta);

    // One text: centred across, from the rectangle's top, on one line, at `size` pixels when
    // it fits and smaller when it does not; never drawn outside the rectangle.
    static void drawText(QPainter& p, const QString& text, const QRectF& rect, double size, const QColor& color,
                         QFont::Weight weight);
    static QColor backgroundColor();
    static QColor textColor();
    static QColor totalsColor();

protected:
    void paintEvent(QPaintEvent* e) override;
    // A day's tooltip: its merits and what they were made of, when that is known.
    bool event(QEvent* e) override;

private:
    CalendarSource m_source;
    qint64 m_year = 0;
    qint64 m_month = 1;
};
