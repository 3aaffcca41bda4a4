// SPDX-License-Identifier: GPL-3.0-or-later
// Paints the two sample appearance packs into OUTPUT_DIR/<pack>/ (manifest and PNGs).
// The archives are built from them with zorbel-pack build.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

// QImage leaves its pixels uninitialised, so the fill is what makes every unpainted part
// see-through rather than random.
QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// One keyframe of a layer's track. In the tracks below t runs from 0, the start of the strike, to
// 1, its end, with the blow at 0.42.
QJsonObject kf(double t, double x, double y, double rot, double scale, double alpha)
{
    return {{"t", t}, {"x", x}, {"y", y}, {"rotation", rot}, {"scale", scale}, {"alpha", alpha}};
}

// The frame is x, y, width and height in the manifest's 240 by 250 canvas units, not image pixels.
// The keys must be given in order of t.
QJsonObject layer(const char* image, QJsonArray frame, QJsonArray anchor, QJsonArray keys)
{
    return {{"image", image}, {"frame", frame}, {"anchor", anchor}, {"keyframes", keys}};
}

// Replaces the files of a pack directory with the manifest and the images, whose map keys are the
// file names. Those names must match the ones the manifest's layers and preview use. A failed
// image save stops the work and leaves the files written so far.
bool writePack(const QString& dir, const QJsonObject& manifest, const QMap<QString, QImage>& images)
{
    QDir().mkpath(dir);
    // Hidden files go too, because a stray file makes a pack invalid. Anything else kept in this
    // directory is lost, though subdirectories stay.
    for (const QString& f : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(dir + '/' + f);
    QFile m(dir + "/manifest.json");
    // This also catches a directory that could not be made, since mkpath's result is not looked
    // at.
    if (!m.open(QIODevice::WriteOnly))
        return false;
    m.write(QJsonDocument(manifest).toJson(QJsonDocument::Indented));
    for (auto it = images.begin(); it != images.end(); ++it)
        if (!it.value().save(dir + '/' + it.key(), "PNG"))
            return false;
    return true;
}

// The manifest fields both packs share. The caller still has to add "preview" and "layers".
QJsonObject header(const char* id, const char* zh, const char* en)
{
    return {{"schema_version", 1}, {"id", id}, {"version", "1.0.0"}, {"name_zh", zh}, {"name_en", en},
            {"author", "Zorbel Merit developers"}, {"publisher", "Zorbel Merit"}, {"review_id", ""},
            {"canvas_width", 240}, {"canvas_height", 250}, {"plus_y", 174}};
}

// A paper lantern swinging from its cord while a stick taps it; the glow brightens.
bool lantern(const QString& dir)
{
    // Each image is painted in its own block, so that its painter has ended before the image is
    // drawn into the preview or saved.
    QImage glow = canvas(240, 240);
    {
        QPainter p(&glow);
        p.setRenderHint(QPainter::Antialiasing);
        // The radius equals that of the ellipse below, so alpha falls to 0 exactly at the edge and
        // the glow shows no rim.
        QRadialGradient g(120, 120, 120);
        g.setColorAt(0, QColor(255, 200, 90, 200));
        g.setColorAt(0.5, QColor(255, 150, 60, 90));
        g.setColorAt(1, QColor(255, 120, 40, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(0, 0, 240, 240);
    }
    // Twice the size of the layer's 100 by 130 frame, in the same proportions.
    QImage body = canvas(200, 260);
    {
        QPainter p(&body);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(90, 30, 10), 4));
        p.drawLine(100, 0, 100, 30);
        p.setBrush(QColor(60, 40, 20));
        // The paper body is drawn after both caps and overlaps them, by 4 pixels above (40 to 44)
        // and 6 below (214 to 220), which hides the joints.
        p.drawRoundedRect(QRectF(56, 24, 88, 20), 6, 6);
        p.drawRoundedRect(QRectF(56, 214, 88, 20), 6, 6);
        QRadialGradient red(QPointF(80, 110), 120);
        red.setColorAt(0, QColor(255, 120, 80));
        red.setColorAt(0.6, QColor(214, 40, 30));
        red.setColorAt(1, QColor(130, 16, 12));
        p.setBrush(red);
        p.setPen(QPen(QColor(110, 20, 10), 3));
        p.drawEllipse(QRectF(14, 40, 172, 180));
        p.setPen(QPen(QColor(120, 20, 12, 150), 3));
        // Angles are in sixteenths of a degree, counterclockwise from three o'clock, so this loop
        // draws the left halves of the ribs and the next one the right halves. Each step takes 17
        // pixels off both sides: i = 1 gives x 31 and width 138, i = 4 gives x 82 and width 36,
        // all centred on x 100.
        for (int i = 1; i < 5; ++i)
            p.drawArc(QRectF(14 + i * 17, 40, 172 - i * 34, 180), 90 * 16, 180 * 16);
        for (int i = 1; i < 5; ++i)
            p.drawArc(QRectF(14 + i * 17, 40, 172 - i * 34, 180), -90 * 16, 180 * 16);
        p.setPen(QPen(QColor(250, 210, 80), 5));
        p.drawLine(100, 234, 100, 258);
    }
    QImage stick = canvas(260, 40);
    {
        QPainter p(&stick);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient wood(0, 8, 0, 32);
        wood.setColorAt(0, QColor(230, 190, 130));
        wood.setColorAt(1, QColor(140, 90, 40));
        p.setBrush(wood);
        p.setPen(QPen(QColor(100, 60, 25), 2));
        p.drawRoundedRect(QRectF(4, 12, 250, 16), 8, 8);
        // The head comes after the shaft to cover its left end, the end nearer the lantern.
        p.setBrush(QColor(170, 40, 30));
        p.drawEllipse(QRectF(0, 4, 40, 32));
    }
    QImage preview = canvas(156, 118);
    {
        QPainter p(&preview);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The glow is 2 pixels taller than the preview, but its lowest rows are almost
        // transparent, so the cut does not show.
        p.drawImage(QRectF(18, 0, 120, 120), glow);
        p.drawImage(QRectF(48, 4, 60, 78), body);
    }
    QJsonObject m = header("sample.lantern", "纸灯笼", "Paper Lantern");
    m["preview"] = "preview.png";
    // Every track ends on the values it began with, so a strike returns to the resting pose. All
    // three layers turn at 0.42: the glow peaks, the lantern tilts by 9 and the stick has moved 14
    // units left.
    m["layers"] = QJsonArray{
        layer("glow.png", {40, 10, 160, 160}, {0.5, 0.5},
              {kf(0, 0, 0, 0, 0.9, 0.45), kf(0.42, 0, 0, 0, 1.15, 1.0), kf(1, 0, 0, 0, 0.9, 0.45)}),
        layer("lantern.png", {70, 0, 100, 130}, {0.5, 1.0},
              {kf(0, 0, 0, 0, 1, 1), kf(0.42, 0, 0, 9, 1, 1), kf(0.7, 0, 0, -5, 1, 1), kf(1, 0, 0, 0, 1, 1)}),
        layer("stick.png", {150, 70, 110, 17}, {1.0, 0.5},
              {kf(0, 0, 0, -12, 1, 1), kf(0.42, -14, 0, 4, 1, 1), kf(1, 0, 0, -12, 1, 1)}),
    };
    return writePack(dir, m, {{"glow.png", glow}, {"lantern.png", body}, {"stick.png", stick}, {"preview.png", preview}});
}

// A bronze bell struck by a swinging log; rings appear at the blow and spread out.
bool bell(const QString& dir)
{
    QImage bellImg = canvas(220, 240);
    {
        QPainter p(&bellImg);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The outline runs over the dome, down the right flank, along the lip and back up. It
        // mirrors about x 110 (70 and 150, 14 and 206), so a change to one flank needs its
        // counterpart in the other.
        path.moveTo(70, 40);
        path.cubicTo(70, 10, 150, 10, 150, 40);
        path.cubicTo(160, 120, 170, 190, 206, 222);
        path.lineTo(14, 222);
        path.cubicTo(50, 190, 60, 120, 70, 40);
        path.closeSubpath();
        QLinearGradient bronze(0, 0, 220, 0);
        bronze.setColorAt(0, QColor(90, 60, 20));
        bronze.setColorAt(0.35, QColor(214, 170, 80));
        bronze.setColorAt(0.55, QColor(240, 210, 130));
        bronze.setColorAt(1, QColor(100, 66, 24));
        p.setBrush(bronze);
        p.setPen(QPen(QColor(70, 44, 14), 3));
        p.drawPath(path);
        p.setBrush(QColor(70, 44, 14));
        // The dome peaks at y 17.5, so a lug reaching down to 22 leaves no gap.
        p.drawRoundedRect(QRectF(96, 0, 28, 22), 8, 8);
        p.setPen(QPen(QColor(80, 50, 16, 160), 4));
        p.drawLine(40, 170, 180, 170);
        p.drawLine(30, 200, 190, 200);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 240, 200, 90));
        p.drawEllipse(QRectF(86, 40, 22, 120));
    }
    QImage log = canvas(240, 60);
    {
        QPainter p(&log);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient wood(0, 6, 0, 54);
        wood.setColorAt(0, QColor(190, 140, 90));
        wood.setColorAt(1, QColor(110, 70, 36));
        p.setBrush(wood);
        p.setPen(QPen(QColor(80, 50, 20), 3));
        // A corner radius of half the height, 22 of 44, makes the ends fully round.
        p.drawRoundedRect(QRectF(4, 8, 232, 44), 22, 22);
        p.setPen(QPen(QColor(80, 50, 20, 120), 2));
        p.drawEllipse(QRectF(10, 14, 30, 32));
    }
    // At its largest scale, 1.6, the 100-unit frame spans 160 units, still fewer than the 200
    // pixels painted here.
    QImage ring = canvas(200, 200);
    {
        QPainter p(&ring);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 230, 150, 220), 6));
        p.drawEllipse(QRectF(8, 8, 184, 184));
        p.setPen(QPen(QColor(255, 230, 150, 120), 4));
        p.drawEllipse(QRectF(34, 34, 132, 132));
    }
    QImage preview = canvas(156, 118);
    {
        QPainter p(&preview);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(40, 4, 90, 100), bellImg);
        // Drawn last, so the log's tip lies over the bell's left side.
        p.drawImage(QRectF(0, 40, 60, 16), log);
    }
    QJsonObject m = header("sample.bell", "寺钟", "Temple Bell");
    m["preview"] = "preview.png";
    // The log's frame ends at x 80 - 30 = 50 at rest and 80 + 8 = 88 at the blow, past the bell
    // frame's left edge at 65. The bell then rocks by -4, 3 and -1 before it rests.
    m["layers"] = QJsonArray{
        // The rings appear at once at the blow (two keyframes at t 0.42), then spread and fade.
        layer("ring.png", {70, 40, 100, 100}, {0.5, 0.5},
              {kf(0, 0, 0, 0, 0.5, 0), kf(0.42, 0, 0, 0, 0.5, 0), kf(0.42, 0, 0, 0, 0.6, 1), kf(1, 0, 0, 0, 1.6, 0)}),
        layer("bell.png", {65, 4, 110, 120}, {0.5, 1.0},
              {kf(0, 0, 0, 0, 1, 1), kf(0.42, 0, 0, -4, 1, 1), kf(0.6, 0, 0, 3, 1, 1), kf(0.8, 0, 0, -1, 1, 1),
               kf(1, 0, 0, 0, 1, 1)}),
        layer("log.png", {0, 66, 80, 20}, {0.0, 0.5},
              {kf(0, -30, 0, 0, 1, 1), kf(0.42, 8, 0, 0, 1, 1), kf(1, -30, 0, 0, 1, 1)}),
    };
    return writePack(dir, m, {{"bell.png", bellImg}, {"log.png", log}, {"ring.png", ring}, {"preview.png", preview}});
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin when constructed.
    // It overrides the caller's setting, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after Qt has taken its own options out of argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: zorbel-make-sample-packs OUTPUT_DIR\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // The directory names repeat the ids in the manifests. If the lantern fails the bell is not
    // tried; if the bell fails the lantern's pack stays on disk.
    if (!lantern(out + "/sample.lantern") || !bell(out + "/sample.bell")) {
        std::fprintf(stderr, "error: cannot write the sample packs into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
