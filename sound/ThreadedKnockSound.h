// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "sound/KnockSound.h"

#include <memory>

// A player that plays through another on a thread of its own. A sound server that stops
// answering (stopped, swapped out, stuck) makes a knock wait inside the sound library until
// its time-out, tens of seconds; here only the thread waits, while strikes, frames, saves and
// signals go on. Knocks asked for while one is being played are merged into the next one, so
// a stuck server never builds a queue. The other player is used, and destroyed, on that
// thread only.
std::unique_ptr<KnockSound> MakeThreadedKnockSound(std::unique_ptr<KnockSound> player);
