// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiskFault.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

FileSizeLimit::FileSizeLimit(unsigned long long bytes)
{
    // Without this the first write past the limit kills the process instead of failing.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit rl { };
    ::getrlimit(RLIMIT_FSIZE, &rl);
    m_old = rl.rlim_cur;
    rl.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &rl);
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit rl { };
    ::getrlimit(RLIMIT_FSIZE, &rl);
    rl.rlim_cur = m_old;
    ::setrlimit(RLIMIT_FSIZE, &rl);
    std::signal(SIGXFSZ, m_oldHandler);
}

namespace {

class LimitFault final : public DiskFault {
public:
    QString dir() const override { return m_dir.path(); }
    void makeFull() override { m_limit = std::make_unique<FileSizeLimit>(8); }
    void makeRoom() override { m_limit.reset(); }
    const char* name() const override { return "file size limit"; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<FileSizeLimit> m_limit;
};

class TmpfsFault final : public DiskFault {
public:
    TmpfsFault()
    {
        if (::geteuid() != 0) {
            m_reason = QStringLiteral("a tmpfs needs root");
            return;
        }
        // A mount namespace of this process's own when it can have one, so that the mount
        // vanishes with the process even if the test dies.
        if (::unshare(CLONE_NEWNS) == 0)
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        const QByteArray point = QFile::encodeName(m_point.path());
        if (::mount("tmpfs", point.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0) {
            m_reason = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~TmpfsFault() override
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_point.path()).constData(), MNT_DETACH);
    }
    QString dir() const override { return m_mounted ? m_point.path() : QString(); }
    QString reason() const override { return m_reason; }
    void makeFull() override
    {
        const QByteArray filler = QFile::encodeName(m_point.path() + QStringLiteral("/.filler"));
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        static const char block[4096] = {};
        for (size_t size = sizeof block; size > 0;) {
            if (::write(fd, block, size) < 0)
                size /= 2; // the last pages, then the last bytes
        }
        ::close(fd);
    }
    void makeRoom() override { QFile::remove(m_point.path() + QStringLiteral("/.filler")); }
    const char* name() const override { return "full tmpfs"; }

private:
    QTemporaryDir m_point;
    QString m_reason;
    bool m_mounted = false;
};

} // namespace

std::unique_ptr<DiskFault> DiskFault::fileSizeLimit()
{
    return std::make_unique<LimitFault>();
}
std::unique_ptr<DiskFault> DiskFault::fullTmpfs()
{
    return std::make_unique<TmpfsFault>();
}
