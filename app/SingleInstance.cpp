// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstance.h"

#include "core/AppInfo.h"
#include "core/Logging.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A directory only this user can write to, that is no symbolic link. A directory of ours
// that others may write to is made private (as Qt does with its runtime directory);
// someone else's is refused, so another account can neither hold the lock nor answer.
bool isPrivateDirectory(const QString& dir)
{
    if (dir.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(dir);
    struct stat st { };
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

QString defaultRuntimeDir()
{
    const QString xdg = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (isPrivateDirectory(xdg))
        return xdg;
    // Qt's own runtime location (a private directory under the temporary directory,
    // checked for its owner) when the session has none.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

// The peer of a local connection runs as this user.
bool peerIsSameUser(qintptr fd, uid_t* peer = nullptr)
{
    struct ucred cred { };
    socklen_t len = sizeof cred;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    if (peer)
        *peer = cred.uid;
    return cred.uid == ::getuid();
}
} // namespace

SingleInstance::SingleInstance(QString runtimeDirectory, QObject* parent)
    : QObject(parent), m_dir(runtimeDirectory.isEmpty() ? defaultRuntimeDir() : std::move(runtimeDirectory))
{ }

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::socketPath() const
{
    return m_dir + QStringLiteral("/%1-%2.socket").arg(AppInfo::applicationId()).arg(::getuid());
}

QString SingleInstance::lockPath() const
{
    return m_dir + QStringLiteral("/%1-%2.lock").arg(AppInfo::applicationId()).arg(::getuid());
}

bool SingleInstance::acquire()
{
    // Cannot decide in the cases below: better two instances than none.
    if (!isPrivateDirectory(m_dir)) {
        qCWarning(lcApp).noquote() << "no private runtime directory"
                                   << (m_dir.isEmpty() ? QStringLiteral("(none)") : m_dir)
                                   << "- running without the one-instance check";
        m_dir.clear();
        return true;
    }
    m_lockFd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        qCWarning(lcApp).noquote() << "cannot open the instance lock" << lockPath() << std::strerror(errno)
                                   << "- running without the one-instance check";
        return true;
    }
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }
    // The lock is ours, so any socket left behind is stale.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath()))
        qCWarning(lcApp).noquote() << "cannot listen on" << socketPath() << m_server->errorString()
                                   << "- later launches cannot reach this one";
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::handleConnection);
    return true;
}

void SingleInstance::handleConnection()
{
    while (QLocalSocket* s = m_server->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        uid_t peer = uid_t(-1);
        if (!peerIsSameUser(s->socketDescriptor(), &peer)) {
            qCWarning(lcApp) << "refused a request from user" << peer;
            s->abort();
            continue;
        }
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            if (!s->canReadLine())
                return;
            const QByteArray line = s->readLine(1 << 20);
            const QJsonObject req = QJsonDocument::fromJson(line).object();
            QStringList files;
            for (const QJsonValue& v : req.value(QStringLiteral("files")).toArray())
                files << v.toString();
            QPointer<QLocalSocket> guard(s);
            auto reply = [guard](int status) {
                if (guard && guard->state() == QLocalSocket::ConnectedState) {
                    guard->write(QByteArray::number(status) + '\n');
                    guard->flush();
                    guard->disconnectFromServer();
                }
            };
            if (onRequest)
                onRequest(req.value(QStringLiteral("activate")).toBool(), files, reply);
            else
                reply(0);
        });
    }
}

int SingleInstance::forward(bool activate, const QStringList& files, int timeoutMs)
{
    if (m_dir.isEmpty())
        return -1;
    QLocalSocket socket;
    QElapsedTimer waited;
    waited.start();
    // The holder may still be starting: give it a moment to listen.
    for (;;) {
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(500))
            break;
        if (waited.elapsed() > 3000)
            return -1;
        QThread::msleep(100);
    }
    // Only the same user's instance hears which files this launch was given.
    uid_t peer = uid_t(-1);
    if (!peerIsSameUser(socket.socketDescriptor(), &peer)) {
        qCWarning(lcApp).noquote() << "the instance socket" << socketPath() << "belongs to user" << peer
                                   << "- nothing forwarded";
        socket.abort();
        return -1;
    }
    QJsonArray list;
    for (const QString& f : files)
        list.append(f);
    QJsonObject req{{QStringLiteral("activate"), activate}, {QStringLiteral("files"), list}};
    socket.write(QJsonDocument(req).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    QElapsedTimer replyTimer;
    replyTimer.start();
    while (!socket.canReadLine()) {
        if (socket.state() != QLocalSocket::ConnectedState)
            return -1; // the running instance went away without an answer
        const int left = timeoutMs < 0 ? -1 : int(std::max<qint64>(1, timeoutMs - replyTimer.elapsed()));
        if (!socket.waitForReadyRead(left) && !socket.canReadLine()
            && (timeoutMs >= 0 || socket.state() != QLocalSocket::ConnectedState))
            return -1;
    }
    return socket.readLine().trimmed().toInt();
}
