// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

#include "packs/ZBError.h"

// What the header of an image file says, read before any pixel is decoded.
struct ImageProbe {
    enum class Type { NotImage, Png, OtherImage };
    Type type = Type::NotImage;
    int imageCount = 0;  // an animated PNG announcing n frames counts n
    int width = 0;
    int height = 0;
    bool chunksIntact = false; // PNG: chunk lengths stay inside the file and IEND is reached
};

ImageProbe ProbeImageData(const QByteArray& data);

// The decoded image of one PNG file holding exactly one image of 1..2048 pixels each way.
// Errors: 20 not an image or not exactly one, 21 not PNG content or size out of range,
// 22 cannot be decoded.
QImage ZBLoadPNG(const QString& path, ZBErrorInfo* error);
