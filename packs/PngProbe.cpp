// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/PngProbe.h"

#include "core/Logging.h"
#include "core/UiText.h"
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <QSysInfo>
#include <cerrno>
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
    p.format = "PNG";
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
        const char* format;
    } kOthers[] = {{"\xFF\xD8\xFF", 3, "JPEG"}, {"GIF87a", 6, "GIF"}, {"GIF89a", 6, "GIF"},   {"BM", 2, "BMP"},
                   {"II*\0", 4, "TIFF"},        {"MM\0*", 4, "TIFF"}, {"\0\0\1\0", 4, "ICO"}, {"qoif", 4, "QOI"}};
    for (const auto& m : kOthers)
        if (!p.format && startsWith(data, m.magic, m.len))
            p.format = m.format;
    if (startsWith(data, "RIFF", 4) && data.size() >= 12 && std::memcmp(data.constData() + 8, "WEBP", 4) == 0)
        p.format = "WebP";
    if (!p.format)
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

// Why an image file is refused: the code, and what the detail of the error says.
struct Refusal {
    enum class Why { Unopenable, TooLarge, NotImage, NoHeader, Frames, OtherType, Size, Damaged };
    int code = 0; // 0: not refused
    Why why = Why::Damaged;
    qint64 bytes = 0; // TooLarge: the file's size
    int frames = 0; // Frames: the frames announced, 0 when not known
    const char* format = nullptr; // OtherType: the image type
    int width = 0, height = 0; // from the PNG header, once read

    Refusal& because(int c, Why w)
    {
        code = c;
        why = w;
        return *this;
    }
};

// The pack error of a refused image, its detail naming the file (when a name is given) and why.
ZBErrorInfo refusalError(const Refusal& r, const QString& name)
{
    const QString file = name.isEmpty() ? UiText(QStringLiteral("图像"), QStringLiteral("the image")) : name;
    const QString size = QStringLiteral("%1 × %2").arg(r.width).arg(r.height);
    QString detail;
    switch (r.why) {
    case Refusal::Why::Unopenable:
        detail = UiText(QStringLiteral("%1 无法作为普通文件打开").arg(file),
                        QStringLiteral("%1 cannot be opened as a regular file").arg(file));
        break;
    case Refusal::Why::TooLarge:
        detail = UiText(
            QStringLiteral("%1 有 %2 字节，超过任何形象包图像的大小").arg(file, QString::number(r.bytes)),
            QStringLiteral("%1 has %2 bytes, more than any pack image can have").arg(file, QString::number(r.bytes)));
        break;
    case Refusal::Why::NotImage:
        detail = UiText(QStringLiteral("%1 不是图像").arg(file), QStringLiteral("%1 is not an image").arg(file));
        break;
    case Refusal::Why::NoHeader:
        detail = UiText(QStringLiteral("%1 没有可读的 PNG 文件头").arg(file),
                        QStringLiteral("%1 has no readable PNG header").arg(file));
        break;
    case Refusal::Why::Frames:
        detail = r.frames > 1
            ? UiText(QStringLiteral("%1 含有 %2 帧图像，形象包图像只能有 1 帧").arg(file, QString::number(r.frames)),
                     QStringLiteral("%1 holds %2 frames; a pack image holds exactly one")
                         .arg(file, QString::number(r.frames)))
            : UiText(QStringLiteral("%1 是动画图像，形象包图像只能有 1 帧").arg(file),
                     QStringLiteral("%1 is an animation; a pack image holds exactly one frame").arg(file));
        break;
    case Refusal::Why::OtherType:
        detail = UiText(QStringLiteral("%1 的内容是 %2 图像，不是 PNG").arg(file, QLatin1String(r.format)),
                        QStringLiteral("%1 holds a %2 image, not a PNG").arg(file, QLatin1String(r.format)));
        break;
    case Refusal::Why::Size:
        detail = UiText(QStringLiteral("%1 为 %2 像素，宽和高都必须在 1 到 2048 之间").arg(file, size),
                        QStringLiteral("%1 is %2 pixels; width and height must each be 1 to 2048").arg(file, size));
        break;
    case Refusal::Why::Damaged:
        detail = r.width > 0
            ? UiText(QStringLiteral("%1（%2 像素）的图像数据已损坏或不完整").arg(file, size),
                     QStringLiteral("the image data of %1 (%2 pixels) is damaged or incomplete").arg(file, size))
            : UiText(QStringLiteral("%1 的图像数据已损坏或不完整").arg(file),
                     QStringLiteral("the image data of %1 is damaged or incomplete").arg(file));
        break;
    }
    return ZBPackError(r.code, detail);
}

