// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QColor>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

// Small packs, images and archives made by the tests themselves.
namespace Fixtures {

QJsonObject Keyframe(double t, double x = 0, double y = 0, double rotation = 0, double scale = 1, double alpha = 1);
QJsonObject Layer(const QString& image, QJsonArray frame, QJsonArray keyframes, QJsonArray anchor = {0.5, 0.5});
// A valid manifest: preview "preview.png", one layer "layer.png".
QJsonObject Manifest(const QString& id = QStringLiteral("test.pack"));

QByteArray Png(int width, int height, const QColor& color = QColor(200, 80, 40));
QByteArray AnimatedPng(int width, int height, int frames);
QByteArray Jpeg(int width, int height);
// A PNG written byte by byte: the header as given and one IDAT chunk holding exactly idat
// (a zlib stream the caller made, whatever it inflates to). Nothing is checked.
QByteArray HandPng(quint32 width, quint32 height, int bitDepth, int colorType, const QByteArray& idat,
                   const QByteArray& chunksBeforeIdat = {}, int interlace = 0);
QByteArray PngChunk(const char* type, const QByteArray& body);
// zlib-compressed bytes (level 6).
QByteArray Deflate(const QByteArray& raw);
// The same bytes compressed and flushed, but without the stream's final block and checksum.
QByteArray DeflateUnterminated(const QByteArray& raw);
// A zlib stream that inflates to the given number of zero bytes (a multiple of 1 MiB) while
// taking about a thousandth of that: the body of a decompression bomb.
QByteArray ZeroStream(qint64 mebibytes);
QByteArray ManifestBytes(const QJsonObject& manifest);
// Every file below a directory with its bytes (links by their target), to show that a
// refused command changed nothing.
QMap<QString, QByteArray> Snapshot(const QString& root);

// Writes manifest.json and a PNG for every file the manifest declares (extra files override or add).
QString WritePack(const QString& dir, const QJsonObject& manifest, const QMap<QString, QByteArray>& extra = {});
// The worst case a pack may be: six layers and a preview, seven 2048 x 2048 PNG files of
// noise that compresses little, the layers drawn at 240 x 170 canvas units over eight
// keyframes. The same bytes for the same arguments in every process.
QByteArray NoisyPng(int size, quint32 seed);
QString WriteWorstPack(const QString& dir, const QString& id);
struct ZipOptions {
    bool symlinks = false; // a symbolic link is stored as a link, not as the file it points to
    QString password; // entries encrypted with this password (AES) when not empty
};
// Zips the named files of a directory at the top level of an archive, deflated.
bool Zip(const QString& archive, const QString& dir, const QStringList& names, const ZipOptions& options = {});
// A zip archive of stored (uncompressed) entries written byte by byte, so that it may hold
// what zip tools refuse to write, such as one name twice.
QByteArray StoredZip(const QList<QPair<QString, QByteArray>>& entries);
// One entry of a zip archive written byte by byte; every field may lie.
struct HandEntry {
    QByteArray name; // the central directory's name, raw bytes
    QByteArray data; // the uncompressed content
    bool deflate = false; // raw deflate, else stored
    qint64 statedSize = -1; // the uncompressed size the headers state; -1: the true one
    quint16 flags = 0; // general purpose flags (bit 0: encrypted)
    quint16 madeBy = 20; // high byte 3 for Unix attributes
    quint32 externalAttributes = 0;
    QByteArray localName; // the local header's name; empty: the same as name
};
QByteArray HandZip(const QList<HandEntry>& entries);
// The entries of a valid pack made from the manifest, ready for HandZip.
QList<HandEntry> PackEntries(const QJsonObject& manifest);

// A valid pack archive made from the manifest.
QString MakeArchive(const QString& archivePath, const QJsonObject& manifest);

} // namespace Fixtures
