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
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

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
    m_connections.clear();
    m_acceptNotifier.reset();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        // Our own socket file only, while the lock still keeps every other launch from binding.
        struct stat st { };
        const QByteArray path = QFile::encodeName(m_socketPath);
        if (::lstat(path.constData(), &st) == 0 && quint64(st.st_dev) == m_socketDevice
            && quint64(st.st_ino) == m_socketInode)
            ::unlink(path.constData());
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    if (m_storeLockFd >= 0)
        ::close(m_storeLockFd);
}

QString SingleInstance::socketPath() const
{
    return m_socketPath;
}

QString SingleInstance::lockPath() const
{
    return m_lockPath;
}

Result<SingleInstance::Role> SingleInstance::lockAt(const QString& path, int* lockFd)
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
    *lockFd = fd;
    return Role::Holder;
}

Result<SingleInstance::Role> SingleInstance::acquire()
{
    const Status runtime = checkRuntimeFolder(m_runtimeDir);
    const QString storeLock = m_fallbackDir + QStringLiteral("/instance.lock");
    if (runtime) {
        const Result<Role> locked = lockAt(m_lockPath, &m_lockFd);
        if (locked && locked.value() == Role::Holder) {
            // The same store may be counted by an instance of another session, which locked in
            // its own runtime folder or in the config folder. Where the store's lock cannot be
            // had at all, the runtime folder's lock still keeps this session to one instance.
            const Status folder = checkConfigFolder(m_fallbackDir);
            const Result<Role> store = folder ? lockAt(storeLock, &m_storeLockFd) : Result<Role>(folder.failure());
            if (store && store.value() == Role::Forwarder) {
                qCInfo(lcApp).noquote() << "another instance over the same store holds" << storeLock;
                ::close(std::exchange(m_lockFd, -1));
                m_lockPath = storeLock;
                m_socketPath = m_fallbackDir + QStringLiteral("/instance.socket");
                return Role::Forwarder;
            }
            if (!store)
                qCWarning(lcApp).noquote() << "not holding the store's instance lock:" << store.failure().describe();
            listen();
            return locked;
        }
        if (locked)
            return locked;
        qCWarning(lcApp).noquote() << "not using the instance lock:" << locked.failure().describe();
    } else {
        qCInfo(lcApp).noquote() << "no private runtime folder for the instance lock:" << runtime.failure().describe();
    }

    // Beside the store: whatever the session offers, two instances over it exclude each other.
    qCInfo(lcApp).noquote() << "the instance lock goes in" << m_fallbackDir;
    m_lockPath = storeLock;
    m_socketPath = m_fallbackDir + QStringLiteral("/instance.socket");
    if (const Status folder = checkConfigFolder(m_fallbackDir); !folder)
        return folder.failure();
    const Result<Role> locked = lockAt(m_lockPath, &m_lockFd);
    if (locked && locked.value() == Role::Holder)
        listen();
    return locked;
}

namespace {
// A file descriptor, closed with its owner.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) { }
    UniqueFd(UniqueFd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) { }
    UniqueFd& operator=(UniqueFd&& o) noexcept
    {
        reset(std::exchange(o.m_fd, -1));
        return *this;
    }
    ~UniqueFd() { reset(); }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The address of a socket file; false when the path does not fit.
bool socketAddress(const QString& path, sockaddr_un* address)
{
    const QByteArray name = QFile::encodeName(path);
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (name.isEmpty() || size_t(name.size()) >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, name.constData(), size_t(name.size()));
    return true;
}

// The longest request line read: a launch with a great many files.
constexpr qsizetype kMaxRequest = 1 << 20;

// Results of waitFor(); any other exit code of the event loop is a quit of the application.
constexpr int kReady = 1, kTimedOut = 2;

// Runs the event loop until fd is ready (for reading or writing) or ms have passed (fd < 0:
// only the time). Returns kReady or kTimedOut, or something else when the application was
// asked to quit meanwhile (a relayed signal quits every event loop of the thread).
int waitFor(int fd, QSocketNotifier::Type type, int ms)
{
    QEventLoop loop;
    std::unique_ptr<QSocketNotifier> notifier;
    if (fd >= 0) {
        notifier = std::make_unique<QSocketNotifier>(fd, type);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &loop, [&loop] { loop.exit(kReady); });
    }
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&loop] { loop.exit(kTimedOut); });
    deadline.start(std::max(0, ms));
    return loop.exec();
}
} // namespace

