// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/PngProbe.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

quint32 be32(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

bool startsWith(const QByteArray& d, const char* magic, int n)
{
    return d.size() >= n && std::memcmp(d.constData(), magic, size_t(n)) == 0;
}

ImageProbe probePng(const QByteArray& d)
{
    ImageProbe p;
    // IHDR must follow the signature: length 13, type "IHDR".
    if (d.size() < 8 + 8 + 13 || be32(d.constData() + 8) != 13 || std::memcmp(d.constData() + 12, "IHDR", 4) != 0)
        return p; // a PNG signature without a readable header is no usable image
    p.type = ImageProbe::Type::Png;
    p.width = int(std::min<quint32>(be32(d.constData() + 16), 0x7fffffff));
    p.height = int(std::min<quint32>(be32(d.constData() + 20), 0x7fffffff));
    p.imageCount = 1;
    qsizetype pos = 8;
    while (pos + 12 <= d.size()) {
        const quint32 len = be32(d.constData() + pos);
        const char* type = d.constData() + pos + 4;
        if (len > quint32(d.size()) || pos + 12 + qsizetype(len) > d.size())
            return p;
        if (std::memcmp(type, "acTL", 4) == 0 && len >= 8) {
            const quint32 frames = be32(d.constData() + pos + 8);
            p.imageCount = int(std::min<quint32>(std::max<quint32>(frames, 1), 0x7fffffff));
        }
        if (std::memcmp(type, "IEND", 4) == 0) {
            p.chunksIntact = true;
            return p;
        }
        pos += 12 + qsizetype(len);
    }
    return p;
}

} // namespace

ImageProbe ProbeImageData(const QByteArray& data)
{
    if (startsWith(data, reinterpret_cast<const char*>(kPngSignature), 8))
        return probePng(data);

    ImageProbe p;
    // Other image types: their frame count decides code 20 versus 21.
    static const struct {
        const char* magic;
        int len;
    } kOthers[] = {{"\xFF\xD8\xFF", 3}, {"GIF87a", 6}, {"GIF89a", 6}, {"BM", 2},
                   {"II*\0", 4},       {"MM\0*", 4},  {"\0\0\1\0", 4}, {"qoif", 4}};
    bool other = false;
    for (const auto& m : kOthers)
        other = other || startsWith(data, m.magic, m.len);
    if (startsWith(data, "RIFF", 4) && data.size() >= 12 && std::memcmp(data.constData() + 8, "WEBP", 4) == 0)
        other = true;
    if (!other)
        return p;
    p.type = ImageProbe::Type::OtherImage;
    QBuffer buf;
    buf.setData(data);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    const int n = reader.canRead() ? reader.imageCount() : 1;
    p.imageCount = n <= 0 ? 1 : n;
    const QSize s = reader.canRead() ? reader.size() : QSize();
    p.width = std::max(0, s.width());
    p.height = std::max(0, s.height());
    return p;
}

QImage ZBLoadPNG(const QString& path, ZBErrorInfo* error)
{
    static const QString k20 = QStringLiteral("PNG 文件无效");
    static const QString k21 = QStringLiteral("PNG 尺寸必须在 1 到 2048 像素之间");
    static const QString k22 = QStringLiteral("无法读取 PNG 文件");

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ZBSetError(error, ZBError(20, k20));
        return {};
    }
    // Packs are at most 50 MiB compressed; a PNG of 2048 x 2048 stays far below this.
    constexpr qint64 kMaxFile = 256LL * 1024 * 1024;
    if (f.size() > kMaxFile) {
        ZBSetError(error, ZBError(22, k22));
        return {};
    }
    const QByteArray data = f.readAll();
    const ImageProbe probe = ProbeImageData(data);
    if (probe.type == ImageProbe::Type::NotImage || probe.imageCount != 1) {
        ZBSetError(error, ZBError(20, k20));
        return {};
    }
    if (probe.type != ImageProbe::Type::Png || probe.width < 1 || probe.width > 2048 || probe.height < 1
        || probe.height > 2048) {
        ZBSetError(error, ZBError(21, k21));
        return {};
    }
    QImage image;
    if (probe.chunksIntact) {
        QBuffer buf;
        buf.setData(data);
        buf.open(QIODevice::ReadOnly);
        QImageReader reader(&buf, "png");
        reader.setAutoTransform(false);
        // A failed read may still leave a partly filled image behind: only success counts.
        if (!reader.read(&image))
            image = QImage();
    }
    if (image.isNull() || image.width() != probe.width || image.height() != probe.height) {
        ZBSetError(error, ZBError(22, k22));
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
