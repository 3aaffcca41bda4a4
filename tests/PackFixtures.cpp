// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackFixtures.h"

#include "packs/ZBAppearancePackStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace Fixtures {

QJsonObject Keyframe(double t, double x, double y, double rotation, double scale, double alpha)
{
    return {{QStringLiteral("t"), t},         {QStringLiteral("x"), x},         {QStringLiteral("y"), y},
            {QStringLiteral("rotation"), rotation}, {QStringLiteral("scale"), scale}, {QStringLiteral("alpha"), alpha}};
}

QJsonObject Layer(const QString& image, QJsonArray frame, QJsonArray keyframes, QJsonArray anchor)
{
    return {{QStringLiteral("image"), image},
            {QStringLiteral("frame"), frame},
            {QStringLiteral("anchor"), anchor},
            {QStringLiteral("keyframes"), keyframes}};
}

QJsonObject Manifest(const QString& id)
{
    return {{QStringLiteral("schema_version"), 1},
            {QStringLiteral("id"), id},
            {QStringLiteral("version"), QStringLiteral("1.0")},
            {QStringLiteral("name_zh"), QStringLiteral("测试")},
            {QStringLiteral("name_en"), QStringLiteral("Test")},
            {QStringLiteral("author"), QStringLiteral("Tests")},
            {QStringLiteral("publisher"), QStringLiteral("Tests")},
            {QStringLiteral("review_id"), QString()},
            {QStringLiteral("canvas_width"), 240},
            {QStringLiteral("canvas_height"), 250},
            {QStringLiteral("plus_y"), 174},
            {QStringLiteral("preview"), QStringLiteral("preview.png")},
            {QStringLiteral("layers"),
             QJsonArray{Layer(QStringLiteral("layer.png"), {20, 0, 200, 160}, {Keyframe(0), Keyframe(1, 0, -10)})}}};
}

QByteArray Png(int width, int height, const QColor& color)
{
    QImage img(width, height, QImage::Format_ARGB32);
    img.fill(color);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

static quint32 crc32(const QByteArray& data)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        c ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

static QByteArray be32(quint32 v)
{
    QByteArray b(4, 0);
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

static QByteArray le(quint32 v, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
    return b;
}

QByteArray StoredZip(const QList<QPair<QString, QByteArray>>& entries)
{
    QByteArray out, central;
    for (const auto& [name, data] : entries) {
        const QByteArray n = name.toUtf8();
        const quint32 crc = crc32(data);
        const quint32 offset = quint32(out.size());
        out += le(0x04034b50, 4) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(crc, 4)
               + le(quint32(data.size()), 4) + le(quint32(data.size()), 4) + le(quint32(n.size()), 2) + le(0, 2) + n
               + data;
        central += le(0x02014b50, 4) + le(20, 2) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2)
                   + le(crc, 4) + le(quint32(data.size()), 4) + le(quint32(data.size()), 4) + le(quint32(n.size()), 2)
                   + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(offset, 4) + n;
    }
    const quint32 centralOffset = quint32(out.size());
    out += central;
    out += le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(quint32(entries.size()), 2) + le(quint32(entries.size()), 2)
           + le(quint32(central.size()), 4) + le(centralOffset, 4) + le(0, 2);
    return out;
}

QByteArray AnimatedPng(int width, int height, int frames)
{
    QByteArray png = Png(width, height);
    // acTL right after IHDR (8 signature + 25 IHDR chunk bytes).
    const QByteArray body = QByteArray("acTL") + be32(quint32(frames)) + be32(0);
    const QByteArray chunk = be32(8) + body + be32(crc32(body));
    png.insert(33, chunk);
    return png;
}

QByteArray Jpeg(int width, int height)
{
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG");
    return out;
}

QByteArray ManifestBytes(const QJsonObject& manifest) { return QJsonDocument(manifest).toJson(); }

QString WritePack(const QString& dir, const QJsonObject& manifest, const QMap<QString, QByteArray>& extra)
{
    QDir().mkpath(dir);
    QMap<QString, QByteArray> files;
    files.insert(QStringLiteral("manifest.json"), ManifestBytes(manifest));
    const QString preview = manifest.value(QStringLiteral("preview")).toString();
    if (!preview.isEmpty())
        files.insert(preview, Png(32, 32));
    for (const QJsonValue& l : manifest.value(QStringLiteral("layers")).toArray()) {
        const QString image = l.toObject().value(QStringLiteral("image")).toString();
        if (!image.isEmpty())
            files.insert(image, Png(16, 16));
    }
    // A declared name that could never be a file of a pack is not written.
    for (auto it = files.begin(); it != files.end();)
        it = ZBIsSafeArchiveName(it.key()) ? std::next(it) : files.erase(it);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        files.insert(it.key(), it.value());
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile f(dir + QLatin1Char('/') + it.key());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(it.value());
    }
    return dir;
}

bool Zip(const QString& archive, const QString& dir, const QStringList& names, const QStringList& extraZipArgs)
{
    QFile::remove(archive);
    QProcess zip;
    zip.setWorkingDirectory(dir);
    zip.start(QStringLiteral("/usr/bin/zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-X")} + extraZipArgs
                                                   + QStringList{archive} + names);
    zip.waitForFinished(-1);
    return zip.exitStatus() == QProcess::NormalExit && zip.exitCode() == 0;
}

QString MakeArchive(const QString& archivePath, const QJsonObject& manifest)
{
    QTemporaryDir tmp;
    WritePack(tmp.path(), manifest);
    const QStringList names = QDir(tmp.path()).entryList(QDir::Files);
    Zip(archivePath, tmp.path(), names);
    return archivePath;
}

} // namespace Fixtures
