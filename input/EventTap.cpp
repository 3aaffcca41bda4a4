// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/EventTap.h"

// Holds at most one input source and passes its two signals on. install() keeps a device-level
// source only if it ends up enabled, else tries the session level, and connects the signals after
// that choice, so a rejected source reports nothing. A source that cannot be enabled is dropped,
// which leaves m_source null and install() free to try again.
EventTap::EventTap(InputBackend* backend, QObject* parent) : QObject(parent), m_backend(backend)
{ }

EventTap::~EventTap() = default;

EventTap::Install EventTap::install()
{
    if (m_source)
        return Install::AlreadyInstalled;
    if (m_backend) {
        m_source = m_backend->createSource(InputLocation::Device);
        if (m_source) {
            m_source->setEnabled(true);
            if (!m_source->isEnabled())
                m_source.reset();
        }
        if (!m_source)
            m_source = m_backend->createSource(InputLocation::Session);
    }
    if (!m_source)
        return Install::NotCreated;

    connect(m_source.get(), &InputSource::inputOccurred, this, &EventTap::inputOccurred);
    connect(m_source.get(), &InputSource::disabledBySystem, this, &EventTap::disabledBySystem);
    m_source->setEnabled(true);
    if (!m_source->isEnabled())
        remove();
    return Install::Created;
}

void EventTap::remove()
{
    if (!m_source)
        return;
    m_source->setEnabled(false);
    // The pointer is empty at once, while the old object lives on until the event loop deletes it.
    m_source.release()->deleteLater();
}

void EventTap::reenable()
{
    if (m_source && m_source->isValid())
        m_source->setEnabled(true);
}

void EventTap::repair()
{
    if (m_source && !m_source->isValid())
        remove();
    if (m_source && !m_source->isEnabled())
        m_source->setEnabled(true);
    if (m_source && !m_source->isEnabled())
        remove();
}
