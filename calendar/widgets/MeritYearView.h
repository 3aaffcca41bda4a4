// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>

#include "calendar/CalendarSource.h"

class QPainter;

// Colour of a day square at a colour step (0 for no merit, 1 to 4).
QColor YearStepColour(int step);

// A year of daily totals as a grid of day squares with the year's statistics beneath;
// reads the ledger on every redraw. Clicking a day asks for the month calendar at its month.
class MeritYearView : public QWidget {
    Q_OBJECT
public:
    explicit MeritYearView(QWidget* parent = nullptr);

    const CalendarSource& source() const { return m_source; }
    void setSource(CalendarSource source) { m_source = std::move(source); }
    qint64 year() const { return m_year; }
    void setYear(qint64 y);

    void showCurrentYear();
    void shiftYear(qint64 delta);
    // The day whose square holds the point, as "yyyy-MM-dd"; empty between squares.
    QString dayKeyAt(const QPointF& p) const;

signals:
    // A left click on a day's square: the month calendar should open at that month.
    void monthRequested(qint64 year, qint64 month);

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    // One circle of the punch card, copied from an image drawn once per size and colour: a
    // hundred and sixty-eight antialiased ellipses drawn anew would cost as much as the rest of
    // the view.
    void drawCircle(QPainter& p, const QPointF& centre, double radius, const QColor& colour);

    CalendarSource m_source;
    qint64 m_year = 2000;
    QHash<quint64, QImage> m_circles; // by colour and radius in eighths of a point
    qreal m_circleScale = 0; // device pixels per point the circles were drawn at
};
