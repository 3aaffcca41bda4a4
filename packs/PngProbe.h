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
    int imageCount = 0; // an animated PNG announcing n frames counts n
    int width = 0;
    int height = 0;
    bool chunksIntact = false; // PNG: chunk lengths stay inside the file and IEND is reached
    const char* format = nullptr; // the image type's usual name ("PNG", "JPEG", ...); none for NotImage
};

ImageProbe ProbeImageData(const QByteArray& data);

// The decoded image (premultiplied ARGB) of one PNG file holding exactly one image of 1..2048
// pixels each way. Errors: 20 not an image or not exactly one, 21 not PNG content or size out
// of range, 22 cannot be decoded: among others image data that inflates to more or fewer bytes
// than its rows need (it is never inflated past that), bytes after its end, or a chunk whose
// checksum fails. The file is read a window at a time.
QImage ZBLoadPNG(const QString& path, ZBErrorInfo* error);
// The decisions of ZBLoadPNG that the file's header and shape allow, without reading its
// image data: 20 not a PNG or an animated one, 21 size out of range, 22 a file larger than
// any pack image, cut short, or not ending with the image end chunk. True when none applies.
bool ZBCheckPNGFile(const QString& path, ZBErrorInfo* error);
// ZBLoadPNG's decisions and image, from the bytes of a file already read. The error's detail
// names the image as name (when given).
QImage ZBDecodePNGData(const QByteArray& data, ZBErrorInfo* error, const QString& name = QString());
