// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QPoint>
#include <QPointer>

#include "packs/ZBAppearancePack.h"
#include "scene/SceneLayers.h"
#include "core/StrikeState.h"

class QWindow;

// Where a view's frames are shown: the main window presents them and is moved by drags.
class SceneSurface {
public:
    virtual ~SceneSurface() = default;
    // Shows the view's current frame now.
    virtual void showFrame() = 0;
    virtual QWindow* surfaceWindow() = 0;
};

// What a view draws from, read whenever a frame is made: nothing is pushed into the view.
class MeritViewSource {
public:
    virtual ~MeritViewSource() = default;
    virtual const StrikeState& strikeState() const = 0;
    virtual qint64 todayTotal() const = 0;
    // Seconds on the clock the strike's times are on.
    virtual double monotonicNow() const = 0;
};

// The scene: the woodfish (or a pack), the mallet's swing, "+1" and today's total.
// Reads its source whenever a frame is made, from layers drawn once (SceneLayers); drags
// its window by the body and asks for the context menu on a right click.
class MeritView : public QObject {
    Q_OBJECT
public:
    explicit MeritView(QObject* parent = nullptr);

    // Without a source the view draws the scene at rest with no total. The source outlives the view.
    const MeritViewSource* source() const { return m_source; }
    void setSource(const MeritViewSource* source) { m_source = source; }
    const QImage& woodfishImage() const { return m_layers.woodfishImage(); }
    const QImage& malletImage() const { return m_layers.malletImage(); }
    ZBAppearancePackPtr appearancePack() const { return m_appearancePack; }
    void setAppearancePack(ZBAppearancePackPtr pack);
    // Shows a pack whose layers were rendered ahead for it (SceneLayers::prepare with this
    // record, possibly on another thread): its first frames render nothing.
    void setPreparedAppearancePack(ZBAppearancePackPtr pack, SceneLayers&& prepared);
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

signals:
    void contextMenuRequested(const QPoint& globalPos);

protected:
    bool event(QEvent* e) override; // mouse presses, moves and releases forwarded by the window

private:
    const MeritViewSource* m_source = nullptr;
    ZBAppearancePackPtr m_appearancePack;
    qint64 m_scene = 0;
    bool m_previewOnly = false;
    SceneLayers m_layers;
    SceneSurface* m_surface = nullptr;
    // Manual drag when the window manager offers no system move.
    bool m_manualDrag = false;
    QPoint m_dragOffset;
};
