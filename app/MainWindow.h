// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QWindow>
#include <functional>
#include <memory>

#include "scene/MeritView.h"

class MeritController;
class QBackingStore;
class XRenderPresenter;
class CompositorWatch;
class HoverFade;

// The borderless, transparent, shadowless main window: above other windows, on every
// workspace, out of the taskbar and the window switcher. It shows its view's frames itself: on
// X through RENDER pictures composited by the server (shaped around the drawn pixels, which
// alone take clicks; see XRenderPresenter), elsewhere by blitting the view's layers into
// a backing store. Its size follows a scale of 120 x 125 points, with frames drawn for that size;
// over a compositing manager it can be see-through, and it can fade while the pointer is over it.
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

    // The window's size as a factor of 120 x 125 points, with its top-left corner at origin.
    void setScale(double scale, QPoint origin);
    double scale() const { return m_scale; }
    // The whole window's opacity over a compositing manager (none changes nothing without one).
    void setBaseOpacity(double opacity);
    double baseOpacity() const { return m_baseOpacity; }
    // "Fade When Hovered".
    void setFadeOnHover(bool on);
    HoverFade& hoverFade() { return *m_hover; }
    // Clicks pass through to the window beneath right now.
    bool clickThrough() const;

    // A compositing manager shows the window, so that it can be see-through. Without one, or
    // where it cannot be known (no X), false.
    bool compositing() const;
    // Called whenever that changes.
    std::function<void(bool compositing)> compositingChanged;

    // How frames reach the screen: "xrender" or "painter" (before the native window exists: "").
    QString presentationPath() const;
    // True while the window is cut to its solid pixels (no compositing manager).
    bool shaped() const;

protected:
    bool event(QEvent* e) override;
    void exposeEvent(QExposeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void present(bool everything);
    void setUpPresenter();
    void tearDownPresenter();
    void applyFade();
    // The whole window's opacity as the compositing manager reads it.
    void writeOpacity();
    // Asks compositing managers that draw shadows (picom, compton) for none: see the definition.
    void refuseShadow();
    double frameRatio() const { return devicePixelRatio() * m_scale; }

    class ModalRecall;
    std::unique_ptr<ModalRecall> m_modalRecall;
    class ExposeFilter;
    std::unique_ptr<ExposeFilter> m_exposeFilter;
    MeritController* m_controller;
    MeritView* m_view = nullptr;
    std::unique_ptr<XRenderPresenter> m_xrender;
    std::unique_ptr<CompositorWatch> m_compositor;
    std::unique_ptr<QBackingStore> m_backingStore;
    SceneDamage m_damage; // of the backing store
    double m_scale = 1;
    double m_baseOpacity = 1;
    std::unique_ptr<HoverFade> m_hover;
    bool m_opacityWrittenSinceMap = false;
    quint32 m_opacityAtom = 0;
    quint32 m_shadowAtom = 0;
};

// True on platforms whose window positions can be read back (not native Wayland).
bool WindowPositionIsReadable();
