// SPDX-License-Identifier: GPL-3.0-or-later
// Start at login: a per-user XDG autostart entry that starts the app once with "--autostart".
#include "core/AppInfo.h"
#include "app/MeritController.h"
#include "core/PreferenceKeys.h"
#include "core/AtomicFile.h"
#include "core/Logging.h"
#include "login/DesktopEntry.h"
#include "ui/ModalDialogs.h"
#include "ui/UiText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace {
// A configured path wins outright. Otherwise DesktopEntry chooses from APPIMAGE and APPDIR, which
// arrive as empty strings when unset, and the running executable's path with its links resolved.
QString programPath(const QString& configured)
{
    if (!configured.isEmpty())
        return configured;
    return DesktopEntry::AutostartProgram(QString::fromLocal8Bit(qgetenv("APPIMAGE")),
                                          QString::fromLocal8Bit(qgetenv("APPDIR")),
                                          QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

// The entry's bytes; nullopt when there is none (or it cannot be read).
std::optional<QByteArray> readEntry(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}
} // namespace

// Reading, writing and removing the entry all take the path from here, so they must keep agreeing
// on it. With a config home of /home/u/.config and an id of org.demo, it is
// /home/u/.config/autostart/org.demo.autostart.desktop.
QString MeritController::launchAgentURL() const
{
    return AppInfo::configHome() + QStringLiteral("/autostart/") + AppInfo::applicationId()
           + QStringLiteral(".autostart.desktop");
}

// The preference alone is not enough: an entry that was deleted or switched off outside the app
// reads as off, even while the preference still says true.
bool MeritController::isLaunchAtLoginEnabled() const
{
    if (!preferences().boolForKey(PrefKey::launchAtLoginEnabled))
        return false;
    const auto existing = readEntry(launchAgentURL());
    return existing && !DesktopEntry::IsSwitchedOff(QString::fromUtf8(*existing));
}

// The file is changed first and the preferences only after that succeeded, so a failed attempt
// leaves both flags as they were.
bool MeritController::setLaunchAtLoginEnabled(bool enabled, bool showError)
{
    const QString file = launchAgentURL();
    QString failure; // empty with ok == false: a failure without a description
    bool ok = false;
    if (enabled) {
        std::error_code ec;
        const QString dir = QFileInfo(file).absolutePath();
        // An existing directory is no error here, and passing ec turns a failure into a message
        // instead of an exception.
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()), ec);
        if (ec) {
            failure = QString::fromLocal8Bit(ec.message().c_str());
        } else {
            // A missing or unreadable entry gives nullopt, which equals no byte array, so the
            // comparison fails and the write goes ahead.
            const QByteArray wanted = DesktopEntry::AutostartEntry(programPath(m_launchProgramPath)).toUtf8();
            // An entry that is already right is left alone: no needless write at every start.
            ok = readEntry(file) == wanted || WriteFileAtomically(file, wanted, &failure);
        }
    } else {
        struct stat st {};
        // lstat does not follow links, so a dangling symbolic link still counts as present and is
        // removed. With no entry there, turning off succeeds at once.
        if (::lstat(QFile::encodeName(file).constData(), &st) != 0) {
            ok = true;
        } else {
            QFile f(file);
            ok = f.remove();
            if (!ok)
                failure = f.errorString();
        }
    }
    if (!ok)
        qCWarning(lcLogin).noquote() << "cannot" << (enabled ? "write" : "remove") << "the autostart entry" << file
                                     << (failure.isEmpty() ? QStringLiteral("(no reason given)") : failure);
    if (ok) {
        // Set when turning off too; otherwise configureLaunchAtLogin would take the next start for
        // a first one and enable the entry again.
        preferences().setBool(PrefKey::launchAtLoginConfigured, true);
        preferences().setBool(PrefKey::launchAtLoginEnabled, enabled);
        preferences().sync();
        return true;
    }
    if (showError) {
        AlertRequest alert;
        alert.message = UiText(QStringLiteral("无法修改登录启动项"), QStringLiteral("Unable to change login startup"));
        alert.informative = failure.isEmpty() ? UiText(QStringLiteral("请稍后重试。"), QStringLiteral("Please try again later."))
                                              : failure;
        alert.buttons = {UiText(QStringLiteral("知道了"), QStringLiteral("OK"))};
        dialogs().runAlert(alert);
    }
    return false;
}

void MeritController::configureLaunchAtLogin()
{
    // Switched off in the session settings: that is the user's choice, and rewriting the
    // entry at start would silently switch it back on.
    if (const auto existing = readEntry(launchAgentURL());
        existing && DesktopEntry::IsSwitchedOff(QString::fromUtf8(*existing))) {
        qCInfo(lcLogin).noquote() << "the autostart entry" << launchAgentURL()
                                  << "is switched off in the session settings; left as it is";
        return;
    }
    // An undefined value means no choice was ever stored, so start at login defaults to on. When
    // already enabled, the call recreates a deleted entry or updates one whose program path has
    // changed; failures are logged without a dialog.
    if (preferences().objectForKey(PrefKey::launchAtLoginConfigured).isUndefined()
        || preferences().boolForKey(PrefKey::launchAtLoginEnabled))
        setLaunchAtLoginEnabled(true, false);
}

// Toggles the effective state, so an entry switched off in the session settings is turned on
// again, with errors shown.
void MeritController::toggleLaunchAtLogin() { setLaunchAtLoginEnabled(!isLaunchAtLoginEnabled(), true); }
