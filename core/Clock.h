// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <chrono>

// Two readings of time, both in seconds as a double.
// now(): the wall clock, seconds since the Unix epoch; it names calendar days and may
// jump (NTP steps, manual changes, resume). monotonic(): seconds on a clock that never
// goes back; strikes and the input cadence are timed on it. Both are always positive,
// so 0 can mean "none yet".
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
    virtual double monotonic() const = 0;
};

class SystemClock final : public Clock {
public:
    double now() const override
    {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
    double monotonic() const override
    {
        using namespace std::chrono;
        // Seconds since boot, moved off zero so that a reading is never "none yet".
        return 1.0 + duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

// Test clock: time moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1.7e9) : m_now(start), m_monotonic(1000.0) {}
    double now() const override { return m_now; }
    double monotonic() const override { return m_monotonic; }
    // Time passes: both readings move on (a negative dt steps the wall clock back only).
    void advance(double dt)
    {
        m_now += dt;
        if (dt > 0)
            m_monotonic += dt;
    }
    // The wall clock is set to t; time that passes forward passes on the monotonic clock too.
    void set(double t)
    {
        if (t > m_now)
            m_monotonic += t - m_now;
        m_now = t;
    }
    // The wall clock jumps (NTP step, manual change); the monotonic clock does not.
    void stepWall(double dt) { m_now += dt; }
    void setMonotonic(double t) { m_monotonic = t; }

private:
    double m_now;
    double m_monotonic;
};
