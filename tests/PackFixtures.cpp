// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackFixtures.h"

#include "packs/ZBAppearancePackStore.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstring>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

namespace Fixtures {

// Builds the input for appearance pack tests: JSON manifests, images, zip archives and pack
// folders on disk. Keyframes go into layers and layers into a manifest; WritePack turns that into
// a folder and Zip packs a folder through libzip, while PackEntries and HandZip go from manifest
// to archive bytes in memory. The hand-written PNG and zip builders take header values as given,
// so a header can disagree with the data behind it. The functions keep no state between calls,
// except for the images that WriteWorstPack makes once and reuses.
QJsonObject Keyframe(double t, double x, double y, double rotation, double scale, double alpha)
{
    return {{QStringLiteral("t"), t},         {QStringLiteral("x"), x},
            {QStringLiteral("y"), y},         {QStringLiteral("rotation"), rotation},
            {QStringLiteral("scale"), scale}, {QStringLiteral("alpha"), alpha}};
}

QJsonObject Layer(const QString& image, QJsonArray frame, QJsonArray keyframes, QJsonArray anchor)
{
    return {{QStringLiteral("image"), image},
            {QStringLiteral("frame"), frame},
            {QStringLiteral("anchor"), anchor},
            {QStringLiteral("keyframes"), keyframes}};
}

// A small complete manifest with one layer that moves from y 0 to -10. Callers replace single
// fields of the result, as WriteWorstPack does with the layers. WritePack and PackEntries read the
// image names from it and supply matching files.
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

// The CRC-32 that PNG and zip share, computed bit by bit without a table; empty data gives 0.
// zlib.h declares a function of the same name, but calls with one argument resolve to this one.
static quint32 crc32(const QByteArray& data)
{
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        c ^= quint8(ch);
        // 0u - (c & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

// Most significant byte first, as PNG wants its numbers: 258 becomes 00 00 01 02.
static QByteArray be32(quint32 v)
{
    QByteArray b(4, 0);
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// Least significant byte first, as zip wants its numbers: le(20, 2) is 14 00. Bits above the given
// width are dropped.
static QByteArray le(quint32 v, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
    return b;
}

// Writes each entry twice, as a local header with its data into out and as a directory record into
// central, then appends the directory and the end record. Nothing is compressed, so both size
// fields hold the same number.
QByteArray StoredZip(const QList<QPair<QString, QByteArray>>& entries)
{
    QByteArray out, central;
    for (const auto& [name, data] : entries) {
        const QByteArray n = name.toUtf8();
        const quint32 crc = crc32(data);
        // Taken before the local header is appended, because the directory record has to point at
        // the start of that header.
        const quint32 offset = quint32(out.size());
        out += le(0x04034b50, 4) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(crc, 4)
            + le(quint32(data.size()), 4) + le(quint32(data.size()), 4) + le(quint32(n.size()), 2) + le(0, 2) + n
            + data;
        central += le(0x02014b50, 4) + le(20, 2) + le(20, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(crc, 4)
            + le(quint32(data.size()), 4) + le(quint32(data.size()), 4) + le(quint32(n.size()), 2) + le(0, 2) + le(0, 2)
            + le(0, 2) + le(0, 2) + le(0, 4) + le(offset, 4) + n;
    }
    // Where the directory will start; it has to be read before central is appended to out.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    out += le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(quint32(entries.size()), 2) + le(quint32(entries.size()), 2)
        + le(quint32(central.size()), 4) + le(centralOffset, 4) + le(0, 2);
    return out;
}

// The length counts the body alone, while the checksum covers type and body. An IHDR body of 13
// bytes therefore states 13 and takes 25 bytes in all. type must have at least four characters,
// since exactly four are read.
QByteArray PngChunk(const char* type, const QByteArray& body)
{
    const QByteArray typed = QByteArray(type, 4) + body;
    return be32(quint32(body.size())) + typed + be32(crc32(typed));
}

// Neither the header values nor idat are checked against each other, so an image can state
// dimensions that its data does not fill. chunksBeforeIdat must already be complete chunks, for
// example from PngChunk.
QByteArray HandPng(quint32 width, quint32 height, int bitDepth, int colorType, const QByteArray& idat,
                   const QByteArray& chunksBeforeIdat, int interlace)
{
    QByteArray ihdr = be32(width) + be32(height);
    // Completes the 13 header bytes: 8 for width and height, then bit depth, colour type,
    // compression 0, filter 0 and interlace.
    ihdr.append(char(bitDepth)).append(char(colorType)).append('\0').append('\0').append(char(interlace));
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + chunksBeforeIdat + PngChunk("IDAT", idat)
        + PngChunk("IEND", {});
}

// Makes a complete zlib stream, the form that IDAT data takes. The buffer starts at the worst-case
// size; compress2 puts the real length into len, and the resize cuts off the unused rest.
QByteArray Deflate(const QByteArray& raw)
{
    uLongf len = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(len), 0);
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), 6);
    out.resize(qsizetype(len));
    return out;
}

// Makes a zlib stream that yields all of raw but then just stops, without a final block or
// checksum.
QByteArray DeflateUnterminated(const QByteArray& raw)
{
    z_stream z{};
    deflateInit(&z, 6);
    // deflateBound covers a stream finished in one call; the 16 extra bytes leave room for the
    // empty block that a sync flush adds.
    QByteArray out(qsizetype(deflateBound(&z, uLong(raw.size()))) + 16, 0);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.constData()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    // avail_out is the space left over, so the difference is what was written.
    out.resize(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}

// Makes a zlib stream that expands to the given number of mebibytes of zeros, without ever holding
// them in memory. mebibytes has to be at least 1, because the first one is part of the output in
// any case.
QByteArray ZeroStream(qint64 mebibytes)
{
    // After a full flush the compressor forgets its history, so the bytes for every
    // further mebibyte of zeros are the same: make them once and repeat them.
    z_stream z{};
    deflateInit(&z, 9);
    const QByteArray zeros(1 << 20, 0);
    // Deflate shrinks zeros about a thousandfold, so a mebibyte takes roughly 1 KiB and fits well
    // into 8 KiB.
    QByteArray first(8 << 10, 0), block(8 << 10, 0);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(first.data());
    z.avail_out = uInt(first.size());
    deflate(&z, Z_FULL_FLUSH);
    first.resize(first.size() - qsizetype(z.avail_out));
    // The same zeros go in a second time because first also contains the stream header, which may
    // occur only once. block is free of it and can be repeated.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
    z.avail_in = uInt(zeros.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = uInt(block.size());
    deflate(&z, Z_FULL_FLUSH);
    block.resize(block.size() - qsizetype(z.avail_out));
    QByteArray end(64, 0);
    z.next_out = reinterpret_cast<Bytef*>(end.data());
    z.avail_out = uInt(end.size());
    deflate(&z, Z_FINISH); // the final empty block; the checksum is written below
    // The 4 bytes cut off are the checksum of the two mebibytes fed to the compressor, which would
    // be wrong for any other length.
    end.resize(end.size() - qsizetype(z.avail_out) - 4);
    deflateEnd(&z);
    QByteArray out = first;
    out.reserve(first.size() + block.size() * mebibytes + end.size() + 4);
    // Starts at 1 because first already stands for one mebibyte: for 3, the output is first and
    // two blocks.
    for (qint64 i = 1; i < mebibytes; ++i)
        out += block;
    out += end;
    // Adler-32 of n zero bytes: the low sum stays 1, the high sum is n.
    const quint32 high = quint32((mebibytes << 20) % 65521);
    // For 1 mebibyte, 1048576 % 65521 is 240, so the stream ends in 00 f0 00 01.
    return out + be32((high << 16) | 1u);
}

// Same layout as StoredZip, but each entry can be compressed and can set its own flags, stated
// size, local name, creator and attributes. These go into the headers unchecked, so the archive
// may contradict itself.
QByteArray HandZip(const QList<HandEntry>& entries)
{
    QByteArray out, central;
    for (const HandEntry& e : entries) {
        QByteArray body = e.data;
        if (e.deflate) {
            z_stream z{};
            // Negative window bits give raw deflate data without the zlib header and checksum,
            // which is how zip stores it.
            deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
            body = QByteArray(qsizetype(deflateBound(&z, uLong(e.data.size()))), 0);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.constData()));
            z.avail_in = uInt(e.data.size());
            z.next_out = reinterpret_cast<Bytef*>(body.data());
            z.avail_out = uInt(body.size());
            deflate(&z, Z_FINISH);
            body.resize(body.size() - qsizetype(z.avail_out));
            deflateEnd(&z);
        }
        // Computed from the uncompressed data, as zip defines it, even when body holds the
        // compressed form.
        const quint32 crc = crc32(e.data);
        // Any statedSize from 0 up replaces the real size in both headers, so 0 is itself a stated
        // size; a negative value means the real one. The compressed size is always the true one.
        const quint32 size = quint32(e.statedSize >= 0 ? e.statedSize : e.data.size());
        const quint16 method = e.deflate ? 8 : 0;
        // A localName changes the local header only; the directory record below keeps e.name, so
        // the two can differ.
        const QByteArray local = e.localName.isEmpty() ? e.name : e.localName;
        const quint32 offset = quint32(out.size());
        out += le(0x04034b50, 4) + le(20, 2) + le(e.flags, 2) + le(method, 2) + le(0, 2) + le(0x21, 2) + le(crc, 4)
            + le(quint32(body.size()), 4) + le(size, 4) + le(quint32(local.size()), 2) + le(0, 2) + local + body;
        // The creator field and the external attributes exist only in the directory record, not in
        // the local header.
        central += le(0x02014b50, 4) + le(e.madeBy, 2) + le(20, 2) + le(e.flags, 2) + le(method, 2) + le(0, 2)
            + le(0x21, 2) + le(crc, 4) + le(quint32(body.size()), 4) + le(size, 4) + le(quint32(e.name.size()), 2)
            + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2) + le(e.externalAttributes, 4) + le(offset, 4) + e.name;
    }
    const quint32 centralOffset = quint32(out.size());
    out += central;
    out += le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(quint32(entries.size()), 2) + le(quint32(entries.size()), 2)
        + le(quint32(central.size()), 4) + le(centralOffset, 4) + le(0, 2);
    return out;
}

