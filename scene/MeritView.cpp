// SPDX-License-Identifier: GPL-3.0-or-later
#include "scene/MeritView.h"

#include "app/MeritController.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

MeritView::MeritView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MeritView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    resize(120, 125);
}

SceneRenderer::Frame MeritView::currentFrame() const
{
    SceneRenderer::Frame f;
    if (m_controller) {
        StrikeInputs in;
        in.strikeActive = m_controller->strikeActive();
        in.strikeStartTime = m_controller->strikeStartTime();
        in.activeStrikeDuration = m_controller->activeStrikeDuration();
        in.now = m_controller->clock().monotonic();
        f.pose = ComputeStrikePose(in);
        f.todayTotal = m_controller->todayTotal();
    }
    f.previewOnly = m_previewOnly;
    f.pack = m_appearancePack.get();
    f.scene = m_scene;
    return f;
}

void MeritView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_renderer.paint(p, currentFrame());
}

QImage MeritView::snapshot(double devicePixelRatio)
{
    QImage img(QSize(int(120 * devicePixelRatio), int(125 * devicePixelRatio)), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(devicePixelRatio);
    img.fill(Qt::transparent);
    QPainter p(&img);
    m_renderer.paint(p, currentFrame());
    return img;
}

void MeritView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        if (m_controller)
            m_controller->showContextMenu(e->globalPosition().toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    QWidget* top = window();
    if (top->windowHandle() && top->windowHandle()->startSystemMove())
        return;
    m_manualDrag = true;
    m_dragOffset = e->globalPosition().toPoint() - top->pos();
}

void MeritView::mouseMoveEvent(QMouseEvent* e)
{
    if (m_manualDrag)
        window()->move(e->globalPosition().toPoint() - m_dragOffset);
}

void MeritView::mouseReleaseEvent(QMouseEvent*) { m_manualDrag = false; }
