// SPDX-License-Identifier: GPL-3.0-or-later
#include "login/AutostartEntry.h"

#include "core/AppInfo.h"
#include "core/AtomicFile.h"
#include "core/Logging.h"
#include "login/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <sys/stat.h>

namespace {
void warnFailure(const char* verb, const QString& file, const QString& failure)
{
    qCWarning(lcLogin).noquote() << "cannot" << verb << "the autostart entry" << file
                                 << (failure.isEmpty() ? QStringLiteral("(no reason given)") : failure);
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
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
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

bool AutostartEntry::write(const QString& programPath, QString* error) const
{
    QString failure; // empty on failure: a failure without a description
    bool ok = false;
    std::error_code ec;
    const QString dir = QFileInfo(m_path).absolutePath();
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()), ec);
    if (ec) {
        failure = QString::fromLocal8Bit(ec.message().c_str());
    } else {
        const QByteArray wanted = DesktopEntry::AutostartEntry(programPath).toUtf8();
        // An entry that is already right is left alone: no needless write at every start.
        ok = read() == wanted || WriteFileAtomically(m_path, wanted, &failure);
    }
    if (!ok) {
        warnFailure("write", m_path, failure);
        if (error)
            *error = failure;
    }
    return ok;
}

bool AutostartEntry::remove(QString* error) const
{
    struct stat st { };
    if (::lstat(QFile::encodeName(m_path).constData(), &st) != 0)
        return true;
    QFile f(m_path);
    if (f.remove())
        return true;
    const QString failure = f.errorString();
    warnFailure("remove", m_path, failure);
    if (error)
        *error = failure;
    return false;
}