// Turns a manifest into entries for HandZip, with the manifest first. Image names are taken as
// they stand, unlike in WritePack, which drops those that cannot be pack files; callers can alter
// the entries before zipping.
QList<HandEntry> PackEntries(const QJsonObject& manifest)
{
    QList<HandEntry> entries;
    HandEntry m;
    m.name = "manifest.json";
    m.data = ManifestBytes(manifest);
    m.deflate = true;
    entries << m;
    QStringList images{manifest.value(QStringLiteral("preview")).toString()};
    for (const QJsonValue& l : manifest.value(QStringLiteral("layers")).toArray())
        images << l.toObject().value(QStringLiteral("image")).toString();
    // The preview may also serve as a layer, and layers may share an image; each name becomes one
    // entry.
    images.removeDuplicates();
    for (const QString& name : images) {
        HandEntry e;
        e.name = name.toUtf8();
        e.data = Png(8, 8);
        entries << e;
    }
    return entries;
}

// Marks an ordinary PNG as animated. Only the frame count is stated; no further frames are added.
QByteArray AnimatedPng(int width, int height, int frames)
{
    QByteArray png = Png(width, height);
    // acTL right after IHDR (8 signature + 25 IHDR chunk bytes).
    const QByteArray body = QByteArray("acTL") + be32(quint32(frames)) + be32(0);
    // body already includes the four type letters, so the stated length is 8 for the two numbers,
    // not 12.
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

QByteArray ManifestBytes(const QJsonObject& manifest)
{
    return QJsonDocument(manifest).toJson();
}

// Collects the files by name first and writes them last, so later inserts win. Generated images
// come first, then names that are not allowed are removed, then extra is added. Returns dir so
// that calls can be nested.
QString WritePack(const QString& dir, const QJsonObject& manifest, const QMap<QString, QByteArray>& extra)
{
    QDir().mkpath(dir);
    QMap<QString, QByteArray> files;
    files.insert(QStringLiteral("manifest.json"), ManifestBytes(manifest));
    const QString preview = manifest.value(QStringLiteral("preview")).toString();
    // An image declared under the manifest's own name must not replace the manifest.
    if (!preview.isEmpty() && !files.contains(preview))
        files.insert(preview, Png(32, 32));
    // A layer that uses the preview's image replaces it, so the shared file is 16 by 16 instead of
    // 32 by 32.
    for (const QJsonValue& l : manifest.value(QStringLiteral("layers")).toArray()) {
        const QString image = l.toObject().value(QStringLiteral("image")).toString();
        if (!image.isEmpty() && image != QLatin1String("manifest.json"))
            files.insert(image, Png(16, 16));
    }
    // A declared name that could never be a file of a pack is not written.
    for (auto it = files.begin(); it != files.end();)
        it = ZBIsSafeArchiveName(it.key()) ? std::next(it) : files.erase(it);
    // Added after the name filter, so extra can replace any generated file, the manifest included,
    // and can bring in names the filter would have removed.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        files.insert(it.key(), it.value());
    for (auto it = files.begin(); it != files.end(); ++it) {
        QFile f(dir + QLatin1Char('/') + it.key());
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(it.value());
    }
    return dir;
}

// Packs the named files of dir. After a failed entry the loop goes on, but the archive is then
// discarded as a whole, so false means no archive was written.
bool Zip(const QString& archive, const QString& dir, const QStringList& names, const ZipOptions& options)
{
    // ZIP_EXCL makes zip_open fail on an existing file, so an old archive has to go first.
    QFile::remove(archive);
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_EXCL, &err);
    if (!za)
        return false;
    bool ok = true;
    for (const QString& name : names) {
        const QString path = dir + QLatin1Char('/') + name;
        const QFileInfo info(path);
        QByteArray data;
        // For a link the entry's data is the path it points to; opening it as a file would pack
        // the target's contents instead.
        if (info.isSymLink()) {
            data = QFile::encodeName(info.symLinkTarget());
        } else {
            QFile f(path);
            ok = ok && f.open(QIODevice::ReadOnly);
            data = f.readAll();
        }
        // The archive owns a copy, so the data may go before the archive is written.
        void* copy = std::malloc(size_t(std::max<qsizetype>(data.size(), 1)));
        // The buffer has at least one byte even for an empty file, since malloc(0) may return
        // null; only the real size is copied and passed on.
        std::memcpy(copy, data.constData(), size_t(data.size()));
        // The final 1 hands copy over to the source, which frees it; only when no source could be
        // made is it freed here.
        zip_source_t* src = zip_source_buffer(za, copy, zip_uint64_t(data.size()), 1);
        if (!src)
            std::free(copy);
        const zip_int64_t index = src ? zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) : -1;
        // The archive takes over the source only when adding succeeds, so after a failure it has
        // to be released here.
        if (index < 0) {
            zip_source_free(src);
            ok = false;
            continue;
        }
        // The Unix file mode sits in the upper 16 bits of the attributes. Without the symlinks
        // option the entry stays an ordinary file whose content is the link's target.
        if (info.isSymLink() && options.symlinks)
            ok = ok
                && zip_file_set_external_attributes(za, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                    zip_uint32_t(S_IFLNK | 0777) << 16)
                    == 0;
        if (!options.password.isEmpty())
            ok = ok
                && zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_AES_256,
                                           options.password.toUtf8().constData())
                    == 0;
    }
    if (!ok) {
        zip_discard(za);
        return false;
    }
    // libzip reads the sources and writes the file only now, so errors in compressing, encrypting
    // or writing show up here.
    return zip_close(za) == 0;
}

