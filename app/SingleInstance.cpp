// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstance.h"

#include "core/AppInfo.h"
#include "core/Logging.h"
#include "core/UiText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString couldNotLock()
{
    return UiText(QStringLiteral("无法确保只运行一个实例"), QStringLiteral("Could not make sure that only one instance runs"));
}

QString ownedBy(uid_t uid)
{
    return UiText(QStringLiteral("属于另一个用户（%1）"), QStringLiteral("it belongs to another user (%1)")).arg(uid);
}

QString modeText(mode_t mode)
{
    return QStringLiteral("0%1").arg(mode & 07777, 0, 8);
}

// The session's private runtime folder: ours, closed to everyone else, not a link (a link could
// be turned to a folder of someone else's). The reason it is not, when it is not.
Status checkRuntimeFolder(const QString& dir)
{
    if (dir.isEmpty())
        return Failure::because(couldNotLock(), dir, QStringLiteral("XDG_RUNTIME_DIR is not set"));
    struct stat st { };
    if (::lstat(QFile::encodeName(dir).constData(), &st) != 0)
        return Failure::system(couldNotLock(), dir, errno);
    if (!S_ISDIR(st.st_mode))
        return Failure::because(couldNotLock(), dir,
                                UiText(QStringLiteral("不是文件夹（或是链接）"), QStringLiteral("not a folder (or a link)")));
    if (st.st_uid != ::geteuid())
        return Failure::because(couldNotLock(), dir, ownedBy(st.st_uid));
    if ((st.st_mode & 077) != 0)
        return Failure::because(couldNotLock(), dir,
                                UiText(QStringLiteral("其他用户也能访问（权限 %1）"),
                                       QStringLiteral("others may use it (mode %1)"))
                                    .arg(modeText(st.st_mode)));
    return {};
}

// The app's config folder, made when missing: ours, and no one else may add or remove entries
// in it. It may be reached through a link (dotfile managers link such folders).
Status checkConfigFolder(const QString& dir)
{
    const QByteArray path = QFile::encodeName(dir);
    struct stat st { };
    if (::stat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            return Failure::system(couldNotLock(), dir, errno);
        QDir().mkpath(QFileInfo(dir).absolutePath());
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return Failure::system(couldNotLock(), dir, errno);
        if (::stat(path.constData(), &st) != 0)
            return Failure::system(couldNotLock(), dir, errno);
    }
    if (!S_ISDIR(st.st_mode))
        return Failure::system(couldNotLock(), dir, ENOTDIR);
    if (st.st_uid != ::geteuid())
        return Failure::because(couldNotLock(), dir, ownedBy(st.st_uid));
    if ((st.st_mode & 022) != 0)
        return Failure::because(couldNotLock(), dir,
                                UiText(QStringLiteral("其他用户也能修改（权限 %1）"),
                                       QStringLiteral("others may change it (mode %1)"))
                                    .arg(modeText(st.st_mode)));
    return {};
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
    return cred.uid == ::geteuid();
}
} // namespace

SingleInstance::SingleInstance(QString runtimeDirectory, QString fallbackDirectory, QObject* parent)
    : QObject(parent),
      m_runtimeDir(runtimeDirectory.isEmpty() ? QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"))
                                              : std::move(runtimeDirectory)),
      m_fallbackDir(fallbackDirectory.isEmpty() ? AppInfo::configHome() + QStringLiteral("/zorbel-merit")
                                                : std::move(fallbackDirectory))
{
    const QString name = QStringLiteral("%1-%2").arg(AppInfo::applicationId()).arg(::geteuid());
    m_lockPath = m_runtimeDir + QLatin1Char('/') + name + QStringLiteral(".lock");
    m_socketPath = m_runtimeDir + QLatin1Char('/') + name + QStringLiteral(".socket");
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
    return m_socketPath;
}

QString SingleInstance::lockPath() const
{
    return m_lockPath;
}

Result<SingleInstance::Role> SingleInstance::lockAt(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // Never through a link, never waiting on a FIFO put there. A lock file of ours that cannot
    // be written (a read-only folder) still locks: flock needs no write access.
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EACCES || errno == EROFS))
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Failure::system(couldNotLock(), path, errno);
    struct stat st { };
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Failure::system(couldNotLock(), path, err);
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        return Failure::because(couldNotLock(), path,
                                S_ISREG(st.st_mode) ? ownedBy(st.st_uid)
                                                    : UiText(QStringLiteral("不是普通文件"),
                                                             QStringLiteral("not a regular file")));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return Role::Forwarder;
        return Failure::system(couldNotLock(), path, err);
    }
    m_lockFd = fd;
    return Role::Holder;
}

Result<SingleInstance::Role> SingleInstance::acquire()
{
    const QString name = QStringLiteral("%1-%2").arg(AppInfo::applicationId()).arg(::geteuid());
    const Status runtime = checkRuntimeFolder(m_runtimeDir);
    if (runtime) {
        const Result<Role> locked = lockAt(m_lockPath);
        if (locked) {
            if (locked.value() == Role::Holder)
                listen();
            return locked;
        }
        qCWarning(lcApp).noquote() << "not using the instance lock:" << locked.failure().describe();
    } else {
        qCInfo(lcApp).noquote() << "no private runtime folder for the instance lock:" << runtime.failure().describe();
    }

    // Beside the store: whatever the session offers, two instances over it exclude each other.
    qCInfo(lcApp).noquote() << "the instance lock goes in" << m_fallbackDir;
    m_lockPath = m_fallbackDir + QStringLiteral("/instance.lock");
    m_socketPath = m_fallbackDir + QStringLiteral("/instance.socket");
    if (const Status folder = checkConfigFolder(m_fallbackDir); !folder)
        return folder.failure();
    const Result<Role> locked = lockAt(m_lockPath);
    if (locked && locked.value() == Role::Holder)
        listen();
    return locked;
}

