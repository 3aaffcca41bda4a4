// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>
#include <memory>

#include "core/Failure.h"

class KnockSound;
class PreferenceStore;

// The Sound setting and the knock it switches: the setting lives in the preferences (off
// until turned on), the player is made the first time sound is wanted and kept for the run,
// and each strike's contact knocks while the setting is on.
class KnockSwitch {
public:
    using Factory = std::function<std::unique_ptr<KnockSound>()>;

    // make may be empty: strikes then stay silent.
    KnockSwitch(PreferenceStore& preferences, Factory make);
    ~KnockSwitch();

    bool isEnabled() const;
    // Flips the setting, stores it, and makes the player when sound is now wanted. The
    // setting holds for the run even when it could not be stored.
    Status toggle();
    // Makes the player if sound is on and it was not made yet (at start and on the toggle): with
    // sound off the sound library never connects to the server, and a knock never waits for set-up.
    void prepare();
    // The mallet reached the fish: knocks when the setting is on. True when a knock was started.
    bool contact();

    KnockSound* sound() const { return m_sound.get(); }

private:
    PreferenceStore& m_preferences;
    Factory m_make;
    std::unique_ptr<KnockSound> m_sound;
};