// The temporary folder is deleted on return, which is late enough because Zip has closed the
// archive by then. Only plain files directly in the folder are packed.
QString MakeArchive(const QString& archivePath, const QJsonObject& manifest)
{
    QTemporaryDir tmp;
    WritePack(tmp.path(), manifest);
    const QStringList names = QDir(tmp.path()).entryList(QDir::Files);
    Zip(archivePath, tmp.path(), names);
    return archivePath;
}

// Records everything below root as path and content, so that two snapshots can be compared to see
// whether anything changed. Folders and links have entries of their own, so an added empty folder
// shows too.
QMap<QString, QByteArray> Snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // Stays in place for special files and for files that cannot be read.
        QByteArray content = "?";
        // Links are tested first because isDir() and isFile() look at the target, and a link would
        // otherwise pass for what it points to.
        if (info.isSymLink())
            content = "link:" + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            content = "dir";
        else if (info.isFile()) {
            QFile f(path);
            // A privileged user can open a file without any permission bits; the second test gives
            // such a file the same "?" for every user.
            if (f.open(QIODevice::ReadOnly | QIODevice::Unbuffered) && !(QFileInfo(path).permissions() == 0))
                content = f.readAll();
        }
        // Paths are kept relative to root, so snapshots of two different folders can be compared
        // as well.
        files.insert(path.mid(root.size()), content);
    }
    return files;
}

