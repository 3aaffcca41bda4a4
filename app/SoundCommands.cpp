// SPDX-License-Identifier: GPL-3.0-or-later
// The knock: its switch in the menu, made when first wanted, played once per strike.
#include "app/MeritController.h"
#include "core/PreferenceKeys.h"
#include "core/Logging.h"
#include "sound/KnockSound.h"

bool MeritController::isSoundEnabled() const
{
    return preferences().boolForKey(PrefKey::soundEnabled);
}

void MeritController::toggleSound()
{
    const bool on = !isSoundEnabled();
    preferences().setBool(PrefKey::soundEnabled, on);
    if (!preferences().sync())
        qCWarning(lcSound) << "the sound setting could not be saved";
    qCInfo(lcSound) << "sound" << (on ? "on" : "off");
    prepareKnockSound();
}

void MeritController::prepareKnockSound()
{
    // Made once, the first time sound is wanted: with sound off the library is never loaded
    // into the server's connection list, and a knock never waits for set-up.
    if (m_knockSound || !isSoundEnabled() || !m_services.makeKnockSound)
        return;
    m_knockSound = m_services.makeKnockSound();
}

void MeritController::strikeContact(double now)
{
    ++m_strikeContacts;
    const bool play = isSoundEnabled() && m_knockSound;
    qCDebug(lcSound, "strike contact at %.6f (strike from %.6f for %.6f s)%s", now, strikeStartTime(),
            activeStrikeDuration(), play ? ", knock" : "");
    if (play)
        m_knockSound->knock();
}
