// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

#include "input/InputKind.h"

// A listen-only observer of the user's input, delivering reports on the main thread.
class InputSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~InputSource() override = default;
    // Still connected to what it observes (the counterpart of a valid port).
    virtual bool isValid() const = 0;
    virtual bool isEnabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    // What it reads, for the diagnostics: "devices", "x11" or "helper".
    virtual QByteArray sourceName() const = 0;

signals:
    void inputOccurred(InputKind kind);
    // The system switched the source off; it may be enabled again.
    void disabledBySystem();
};

// Where sources are created: device level first, then session level.
enum class InputLocation { Device, Session };

class InputBackend {
public:
    virtual ~InputBackend() = default;
    // A new enabled source, or nullptr when access is missing or the location is unavailable.
    virtual std::unique_ptr<InputSource> createSource(InputLocation location) = 0;
    // Is access to read the input granted? Asks nothing.
    virtual bool preflightAccess() = 0;
    // May prompt; true when access is granted now.
    virtual bool requestAccess() = 0;
    // Where the user learns how to grant access.
    virtual QUrl accessHelpUrl() = 0;
    // A session whose input other clients cannot observe at session level (Wayland).
    virtual bool isWaylandSession() const { return false; }
};
