// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "ui/StatusIcon.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

// The tray icon through Qt: a StatusNotifierItem when a watcher is registered on the session
// bus (its menu exported over D-Bus), the XEmbed tray of the X screen otherwise.
class TrayIcon final : public QObject, public StatusIcon {
    Q_OBJECT
public:
    TrayIcon();
    ~TrayIcon() override;

    bool trayAvailable() const override;
    bool trayStillThere() override;
    void setVisible(bool visible) override;
    bool isVisible() const override;
    void setMenu(const QList<MenuItemSpec>& items) override;

private:
    void install(const QList<MenuItemSpec>& items);

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QHash<QAction*, std::function<void()>> m_work;
    // A menu replaced while it is open waits until it closes.
    std::optional<QList<MenuItemSpec>> m_pending;
    bool m_used = false; // clicked or its menu used: a tray shows it
};
