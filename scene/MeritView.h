// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QPointer>
#include <QWidget>

#include "packs/ZBAppearancePack.h"
#include "scene/SceneRenderer.h"

class MeritController;

// The scene: the woodfish (or a pack), the mallet's swing, "+1" and today's total.
// Reads the controller on every redraw; drags the window by its body and hands right
// clicks to the controller's context menu.
class MeritView : public QWidget {
    Q_OBJECT
public:
    explicit MeritView(QWidget* parent = nullptr);

    MeritController* controller() const { return m_controller; }
    void setController(MeritController* c) { m_controller = c; }
    const QImage& woodfishImage() const { return m_renderer.woodfishImage(); }
    const QImage& malletImage() const { return m_renderer.malletImage(); }
    ZBAppearancePackPtr appearancePack() const { return m_appearancePack; }
    void setAppearancePack(ZBAppearancePackPtr pack) { m_appearancePack = std::move(pack); }
    qint64 scene() const { return m_scene; }
    void setScene(qint64 scene) { m_scene = scene; }
    bool previewOnly() const { return m_previewOnly; }
    void setPreviewOnly(bool v) { m_previewOnly = v; }

    // The frame the view would draw now.
    SceneRenderer::Frame currentFrame() const;
    // Renders the view into an image at a device pixel ratio (offscreen snapshots).
    QImage snapshot(double devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QPointer<MeritController> m_controller;
    ZBAppearancePackPtr m_appearancePack;
    qint64 m_scene = 0;
    bool m_previewOnly = false;
    SceneRenderer m_renderer;
    // Manual drag when the window manager offers no system move.
    bool m_manualDrag = false;
    QPoint m_dragOffset;
};
