// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <chrono>

// Wall-clock seconds since the Unix epoch: always positive, so 0 can mean "none yet".
class Clock {
public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

class SystemClock final : public Clock {
public:
    double now() const override
    {
        using namespace std::chrono;
        return duration<double>(system_clock::now().time_since_epoch()).count();
    }
};

// Test clock: time moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1.7e9) : m_now(start) {}
    double now() const override { return m_now; }
    void set(double t) { m_now = t; }
    void advance(double dt) { m_now += dt; }

private:
    double m_now;
};
