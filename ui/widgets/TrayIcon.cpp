// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/TrayIcon.h"

#include "core/AppInfo.h"
#include "ui/widgets/MenuBuilder.h"
#include "ui/widgets/WindowRecall.h"

#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {
QIcon appIcon()
{
    // Our own pictures, from the app's folder, at the sizes trays draw (up to 64 pixels on a
    // screen of twice the density). Not through the icon theme: looking the name up there
    // reads the theme's folders and indexes and keeps about 700 KiB of caches for the run, and
    // the theme's picture of this app is ours anyway.
    QIcon icon;
    for (const int size : {16, 32, 48, 64}) {
        // Read as PNG alone: guessing the type would load every image format plugin of Qt's
        // into the process for its life.
        QImageReader reader(AppInfo::resourcePath(QStringLiteral("desktop/icon-%1.png").arg(size)), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
} // namespace

TrayIcon::TrayIcon() : m_icon(std::make_unique<QSystemTrayIcon>())
{
    m_icon->setIcon(appIcon());
    m_icon->setToolTip(AppTitle());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        m_used = true;
        if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) && activated)
            activated();
    });
}

TrayIcon::~TrayIcon()
{
    m_icon->hide();
    m_icon->setContextMenu(nullptr);
}

bool TrayIcon::trayAvailable() const
{
    // Once the icon was clicked or its menu used there is a tray, whatever the question would
    // cost: asked over D-Bus it waits for the host, which may itself be waiting for this app.
    return m_used || QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::trayStillThere()
{
    // Asked only while the fish is hidden, from a timer: nothing waits on this app then.
    const bool there = QSystemTrayIcon::isSystemTrayAvailable();
    if (!there)
        m_used = false; // a later tray is known only when it is used again
    return there;
}

void TrayIcon::setVisible(bool visible)
{
    m_icon->setVisible(visible);
}

bool TrayIcon::isVisible() const
{
    return m_icon->isVisible();
}

void TrayIcon::setMenu(const QList<MenuItemSpec>& items)
{
    if (m_menu && m_menu->isVisible()) {
        m_pending = items;
        return;
    }
    install(items);
}

void TrayIcon::install(const QList<MenuItemSpec>& items)
{
    // A new menu each time: the D-Bus export follows a replaced menu whole, and the old one may be
    // the menu whose item is being dispatched right now.
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("trayMenu"));
    ReportMenuPlaces(*menu);
    m_work = FillMenu(*menu, items);
    connect(menu.get(), &QMenu::triggered, this, [this](QAction* chosen) {
        // After the menu has closed and Qt is done with the action: the work may replace the menu.
        m_used = true;
        if (const auto work = m_work.value(chosen))
            QTimer::singleShot(0, this, work);
    });
    connect(menu.get(), &QMenu::aboutToHide, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (m_pending && !(m_menu && m_menu->isVisible()))
                install(*std::exchange(m_pending, std::nullopt));
        });
    });
    m_icon->setContextMenu(menu.get());
    if (m_menu)
        m_menu.release()->deleteLater();
    m_menu = std::move(menu);
}
