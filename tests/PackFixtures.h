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
QByteArray ManifestBytes(const QJsonObject& manifest);

// Writes manifest.json and a PNG for every file the manifest declares (extra files override or add).
QString WritePack(const QString& dir, const QJsonObject& manifest, const QMap<QString, QByteArray>& extra = {});
// Zips the named files of a directory at the top level of an archive (Info-ZIP zip).
bool Zip(const QString& archive, const QString& dir, const QStringList& names, const QStringList& extraZipArgs = {});
// A zip archive of stored (uncompressed) entries written byte by byte, so that it may hold
// what zip tools refuse to write, such as one name twice.
QByteArray StoredZip(const QList<QPair<QString, QByteArray>>& entries);
// A valid pack archive made from the manifest.
QString MakeArchive(const QString& archivePath, const QJsonObject& manifest);

} // namespace Fixtures
