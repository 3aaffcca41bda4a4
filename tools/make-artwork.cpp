// SPDX-License-Identifier: GPL-3.0-or-later
// Paints the two scene images, resources/woodfish.png and resources/mallet.png.
// Usage: zorbel-make-artwork OUTPUT_DIR
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

QImage paintWoodfish()
{
    // 428 x 258 pixels: two pixels per canvas unit of its 214 x 129 place in the scene.
    QImage img(428, 258, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The body is drawn on a 258-row frame whose back crests at row 9.5 (the outline's outer
    // edge); stretched a little upwards so that the crest touches the image's top edge: the
    // scene's mallet reaches the top edge of the fish's rectangle at the lowest point of a
    // strike, and a transparent band there would leave a gap between head and fish.
    p.scale(1.0, 258.0 / 248.5);
    p.translate(0, -9.0);

    // Body: a plump, slightly flattened round shape resting on a flat base.
    QPainterPath body;
    body.moveTo(40, 236);
    body.cubicTo(6, 200, 8, 96, 84, 44);
    body.cubicTo(150, 0, 288, 0, 350, 44);
    body.cubicTo(424, 98, 424, 200, 388, 236);
    body.cubicTo(300, 252, 128, 252, 40, 236);
    body.closeSubpath();

    QRadialGradient lacquer(QPointF(170, 80), 300, QPointF(150, 60));
    lacquer.setColorAt(0.0, QColor(214, 120, 62));
    lacquer.setColorAt(0.35, QColor(168, 76, 34));
    lacquer.setColorAt(0.75, QColor(112, 44, 20));
    lacquer.setColorAt(1.0, QColor(70, 26, 12));
    p.setPen(QPen(QColor(58, 22, 10), 3));
    p.setBrush(lacquer);
    p.drawPath(body);

    p.save();
    p.setClipPath(body);
    // Fine wood grain under the lacquer.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 14; ++i) {
        QPainterPath grain;
        const double y = 30 + i * 16;
        grain.moveTo(0, y);
        grain.cubicTo(120, y - 10 + (i % 3) * 6, 300, y + 12 - (i % 4) * 5, 428, y - 4);
        p.setPen(QPen(QColor(60, 20, 8, 26), 2));
        p.drawPath(grain);
    }

    // Carved scales: overlapping arcs on the upper back.
    p.setPen(QPen(QColor(74, 28, 12, 150), 3, Qt::SolidLine, Qt::RoundCap));
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 5 - row; ++col) {
            const double cx = 168 + col * 40 + row * 20;
            const double cy = 62 + row * 30;
            p.drawArc(QRectF(cx - 20, cy - 14, 40, 30), 200 * 16, 140 * 16);
        }
    }

    // The mouth: a deep slit across the front, with a lighter carved lip above it.
    QPainterPath mouth;
    mouth.moveTo(46, 172);
    mouth.cubicTo(130, 206, 300, 206, 382, 168);
    mouth.cubicTo(300, 222, 130, 224, 46, 172);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(36, 12, 6));
    p.drawPath(mouth);
    p.setPen(QPen(QColor(232, 150, 88, 150), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath lip;
    lip.moveTo(52, 166);
    lip.cubicTo(130, 198, 300, 198, 376, 162);
    p.drawPath(lip);

    // Eye: a carved ring with a dark pupil and a small glint.
    const QPointF eye(104, 118);
    p.setPen(QPen(QColor(66, 24, 10), 4));
    p.setBrush(QColor(190, 110, 58));
    p.drawEllipse(eye, 22, 22);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(34, 12, 6));
    p.drawEllipse(eye + QPointF(2, 1), 11, 11);
    p.setBrush(QColor(255, 236, 200, 210));
    p.drawEllipse(eye + QPointF(-3, -4), 3.5, 3.5);

    // Tail curl carved on the right flank.
    p.setPen(QPen(QColor(74, 28, 12, 170), 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath tail;
    tail.moveTo(356, 92);
    tail.cubicTo(392, 104, 390, 150, 360, 150);
    tail.cubicTo(338, 150, 336, 124, 356, 122);
    p.drawPath(tail);

    // Soft highlight of the lacquer, upper left.
    QRadialGradient shine(QPointF(150, 52), 110);
    shine.setColorAt(0.0, QColor(255, 246, 226, 150));
    shine.setColorAt(0.5, QColor(255, 236, 200, 50));
    shine.setColorAt(1.0, QColor(255, 236, 200, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(shine);
    p.drawEllipse(QPointF(150, 52), 130, 60);

    // A darker rim along the base.
    QLinearGradient base(0, 200, 0, 250);
    base.setColorAt(0, QColor(0, 0, 0, 0));
    base.setColorAt(1, QColor(20, 6, 2, 120));
    p.setBrush(base);
    p.drawRect(QRectF(0, 200, 428, 58));
    p.restore();
    return img;
}

QImage paintMallet()
{
    // Head in x 0..145 (the barrel fills 4..141), handle from x 108 to the right edge.
    QImage img(750, 130, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Handle: a slim turned stick with a rounded end.
    QLinearGradient stick(0, 48, 0, 82);
    stick.setColorAt(0.0, QColor(226, 180, 120));
    stick.setColorAt(0.45, QColor(190, 134, 78));
    stick.setColorAt(1.0, QColor(120, 74, 36));
    p.setPen(QPen(QColor(92, 54, 24), 2));
    p.setBrush(stick);
    p.drawRoundedRect(QRectF(108, 50, 636, 30), 15, 15);
    p.setPen(QPen(QColor(110, 66, 30), 3));
    p.drawLine(QPointF(690, 51), QPointF(690, 79));
    p.drawLine(QPointF(700, 51), QPointF(700, 79));

    // Head: a lacquered barrel standing across the handle.
    QLinearGradient barrel(4, 0, 141, 0);
    barrel.setColorAt(0.0, QColor(96, 36, 16));
    barrel.setColorAt(0.3, QColor(190, 96, 48));
    barrel.setColorAt(0.5, QColor(214, 124, 66));
    barrel.setColorAt(1.0, QColor(82, 30, 12));
    p.setPen(QPen(QColor(56, 20, 8), 3));
    p.setBrush(barrel);
    p.drawRoundedRect(QRectF(4, 3, 137, 124), 30, 22);
    p.setPen(QPen(QColor(60, 22, 10, 180), 4));
    p.drawLine(QPointF(10, 24), QPointF(135, 24));
    p.drawLine(QPointF(10, 106), QPointF(135, 106));
    QLinearGradient gloss(0, 3, 0, 127);
    gloss.setColorAt(0.0, QColor(255, 240, 220, 90));
    gloss.setColorAt(0.35, QColor(255, 240, 220, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawRoundedRect(QRectF(8, 6, 129, 60), 26, 18);
    return img;
}

// The application icon at one size: the woodfish with the mallet raised over it.
QImage paintIcon(int size, const QImage& fish, const QImage& mallet)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double s = size / 128.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 64));
    p.drawEllipse(QRectF(18 * s, 113 * s, 92 * s, 10 * s));
    p.drawImage(QRectF(4 * s, 44 * s, 120 * s, 72 * s), fish);
    // Pivot at the right, head raised over the fish's back.
    p.translate(126 * s, 46 * s);
    p.rotate(14);
    p.drawImage(QRectF(-104 * s, -22 * s, 104 * s, 18 * s), mallet);
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorbel-make-artwork OUTPUT_DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    const QImage fish = paintWoodfish();
    const QImage mallet = paintMallet();
    bool ok = fish.save(dir + QStringLiteral("/woodfish.png")) && mallet.save(dir + QStringLiteral("/mallet.png"));
    for (int size : {16, 32, 48, 64, 128, 256})
        ok = ok && paintIcon(size, fish, mallet).save(dir + QStringLiteral("/desktop/icon-%1.png").arg(size));
    if (!ok) {
        std::fprintf(stderr, "error: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