// Makes an image that compresses badly but is the same for the same size and seed, because the
// generator is seeded with it.
QByteArray NoisyPng(int size, quint32 seed)
{
    QImage img(size, size, QImage::Format_ARGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        // Red and green are wrapped to one byte. Blue needs no wrapping: at most 63 from the
        // generator plus 127 from the pattern is 190.
        for (int x = 0; x < size; ++x)
            line[x] = qRgba((x + int(seed) * 40) & 255, (y * 3) & 255, int(rng.bounded(64)) + ((x ^ y) & 127), 255);
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    // For PNG, Qt takes a higher quality as less compression, so 90 gives a large file quickly.
    img.save(&buf, "PNG", 90);
    return out;
}

QString WriteWorstPack(const QString& dir, const QString& id)
{
    // Made on the first call and shared by later ones. Each of the seven images takes 2048 * 2048
    // * 4 bytes, or 16 MiB, once decoded, and each has its own seed, so no two are alike.
    static const QMap<QString, QByteArray> images = [] {
        QMap<QString, QByteArray> m;
        for (int i = 0; i < 6; ++i)
            m.insert(QStringLiteral("layer%1.png").arg(i), NoisyPng(2048, quint32(i + 1)));
        m.insert(QStringLiteral("preview.png"), NoisyPng(2048, 99));
        return m;
    }();
    QJsonArray layers;
    for (int i = 0; i < 6; ++i) {
        QJsonArray keys;
        // Eight keyframes with t from 0 to exactly 1; dividing by 7.0 avoids integer division.
        // Alpha runs from 0.5 to 0.9375 and rotation from -20 to 15.
        for (int k = 0; k < 8; ++k)
            keys.append(Keyframe(k / 7.0, k * 2, -k, k * 5 - 20, 1.0, 0.5 + k / 16.0));
        layers.append(Layer(QStringLiteral("layer%1.png").arg(i), {0, 0, 240, 170}, keys));
    }
    QJsonObject m = Manifest(id);
    m[QStringLiteral("layers")] = layers;
    // The large images are passed as extra and replace the small ones WritePack generates, so
    // their names must match those in the manifest.
    return WritePack(dir, m, images);
}

} // namespace Fixtures
