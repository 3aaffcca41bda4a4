// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "core/Failure.h"
#include "ui/ModalDialogs.h"

// One instance per user and store. A lock file decides who is first; only the holder of the
// lock clears a stale socket and listens. Later launches hand their request to the holder: one
// line of JSON over a local (AF_UNIX) stream socket, {"activate":bool,"files":[...]}, answered
// by one line with the status. Both ends check with the kernel (SO_PEERCRED) that the other
// runs as this user. The socket is served from the event loop, by a notifier on the main thread.
//
// The lock and the socket live in the private runtime folder when there is one of ours (owned
// by this user, mode 0700, not a link). Without one they live in the app's own config folder,
// beside the store they guard. The instance also holds the lock in the config folder when it
// locked in the runtime folder: a launch from another session (another runtime folder, or
// none) over the same store then finds it and does not start a second counter over the same
// merits. A folder, lock or socket of another user is never used.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // What acquire() found.
    enum class Role {
        Holder, // this process holds the lock and listens: it is the instance
        Forwarder, // another instance holds the lock: hand the request over and quit
    };
    // What forward() got back. The running instance answers 0 or 1 on the socket.
    enum class HandOver {
        Handled = 0, // the running instance did what was asked
        Failed = 1, // it tried and failed (a file it could not import)
        Unreachable = -1, // no one of ours answers on the socket (or its answer is neither)
        NoAnswer = -2, // connected, but no answer in time
        Interrupted = -3, // the application was asked to quit while waiting
    };

    // runtimeDirectory: where the lock and the socket go; $XDG_RUNTIME_DIR by default, else Qt's
    // private runtime folder. fallbackDirectory: where they go when that folder is not ours and
    // private; the app's config folder (the store's) by default.
    explicit SingleInstance(QString runtimeDirectory = QString(), QString fallbackDirectory = QString(),
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock: Holder (and listens), Forwarder, or the Failure when no lock at all could
    // be had; the app must not start then, as nothing would keep a second one off its store.
    Result<Role> acquire();
    // Sends a request to the running instance and waits for its reply, at most timeoutMs in
    // all (connecting included), and only while the application is not asked to quit (a
    // signal that quits the event loop ends the wait).
    HandOver forward(bool activate, const QStringList& files, int timeoutMs);

    // Called in the holder for every accepted request; it calls reply once with the status
    // to send back (0 handled, 1 failed), possibly before it returns.
    std::function<void(bool activate, const QStringList& files, const std::function<void(int)>& reply)> onRequest;

    // Where the socket and the lock are (once acquire() chose; before, in the runtime folder).
    QString socketPath() const;
    QString lockPath() const;

private:
    struct Connection;
    // Takes the lock file at path into *fd: Holder, Forwarder, or a Failure (foreign or
    // unusable file).
    Result<Role> lockAt(const QString& path, int* fd);
    bool listen();
    void acceptConnections();
    void readRequest(quint64 id);
    void closeConnection(quint64 id);
    QString m_runtimeDir;
    QString m_fallbackDir;
    QString m_lockPath;
    QString m_socketPath;
    int m_lockFd = -1;
    // The config folder's lock, also held by an instance that locked in the runtime folder.
    int m_storeLockFd = -1;
    int m_listenFd = -1;
    // The socket file this process made, removed when it ends (and only that one).
    quint64 m_socketDevice = 0;
    quint64 m_socketInode = 0;
    std::unique_ptr<QObject> m_acceptNotifier;
    std::map<quint64, std::unique_ptr<Connection>> m_connections;
    quint64 m_nextConnection = 0;
};

// How a launch that handed its request over ends: its exit status, and what it says on standard
// error (nothing when the running instance did what was asked). A duplicate started at login
// with nothing to open ends with 0 whatever happened; any other launch whose request was not
// carried out ends with 1.
struct HandOverEnd {
    int exitStatus = 0;
    QString message;
};
HandOverEnd HandOverResult(SingleInstance::HandOver forwardStatus, bool automatic, bool withFiles, const QString& lockPath,
                           int timeoutMs);

// The alert of a launch that cannot make sure that it is the only instance over its store, and
// so does not start.
AlertRequest InstanceRefusal(const Failure& why);
