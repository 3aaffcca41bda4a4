// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AtomicFile.h"

#include "core/Logging.h"
#include "core/UiText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kTempAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kTempSuffixLength = 6;

Failure failWith(const QString& path, int err)
{
    return Failure::system(UiText(QStringLiteral("无法写入"), QStringLiteral("Could not write")), path, err);
}

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// What marks a temporary file: ".<name>.saving-" and six letters or digits. The word keeps
// the pattern clear of names people give their own copies (".preferences.json.backup").
constexpr char kTempInfix[] = ".saving-";

// The name of a temporary file beside target.
QByteArray temporaryNameFor(const QByteArray& target)
{
    QByteArray name = folderOf(target) + "/." + nameOf(target) + kTempInfix;
    for (int i = 0; i < kTempSuffixLength; ++i)
        name += kTempAlphabet[QRandomGenerator::system()->bounded(int(sizeof kTempAlphabet - 1))];
    return name;
}

bool isTemporaryName(const QString& candidate, const QString& target)
{
    const QString prefix = QLatin1Char('.') + target + QLatin1String(kTempInfix);
    if (candidate.size() != prefix.size() + kTempSuffixLength || !candidate.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < candidate.size(); ++i) {
        const char16_t c = candidate[i].unicode();
        if (c >= 128 || !std::strchr(kTempAlphabet, char(c)))
            return false;
    }
    return true;
}

Result<QByteArray> resolveLinks(QByteArray path)
{
    // As many links as the kernel follows before it gives up with ELOOP.
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            const int err = errno;
            if (err == ENOENT)
                return path; // a free name, or the missing target of a link
            return Failure::system({}, QFile::decodeName(path), err);
        }
        if (!S_ISLNK(st.st_mode))
            return path;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
        if (n < 0) {
            const int err = errno;
            return Failure::system({}, QFile::decodeName(path), err);
        }
        if (size_t(n) >= sizeof buffer)
            return Failure::system({}, QFile::decodeName(path), ENAMETOOLONG);
        const QByteArray link(buffer, n);
        path = link.startsWith('/') ? link : folderOf(path) + '/' + link;
    }
    return Failure::system({}, QFile::decodeName(path), ELOOP);
}

} // namespace

QString NotARegularFileReason(mode_t mode)
{
    if (S_ISFIFO(mode))
        return UiText(QStringLiteral("这是一个命名管道，不是普通文件"),
                      QStringLiteral("It is a FIFO (named pipe), not a regular file"));
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return UiText(QStringLiteral("这是一个设备，不是普通文件"), QStringLiteral("It is a device, not a regular file"));
    if (S_ISSOCK(mode))
        return UiText(QStringLiteral("这是一个套接字，不是普通文件"), QStringLiteral("It is a socket, not a regular file"));
    if (S_ISDIR(mode))
        return SystemReason(EISDIR);
    return UiText(QStringLiteral("不是普通文件"), QStringLiteral("It is not a regular file"));
}

Result<QByteArray> ReadRegularFile(const QString& path, const QString& what)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return Failure::system(what, path, err);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return Failure::system(what, path, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Failure::because(what, path, NotARegularFileReason(st.st_mode));
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Failure::because(what, path, file.errorString());
    }
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Failure::because(what, path, file.errorString());
    return data;
}

Result<QString> ResolveWriteTarget(const QString& path)
{
    Result<QByteArray> resolved = resolveLinks(QFile::encodeName(QFileInfo(path).absoluteFilePath()));
    if (!resolved)
        return resolved.failure();
    return QFile::decodeName(resolved.value());
}

Status WriteFileAtomically(const QString& path, const QByteArray& data)
{
    const Result<QByteArray> resolved = resolveLinks(QFile::encodeName(QFileInfo(path).absoluteFilePath()));
    if (!resolved)
        return failWith(path, resolved.failure().error);
    const QByteArray target = resolved.value();

    // What the rename would replace: nothing, or a regular file that may be written to.
    // Renaming needs only the folder's permission, so the file's own is checked here.
    struct stat st {};
    const bool exists = ::lstat(target.constData(), &st) == 0;
    if (const int err = exists ? 0 : errno; !exists && err != ENOENT)
        return failWith(path, err);
    if (exists && S_ISDIR(st.st_mode))
        return failWith(path, EISDIR);
    if (exists && !S_ISREG(st.st_mode))
        return Failure::because(UiText(QStringLiteral("无法写入"), QStringLiteral("Could not write")), path,
                                NotARegularFileReason(st.st_mode));
    if (exists && ::access(target.constData(), W_OK) != 0)
        return failWith(path, errno);

    // Made with O_EXCL and mode 0644 (what others may do with a file of ours is read it, at
    // most), so the kernel applies this process's umask to a new file
    // itself; reading the umask would mean changing it for every thread of the process.
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = temporaryNameFor(target);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            return failWith(path, errno);
    }
    if (fd < 0)
        return failWith(path, EEXIST);
    const auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.constData());
        return failWith(path, err);
    };
    if (exists && ::fchmod(fd, st.st_mode & 07777) != 0)
        return abandon(errno);
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return abandon(errno);
        }
        p += n;
        left -= n;
    }
    // Some file systems report a full disk only when the data is flushed.
    if (::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return failWith(path, err);
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        return failWith(path, err);
    }
    // The file is in place; flushing the directory makes the rename itself durable.
    const QByteArray directory = folderOf(target);
    const int dirFd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0 || ::fsync(dirFd) != 0)
        qCWarning(lcStore) << "could not flush directory" << QFile::decodeName(directory) << std::strerror(errno);
    if (dirFd >= 0)
        ::close(dirFd);
    return {};
}

QStringList RemoveLeftoverTemporaries(const QString& path)
{
    QStringList removed;
    const Result<QString> target = ResolveWriteTarget(path);
    if (!target)
        return removed;
    const QFileInfo info(target.value());
    const QString name = info.fileName();
    QDir folder = info.absoluteDir();
    // Known by their names only; their contents are never looked at. (No name filter: Qt would
    // compile a regular expression for it, and the library that does so would stay mapped.)
    const QStringList candidates = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& candidate : candidates) {
        if (!isTemporaryName(candidate, name))
            continue;
        const QString full = folder.filePath(candidate);
        struct stat st {};
        if (::lstat(QFile::encodeName(full).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (::unlink(QFile::encodeName(full).constData()) == 0) {
            removed << full;
        } else {
            const int err = errno;
            qCWarning(lcStore).noquote() << "could not remove the leftover temporary file" << full << ":"
                                         << SystemReason(err);
        }
    }
    return removed;
}
