// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/PngProbe.h"

#include "core/Logging.h"
#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <QSysInfo>
#include <csetjmp>
#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#define ZLIB_CONST
#include <zlib.h>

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

// Bytes of filtered image data (a filter byte before every row) the header promises,
// over the seven passes when interlaced; 0 for a header no decoder accepts.
qint64 rawImageBytes(quint32 width, quint32 height, int bitDepth, int colorType, int interlace)
{
    int channels = 0;
    switch (colorType) {
    case 0:
        channels = 1;
        break;
    case 2:
        channels = 3;
        break;
    case 3:
        channels = 1;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        return 0;
    }
    const bool depthOk = colorType == 0
        ? (bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16)
        : colorType == 3 ? (bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8)
                         : (bitDepth == 8 || bitDepth == 16);
    if (!depthOk || width == 0 || height == 0 || interlace > 1)
        return 0;
    const auto rowBytes = [&](qint64 w) { return (w * channels * bitDepth + 7) / 8; };
    if (interlace == 0)
        return qint64(height) * (rowBytes(width) + 1);
    static const int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
    static const int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
    qint64 total = 0;
    for (int p = 0; p < 7; ++p) {
        const qint64 w = (qint64(width) - kStart[p][0] + kStep[p][0] - 1) / kStep[p][0];
        const qint64 h = (qint64(height) - kStart[p][1] + kStep[p][1] - 1) / kStep[p][1];
        if (w > 0 && h > 0)
            total += h * (rowBytes(w) + 1);
    }
    return total;
}

void appendChunk(QByteArray& out, const char* type, const char* data, qint64 len)
{
    char head[8];
    const quint32 l = quint32(len);
    head[0] = char(l >> 24);
    head[1] = char(l >> 16);
    head[2] = char(l >> 8);
    head[3] = char(l);
    std::memcpy(head + 4, type, 4);
    out.append(head, 8);
    out.append(data, len);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), size_t(len));
    const char tail[4] = {char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)};
    out.append(tail, 4);
}

} // namespace