// The bytes of a PNG file, from memory or from a file descriptor: reading a file goes through
// one window of kWindow bytes, so that no image needs its whole file in memory.
class PngBytes {
public:
    static constexpr qint64 kWindow = 64 * 1024;

    explicit PngBytes(const QByteArray& data) : m_data(&data), m_size(data.size()) { }
    PngBytes(int fd, qint64 size) : m_fd(fd), m_size(size) { }

    qint64 size() const { return m_size; }

    // n bytes (at most kWindow) at offset, or nullptr past the end or on a read error.
    const char* at(qint64 offset, qint64 n)
    {
        if (offset < 0 || n < 0 || n > kWindow || offset + n > m_size)
            return nullptr;
        if (m_data)
            return m_data->constData() + offset;
        if (m_windowAt < 0 || offset < m_windowAt || offset + n > m_windowAt + m_window.size()) {
            m_window.resize(std::min(kWindow, m_size - offset));
            qint64 got = 0;
            while (got < m_window.size()) {
                const ssize_t r =
                    ::pread(m_fd, m_window.data() + got, size_t(m_window.size() - got), off_t(offset + got));
                if (r < 0 && errno == EINTR)
                    continue;
                if (r <= 0)
                    break;
                got += r;
            }
            m_window.resize(got);
            m_windowAt = offset;
            if (got < n)
                return nullptr;
        }
        return m_window.constData() + (offset - m_windowAt);
    }

private:
    const QByteArray* m_data = nullptr;
    int m_fd = -1;
    qint64 m_size = 0;
    QByteArray m_window;
    qint64 m_windowAt = -1;
};

// An image file opened for reading without following a link or waiting on a special file:
// 0 when it is a regular file no larger than any pack image, else the code that refuses it.
class ImageFile {
public:
    explicit ImageFile(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC))
    {
        struct stat st { };
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
            m_refusal = 20;
        else if (st.st_size > kMaxPngFile)
            m_refusal = 22;
        if (m_fd >= 0)
            m_size = st.st_size;
    }
    ~ImageFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    int refusal() const { return m_refusal; }
    Refusal refusalReason() const
    {
        Refusal r;
        r.bytes = m_size;
        return r.because(m_refusal, m_refusal == 20 ? Refusal::Why::Unopenable : Refusal::Why::TooLarge);
    }
    int fd() const { return m_fd; }
    qint64 size() const { return m_size; }

private:
    int m_fd;
    int m_refusal = 0;
    qint64 m_size = 0;
};