bool SingleInstance::listen()
{
    // The lock is ours, so any socket left behind is stale; one of another user's is never
    // listened on nor talked to (the peer check below refuses it), only replaced.
    struct stat st { };
    const QByteArray path = QFile::encodeName(m_socketPath);
    if (::lstat(path.constData(), &st) == 0 && st.st_uid != ::geteuid())
        qCWarning(lcApp).noquote() << "replacing" << m_socketPath << "of user" << st.st_uid;
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcApp).noquote() << "cannot listen on" << m_socketPath << m_server->errorString()
                                   << "- later launches cannot reach this one";
        return false;
    }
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
    QElapsedTimer waited;
    waited.start();
    const auto left = [&] { return int(std::max<qint64>(0, timeoutMs - waited.elapsed())); };
    // Waits in an event loop of its own, so that a signal relayed to the event loop (a quit)
    // ends the wait: the loop then ends with a code other than these.
    constexpr int kDone = 1, kTimedOut = 2;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, [&loop] { loop.exit(kTimedOut); });
    const auto wait = [&](int ms) {
        deadline.start(ms);
        const int rc = loop.exec();
        deadline.stop();
        return rc;
    };

    QLocalSocket socket;
    connect(&socket, &QLocalSocket::connected, &loop, [&loop] { loop.exit(kDone); });
    connect(&socket, &QLocalSocket::errorOccurred, &loop, [&loop] { loop.exit(kDone); });
    // The holder may still be starting: give it a moment (up to 3 s) to listen.
    for (;;) {
        socket.connectToServer(m_socketPath);
        if (socket.state() == QLocalSocket::ConnectingState) {
            const int rc = wait(std::min(left(), 500));
            if (rc != kDone && rc != kTimedOut)
                return kInterrupted;
        }
        if (socket.state() == QLocalSocket::ConnectedState)
            break;
        socket.abort();
        if (waited.elapsed() >= std::min(timeoutMs, 3000))
            return kUnreachable;
        if (const int rc = wait(100); rc != kTimedOut)
            return kInterrupted;
    }
    // Only the same user's instance hears which files this launch was given.
    uid_t peer = uid_t(-1);
    if (!peerIsSameUser(socket.socketDescriptor(), &peer)) {
        qCWarning(lcApp).noquote() << "the instance socket" << m_socketPath << "belongs to user" << peer
                                   << "- nothing forwarded";
        socket.abort();
        return kUnreachable;
    }
    QJsonArray list;
    for (const QString& f : files)
        list.append(f);
    QJsonObject req{{QStringLiteral("activate"), activate}, {QStringLiteral("files"), list}};
    socket.write(QJsonDocument(req).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    qCDebug(lcApp) << "waiting for the running instance's answer";
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        if (socket.canReadLine())
            loop.exit(kDone);
    });
    connect(&socket, &QLocalSocket::disconnected, &loop, [&loop] { loop.exit(kDone); });
    if (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState) {
        const int rc = wait(left());
        if (rc != kDone && rc != kTimedOut)
            return kInterrupted;
        if (rc == kTimedOut && !socket.canReadLine())
            return kNoAnswer;
    }
    if (!socket.canReadLine())
        return kUnreachable; // the running instance went away without an answer
    return socket.readLine().trimmed().toInt();
}

HandOverEnd HandOverResult(int forwardStatus, bool automatic, bool withFiles, const QString& lockPath, int timeoutMs)
{
    HandOverEnd end;
    end.exitStatus = forwardStatus == SingleInstance::kHandled || (automatic && !withFiles) ? 0 : 1;
    switch (forwardStatus) {
    case SingleInstance::kHandled:
        break;
    case SingleInstance::kFailed:
        end.message = UiText(QStringLiteral("正在运行的实例未能导入该文件，原因见它显示的提示。"),
                             QStringLiteral("the running instance could not import the file; its alert says why."));
        break;
    case SingleInstance::kNoAnswer:
        end.message = withFiles ? UiText(QStringLiteral("正在运行的实例在 %1 秒内没有回应，它可能仍在导入文件。"),
                                         QStringLiteral("the running instance did not answer within %1 s; it may "
                                                        "still be importing the file."))
                                      .arg(timeoutMs / 1000)
                                : UiText(QStringLiteral("正在运行的实例在 %1 秒内没有回应。"),
                                         QStringLiteral("the running instance did not answer within %1 s."))
                                      .arg(timeoutMs / 1000);
        break;
    case SingleInstance::kInterrupted:
        end.message = UiText(QStringLiteral("已停止等待正在运行的实例。"),
                             QStringLiteral("stopped waiting for the running instance."));
        break;
    default:
        end.message = UiText(QStringLiteral("另一个实例持有锁 %1，但无法联系到它；"
                                            "为免两个实例改写同一份功德，本次不启动。"),
                             QStringLiteral("another instance holds the lock %1 but cannot be reached; not "
                                            "starting a second one over the same merits."))
                          .arg(lockPath);
        break;
    }
    return end;
}

AlertRequest InstanceRefusal(const Failure& why)
{
    return OkAlert(UiText(QStringLiteral("Zorbel电子功德无法启动"), QStringLiteral("Zorbel Merit Cannot Start")),
                   why.describe() + QStringLiteral("\n\n")
                       + UiText(QStringLiteral("没有这把锁，两个同时运行的实例会互相覆盖功德，所以本应用不启动。"),
                                QStringLiteral("Without this lock two instances running at once would overwrite "
                                               "each other's merits, so the app does not start.")),
                   true);
}