// The image data is inflated here, once, into a buffer of exactly the size the header
// promises: a stream that would give more (a decompression bomb, or trailing data after
// the last row) or less is refused after at most one byte past that size. The decoder then
// receives the same image with its data stored uncompressed, so it has nothing left to
// inflate and the work of a bomb is bounded by the size of a real image.
std::optional<QByteArray> BoundedPngData(const QByteArray& d)
{
    if (d.size() < 8 + 8 + 13 || std::memcmp(d.constData(), kPngSignature, 8) != 0 || be32(d.constData() + 8) != 13
        || std::memcmp(d.constData() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    const auto* u = reinterpret_cast<const unsigned char*>(d.constData());
    // Only images the app accepts: the buffer for the rows is sized by the header.
    const quint32 width = be32(d.constData() + 16), height = be32(d.constData() + 20);
    if (width > 2048 || height > 2048)
        return std::nullopt;
    const qint64 raw = rawImageBytes(width, height, u[24], u[25], u[28]);
    if (raw <= 0 || u[26] != 0 || u[27] != 0)
        return std::nullopt;

    QByteArray out;
    out.append(d.constData(), 8);
    QByteArray image(raw, Qt::Uninitialized);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return std::nullopt;
    struct Ender {
        z_stream* z;
        ~Ender() { inflateEnd(z); }
    } ender{&z};
    z.next_out = reinterpret_cast<Bytef*>(image.data());
    z.avail_out = uInt(raw);
    enum { Before, Inside, After } idat = Before;
    bool ended = false;
    qsizetype pos = 8;
    while (pos + 12 <= d.size()) {
        const quint32 len = be32(d.constData() + pos);
        const char* type = d.constData() + pos + 4;
        if (len > 0x7fffffffu || pos + 12 + qsizetype(len) > d.size())
            return std::nullopt;
        const char* body = d.constData() + pos + 8;
        const uLong crc =
            crc32_z(crc32(0, reinterpret_cast<const Bytef*>(type), 4), reinterpret_cast<const Bytef*>(body), len);
        if (crc != be32(body + len))
            return std::nullopt;
        const bool isIdat = std::memcmp(type, "IDAT", 4) == 0;
        if (std::memcmp(type, "IEND", 4) == 0) {
            if (!ended)
                return std::nullopt; // fewer rows than the header promises
            appendChunk(out, "IEND", body, 0);
            return out;
        }
        if (isIdat) {
            if (idat == After)
                return std::nullopt; // image data must be one run of chunks
            idat = Inside;
            z.next_in = reinterpret_cast<const Bytef*>(body);
            z.avail_in = uInt(len);
            while (z.avail_in > 0 && !ended) {
                // Once every promised byte is in, only the stream's end may follow: a
                // one-byte window shows any byte beyond without inflating the rest.
                Bytef beyond = 0;
                const bool full = qint64(z.total_out) >= raw;
                if (full) {
                    z.next_out = &beyond;
                    z.avail_out = 1;
                }
                const int r = inflate(&z, Z_NO_FLUSH);
                if (full && z.avail_out == 0)
                    return std::nullopt;
                if (r == Z_STREAM_END) {
                    if (qint64(z.total_out) != raw)
                        return std::nullopt; // the stream ended before the last row
                    ended = true;
                } else if (r != Z_OK) {
                    return std::nullopt;
                }
            }
            if (ended && z.avail_in > 0)
                return std::nullopt; // bytes after the end of the compressed stream
        } else {
            if (idat == Inside)
                idat = After;
            // Everything before the image data is kept as it is; what follows it
            // (text, time) is not needed to draw the image.
            if (idat == Before)
                out.append(d.constData() + pos, 12 + qsizetype(len));
            if (idat == Before && std::memcmp(type, "IHDR", 4) == 0 && pos != 8)
                return std::nullopt;
        }
        if (isIdat && idat == Inside && ended) {
            // Hand the decoder the rows stored without compression.
            QByteArray zdata;
            zdata.reserve(raw + raw / 65535 * 5 + 16);
            zdata.append(char(0x78)).append(char(0x01));
            qint64 off = 0;
            do {
                const qint64 n = std::min<qint64>(65535, raw - off);
                const bool last = off + n == raw;
                const char head[5] = {char(last ? 1 : 0), char(n & 0xff), char(n >> 8), char(~n & 0xff),
                                      char((~n >> 8) & 0xff)};
                zdata.append(head, 5);
                zdata.append(image.constData() + off, n);
                off += n;
            } while (off < raw);
            const uLong adler = adler32_z(1, reinterpret_cast<const Bytef*>(image.constData()), size_t(raw));
            const char tail[4] = {char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler)};
            zdata.append(tail, 4);
            appendChunk(out, "IDAT", zdata.constData(), zdata.size());
            image = QByteArray();
            idat = After;
        }
        pos += 12 + qsizetype(len);
    }
    return std::nullopt;
}

ImageProbe ProbeImageData(const QByteArray& data)
{
    if (startsWith(data, reinterpret_cast<const char*>(kPngSignature), 8))
        return probePng(data);

    ImageProbe p;
    // Other image types: their frame count decides code 20 versus 21.
    static const struct {
        const char* magic;
        int len;
    } kOthers[] = {{"\xFF\xD8\xFF", 3}, {"GIF87a", 6}, {"GIF89a", 6},   {"BM", 2},
                   {"II*\0", 4},        {"MM\0*", 4},  {"\0\0\1\0", 4}, {"qoif", 4}};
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

namespace {
// Packs are at most 50 MiB compressed; a PNG of 2048 x 2048 stays far below this.
constexpr qint64 kMaxPngFile = 256LL * 1024 * 1024;

const QString& pngText(int code)
{
    static const QString k20 = QStringLiteral("PNG 文件无效");
    static const QString k21 = QStringLiteral("PNG 尺寸必须在 1 到 2048 像素之间");
    static const QString k22 = QStringLiteral("无法读取 PNG 文件");
    return code == 20 ? k20 : code == 21 ? k21 : k22;
}
} // namespace

QImage ZBLoadPNG(const QString& path, ZBErrorInfo* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ZBSetError(error, ZBError(20, pngText(20)));
        return {};
    }
    if (f.size() > kMaxPngFile) {
        ZBSetError(error, ZBError(22, pngText(22)));
        return {};
    }
    return ZBDecodePNGData(f.readAll(), error);
}

namespace {

struct PngSource {
    const QByteArray* data;
    qsizetype pos;
};

void pngRead(png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (qsizetype(length) > source->data->size() - source->pos)
        png_error(png, "read past the end of the data");
    std::memcpy(out, source->data->constData() + source->pos, length);
    source->pos += qsizetype(length);
}

// libpng's own reports never reach standard error: a warning (an odd ancillary chunk, a
// colour profile it does not like) is no reason to refuse an image and is kept for the
// debug log; an error ends the decoding, and the caller reports it with its own message.
void pngWarning(png_structp, png_const_charp message)
{
    qCDebug(lcPacks) << "PNG warning:" << message;
}

[[noreturn]] void pngError(png_structp png, png_const_charp message)
{
    qCDebug(lcPacks) << "PNG error:" << message;
    png_longjmp(png, 1);
}

// Decodes a PNG whose chunks and image data BoundedPngData has checked (and stored without
// compression) into 32-bit ARGB, 8 bits a channel; a null image when libpng refuses it.
QImage decodeCheckedPng(const QByteArray& data)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    if (!png)
        return {};
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return {};
    }
    PngSource source{&data, 0};
    // What libpng writes to lives behind a pointer made before setjmp and not changed after
    // it, so that a longjmp out of libpng leaves nothing in an indeterminate state.
    struct Target {
        QImage image;
        std::vector<png_bytep> rows;
    };
    const auto target = std::make_unique<Target>();
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return {};
    }
    png_set_read_fn(png, &source, pngRead);
    // Chunk checksums were compared already, and the image data's own checksum was made anew.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_set_user_limits(png, 2048, 2048);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // Every colour type to 8-bit RGBA in the byte order of QImage::Format_ARGB32.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        png_set_bgr(png);
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    } else {
        png_set_swap_alpha(png);
        png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4)
        png_error(png, "unexpected row size");
    target->image = QImage(int(width), int(height), QImage::Format_ARGB32);
    if (target->image.isNull())
        png_error(png, "no memory for the image");
    target->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        target->rows[y] = target->image.scanLine(int(y));
    png_read_image(png, target->rows.data());
    // What follows the rows was checked by BoundedPngData and is not needed.
    png_destroy_read_struct(&png, &info, nullptr);
    return std::move(target->image);
}

} // namespace

