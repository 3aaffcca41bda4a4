// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MeritController.h"

#include "app/MainWindow.h"
#include "appearance/widgets/AppearancePicker.h"
#include "calendar/widgets/CalendarWindow.h"
#include "calendar/widgets/MeritCalendarView.h"
#include "calendar/widgets/MeritYearView.h"
#include "calendar/widgets/YearWindow.h"
#include "input/EventTap.h"
#include "input/PermissionFlow.h"
#include "scene/MeritView.h"
#include "sound/KnockSound.h"
#include "sound/KnockSwitch.h"
#include "ui/AboutPanel.h"
#include "ui/StatusIcon.h"

#include "core/Logging.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

MeritController::MeritController(const Services& services, QObject* parent)
    : QObject(parent), m_services(services), m_ledger(*services.clock, *services.preferences),
      m_strikeClock(*services.clock)
{
    Q_ASSERT(services.clock && services.preferences && services.dialogs);
    m_knock = std::make_unique<KnockSwitch>(*services.preferences, services.makeKnockSound);
    connectStrikeClock();
    m_eventTap = std::make_unique<EventTap>(services.input);
    m_permissionFlow = std::make_unique<PermissionFlow>(services.input, *m_eventTap, *services.dialogs);
    connect(m_eventTap.get(), &EventTap::inputOccurred, this, [this](InputKind k) { EventTapCallback(this, k); });
    connect(m_eventTap.get(), &EventTap::disabledBySystem, this, &MeritController::handleEventTapDisabled);
    m_appearancePicker = std::make_unique<AppearancePicker>(*services.dialogs);
    connect(m_appearancePicker.get(), &AppearancePicker::chosen, this,
            [this](const QString& identifier) { setPendingAppearanceId(identifier); });
    connect(m_appearancePicker.get(), &AppearancePicker::tileClicked, this, &MeritController::selectAppearance);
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

void MeritController::syncSettings(const char* what)
{
    if (const Status synced = preferences().sync(); !synced)
        qCWarning(lcStore).noquote() << what << "is kept in memory and saved later:" << synced.failure().describe();
}

void MeritController::terminate()
{
    if (QCoreApplication::instance())
        QCoreApplication::quit();
}
