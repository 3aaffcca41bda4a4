// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's side of input: reports become merits, the source's state becomes the
// counting state, and the permission flow's answers lead to the next step.
#include "app/MeritController.h"
#include "input/EventTap.h"
#include "input/PermissionFlow.h"

#include <QTimer>

// Turns input reports into counts and keeps the authorized flag in step with whether the event tap
// is listening. Each report passes through receiveInput, which updates the counters and hands over
// to count or countScrollGesture. On the permission side, an accepted intro leads to a request,
// and a granted request to checkPermission, which tries to install the tap.
void EventTapCallback(MeritController* c, InputKind kind)
{
    c->receiveInput(kind);
}

void MeritController::receiveInput(InputKind kind)
{
    switch (kind) {
    case InputKind::Scroll:
        ++m_input.receivedEvents;
        ++m_input.receivedScrolls;
        // Not each scroll event is a merit: countScrollGesture counts only those that start a
        // gesture, so receivedScrolls can run ahead of the merits.
        countScrollGesture();
        break;
    case InputKind::Key:
        ++m_input.receivedEvents;
        ++m_input.receivedKeys;
        count(MeritKind::Key);
        break;
    case InputKind::Click:
        ++m_input.receivedEvents;
        ++m_input.receivedClicks;
        count(MeritKind::Click);
        break;
    // Touches no counter, so receivedEvents stays the sum of keys, clicks and scrolls.
    case InputKind::Ignored:
        break;
    }
}

InputSource* MeritController::eventTap() const
{
    return m_eventTap->source();
}

void MeritController::installEventTap()
{
    const EventTap::Install result = m_eventTap->install();
    // Repeated calls from checkPermission end here and do not write the diagnostic lines again.
    if (result == EventTap::Install::AlreadyInstalled)
        return;
    writeDiagnosticLine(result == EventTap::Install::Created ? "tap_create=success\n"
                                                             : "tap_create=denied_or_unavailable\n");
    // Which source counts: the X server, the input devices, or the input helper.
    if (const InputSource* source = m_eventTap->source())
        writeDiagnosticLine("input_source=" + source->sourceName() + "\n");
    // The flag follows the tap's listening state, not the install result.
    setInputMonitoringAuthorized(m_eventTap->isListening());
    if (m_view)
        redrawViews();
}

// The flag is read back after the attempt, so it shows whether listening really resumed.
void MeritController::handleEventTapDisabled()
{
    m_eventTap->reenable();
    setInputMonitoringAuthorized(m_eventTap->isListening());
}

void MeritController::removeEventTap()
{
    // With no source there is nothing to remove, and the flag is left as it was.
    if (!m_eventTap->source())
        return;
    m_eventTap->remove();
    setInputMonitoringAuthorized(false);
}

QString MeritController::eventTapStatusLine(bool listenAllowed) const
{
    const bool valid = m_eventTap->isValid();
    const bool enabled = m_eventTap->isListening();
    // The casts give the variadic call exactly the types its format names; the line brings its own
    // newline.
    return QString::asprintf("listen_allowed=%d tap_valid=%d tap_enabled=%d received=%llu keys=%llu clicks=%llu "
                             "scrolls=%llu total=%lld\n",
                             int(listenAllowed), int(valid), int(enabled), (unsigned long long)receivedEvents(),
                             (unsigned long long)receivedKeys(), (unsigned long long)receivedClicks(),
                             (unsigned long long)receivedScrolls(), (long long)total());
}

// Asks nothing once input is authorized; a refusal leaves everything unchanged.
void MeritController::showPermissionIntroIfNeeded()
{
    if (inputMonitoringAuthorized())
        return;
    if (m_permissionFlow->askToEnable())
        requestListenPermission();
}

void MeritController::requestListenPermission()
{
    if (m_permissionFlow->request())
        checkPermission();
}

void MeritController::checkPermission()
{
    // The answer only goes into the status line: installing is tried whatever it says.
    const bool listenAllowed = m_permissionFlow->poll();
    installEventTap();
    // Needed even after installEventTap, which returns before setting the flag when the tap is
    // already installed.
    setInputMonitoringAuthorized(m_eventTap->isListening());
    if (diagnostics())
        writeDiagnosticLine(eventTapStatusLine(listenAllowed).toLatin1());
}

void MeritController::stopPermissionPoll()
{
    // Dropping the timer is what ends the polling.
    m_permissionPollTimer.reset();
}
