// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MeritController.h"

#include "app/MainWindow.h"
#include "calendar/CalendarWindow.h"
#include "calendar/MeritCalendarView.h"
#include "calendar/MeritYearView.h"
#include "calendar/YearWindow.h"
#include "scene/MeritView.h"
#include "sound/KnockSound.h"
#include "ui/AboutPanel.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

MeritController::MeritController(const Services& services, QObject* parent) : QObject(parent), m_services(services)
{
    Q_ASSERT(services.clock && services.preferences && services.dialogs);
}

MeritController::~MeritController()
{
    m_eventTap.reset();
    delete m_calendarWindow;
    delete m_yearWindow;
    delete m_window;
}

void MeritController::redrawViews()
{
    if (m_view)
        m_view->update();
    if (m_calendarWindow)
        m_calendarWindow->view()->update();
    if (m_yearWindow)
        m_yearWindow->view()->update();
}

void MeritController::writeDiagnosticLine(const QByteArray& line) const
{
    if (!diagnostics())
        return;
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

void MeritController::terminate()
{
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}