// One accepted connection of a later launch, until its request is answered.
struct SingleInstance::Connection {
    UniqueFd fd;
    QByteArray request;
    std::unique_ptr<QSocketNotifier> notifier;
};

bool SingleInstance::listen()
{
    // The lock is ours, so any socket left behind is stale. One of another user's is never
    // talked to (the peer checks refuse it), only replaced.
    sockaddr_un address;
    if (!socketAddress(m_socketPath, &address)) {
        qCWarning(lcApp).noquote() << "the socket path" << m_socketPath
                                   << "is too long - later launches cannot reach this one";
        return false;
    }
    struct stat st { };
    if (::lstat(address.sun_path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            qCWarning(lcApp).noquote() << m_socketPath << "is not a socket; left alone - later launches cannot reach this one";
            return false;
        }
        if (st.st_uid != ::geteuid())
            qCWarning(lcApp).noquote() << "replacing" << m_socketPath << "of user" << st.st_uid;
        ::unlink(address.sun_path);
    }
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // Closed to others from the start (the folder is private too): a socket file takes its
    // mode from the umask when it is bound.
    const mode_t oldMask = ::umask(0077);
    const bool bound = fd.get() >= 0 && ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int bindError = errno;
    ::umask(oldMask);
    if (!bound || ::listen(fd.get(), 16) != 0) {
        qCWarning(lcApp).noquote() << "cannot listen on" << m_socketPath << ":"
                                   << std::strerror(bound ? errno : bindError)
                                   << "- later launches cannot reach this one";
        return false;
    }
    if (::lstat(address.sun_path, &st) == 0) {
        m_socketDevice = quint64(st.st_dev);
        m_socketInode = quint64(st.st_ino);
    }
    m_listenFd = fd.release();
    auto notifier = std::make_unique<QSocketNotifier>(m_listenFd, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &SingleInstance::acceptConnections);
    m_acceptNotifier = std::move(notifier);
    return true;
}

