// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QWindow>
#include <memory>

#include "scene/MeritView.h"

class MeritController;
class QBackingStore;
class XRenderPresenter;
class CompositorWatch;

// The borderless, transparent, shadowless main window: above other windows, on every
// workspace, out of the taskbar and the window switcher. It shows its view's frames itself: on
// X through RENDER pictures composited by the server (shaped to the drawn pixels while no
// compositing manager runs), elsewhere by blitting the view's layers into a backing store.
class MainWindow : public QWindow, public SceneSurface {
    Q_OBJECT
public:
    explicit MainWindow(MeritController* controller);
    ~MainWindow() override;

    void setView(MeritView* view);
    MeritView* view() const { return m_view; }
    // Workspace and taskbar hints that Qt does not set; re-applied when the native window changes.
    void applyDesktopHints();
    // The window as a QWindow, for dialogs that want the main window as their parent.
    QWindow* windowHandle() { return this; }

    void showFrame() override { present(false); }
    QWindow* surfaceWindow() override { return this; }

    // How frames reach the screen: "xrender" or "painter" (before the native window exists: "").
    QString presentationPath() const;
    // True while the window is cut to its drawn pixels (no compositing manager).
    bool shaped() const;

protected:
    bool event(QEvent* e) override;
    void exposeEvent(QExposeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void present(bool everything);
    void setUpPresenter();
    void tearDownPresenter();

    class ModalRecall;
    std::unique_ptr<ModalRecall> m_modalRecall;
    MeritController* m_controller;
    MeritView* m_view = nullptr;
    std::unique_ptr<XRenderPresenter> m_xrender;
    std::unique_ptr<CompositorWatch> m_compositor;
    std::unique_ptr<QBackingStore> m_backingStore;
    SceneDamage m_damage; // of the backing store
};

// True on platforms whose window positions can be read back (not native Wayland).
bool WindowPositionIsReadable();
