// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QPoint>
#include <QPointer>

#include "packs/ZBAppearancePack.h"
#include "scene/SceneLayers.h"

class MeritController;
class QWindow;

// Where a view's frames are shown: the main window presents them and is moved by drags.
class SceneSurface {
public:
    virtual ~SceneSurface() = default;
    // Shows the view's current frame now.
    virtual void showFrame() = 0;
    virtual QWindow* surfaceWindow() = 0;
};

// The scene: the woodfish (or a pack), the mallet's swing, "+1" and today's total.
// Reads the controller whenever a frame is made, from layers drawn once (SceneLayers); drags
// its window by the body and hands right clicks to the controller's context menu.
class MeritView : public QObject {
    Q_OBJECT
public:
    explicit MeritView(QObject* parent = nullptr);

    MeritController* controller() const { return m_controller; }
    void setController(MeritController* c) { m_controller = c; }
    const QImage& woodfishImage() const { return m_layers.woodfishImage(); }
    const QImage& malletImage() const { return m_layers.malletImage(); }
    ZBAppearancePackPtr appearancePack() const { return m_appearancePack; }
    void setAppearancePack(ZBAppearancePackPtr pack);
    qint64 scene() const { return m_scene; }
    void setScene(qint64 scene) { m_scene = scene; }
    bool previewOnly() const { return m_previewOnly; }
    void setPreviewOnly(bool v) { m_previewOnly = v; }

    void setSurface(SceneSurface* surface) { m_surface = surface; }
    // Marks the view for redrawing: its surface shows the current frame.
    void update();

    // The frame the view would draw now.
    SceneRenderer::Frame currentFrame() const;
    // The current frame's layers at a device pixel ratio.
    SceneComposition composition(double devicePixelRatio) { return m_layers.compose(currentFrame(), devicePixelRatio); }
    // The current frame as an image at a device pixel ratio: the same layers a window shows.
    QImage snapshot(double devicePixelRatio);

protected:
    bool event(QEvent* e) override; // mouse presses, moves and releases forwarded by the window

private:
    QPointer<MeritController> m_controller;
    ZBAppearancePackPtr m_appearancePack;
    qint64 m_scene = 0;
    bool m_previewOnly = false;
    SceneLayers m_layers;
    SceneSurface* m_surface = nullptr;
    // Manual drag when the window manager offers no system move.
    bool m_manualDrag = false;
    QPoint m_dragOffset;
};
