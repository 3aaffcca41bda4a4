// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QStringList>
#include <functional>

class QLocalServer;

// One instance per user. A lock file decides who is first; only the holder of the lock
// clears a stale socket and listens. Later launches hand their request to the holder.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Directory for the lock and the socket; $XDG_RUNTIME_DIR by default, else Qt's private
    // runtime directory. It must belong to this user and be closed to others.
    explicit SingleInstance(QString runtimeDirectory = QString(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process holds the lock (and now listens).
    bool acquire();
    // Sends a request to the running instance and waits for its reply (timeoutMs < 0: as
    // long as the connection lasts). Returns the reply's status: 0 handled, 1 failed, -1 no answer.
    int forward(bool activate, const QStringList& files, int timeoutMs);

    // Called in the holder for every accepted request; it calls reply once with the status
    // to send back (0 handled, 1 failed), possibly before it returns.
    std::function<void(bool activate, const QStringList& files, const std::function<void(int)>& reply)> onRequest;

    QString socketPath() const;
    QString lockPath() const;

private:
    void handleConnection();
    QString m_dir;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
};
