// SPDX-License-Identifier: GPL-3.0-or-later
// The calendar's window: built on first use, hidden when closed, reused afterwards.
#include "app/MeritController.h"
#include "calendar/MeritCalendarView.h"
#include "ui/UiText.h"
#include "ui/WindowRecall.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

void MeritController::showMeritCalendar()
{
    ensureCurrentDay();
    if (!m_calendarWindow) {
        auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                                | Qt::MSWindowsFixedSizeDialogHint);
        window->setObjectName(QStringLiteral("MeritCalendarWindow"));
        window->setWindowTitle(UiText(QStringLiteral("功德日历"), QStringLiteral("Merit Calendar")));
        window->setFixedSize(560, 430);
        auto* view = new MeritCalendarView(window);
        view->setController(this);
        view->showCurrentMonth();
        const auto addButton = [&](const QString& title, const QRect& r, int tag, const char* name) {
            auto* b = new QPushButton(title, view);
            b->setObjectName(QLatin1String(name));
            b->setGeometry(r);
            b->setProperty("tag", tag);
            connect(b, &QPushButton::clicked, this, [this, tag] { shiftCalendarMonth(tag); });
        };
        addButton(QStringLiteral("<"), QRect(24, 18, 44, 28), -1, "previousMonthButton");
        addButton(QStringLiteral(">"), QRect(492, 18, 44, 28), 1, "nextMonthButton");
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            window->move(area.center() - QPoint(280, 215));
        }
        m_calendarWindow = window;
        m_calendarView = view;
    }
    BringWindowBack(m_calendarWindow);
}

void MeritController::shiftCalendarMonth(int delta)
{
    if (m_calendarView)
        m_calendarView->shiftMonth(delta);
}
