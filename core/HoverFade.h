// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <functional>

#include "core/Clock.h"

// "Fade When Hovered": when the pointer comes over the fish, the fish fades to kFadedOpacity and
// lets clicks through to the window beneath; once the pointer has left the window's rectangle it
// comes back. Holding Ctrl keeps it solid and clickable, so that it can still be dragged and its
// menu opened.
//
// The pointer's arrival is the window's enter event, so nothing at all runs while the pointer is
// elsewhere. A faded window receives no pointer events, so only then is the pointer polled
// (where it is, and whether Ctrl is down), every kPollIntervalMs; the few steps of a fade run on
// the same timer, which stops as soon as neither is needed.
class HoverFade : public QObject {
    Q_OBJECT
public:
    struct Pointer {
        QPoint position; // global, in the same coordinates as the window's rectangle
        bool controlHeld = false;
    };
    using PointerSource = std::function<Pointer()>;
    using WindowRect = std::function<QRect()>;

    static constexpr double kFadedOpacity = 0.15;
    // The poll while faded: the fish is back at most this long, plus the fade in, after the
    // pointer left.
    static constexpr int kPollIntervalMs = 100;
    static constexpr int kStepIntervalMs = 16;
    static constexpr double kFadeOutSeconds = 0.12;
    static constexpr double kFadeInSeconds = 0.15;

    enum class State {
        Solid, // takes clicks; the pointer is elsewhere as far as is known
        Faded, // the pointer is over it: see-through to clicks, polled
        Held, // the pointer is over it with Ctrl (or a button) down: solid and clickable
    };

    HoverFade(const Clock& clock, PointerSource pointer, WindowRect windowRect, QObject* parent = nullptr);

    void setEnabled(bool enabled);
    bool enabled() const { return m_enabled; }

    // From the window's own events. keepSolid: Ctrl or a mouse button is down, so that a drag
    // in progress is never cut short.
    void pointerEntered();
    void pointerMoved(bool keepSolid);
    void pointerLeft();
    // Solid at once with nothing pending (the window was hidden).
    void reset();

    State state() const { return m_state; }
    // Clicks go to the window beneath.
    bool clickThrough() const { return m_state == State::Faded; }
    // The factor the window's opacity is multiplied by now: 1 solid, kFadedOpacity faded.
    double opacity() const;

    // The timer's work: the steps of a fade, and the poll while faded.
    void tick();
    const QTimer& timer() const { return m_timer; }

signals:
    // opacity() or clickThrough() changed.
    void changed();

private:
    void moveTo(State state);
    void report();
    bool fading() const;
    void schedule();

    const Clock& m_clock;
    PointerSource m_pointer;
    WindowRect m_windowRect;
    QTimer m_timer;
    bool m_enabled = false;
    State m_state = State::Solid;
    double m_from = 1; // the opacity when the last fade began
    double m_fadeStart = 0; // on the monotonic clock
    double m_reported = 1; // the opacity the last changed() told
};
