// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The strike in progress and the rhythm of the input that drives it. Times are seconds on
// the monotonic clock, so a step of the wall clock can neither freeze nor stretch a strike.
struct StrikeState {
    bool strikeActive = false;
    double strikeStartTime = 0;
    double activeStrikeDuration = 0;
    double lastInputTime = 0; // 0 = no input counted yet
    double lastScrollEventTime = 0; // 0 = no scroll event seen yet
    double smoothedInputInterval = 0; // running mean of the gaps between counted inputs
};

// A strike's timeline in phase (0 at its start, 1 at its end): the mallet reaches the fish (its
// lowest point, swing 1) at the contact phase, and "+1" shows from its first to its last phase,
// both included.
inline constexpr double kStrikeContactPhase = 0.42;
inline constexpr double kPlusOneFirstPhase = 0.3;
inline constexpr double kPlusOneLastPhase = 0.7;
