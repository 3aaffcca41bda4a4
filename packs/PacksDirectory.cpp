// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/PacksDirectory.h"

#include <QFile>
#include <QUuid>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
fs::path fsPath(const QString& p)
{
    // Goes through QFile's own name encoding, so these calls and the open() in Lock see the same
    // bytes for a path.
    return fs::path(QFile::encodeName(p).toStdString());
}
} // namespace

namespace PacksDirectory {

QString NewUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void RemoveTree(const QString& path)
{
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing; a path that does not
    // exist is no error.
    fs::remove_all(fsPath(path), ec);
}

int DiscardTree(const QString& root, const QString& path)
{
    // Staying under root lets a tree already there move by a plain rename, not a copy across
    // filesystems.
    const QString trash = root + QStringLiteral("/.trash-") + NewUuid();
    std::error_code ec;
    fs::rename(fsPath(path), fsPath(trash), ec);
    // After a failed rename the tree is still at path. RemoveTree keeps its own error code, so ec
    // still holds the rename's result.
    RemoveTree(ec ? path : trash);
    return ec.value();
}

Fd::~Fd()
{
    if (fd >= 0)
        ::close(fd);
}

Lock::Lock(const QString& root, Mode mode)
    : m_dir(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    if (m_dir.fd < 0) {
        m_error = errno;
        return;
    }
    // flock belongs to the open file description, and each Lock opens its own, so two Locks in one
    // process also exclude each other. A signal can interrupt the wait with EINTR, which retries;
    // under TryOnly a lock held elsewhere gives EWOULDBLOCK, which ends up in m_error.
    while (::flock(m_dir.fd, LOCK_EX | (mode == TryOnly ? LOCK_NB : 0)) != 0) {
        if (errno != EINTR) {
            m_error = errno;
            return;
        }
    }
}

} // namespace PacksDirectory
