// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/widgets/MeritYearView.h"
#include "calendar/CalendarPalette.h"

#include "core/DayKey.h"
#include "calendar/YearModel.h"
#include "ui/UiFonts.h"
#include "core/UiText.h"

#include <QDateTime>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QtMath>

namespace {
// Five steps from pale to the calendar's totals colour.
const QColor kSteps[YearModel::kSteps] = {
    QColor::fromRgbF(0.91f, 0.87f, 0.79f),
    QColor::fromRgbF(0.96f, 0.85f, 0.66f),
    QColor::fromRgbF(0.93f, 0.71f, 0.44f),
    QColor::fromRgbF(0.86f, 0.55f, 0.27f),
    CalendarPalette::totals,
};

// Years whose day keys keep four digits.
constexpr qint64 kFirstYear = 1;
constexpr qint64 kLastYear = 9999;

void drawText(QPainter& p, const QString& text, const QRectF& rect, int size, const QColor& color, QFont::Weight weight,
              Qt::Alignment align = Qt::AlignHCenter)
{
    p.save();
    p.setClipRect(rect);
    p.setFont(UiFont(size, weight));
    p.setPen(color);
    p.drawText(rect, align | Qt::AlignTop | Qt::TextSingleLine, text);
    p.restore();
}

// Left-aligned, at a smaller size when the text would not fit: counts with every digit must
// never be cut off.
void drawFitted(QPainter& p, const QString& text, const QRectF& rect, int size, const QColor& color,
                QFont::Weight weight)
{
    const UiTextFit fit = UiFitText(text, size, weight, rect.size());
    drawText(p, text, rect.translated(0, fit.dy), fit.pixelSize, color, weight, Qt::AlignLeft);
}

// Left edge of the busiest weekday and hour, beside the punch card.
constexpr double kBusyX = 580;
} // namespace

QColor YearStepColour(int step)
{
    return kSteps[std::clamp(step, 0, YearModel::kSteps - 1)];
}

