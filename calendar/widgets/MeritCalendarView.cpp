// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/widgets/MeritCalendarView.h"
#include "calendar/CalendarPalette.h"

#include "core/DayKey.h"
#include "calendar/CalendarModel.h"
#include "calendar/YearModel.h"
#include "ui/UiFonts.h"
#include "core/UiText.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

QColor MeritCalendarView::backgroundColor()
{
    return CalendarPalette::background;
}
QColor MeritCalendarView::textColor()
{
    return CalendarPalette::text;
}
QColor MeritCalendarView::totalsColor()
{
    return CalendarPalette::totals;
}

MeritCalendarView::MeritCalendarView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MeritCalendarView"));
    setFixedSize(560, 430);
}

void MeritCalendarView::showCurrentMonth()
{
    const QDate today = QDate::fromString(DateKeyForDate(m_source.now()), QStringLiteral("yyyy-MM-dd"));
    m_year = today.year();
    m_month = today.month();
    update();
}

void MeritCalendarView::shiftMonth(qint64 delta)
{
    std::tie(m_year, m_month) = CalendarModel::ShiftMonth(m_year, m_month, delta);
    update();
}

void MeritCalendarView::drawText(QPainter& p, const QString& text, const QRectF& rect, double size, const QColor& color,
                                 QFont::Weight weight)
{
    p.save();
    p.setClipRect(rect);
    // The cell's own size when the text fits; otherwise smaller, never clipped: a number cut at
    // the box's edge reads as another number.
    const UiTextFit fit = UiFitText(text, int(size), weight, rect.size());
    p.setFont(UiFont(fit.pixelSize, weight));
    p.setPen(color);
    p.drawText(rect.translated(0, fit.dy), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
    p.restore();
}

void MeritCalendarView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), CalendarPalette::background);

    const CalendarModel::Month m = CalendarModel::Layout(m_year, m_month, m_source.lifetimeTotal(), m_source.days(),
                                                         DateKeyForDate(m_source.now()), IsChineseUI());

    drawText(p, m.header, QRectF(90, 18, 380, 32), 22, CalendarPalette::text, QFont::DemiBold);
    drawText(p, m.lifetimeLine, QRectF(24, 62, 250, 28), 17, CalendarPalette::totals, QFont::Bold);
    drawText(p, m.monthLine, QRectF(286, 62, 250, 28), 17, CalendarPalette::totals, QFont::Bold);
    for (int k = 0; k < 7; ++k)
        drawText(p, m.weekdays[k], QRectF(14 + 76 * k, 94, 76, 20), 11, CalendarPalette::weekday, QFont::Medium);
    for (const CalendarModel::Cell& c : m.cells) {
        if (c.today) {
            QPainterPath path;
            path.addRoundedRect(QRectF(c.box.x() + 2, c.box.y() + 3, 70, 42), 9, 9);
            p.fillPath(path, CalendarPalette::highlight);
        }
        drawText(p, c.text, c.textRect, c.fontSize, CalendarPalette::text, QFont::DemiBold);
    }
}

bool MeritCalendarView::event(QEvent* e)
{
    if (e->type() != QEvent::ToolTip)
        return QWidget::event(e);
    auto* help = static_cast<QHelpEvent*>(e);
    const QString key = CalendarModel::KeyAt(m_year, m_month, help->pos());
    if (key.isEmpty()) {
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    const DailyTotals days = m_source.days();
    YearModel::Day day;
    day.key = key;
    day.count = days.value(key, 0);
    day.kinds = KnownKinds(m_source.kinds(), days, key);
    QToolTip::showText(help->globalPos(), YearModel::DayTooltip(day, IsChineseUI()), this,
                       QRect(help->pos() - QPoint(1, 1), QSize(3, 3)));
    return true;
}
