// SPDX-License-Identifier: GPL-3.0-or-later
#include "login/AutostartEntry.h"

#include "core/AppInfo.h"
#include "core/AtomicFile.h"
#include "core/Logging.h"
#include "core/UiText.h"
#include "login/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void warnFailure(const Failure& failure)
{
    qCWarning(lcLogin).noquote() << "autostart entry:" << failure.describe();
}
} // namespace

QString AutostartEntry::DefaultPath()
{
    return AppInfo::configHome() + QStringLiteral("/autostart/") + AppInfo::applicationId()
        + QStringLiteral(".autostart.desktop");
}

QString AutostartEntry::ProgramPath(const QString& configured)
{
    if (!configured.isEmpty())
        return configured;
    return DesktopEntry::AutostartProgram(QString::fromLocal8Bit(qgetenv("APPIMAGE")),
                                          QString::fromLocal8Bit(qgetenv("APPDIR")),
                                          QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

AutostartEntry::AutostartEntry(QString path) : m_path(std::move(path))
{ }

std::optional<QByteArray> AutostartEntry::read() const
{
    // Never waits: something other than a regular file there (a FIFO) reads as no entry, and
    // writing the entry then refuses to replace it.
    Result<QByteArray> read = ReadRegularFile(m_path, {});
    if (!read)
        return std::nullopt;
    return std::move(read.value());
}

bool AutostartEntry::isSwitchedOff() const
{
    const auto existing = read();
    return existing && DesktopEntry::IsSwitchedOff(QString::fromUtf8(*existing));
}

bool AutostartEntry::isActive() const
{
    const auto existing = read();
    return existing && !DesktopEntry::IsSwitchedOff(QString::fromUtf8(*existing));
}

Status AutostartEntry::write(const QString& programPath) const
{
    const QString dir = QFileInfo(m_path).absolutePath();
    // The autostart folder's parents (the config folder) may be missing too.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()), ec);
    if (ec) {
        const Failure failure = Failure::system(
            UiText(QStringLiteral("无法创建文件夹"), QStringLiteral("Could not create the folder")), dir, ec.value());
        warnFailure(failure);
        return failure;
    }
    const QByteArray wanted = DesktopEntry::AutostartEntry(programPath).toUtf8();
    // An entry that is already right is left alone: no needless write at every start.
    if (read() == wanted)
        return {};
    Status written = WriteFileAtomically(m_path, wanted);
    if (!written)
        warnFailure(written.failure());
    return written;
}

Status AutostartEntry::remove() const
{
    struct stat st { };
    if (::lstat(QFile::encodeName(m_path).constData(), &st) != 0)
        return {};
    if (::unlink(QFile::encodeName(m_path).constData()) == 0)
        return {};
    const Failure failure =
        Failure::system(UiText(QStringLiteral("无法删除"), QStringLiteral("Could not remove")), m_path, errno);
    warnFailure(failure);
    return failure;
}
