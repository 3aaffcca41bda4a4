// SPDX-License-Identifier: GPL-3.0-or-later
// The knock: its switch in the menu, and a knock at each strike's contact, through the
// KnockSwitch.
#include "app/MeritController.h"
#include "core/Logging.h"
#include "sound/KnockSwitch.h"

bool MeritController::isSoundEnabled() const
{
    return m_knock->isEnabled();
}

void MeritController::toggleSound()
{
    // A setting that could not be stored still holds for this run; the switch logs it.
    (void)m_knock->toggle();
}

void MeritController::prepareKnockSound()
{
    m_knock->prepare();
}

void MeritController::strikeContact(double now)
{
    const bool knocked = m_knock->contact();
    qCDebug(lcSound, "strike contact at %.6f (strike from %.6f for %.6f s)%s", now, strikeStartTime(),
            activeStrikeDuration(), knocked ? ", knock" : "");
}
