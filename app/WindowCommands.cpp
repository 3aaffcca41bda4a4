// SPDX-License-Identifier: GPL-3.0-or-later
// How the fish's window is shown: size, opacity, fading on hover, the tray icon, hiding.
#include "app/MainWindow.h"
#include "app/MeritController.h"
#include "core/HoverFade.h"
#include "core/Logging.h"
#include "core/PreferenceKeys.h"
#include "core/WindowPlacement.h"
#include "ui/StatusIcon.h"
#include "ui/widgets/WindowRecall.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
QList<QRect> usableAreas()
{
    QList<QRect> areas;
    for (QScreen* s : QGuiApplication::screens())
        areas << s->availableGeometry();
    return areas;
}

QRect primaryArea()
{
    QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
}
} // namespace

void MeritController::setWindowScale(double scale)
{
    if (!kWindowScales.contains(scale) || scale == m_windowOptions.scale)
        return;
    m_windowOptions.scale = scale;
    preferences().setObject(PrefKey::windowScale, scale);
    syncSettings("the window's size");
    if (!m_window)
        return;
    // The top-right corner stays: the origin, which is what the saved position holds, moves.
    const QSize size = ScaledWindowSize(scale);
    const QPoint origin = WindowPositionIsReadable()
        ? WindowPlacement::resizedOrigin(m_window->geometry(), size, usableAreas(), primaryArea())
        : m_window->position();
    m_window->setScale(scale, origin);
    refreshTrayMenu();
}

void MeritController::setWindowOpacity(double opacity)
{
    if (!kWindowOpacities.contains(opacity) || opacity == m_windowOptions.opacity)
        return;
    m_windowOptions.opacity = opacity;
    preferences().setObject(PrefKey::windowOpacity, opacity);
    syncSettings("the window's opacity");
    if (m_window)
        m_window->setBaseOpacity(opacity);
    refreshTrayMenu();
}

void MeritController::toggleFadeOnHover()
{
    m_windowOptions.fadeOnHover = !m_windowOptions.fadeOnHover;
    preferences().setBool(PrefKey::fadeOnHover, m_windowOptions.fadeOnHover);
    syncSettings("fading on hover");
    if (m_window)
        m_window->setFadeOnHover(m_windowOptions.fadeOnHover);
    refreshTrayMenu();
}

void MeritController::toggleTrayIcon()
{
    m_windowOptions.showTrayIcon = !m_windowOptions.showTrayIcon;
    preferences().setBool(PrefKey::showTrayIcon, m_windowOptions.showTrayIcon);
    syncSettings("the tray icon");
    // Without the icon nothing could bring a hidden fish back.
    if (!m_windowOptions.showTrayIcon && m_window && !fishShown())
        showFish();
    updateStatusIcon();
}

bool MeritController::fishShown() const
{
    return m_window && m_window->isVisible();
}

bool MeritController::canHideFish() const
{
    return m_window && m_statusIcon && m_statusIcon->isVisible() && m_statusIcon->trayAvailable();
}

void MeritController::setFishHiddenPreference(bool hidden)
{
    if (m_windowOptions.fishHidden == hidden)
        return;
    m_windowOptions.fishHidden = hidden;
    preferences().setBool(PrefKey::fishHidden, hidden);
    syncSettings("whether the fish is hidden");
}

void MeritController::hideFish()
{
    if (!canHideFish()) {
        qCInfo(lcUi) << "the fish stays: no tray shows the icon that would bring it back";
        return;
    }
    // Counting, saving and the knock go on; frames wait until it is shown again.
    m_window->hoverFade().reset();
    m_window->hide();
    setFishHiddenPreference(true);
    refreshTrayMenu();
    // A tray that goes away (its panel quit or crashed) takes the only way back with it: the
    // fish comes back by itself then.
    if (!m_trayWatchTimer) {
        m_trayWatchTimer = std::make_unique<QTimer>();
        m_trayWatchTimer->setInterval(kTrayWatchMs);
        connect(m_trayWatchTimer.get(), &QTimer::timeout, this, [this] {
            if (m_statusIcon && m_statusIcon->isVisible() && m_statusIcon->trayStillThere())
                return;
            qCInfo(lcUi) << "the tray went away: the fish comes back";
            showFish();
        });
    }
    m_trayWatchTimer->start();
}

void MeritController::showFish()
{
    if (m_trayWatchTimer)
        m_trayWatchTimer->stop(); // stopped, not deleted: this may run in its timeout
    if (!m_window)
        return;
    if (!m_window->isVisible()) {
        // The window manager forgot the workspace and taskbar hints when the window was withdrawn.
        m_window->applyDesktopHints();
        m_window->show();
    }
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->raise();
    setFishHiddenPreference(false);
    refreshTrayMenu();
}

void MeritController::updateStatusIcon()
{
    if (!m_windowOptions.showTrayIcon || !m_services.makeStatusIcon) {
        m_statusIcon.reset();
        return;
    }
    if (!m_statusIcon) {
        m_statusIcon = m_services.makeStatusIcon();
        if (!m_statusIcon)
            return;
        // A click on the icon shows a hidden fish, or hides a shown one.
        m_statusIcon->activated = [this] {
            if (fishShown())
                hideFish();
            else
                showFish();
        };
    }
    m_statusIcon->setMenu(trayMenuItems());
    m_statusIcon->setVisible(true);
}

void MeritController::refreshTrayMenu()
{
    if (m_statusIcon)
        m_statusIcon->setMenu(trayMenuItems());
}