void SingleInstance::acceptConnections()
{
    for (;;) {
        UniqueFd fd(::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (fd.get() < 0) {
            if (errno == EINTR)
                continue;
            return; // EAGAIN: all taken; other errors: the next connection tries again
        }
        uid_t peer = uid_t(-1);
        if (!peerIsSameUser(fd.get(), &peer)) {
            qCWarning(lcApp) << "refused a request from user" << peer;
            continue; // closed unanswered
        }
        const quint64 id = ++m_nextConnection;
        auto c = std::make_unique<Connection>();
        c->notifier = std::make_unique<QSocketNotifier>(fd.get(), QSocketNotifier::Read);
        c->fd = std::move(fd);
        connect(c->notifier.get(), &QSocketNotifier::activated, this, [this, id] { readRequest(id); });
        m_connections[id] = std::move(c);
    }
}

void SingleInstance::readRequest(quint64 id)
{
    const auto it = m_connections.find(id);
    if (it == m_connections.end())
        return;
    Connection& c = *it->second;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(c.fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            c.request.append(buffer, qsizetype(n));
            if (c.request.contains('\n'))
                break;
            if (c.request.size() > kMaxRequest) {
                closeConnection(id);
                return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the rest of the line comes later
        closeConnection(id); // ended, or failed, before a whole request
        return;
    }
    // One request per connection: nothing more is read from it.
    c.notifier.reset();
    const QJsonObject req = QJsonDocument::fromJson(c.request.left(c.request.indexOf('\n'))).object();
    QStringList files;
    for (const QJsonValue& v : req.value(QStringLiteral("files")).toArray())
        files << v.toString();
    // The answer may come much later (after an import), when the connection may be gone.
    const QPointer<SingleInstance> self(this);
    auto reply = [self, id](int status) {
        if (!self)
            return;
        const auto found = self->m_connections.find(id);
        if (found == self->m_connections.end())
            return;
        const QByteArray line = QByteArray::number(status) + '\n';
        // A few bytes into an empty socket buffer; a launch that has gone gets nothing, and no
        // SIGPIPE ends this process.
        [[maybe_unused]] const ssize_t sent =
            ::send(found->second->fd.get(), line.constData(), size_t(line.size()), MSG_NOSIGNAL);
        self->closeConnection(id);
    };
    if (onRequest)
        onRequest(req.value(QStringLiteral("activate")).toBool(), files, reply);
    else
        reply(0);
}

void SingleInstance::closeConnection(quint64 id)
{
    m_connections.erase(id);
}

SingleInstance::HandOver SingleInstance::forward(bool activate, const QStringList& files, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    const auto left = [&] { return int(std::max<qint64>(0, timeoutMs - waited.elapsed())); };
    sockaddr_un address;
    if (!socketAddress(m_socketPath, &address))
        return HandOver::Unreachable;

    // The holder may still be starting: give it a moment (up to 3 s) to listen.
    UniqueFd fd;
    for (;;) {
        fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (fd.get() < 0)
            return HandOver::Unreachable;
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            break;
        // Refused or missing (not listening yet), or a full backlog (EAGAIN): try again.
        if (waited.elapsed() >= std::min(timeoutMs, 3000))
            return HandOver::Unreachable;
        if (waitFor(-1, QSocketNotifier::Read, std::min(100, left())) != kTimedOut)
            return HandOver::Interrupted;
    }
    // Only the same user's instance hears which files this launch was given.
    uid_t peer = uid_t(-1);
    if (!peerIsSameUser(fd.get(), &peer)) {
        qCWarning(lcApp).noquote() << "the instance socket" << m_socketPath << "belongs to user" << peer
                                   << "- nothing forwarded";
        return HandOver::Unreachable;
    }

    QJsonArray list;
    for (const QString& f : files)
        list.append(f);
    const QByteArray request =
        QJsonDocument(QJsonObject{{QStringLiteral("activate"), activate}, {QStringLiteral("files"), list}})
            .toJson(QJsonDocument::Compact)
        + '\n';
    for (qsizetype sent = 0; sent < request.size();) {
        const ssize_t n =
            ::send(fd.get(), request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int rc = waitFor(fd.get(), QSocketNotifier::Write, left());
            if (rc == kTimedOut)
                return HandOver::NoAnswer;
            if (rc != kReady)
                return HandOver::Interrupted;
            continue;
        }
        return HandOver::Unreachable; // the running instance went away
    }
    qCDebug(lcApp) << "waiting for the running instance's answer";

    QByteArray answer;
    char buffer[64];
    while (!answer.contains('\n')) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n > 0) {
            answer.append(buffer, qsizetype(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int rc = waitFor(fd.get(), QSocketNotifier::Read, left());
            if (rc == kTimedOut)
                return HandOver::NoAnswer;
            if (rc != kReady)
                return HandOver::Interrupted;
            continue;
        }
        return HandOver::Unreachable; // the running instance went away without an answer
    }
    const QByteArray status = answer.left(answer.indexOf('\n')).trimmed();
    if (status == "0")
        return HandOver::Handled;
    if (status == "1")
        return HandOver::Failed;
    return HandOver::Unreachable;
}

HandOverEnd HandOverResult(SingleInstance::HandOver forwardStatus, bool automatic, bool withFiles, const QString& lockPath,
                           int timeoutMs)
{
    HandOverEnd end;
    end.exitStatus = forwardStatus == SingleInstance::HandOver::Handled || (automatic && !withFiles) ? 0 : 1;
    switch (forwardStatus) {
    case SingleInstance::HandOver::Handled:
        break;
    case SingleInstance::HandOver::Failed:
        end.message = UiText(QStringLiteral("正在运行的实例未能导入该文件，原因见它显示的提示。"),
                             QStringLiteral("the running instance could not import the file; its alert says why."));
        break;
    case SingleInstance::HandOver::NoAnswer:
        end.message = withFiles ? UiText(QStringLiteral("正在运行的实例在 %1 秒内没有回应，它可能仍在导入文件。"),
                                         QStringLiteral("the running instance did not answer within %1 s; it may "
                                                        "still be importing the file."))
                                      .arg(timeoutMs / 1000)
                                : UiText(QStringLiteral("正在运行的实例在 %1 秒内没有回应。"),
                                         QStringLiteral("the running instance did not answer within %1 s."))
                                      .arg(timeoutMs / 1000);
        break;
    case SingleInstance::HandOver::Interrupted:
        end.message = UiText(QStringLiteral("已停止等待正在运行的实例。"),
                             QStringLiteral("stopped waiting for the running instance."));
        break;
    case SingleInstance::HandOver::Unreachable:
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
