// SPDX-License-Identifier: GPL-3.0-or-later
// The listen-only input source: created device level first, then session level; its
// reports become merits, nothing but the kind of each event is looked at.
#include "app/MeritController.h"

void EventTapCallback(MeritController* c, InputKind kind)
{
    switch (kind) {
    case InputKind::Scroll:
        c->setReceivedEvents(c->receivedEvents() + 1);
        c->setReceivedScrolls(c->receivedScrolls() + 1);
        c->countScrollGesture();
        break;
    case InputKind::Key:
        c->setReceivedEvents(c->receivedEvents() + 1);
        c->setReceivedKeys(c->receivedKeys() + 1);
        c->count();
        break;
    case InputKind::Click:
        c->setReceivedEvents(c->receivedEvents() + 1);
        c->setReceivedClicks(c->receivedClicks() + 1);
        c->count();
        break;
    case InputKind::Ignored:
        break;
    }
}

void MeritController::installEventTap()
{
    if (m_eventTap)
        return;
    InputBackend* backend = m_services.input;
    if (backend) {
        m_eventTap = backend->createSource(InputLocation::Device);
        if (m_eventTap) {
            m_eventTap->setEnabled(true);
            if (!m_eventTap->isEnabled())
                m_eventTap.reset();
        }
        if (!m_eventTap)
            m_eventTap = backend->createSource(InputLocation::Session);
    }
    writeDiagnosticLine(m_eventTap ? "tap_create=success\n" : "tap_create=denied_or_unavailable\n");

    if (m_eventTap) {
        connect(m_eventTap.get(), &InputSource::inputOccurred, this, [this](InputKind k) { EventTapCallback(this, k); });
        connect(m_eventTap.get(), &InputSource::disabledBySystem, this, &MeritController::handleEventTapDisabled);
        m_eventTap->setEnabled(true);
        setInputMonitoringAuthorized(m_eventTap->isEnabled());
        if (!inputMonitoringAuthorized())
            removeEventTap();
    } else {
        setInputMonitoringAuthorized(false);
    }
    if (m_view)
        redrawViews();
}

void MeritController::handleEventTapDisabled()
{
    if (m_eventTap && m_eventTap->isValid())
        m_eventTap->setEnabled(true);
    setInputMonitoringAuthorized(m_eventTap && m_eventTap->isEnabled());
}

void MeritController::removeEventTap()
{
    if (!m_eventTap)
        return;
    m_eventTap->setEnabled(false);
    // The source may be the sender of the signal that led here.
    m_eventTap.release()->deleteLater();
    setInputMonitoringAuthorized(false);
}

QString MeritController::eventTapStatusLine(bool listenAllowed) const
{
    const bool valid = m_eventTap && m_eventTap->isValid();
    const bool enabled = m_eventTap && m_eventTap->isEnabled();
    return QString::asprintf("listen_allowed=%d tap_valid=%d tap_enabled=%d received=%llu keys=%llu clicks=%llu "
                             "scrolls=%llu total=%lld\n",
                             int(listenAllowed), int(valid), int(enabled), (unsigned long long)receivedEvents(),
                             (unsigned long long)receivedKeys(), (unsigned long long)receivedClicks(),
                             (unsigned long long)receivedScrolls(), (long long)total());
}
