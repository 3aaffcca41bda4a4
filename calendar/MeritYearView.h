// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QColor>
#include <QPointer>
#include <QWidget>

class MeritController;

// Colour of a day square at a colour step (0 for no merit, 1 to 4).
QColor YearStepColour(int step);

// A year of daily totals as a grid of day squares with the year's statistics beneath;
// reads the ledger on every redraw. Clicking a day opens the month calendar at its month.
class MeritYearView : public QWidget {
    Q_OBJECT
public:
    explicit MeritYearView(QWidget* parent = nullptr);

    MeritController* controller() const { return m_controller; }
    void setController(MeritController* c) { m_controller = c; }
    qint64 year() const { return m_year; }
    void setYear(qint64 y);

    void showCurrentYear();
    void shiftYear(qint64 delta);
    // The day whose square holds the point, as "yyyy-MM-dd"; empty between squares.
    QString dayKeyAt(const QPointF& p) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    QPointer<MeritController> m_controller;
    qint64 m_year = 2000;
};
