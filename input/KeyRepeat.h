// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "input/KeyRepeater.h"

// KeyRepeater driven by a timer that runs only while a repeating key is held.
class KeyRepeatTimer : public QObject {
    Q_OBJECT
public:
    explicit KeyRepeatTimer(QObject* parent = nullptr);
    void setSettings(const KeyRepeatSettings& settings);
    const KeyRepeatSettings& settings() const { return m_repeater.settings(); }
    void press(uint8_t key, bool counts);
    void release(uint8_t key);
    void releaseAll();
    bool isRunning() const { return m_timer.isActive(); }
    // Asked before each repeat: is this key still down? A release that never arrived
    // (a lost connection, a grab) must not leave a key repeating for ever.
    std::function<bool(uint8_t key)> stillDown;

signals:
    void repeated();

private:
    void fire();
    void schedule();
    KeyRepeater m_repeater;
    QTimer m_timer;
    QElapsedTimer m_clock;
};
