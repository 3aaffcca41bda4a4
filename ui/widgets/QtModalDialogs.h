// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>
#include <memory>

#include "ui/ModalDialogs.h"

class UrlOpener;

// The dialogs of the running app, made of Qt widgets.
class QtModalDialogs final : public ModalDialogs {
public:
    QtModalDialogs();
    ~QtModalDialogs() override;
    // The window alerts belong to (the main window): the desktop keeps them with it, and a
    // second launch or a click on it finds them again.
    std::function<QWindow*()> parentWindow;
    // The fish's window (shown or not): alerts about it open centred on its screen, clear of it.
    std::function<QWindow*()> fishWindow;
    int runAlert(const AlertRequest& request) override;
    void showNotice(const AlertRequest& request) override;
    void popUpMenu(const QList<MenuItemSpec>& items, const QPoint& globalPos) override;
    void beep() override;
    void openUrl(const QUrl& url, std::function<void(bool shown)> done) override;
    QString chooseSaveFile(const QString& title, const QString& suggestedPath, QWindow* owner = nullptr) override;

private:
    // Gives the dialog its transient parent and its place before it is shown.
    void settle(QWidget& dialog, QWindow* owner) const;
    std::unique_ptr<UrlOpener> m_urlOpener;
};
