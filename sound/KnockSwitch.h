// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>
#include <memory>

#include "core/Failure.h"

class KnockSound;
class PreferenceStore;
class QObject;
class QTimer;

// The Sound setting and the knock it switches: the setting lives in the preferences (off
// until turned on), the player is made the first time sound is wanted and kept for the run,
// and each strike's contact knocks while the setting is on.
//
// A player that finds no sound server (the server starts after the app at login, or went away)
// is made again while sound is on and it is missing: at most once every kRetryIntervalMs, on a
// thread of its own, so that neither a strike nor the event loop ever waits for a server.
class KnockSwitch {
public:
    using Factory = std::function<std::unique_ptr<KnockSound>()>;
    static constexpr int kRetryIntervalMs = 3000;

    // make may be empty: strikes then stay silent. It is also called on another thread (when
    // the player is made again), never twice at once.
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
    // How often the player is made again while it is missing (kRetryIntervalMs).
    int retryIntervalMs = kRetryIntervalMs;
    // True while the player is missing and is being made again every few seconds.
    bool retrying() const;

private:
    struct Mailbox;
    // Starts or stops the retries as the setting and the player now stand.
    void updateRetries();
    void retry();
    void retried(std::unique_ptr<KnockSound> made);

    PreferenceStore& m_preferences;
    Factory m_make;
    std::unique_ptr<KnockSound> m_sound;
    bool m_problemLogged = false;
    // Exists only while sound is wanted and the player cannot play.
    std::unique_ptr<QTimer> m_retryTimer;
    bool m_attemptRunning = false;
    // Receives the attempts' results on the main thread; the mailbox outlives the switch for
    // an attempt still running when it goes.
    std::unique_ptr<QObject> m_receiver;
    std::shared_ptr<Mailbox> m_mailbox;
};
