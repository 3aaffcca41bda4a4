// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QWidget>

class MeritController;

// The borderless, transparent, shadowless main window: above other windows, on every
// workspace, out of the taskbar and the window switcher.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(MeritController* controller);
    // Workspace and taskbar hints that Qt does not set; re-applied when the native window changes.
    void applyDesktopHints();

protected:
    bool event(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    MeritController* m_controller;
};

// True on platforms whose window positions can be read back (not native Wayland).
bool WindowPositionIsReadable();
