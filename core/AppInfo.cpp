// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AppInfo.h"

#include <QDir>
#include <QFileInfo>

namespace AppInfo {

// Supplies the build's identifier and version, and works out folders from the environment, the
// executable's location and the home directory. Nothing is cached, so each call looks again.
QString applicationId() { return QStringLiteral(ZM_APP_ID); }
QString version() { return QStringLiteral(ZM_VERSION); }

static QString executableDirectory()
{
    // Works with or without a QCoreApplication instance.
    QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // Resolving the link gives the real binary's folder, even when the program was started through
    // a symbolic link.
    return QFileInfo(exe.canonicalFilePath()).absolutePath();
}

QString resourceDirectory()
{
    // A non-empty override wins outright, without the check for woodfish.png below.
    const QByteArray forced = qgetenv("ZORBEL_RESOURCE_DIR");
    if (!forced.isEmpty())
        return QString::fromLocal8Bit(forced);
    const QString exeDir = executableDirectory();
    const QStringList candidates = {
        exeDir + QStringLiteral("/../share/zorbel-merit"),
        exeDir + QStringLiteral("/../" ZM_INSTALLED_DATA_SUBDIR),
        exeDir + QStringLiteral("/../../share/zorbel-merit"),
#ifdef ZM_SOURCE_RESOURCES
        QStringLiteral(ZM_SOURCE_RESOURCES),
#endif
    };
    // The first folder holding woodfish.png wins: from /usr/bin the first candidate cleans to
    // /usr/share/zorbel-merit.
    for (const QString& c : candidates) {
        if (QFileInfo::exists(c + QStringLiteral("/woodfish.png")))
            return QDir::cleanPath(c);
    }
    // With no match the first candidate is still returned, so callers can get a folder that lacks
    // the resources.
    return QDir::cleanPath(candidates.first());
}

QString resourcePath(const QString& name) { return resourceDirectory() + QLatin1Char('/') + name; }

static QString xdgDir(const char* var, const char* fallback)
{
    const QString v = QString::fromLocal8Bit(qgetenv(var));
    // A relative value counts as unset; otherwise the result would depend on the working
    // directory.
    if (!v.isEmpty() && QDir::isAbsolutePath(v))
        return v;
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}

QString configHome() { return xdgDir("XDG_CONFIG_HOME", ".config"); }
QString dataHome() { return xdgDir("XDG_DATA_HOME", ".local/share"); }

} // namespace AppInfo