bool ZBCheckPNGFile(const QString& path, ZBErrorInfo* error)
{
    const auto refuse = [error](int code) {
        ZBSetError(error, ZBError(code, pngText(code)));
        return false;
    };
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse(20);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse(20);
    if (st.st_size > kMaxPngFile)
        return refuse(22);
    // The header and the chunks before the image data, read a window at a time: everything
    // ZBLoadPNG decides before decoding lies there (an animation control chunk must come
    // before the image data).
    constexpr qint64 kWindow = 64 * 1024;
    QByteArray window;
    qint64 windowAt = -1;
    const auto bytesAt = [&](qint64 offset, qint64 n) -> const char* {
        if (offset + n > st.st_size)
            return nullptr;
        if (windowAt < 0 || offset < windowAt || offset + n > windowAt + window.size()) {
            window.resize(std::min(kWindow, qint64(st.st_size) - offset));
            const ssize_t got = ::pread(fd, window.data(), size_t(window.size()), off_t(offset));
            if (got < n)
                return nullptr;
            window.resize(got);
            windowAt = offset;
        }
        return window.constData() + (offset - windowAt);
    };
    const char* head = bytesAt(0, std::min<qint64>(st.st_size, kWindow));
    if (!head)
        return refuse(20);
    if (!startsWith(window, reinterpret_cast<const char*>(kPngSignature), 8)) {
        // Another type of image (or none): its own header decides between 20 and 21.
        const ImageProbe probe = ProbeImageData(window);
        return refuse(probe.type == ImageProbe::Type::NotImage || probe.imageCount != 1 ? 20 : 21);
    }
    const ImageProbe probe = probePng(window.left(8 + 8 + 13));
    if (probe.type != ImageProbe::Type::Png)
        return refuse(20);
    qint64 pos = 8;
    while (const char* chunk = bytesAt(pos, 8)) {
        const quint32 len = be32(chunk);
        const QByteArray type(chunk + 4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "acTL" && len >= 8) {
            const char* frames = bytesAt(pos + 8, 4);
            if (frames && std::max<quint32>(be32(frames), 1) != 1)
                return refuse(20);
        }
        pos += 12 + qint64(len);
    }
    if (probe.width < 1 || probe.width > 2048 || probe.height < 1 || probe.height > 2048)
        return refuse(21);
    return true;
}

QImage ZBDecodePNGData(const QByteArray& data, ZBErrorInfo* error)
{
    const ImageProbe probe = ProbeImageData(data);
    if (probe.type == ImageProbe::Type::NotImage || probe.imageCount != 1) {
        ZBSetError(error, ZBError(20, pngText(20)));
        return {};
    }
    if (probe.type != ImageProbe::Type::Png || probe.width < 1 || probe.width > 2048 || probe.height < 1
        || probe.height > 2048) {
        ZBSetError(error, ZBError(21, pngText(21)));
        return {};
    }
    QImage image;
    const std::optional<QByteArray> bounded = probe.chunksIntact ? BoundedPngData(data) : std::nullopt;
    if (bounded)
        image = decodeCheckedPng(*bounded);
    if (image.isNull() || image.width() != probe.width || image.height() != probe.height) {
        ZBSetError(error, ZBError(22, pngText(22)));
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}
