// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "input/InputSource.h"

#include <QObject>
#include <memory>

// The listen-only input source of the running application: created device level first,
// then session level; it forwards the kind of each event and nothing else.
class EventTap final : public QObject {
    Q_OBJECT
public:
    enum class Install {
        AlreadyInstalled, // a source was there: nothing was tried
        Created, // a source was made (it may have refused to be enabled and been removed)
        NotCreated, // neither level could make one
    };

    // backend may be null: no source can ever be made.
    explicit EventTap(InputBackend* backend, QObject* parent = nullptr);
    ~EventTap() override;

    // Makes a source when there is none; one that cannot be enabled is removed at once.
    Install install();
    // Switches the source off and lets it go (later: it may be the sender of the signal
    // that led here).
    void remove();
    // Enables a source again after the system switched it off, when it is still valid.
    void reenable();
    // Drops a source that is no longer valid or cannot be enabled again.
    void repair();

    // Counting is possible: a source is there and enabled.
    bool isListening() const { return m_source && m_source->isEnabled(); }
    bool isValid() const { return m_source && m_source->isValid(); }
    InputSource* source() const { return m_source.get(); }

signals:
    void inputOccurred(InputKind kind);
    // The system switched the source off; reenable() may bring it back.
    void disabledBySystem();

private:
    InputBackend* m_backend;
    std::unique_ptr<InputSource> m_source;
};
