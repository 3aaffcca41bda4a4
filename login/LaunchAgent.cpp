// SPDX-License-Identifier: GPL-3.0-or-later
// Start at login: a per-user XDG autostart entry that starts the app once with "--autostart".
#include "app/AppInfo.h"
#include "app/MeritController.h"
#include "app/PreferenceKeys.h"
#include "core/AtomicFile.h"
#include "core/Logging.h"
#include "login/DesktopEntry.h"
#include "ui/ModalDialogs.h"
#include "ui/UiText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <sys/stat.h>

namespace {
QString programPath(const QString& configured)
{
    if (!configured.isEmpty())
        return configured;
    // Started from an AppImage: the image is what must start again.
    const QString appImage = QString::fromLocal8Bit(qgetenv("APPIMAGE"));
    if (!appImage.isEmpty())
        return appImage;
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}
} // namespace

QString MeritController::launchAgentURL() const
{
    return AppInfo::configHome() + QStringLiteral("/autostart/") + AppInfo::applicationId()
           + QStringLiteral(".autostart.desktop");
}

bool MeritController::isLaunchAtLoginEnabled() const
{
    return preferences().boolForKey(PrefKey::launchAtLoginEnabled) && QFileInfo::exists(launchAgentURL());
}

bool MeritController::setLaunchAtLoginEnabled(bool enabled, bool showError)
{
    const QString file = launchAgentURL();
    QString failure; // empty with ok == false: a failure without a description
    bool ok = false;
    if (enabled) {
        std::error_code ec;
        const QString dir = QFileInfo(file).absolutePath();
        std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()), ec);
        if (ec) {
            failure = QString::fromLocal8Bit(ec.message().c_str());
        } else {
            ok = WriteFileAtomically(file, DesktopEntry::AutostartEntry(programPath(m_launchProgramPath)).toUtf8(),
                                     &failure);
        }
    } else {
        struct stat st {};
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
    if (preferences().objectForKey(PrefKey::launchAtLoginConfigured).isUndefined()
        || preferences().boolForKey(PrefKey::launchAtLoginEnabled))
        setLaunchAtLoginEnabled(true, false);
}

void MeritController::toggleLaunchAtLogin() { setLaunchAtLoginEnabled(!isLaunchAtLoginEnabled(), true); }
