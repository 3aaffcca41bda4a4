// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/widgets/CalendarWindow.h"

#include "calendar/widgets/MeritCalendarView.h"
#include "core/UiText.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

CalendarWindow::CalendarWindow(CalendarSource source)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("MeritCalendarWindow"));
    setWindowTitle(UiText(QStringLiteral("功德日历"), QStringLiteral("Merit Calendar")));
    setFixedSize(560, 430);
    m_view = new MeritCalendarView(this);
    m_view->setSource(std::move(source));
    m_view->showCurrentMonth();
    const auto addButton = [&](const QString& title, const QRect& r, int tag, const char* name) {
        auto* b = new QPushButton(title, m_view);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(r);
        b->setProperty("tag", tag);
        connect(b, &QPushButton::clicked, this, [this, tag] { shiftMonth(tag); });
    };
    addButton(QStringLiteral("<"), QRect(24, 18, 44, 28), -1, "previousMonthButton");
    addButton(QStringLiteral(">"), QRect(492, 18, 44, 28), 1, "nextMonthButton");
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(280, 215));
    }
}

void CalendarWindow::shiftMonth(int delta)
{
    m_view->shiftMonth(delta);
}

void CalendarWindow::showMonth(qint64 year, qint64 month)
{
    m_view->setYear(year);
    m_view->setMonth(month);
    m_view->update();
}