bool isChunkType(const char* type)
{
    for (int i = 0; i < 4; ++i) {
        const char c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

// What libpng's callbacks write to. It lives behind a pointer made before any setjmp and is
// never moved, so that a longjmp out of libpng leaves nothing indeterminate.
struct RowState {
    QImage image; // allocated once the header has been read
    // Rows arrive whole and once each (no interlacing): each is premultiplied as it arrives,
    // while it is still in the cache, instead of in a pass over the whole image afterwards.
    bool premultipliedByRow = false;
    bool warned = false; // libpng warned while reading rows
    bool failed = false;
    bool ended = false;
};

// libpng's own reports never reach standard error: a warning is kept for the debug log, an
// error ends the decoding and the caller reports it with its own message. A warning about an
// odd chunk before the image data is no reason to refuse an image; once the rows have begun,
// nothing the decoder is given can rightly warn, as that data was checked and rewritten.
void pngWarning(png_structp png, png_const_charp message)
{
    qCDebug(lcPacks) << "PNG warning:" << message;
    auto* state = static_cast<RowState*>(png_get_error_ptr(png));
    if (!state->image.isNull())
        state->warned = true;
}

[[noreturn]] void pngError(png_structp png, png_const_charp message)
{
    qCDebug(lcPacks) << "PNG error:" << message;
    png_longjmp(png, 1);
}

// libpng in its push mode, turning filtered rows into 32-bit ARGB, 8 bits a channel. It is
// given the chunks that shape the pixels as they are and the image data as it comes out of
// the bounded inflation, stored without compression, so it never inflates anything itself.
class RowDecoder {
public:
    RowDecoder()
    {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, m_state.get(), pngError, pngWarning);
        if (m_png)
            m_info = png_create_info_struct(m_png);
        if (!m_png || !m_info) {
            m_state->failed = true;
            return;
        }
        if (setjmp(png_jmpbuf(m_png))) {
            m_state->failed = true;
            return;
        }
        png_set_progressive_read_fn(m_png, m_state.get(), onInfo, onRow, onEnd);
        // Chunk checksums are compared before the chunks get here; the rewritten image data
        // carries no checksums of its own.
        png_set_crc_action(m_png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
        png_set_option(m_png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
        png_set_user_limits(m_png, 2048, 2048);
    }
    ~RowDecoder()
    {
        if (m_png)
            png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
    }
    RowDecoder(const RowDecoder&) = delete;
    RowDecoder& operator=(const RowDecoder&) = delete;

    bool feed(const char* data, qint64 n)
    {
        if (m_state->failed || m_state->warned)
            return false;
        if (setjmp(png_jmpbuf(m_png))) {
            m_state->failed = true;
            return false;
        }
        png_process_data(m_png, m_info, reinterpret_cast<png_bytep>(const_cast<char*>(data)), size_t(n));
        return !m_state->failed && !m_state->warned;
    }

    // The image (premultiplied ARGB) once the end chunk has been fed, every row received and
    // nothing warned.
    QImage finished()
    {
        if (m_state->failed || m_state->warned || !m_state->ended)
            return {};
        QImage image = std::move(m_state->image);
        if (m_state->premultipliedByRow)
            image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        else
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
        return image;
    }

private:
    static RowState* state(png_structp png)
    {
        return static_cast<RowState*>(png_get_progressive_ptr(png));
    }

    static void onInfo(png_structp png, png_infop info)
    {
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
        const bool interlaced = png_set_interlace_handling(png) > 1;
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != size_t(width) * 4)
            png_error(png, "unexpected row size");
        QImage& image = state(png)->image;
        image = QImage(int(width), int(height), QImage::Format_ARGB32);
        if (image.isNull())
            png_error(png, "no memory for the image");
        state(png)->premultipliedByRow = !interlaced;
    }

    static void onRow(png_structp png, png_bytep row, png_uint_32 y, int)
    {
        RowState* s = state(png);
        if (!row || y >= png_uint_32(s->image.height()))
            return;
        auto* line = reinterpret_cast<QRgb*>(s->image.scanLine(int(y)));
        png_progressive_combine_row(png, reinterpret_cast<png_bytep>(line), row);
        if (!s->premultipliedByRow)
            return;
        // Opaque pixels, the most common, stay as they are.
        for (int x = 0, w = s->image.width(); x < w; ++x)
            if (qAlpha(line[x]) != 255)
                line[x] = qPremultiply(line[x]);
    }

    static void onEnd(png_structp png, png_infop)
    {
        state(png)->ended = true;
    }

    const std::unique_ptr<RowState> m_state = std::make_unique<RowState>();
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// Whether the chunks from pos on hold an animation control chunk announcing more than one
// frame; the walk ends at the image end chunk, at a chunk that does not fit in the file, or,
// with beforeImageData, at the first image data.
bool announcesFrames(PngBytes& bytes, qint64 pos, bool beforeImageData)
{
    while (const char* at = bytes.at(pos, 8)) {
        char chunk[8]; // a copy: the next read may move the window
        std::memcpy(chunk, at, 8);
        const quint32 len = be32(chunk);
        const char* type = chunk + 4;
        if (len > 0x7fffffffu || pos + 12 + qint64(len) > bytes.size() || std::memcmp(type, "IEND", 4) == 0
            || (beforeImageData && std::memcmp(type, "IDAT", 4) == 0))
            return false;
        if (std::memcmp(type, "acTL", 4) == 0 && len >= 8) {
            const char* frames = bytes.at(pos + 8, 4);
            if (frames && std::max<quint32>(be32(frames), 1) != 1)
                return true;
        }
        pos += 12 + qint64(len);
    }
    return false;
}

// A file without the PNG signature is refused either way; its own header decides how.
Refusal refusalOfOtherImage(const QByteArray& data)
{
    const ImageProbe probe = ProbeImageData(data);
    Refusal r;
    r.format = probe.format;
    r.frames = probe.imageCount;
    if (probe.type == ImageProbe::Type::NotImage)
        return r.because(20, Refusal::Why::NotImage);
    return probe.imageCount != 1 ? r.because(20, Refusal::Why::Frames) : r.because(21, Refusal::Why::OtherType);
}

// Stored-block framing of inflated image data, as a zlib stream: a two-byte header, each
// piece of at most 65535 bytes behind a five-byte block header, then a four-byte trailer.
constexpr qint64 kStoredPiece = 65535;
qint64 storedStreamSize(qint64 raw)
{
    return 2 + (raw + kStoredPiece - 1) / kStoredPiece * 5 + raw + 4;
}

// Decodes the PNG in bytes into *out. The image data is inflated here, in pieces, and never
// past the size the header promises: a stream that would give more (a decompression bomb, or
// data after the last row) is refused after at most one byte beyond it, one that gives less
// when the image data ends. What was inflated goes on to the row decoder at once.
// Returns 0, or the code that refuses the file, deciding as ProbeImageData would on the
// whole file first: more than one frame 20, a size out of range 21, anything else 22.
// *why receives what the detail of a refusal says.
int decodePng(PngBytes& bytes, QImage* out, Refusal* why)
{
    const char* start = bytes.at(0, 8 + 8 + 13);
    if (!start)
        return why->because(20, Refusal::Why::NoHeader).code;
    char head[8 + 8 + 13]; // a copy: the next read may move the window
    std::memcpy(head, start, sizeof head);
    if (std::memcmp(head, kPngSignature, 8) != 0 || be32(head + 8) != 13 || std::memcmp(head + 12, "IHDR", 4) != 0)
        return why->because(20, Refusal::Why::NoHeader).code;
    const auto* u = reinterpret_cast<const unsigned char*>(head);
    const quint32 width = be32(head + 16), height = be32(head + 20);
    why->width = int(std::min<quint32>(width, 0x7fffffff));
    why->height = int(std::min<quint32>(height, 0x7fffffff));

    // After a fault, the rest of the file is still searched for an animation control chunk:
    // an animated file is refused as such whatever else is wrong with it.
    qint64 pos = 8;
    const auto refuse = [&](int code) {
        if (announcesFrames(bytes, pos, false))
            return why->because(20, Refusal::Why::Frames).code;
        return why->because(code, code == 21 ? Refusal::Why::Size : Refusal::Why::Damaged).code;
    };
    if (width < 1 || width > 2048 || height < 1 || height > 2048)
        return refuse(21);
    const qint64 raw = rawImageBytes(width, height, u[24], u[25], u[28]);
    if (raw <= 0 || u[26] != 0 || u[27] != 0)
        return refuse(22);

    RowDecoder rows;
    if (!rows.feed(head, 8))
        return refuse(22);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return refuse(22);
    struct Ender {
        z_stream* z;
        ~Ender() { inflateEnd(z); }
    } ender{&z};
    // Inflated bytes gather in a piece of the stored stream's block size; each full piece
    // (the last one ending with the last row) goes on to the rows decoder as a block.
    std::vector<Bytef> piece(static_cast<size_t>(kStoredPiece));
    qint64 filled = 0;
    qint64 inflated = 0;
    enum { Before, Inside, After } idat = Before;
    bool ended = false;
    const auto passOn = [&] {
        const qint64 n = filled;
        const bool last = inflated == raw;
        const char block[5] = {char(last ? 1 : 0), char(n & 0xff), char(n >> 8), char(~n & 0xff),
                               char((~n >> 8) & 0xff)};
        filled = 0;
        return rows.feed(block, 5) && rows.feed(reinterpret_cast<const char*>(piece.data()), n);
    };
    // The image data: each IDAT chunk's bytes run through the inflater, a window at a time.
    const auto inflateChunk = [&](qint64 bodyAt, quint32 len, uLong* crc) {
        qint64 done = 0;
        while (done < qint64(len)) {
            const qint64 n = std::min<qint64>(PngBytes::kWindow, qint64(len) - done);
            const char* in = bytes.at(bodyAt + done, n);
            if (!in)
                return false;
            *crc = crc32_z(*crc, reinterpret_cast<const Bytef*>(in), size_t(n));
            done += n;
            if (ended)
                return false; // bytes after the end of the compressed stream
            z.next_in = reinterpret_cast<const Bytef*>(in);
            z.avail_in = uInt(n);
            while (z.avail_in > 0 && !ended) {
                // Once every promised byte is out, only the stream's end may follow: a
                // one-byte window shows any byte beyond without inflating the rest.
                Bytef beyond = 0;
                const bool full = inflated >= raw;
                const qint64 pieceSize = std::min<qint64>(kStoredPiece, raw - (inflated - filled));
                z.next_out = full ? &beyond : piece.data() + filled;
                z.avail_out = full ? 1 : uInt(pieceSize - filled);
                const uInt room = z.avail_out;
                const int r = inflate(&z, Z_NO_FLUSH);
                const qint64 got = qint64(room - z.avail_out);
                if (full && got > 0)
                    return false;
                if (r != Z_OK && r != Z_STREAM_END)
                    return false;
                inflated += full ? 0 : got;
                filled += full ? 0 : got;
                if (!full && filled == pieceSize && !passOn())
                    return false;
                if (r == Z_STREAM_END) {
                    if (inflated != raw)
                        return false; // the stream ended before the last row
                    ended = true;
                }
            }
            if (ended && z.avail_in > 0)
                return false;
        }
        return true;
    };

    while (const char* at = bytes.at(pos, 8)) {
        char chunk[8]; // a copy: the next read may move the window
        std::memcpy(chunk, at, 8);
        const quint32 len = be32(chunk);
        const char* type = chunk + 4;
        if (len > 0x7fffffffu || pos + 12 + qint64(len) > bytes.size() || !isChunkType(type))
            return refuse(22);
        const qint64 bodyAt = pos + 8;
        const bool isIdat = std::memcmp(type, "IDAT", 4) == 0;
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        if (isIdat) {
            if (idat == After)
                return refuse(22); // image data must be one run of chunks
            if (idat == Before) {
                // The decoder's single IDAT chunk: the stored stream's size is known now.
                const qint64 n = storedStreamSize(raw);
                const char idatHead[10] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n),    'I',
                                           'D',           'A',           'T',          char(0x78), char(0x01)};
                if (!rows.feed(idatHead, 10))
                    return refuse(22);
            }
            idat = Inside;
            if (!inflateChunk(bodyAt, len, &crc))
                return refuse(22);
        } else {
            if (idat == Inside) {
                if (!ended)
                    return refuse(22); // the stream stops short of its end
                // The stored stream's trailer (its checksum is not checked), the chunk's
                // checksum, then the end of the image.
                const char tail[8 + 12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0, 0, 0, 0};
                if (!rows.feed(tail, sizeof tail))
                    return refuse(22);
                idat = After;
            }
            if (std::memcmp(type, "acTL", 4) == 0 && len >= 8) {
                const char* frames = bytes.at(bodyAt, 4);
                if (frames && std::max<quint32>(be32(frames), 1) != 1) {
                    why->frames = int(std::min<quint32>(be32(frames), 0x7fffffff));
                    return why->because(20, Refusal::Why::Frames).code;
                }
            }
            if (std::memcmp(type, "IHDR", 4) == 0 && pos != 8)
                return refuse(22);
            if (std::memcmp(type, "IEND", 4) == 0 && idat != After)
                return refuse(22); // fewer rows than the header promises
            // Before the image data, the chunks that shape the pixels go to the decoder as
            // they are: the header, the palette, transparency, and any critical chunk it must
            // judge. Text, times, colour profiles and the like are not needed to draw it.
            const bool critical = (type[0] & 0x20) == 0;
            const bool toDecoder = idat == Before && (critical || std::memcmp(type, "tRNS", 4) == 0);
            if (toDecoder && !rows.feed(chunk, 8))
                return refuse(22);
            for (qint64 done = 0; done < qint64(len);) {
                const qint64 n = std::min<qint64>(PngBytes::kWindow, qint64(len) - done);
                const char* body = bytes.at(bodyAt + done, n);
                if (!body)
                    return refuse(22);
                crc = crc32_z(crc, reinterpret_cast<const Bytef*>(body), size_t(n));
                if (toDecoder && !rows.feed(body, n))
                    return refuse(22);
                done += n;
            }
            if (toDecoder && !rows.feed("\0\0\0\0", 4))
                return refuse(22);
        }
        const char* stored = bytes.at(bodyAt + len, 4);
        if (!stored || be32(stored) != crc)
            return refuse(22);
        pos += 12 + qint64(len);
        if (std::memcmp(type, "IEND", 4) == 0) {
            QImage image = rows.finished();
            if (image.isNull() || image.width() != int(width) || image.height() != int(height))
                return why->because(22, Refusal::Why::Damaged).code;
            *out = std::move(image);
            return 0;
        }
    }
    return refuse(22);
}

} // namespace

