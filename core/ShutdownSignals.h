// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;
class QTimer;

// Turns SIGTERM, SIGINT and SIGHUP into a call on the main thread, so that the
// normal shutdown path (saving the totals) runs. The handler wakes the main thread through a
// socket pair; when no socket pair can be made (no descriptors left), that is logged and the
// main thread looks for a caught signal a few times a second instead, so a signal still ends
// the run through the shutdown path rather than killing the process unsaved.
class ShutdownSignals : public QObject {
    Q_OBJECT
public:
    explicit ShutdownSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~ShutdownSignals() override;

    // True when signals are looked for by the timer, the socket pair having failed.
    bool polling() const { return m_poll != nullptr; }

private:
    void deliver();

    std::function<void()> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_poll = nullptr;
};
