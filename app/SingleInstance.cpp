// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstance.h"

#include "app/AppInfo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
QString defaultRuntimeDir()
{
    const QString xdg = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!xdg.isEmpty() && QDir(xdg).exists())
        return xdg;
    return QDir::tempPath();
}

// The peer of a local connection runs as this user.
bool peerIsSameUser(qintptr fd)
{
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid();
}
} // namespace

SingleInstance::SingleInstance(QString runtimeDirectory, QObject* parent)
    : QObject(parent), m_dir(runtimeDirectory.isEmpty() ? defaultRuntimeDir() : std::move(runtimeDirectory))
{
}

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
    m_lockFd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0)
        return true; // cannot decide: better two instances than none
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
        return false;
    }
    // The lock is ours, so any socket left behind is stale.
    QLocalServer::removeServer(socketPath());
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    m_server->listen(socketPath());
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::handleConnection);
    return true;
}

void SingleInstance::handleConnection()
{
    while (QLocalSocket* s = m_server->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        if (!peerIsSameUser(s->socketDescriptor())) {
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