bool ZBCheckPNGFile(const QString& path, ZBErrorInfo* error)
{
    const QString name = QFileInfo(path).fileName();
    const auto refuse = [error, &name](const Refusal& r) {
        ZBSetError(error, refusalError(r, name));
        return false;
    };
    const ImageFile file(path);
    if (file.refusal())
        return refuse(file.refusalReason());
    // The header and the chunks before the image data: everything ZBLoadPNG decides before
    // decoding lies there (an animation control chunk must come before the image data).
    PngBytes bytes(file.fd(), file.size());
    const qint64 headSize = std::min(file.size(), PngBytes::kWindow);
    const char* start = bytes.at(0, headSize);
    Refusal r;
    if (!start)
        return refuse(r.because(20, Refusal::Why::NotImage));
    const QByteArray head(start, headSize);
    if (!startsWith(head, reinterpret_cast<const char*>(kPngSignature), 8))
        return refuse(refusalOfOtherImage(head)); // its own header decides between 20 and 21
    const ImageProbe probe = probePng(head.left(8 + 8 + 13));
    if (probe.type != ImageProbe::Type::Png)
        return refuse(r.because(20, Refusal::Why::NoHeader));
    r.width = probe.width;
    r.height = probe.height;
    if (announcesFrames(bytes, 8, true))
        return refuse(r.because(20, Refusal::Why::Frames));
    if (probe.width < 1 || probe.width > 2048 || probe.height < 1 || probe.height > 2048)
        return refuse(r.because(21, Refusal::Why::Size));
    return true;
}