MeritYearView::MeritYearView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MeritYearView"));
    setFixedSize(YearModel::kWidth, YearModel::kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void MeritYearView::setYear(qint64 y)
{
    m_year = std::clamp(y, kFirstYear, kLastYear);
    update();
}

void MeritYearView::showCurrentYear()
{
    setYear(YearModel::DateOfKey(DateKeyForDate(m_source.now())).year());
}

void MeritYearView::shiftYear(qint64 delta)
{
    setYear(m_year + delta);
}

QString MeritYearView::dayKeyAt(const QPointF& p) const
{
    const double x = p.x() - YearModel::kGridX;
    const double y = p.y() - YearModel::kGridY;
    if (x < 0 || y < 0)
        return QString();
    const int column = int(x) / YearModel::kPitch;
    const int row = int(y) / YearModel::kPitch;
    if (row > 6 || int(x) % YearModel::kPitch >= YearModel::kSquare || int(y) % YearModel::kPitch >= YearModel::kSquare)
        return QString();
    const QDate first(int(m_year), 1, 1);
    const qint64 index = qint64(column) * 7 + row - (first.dayOfWeek() - 1);
    if (index < 0 || index >= first.daysInYear())
        return QString();
    return first.addDays(index).toString(Qt::ISODate);
}

void MeritYearView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), CalendarPalette::background);
    const bool chinese = IsChineseUI();
    const YearModel::Year y = YearModel::Layout(m_year, m_source.days(), DateKeyForDate(m_source.now()), chinese,
                                                m_source.kinds(), m_source.cards());

    drawText(p, y.header, QRectF(260, 18, 300, 32), 22, CalendarPalette::text, QFont::DemiBold);
    for (const YearModel::MonthLabel& m : y.months)
        drawText(p, m.text, m.rect, 11, CalendarPalette::weekday, QFont::Medium, Qt::AlignLeft);
    for (int i = 0; i < y.weekdayLabels.size(); ++i)
        drawText(p, y.weekdayLabels[i], QRectF(6, YearModel::kGridY + YearModel::kPitch * 2 * i - 1, 32, 14), 10,
                 CalendarPalette::weekday, QFont::Medium, Qt::AlignRight);

    // Squares without antialiasing: whole pixels, and a year of them drawn quickly.
    for (const YearModel::Day& d : y.days) {
        if (d.today) {
            p.setRenderHint(QPainter::Antialiasing, true);
            QPainterPath ring;
            ring.addRoundedRect(d.square.adjusted(-2, -2, 2, 2), 4, 4);
            p.fillPath(ring, CalendarPalette::highlight);
            p.setRenderHint(QPainter::Antialiasing, false);
        }
        p.fillRect(d.square, kSteps[d.step]);
    }
    for (const YearModel::Day& d : y.days)
        if (d.today) {
            p.setPen(QPen(CalendarPalette::text, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(d.square.adjusted(0, 0, -1, -1));
        }

    for (int i = 0; i < 4; ++i) {
        const double x = 24 + 193 * i;
        drawText(p, y.statLabels[size_t(i)], QRectF(x, 200, 190, 16), 11, CalendarPalette::weekday, QFont::Medium,
                 Qt::AlignLeft);
        const QString& value = y.statValues[size_t(i)];
        drawText(p, value, QRectF(x, 218, 190, 26), value.size() <= 14 ? 17 : 12, CalendarPalette::totals, QFont::Bold,
                 Qt::AlignLeft);
        drawText(p, y.statDetails[size_t(i)], QRectF(x, 248, 190, 16), 11, CalendarPalette::text, QFont::DemiBold,
                 Qt::AlignLeft);
    }
    // Under the year total, reaching across the empty space beneath the best day.
    drawFitted(p, y.kindsLine, QRectF(24, 266, 576, 16), 11, CalendarPalette::text, QFont::DemiBold);

    drawText(p, y.punchTitle, QRectF(24, 288, 500, 20), 13, CalendarPalette::text, QFont::DemiBold, Qt::AlignLeft);
    for (const YearModel::TextBox& label : y.punchHours)
        drawText(p, label.text, label.rect, 10, CalendarPalette::weekday, QFont::Medium);
    for (const YearModel::TextBox& label : y.punchWeekdays)
        drawText(p, label.text, label.rect, 10, CalendarPalette::weekday, QFont::Medium, Qt::AlignRight);
    // Empty hours as dots of the no-merit colour, so the grid reads as a grid.
    for (const YearModel::PunchCell& cell : y.punch)
        drawCircle(p, cell.box.center(), cell.radius > 0 ? cell.radius : YearModel::kPunchDot,
                   cell.radius > 0 ? CalendarPalette::totals : kSteps[0]);
    drawText(p, y.punchDetail, QRectF(YearModel::kPunchX, YearModel::kPunchY + 7 * YearModel::kPunchPitch + 6, 480, 16),
             11, CalendarPalette::weekday, QFont::Medium, Qt::AlignLeft);

    for (int i = 0; i < 2; ++i) {
        const double top = YearModel::kPunchY + 76 * i;
        drawText(p, y.busyLabels[size_t(i)], QRectF(kBusyX, top, 216, 16), 11, CalendarPalette::weekday,
                 QFont::Medium, Qt::AlignLeft);
        drawText(p, y.busyValues[size_t(i)], QRectF(kBusyX, top + 18, 216, 26), 17, CalendarPalette::totals,
                 QFont::Bold, Qt::AlignLeft);
        drawText(p, y.busyDetails[size_t(i)], QRectF(kBusyX, top + 48, 216, 16), 11, CalendarPalette::text,
                 QFont::DemiBold, Qt::AlignLeft);
    }
}

void MeritYearView::drawCircle(QPainter& p, const QPointF& centre, double radius, const QColor& colour)
{
    // The scale of the device drawn on (a screen's, or an image's when rendered into one).
    const qreal scale = p.deviceTransform().m11();
    if (scale != m_circleScale) {
        m_circles.clear();
        m_circleScale = scale;
    }
    const int eighths = qRound(radius * 8);
    const quint64 key = (quint64(colour.rgba()) << 32) | quint32(eighths);
    // Whole points on each side, so that a centre on a whole point lands on whole pixels.
    const int half = (eighths + 7) / 8 + 1;
    auto it = m_circles.constFind(key);
    if (it == m_circles.constEnd()) {
        const int side = qCeil(2 * half * scale);
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(half, half), eighths / 8.0, eighths / 8.0);
        painter.end();
        it = m_circles.insert(key, image);
    }
    p.drawImage(QPointF(centre.x() - half, centre.y() - half), *it);
}

bool MeritYearView::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString key = dayKeyAt(help->pos());
        const auto punch = YearModel::PunchCellAt(help->pos());
        if (key.isEmpty() && !punch) {
            QToolTip::hideText();
            e->ignore();
            return true;
        }
        QString text;
        if (!key.isEmpty()) {
            const DailyTotals days = m_source.days();
            YearModel::Day day;
            day.key = key;
            day.count = days.value(key, 0);
            day.kinds = KnownKinds(m_source.kinds(), days, key);
            text = YearModel::DayTooltip(day, IsChineseUI());
        } else {
            const auto [weekday, hour] = *punch;
            text = YearModel::PunchTooltip(weekday, hour, m_source.cards().value(int(m_year)).at(weekday, hour),
                                           IsChineseUI());
        }
        QToolTip::showText(help->globalPos(), text, this, QRect(help->pos() - QPoint(1, 1), QSize(3, 3)));
        return true;
    }
    return QWidget::event(e);
}

void MeritYearView::mousePressEvent(QMouseEvent* e)
{
    const QString key = e->button() == Qt::LeftButton ? dayKeyAt(e->position()) : QString();
    if (key.isEmpty()) {
        QWidget::mousePressEvent(e);
        return;
    }
    const QDate d = YearModel::DateOfKey(key);
    emit monthRequested(d.year(), d.month());
}
