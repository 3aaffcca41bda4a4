// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/KnockSwitch.h"

#include "core/Logging.h"
#include "core/PreferenceKeys.h"
#include "core/PreferenceStore.h"
#include "sound/KnockSound.h"

#include <QObject>
#include <QTimer>
#include <mutex>
#include <thread>

// Where an attempt on its thread leaves the player it made: posted to the receiver while the
// switch lives, dropped (and the player destroyed) once it is gone.
struct KnockSwitch::Mailbox {
    std::mutex mutex;
    QObject* receiver = nullptr;
};

KnockSwitch::KnockSwitch(PreferenceStore& preferences, Factory make)
    : m_preferences(preferences), m_make(std::move(make)), m_receiver(std::make_unique<QObject>()),
      m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->receiver = m_receiver.get();
}

KnockSwitch::~KnockSwitch()
{
    {
        std::lock_guard<std::mutex> lock(m_mailbox->mutex);
        m_mailbox->receiver = nullptr;
    }
    // Deleting the receiver drops a result posted to it and not yet delivered.
    m_receiver.reset();
}

bool KnockSwitch::isEnabled() const
{
    return m_preferences.boolForKey(PrefKey::soundEnabled);
}

bool KnockSwitch::retrying() const
{
    return m_retryTimer != nullptr;
}

Status KnockSwitch::toggle()
{
    const bool on = !isEnabled();
    m_preferences.setBool(PrefKey::soundEnabled, on);
    Status stored = m_preferences.sync();
    if (!stored)
        qCWarning(lcSound).noquote() << "the sound setting could not be saved:" << stored.failure().describe();
    qCInfo(lcSound) << "sound" << (on ? "on" : "off");
    prepare();
    updateRetries();
    return stored;
}

void KnockSwitch::prepare()
{
    if (m_sound || !isEnabled() || !m_make)
        return;
    m_sound = m_make();
    updateRetries();
}

bool KnockSwitch::contact()
{
    if (!m_sound || !isEnabled())
        return false;
    m_sound->knock();
    // A knock that found the server gone leaves the player unavailable: make it again.
    if (!m_retryTimer && !m_sound->available())
        updateRetries();
    return true;
}

void KnockSwitch::updateRetries()
{
    const bool wanted = isEnabled() && m_make && m_sound && !m_sound->available();
    if (!wanted) {
        m_retryTimer.reset();
        return;
    }
    if (m_retryTimer)
        return;
    if (!m_problemLogged) {
        m_problemLogged = true;
        qCWarning(lcSound).noquote() << m_sound->problem() << "- striking in silence; trying again every"
                                     << retryIntervalMs / 1000.0 << "s while sound is on";
    }
    m_retryTimer = std::make_unique<QTimer>();
    m_retryTimer->setInterval(retryIntervalMs);
    QObject::connect(m_retryTimer.get(), &QTimer::timeout, m_receiver.get(), [this] { retry(); });
    m_retryTimer->start();
}

void KnockSwitch::retry()
{
    if (m_attemptRunning)
        return;
    m_attemptRunning = true;
    // Connecting may wait on a server that is starting: never on the main thread. The result is
    // delivered through the receiver, which lives exactly as long as this switch: a result that
    // arrives after the switch is gone is dropped with the player in it.
    std::thread([this, make = m_make, mailbox = m_mailbox] {
        auto made = std::make_shared<std::unique_ptr<KnockSound>>(make());
        std::lock_guard<std::mutex> lock(mailbox->mutex);
        if (mailbox->receiver)
            QMetaObject::invokeMethod(
                mailbox->receiver, [this, made] { retried(std::move(*made)); }, Qt::QueuedConnection);
    }).detach();
}

void KnockSwitch::retried(std::unique_ptr<KnockSound> made)
{
    m_attemptRunning = false;
    if (!made || !made->available() || !isEnabled())
        return; // the timer tries again, or sound was turned off meanwhile
    qCInfo(lcSound) << "the sound server answered: knocking again";
    m_sound = std::move(made);
    m_problemLogged = false;
    updateRetries();
}
