// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QHash>
#include <QImage>
#include <QString>
#include <memory>
#include <vector>

class QPainter;

struct ZBKeyframe {
    double t = 0, x = 0, y = 0, rotation = 0, scale = 1, alpha = 1;
};

struct ZBLayer {
    QString image;
    double frame[4] = {0, 0, 0, 0}; // x, y, width, height in canvas units (y up)
    double anchor[2] = {0, 0};
    std::vector<ZBKeyframe> keyframes;
};

// The record of one valid pack, made only by validation and never changed afterwards.
// Images are kept at the largest size at which they can be drawn, not at full size.
// A listing's record carries no images (decoded is false): they are decoded when the pack is
// shown (ZBAppearancePackStore::packForDisplay, previewForDisplay).
class ZBAppearancePack {
public:
    QString identifier;
    QString version;
    QString nameZH;
    QString nameEN;
    QString author;
    QString reviewID;
    QString directoryURL; // the directory exactly as given to validation
    QImage previewImage;
    std::vector<ZBLayer> layers;
    QHash<QString, QImage> images;
    double plusY = 174;
    QString previewFile; // the manifest's "preview"
    bool decoded = false; // previewImage and images hold the decoded files

    // nameZH when the first preferred language begins with "zh", else nameEN.
    QString localizedName() const;
    // Draws every layer at the strike phase into the painter's current canvas coordinates.
    void drawAtPhase(QPainter& painter, double phase) const;
};

using ZBAppearancePackPtr = std::shared_ptr<const ZBAppearancePack>;
