// SPDX-License-Identifier: GPL-3.0-or-later
#include "scene/MeritView.h"

#include <QMouseEvent>
#include <QWindow>

// Gathers what a frame needs from the source and the view's own settings, and hands it to the
// layers to draw. Mouse events take the other way: a right press becomes a signal, a left press
// moves the surface's window, by the system if it can and otherwise by hand.
MeritView::MeritView(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("MeritView"));
}

void MeritView::setAppearancePack(ZBAppearancePackPtr pack)
{
    m_appearancePack = std::move(pack);
    m_layers.forget();
}

void MeritView::setPreparedAppearancePack(ZBAppearancePackPtr pack, SceneLayers&& prepared)
{
    m_appearancePack = std::move(pack);
    // compose() compares pack addresses, so layers prepared for another pack would be dropped and
    // drawn anew.
    m_layers.adopt(std::move(prepared));
}

SceneRenderer::Frame MeritView::currentFrame() const
{
    SceneRenderer::Frame f;
    if (m_source) {
        f.pose = ComputeStrikePose(m_source->strikeState(), m_source->monotonicNow());
        f.todayTotal = m_source->todayTotal();
    }
    f.previewOnly = m_previewOnly;
    // A plain pointer: the frame is usable only while the pack is kept alive elsewhere, here by
    // m_appearancePack.
    f.pack = m_appearancePack.get();
    f.scene = m_scene;
    return f;
}

void MeritView::update()
{
    if (m_surface)
        m_surface->showFrame();
}

QImage MeritView::snapshot(double devicePixelRatio)
{
    return m_layers.render(currentFrame(), devicePixelRatio);
}

bool MeritView::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::RightButton) {
            emit contextMenuRequested(me->globalPosition().toPoint());
            return true;
        }
        QWindow* w = m_surface ? m_surface->surfaceWindow() : nullptr;
        if (me->button() != Qt::LeftButton || !w)
            return true;
        if (w->startSystemMove())
            return true;
        m_manualDrag = true;
        // With the cursor at (510, 320) and the window at (500, 300) the offset is (10, 20); a
        // move to (530, 330) then puts the window at (520, 310).
        m_dragOffset = me->globalPosition().toPoint() - w->position();
        return true;
    }
    case QEvent::MouseMove:
        if (m_manualDrag && m_surface)
            m_surface->surfaceWindow()->setPosition(static_cast<QMouseEvent*>(e)->globalPosition().toPoint()
                                                    - m_dragOffset);
        return true;
    case QEvent::MouseButtonRelease:
        m_manualDrag = false;
        return true;
    default:
        return QObject::event(e);
    }
}