namespace {

QImage decided(const Refusal& refusal, QImage image, ZBErrorInfo* error, const QString& name)
{
    if (refusal.code != 0) {
        ZBSetError(error, refusalError(refusal, name));
        return {};
    }
    return image;
}

} // namespace

QImage ZBLoadPNG(const QString& path, ZBErrorInfo* error)
{
    const QString name = QFileInfo(path).fileName();
    const ImageFile file(path);
    if (file.refusal())
        return decided(file.refusalReason(), {}, error, name);
    PngBytes bytes(file.fd(), file.size());
    const char* signature = bytes.at(0, 8);
    if (!signature || std::memcmp(signature, kPngSignature, 8) != 0) {
        QFile f;
        if (!f.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            return decided(Refusal().because(20, Refusal::Why::Unopenable), {}, error, name);
        return decided(refusalOfOtherImage(f.readAll()), {}, error, name);
    }
    QImage image;
    Refusal why;
    decodePng(bytes, &image, &why);
    return decided(why, std::move(image), error, name);
}

QImage ZBDecodePNGData(const QByteArray& data, ZBErrorInfo* error, const QString& name)
{
    if (!startsWith(data, reinterpret_cast<const char*>(kPngSignature), 8))
        return decided(refusalOfOtherImage(data), {}, error, name);
    PngBytes bytes(data);
    QImage image;
    Refusal why;
    decodePng(bytes, &image, &why);
    return decided(why, std::move(image), error, name);
}
