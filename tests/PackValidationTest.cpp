// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreTestSupport.h"
#include "PackFixtures.h"

#include "packs/PngProbe.h"
#include "packs/ZBAppearancePackStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <ctime>

using namespace Fixtures;

namespace {

// Runs the pack validator over pack directories written to disk and compares the numeric error
// code, with 0 standing for an accepted pack. Table cases mostly start from the valid fixture
// manifest and change one thing, so the expected code points at the rule that refused it. codeFor
// writes a pack and hands its directory to validate, which folds the validator's optional result
// and its error record into one number. Every case gets its own numbered subdirectory of one
// temporary directory, so files left by one case cannot reach the next. Tests of the PNG decoder
// skip the pack and call the loader or decoder directly.
struct Validation : ::testing::Test {
    QTemporaryDir tmp;
    int n = 0;
    // Only makes a name: the first call gives /p1, the next /p2, and nothing is created on disk
    // here. That lets the PNG tests append .png to the result and use it as a plain file path.
    QString freshDir() { return tmp.path() + QStringLiteral("/p%1").arg(++n); }

    // Validates a pack written from the manifest; returns the error code (0 when valid).
    int codeFor(const QJsonObject& manifest, const QMap<QString, QByteArray>& extra = {})
    {
        // Entries in extra are written along with the pack's own files, and an entry named
        // manifest.json or layer.png takes the place of the default one. The size limit and image
        // tests depend on that replacement.
        const QString dir = WritePack(freshDir(), manifest, extra);
        return validate(dir);
    }
    int validate(const QString& dir)
    {
        ZBErrorInfo e;
        const auto pack = ZBAppearancePackStore::validatePackDirectory(dir, &e);
        if (pack)
            return 0;
        // A refusal must carry either a pack error or a posix one. The second kind is needed for a
        // directory that cannot be opened, where the code is an errno value such as ENOENT and not
        // an entry of the pack error table.
        EXPECT_TRUE(e.isPackError() || e.domain == QLatin1String("posix"));
        return e.code;
    }
};

// The object is taken by value, so the caller's manifest stays as it was. An undefined value
// removes the key, while a null value keeps the key and stores null; the "schema missing" and
// "schema null" rows rely on this difference.
QJsonObject with(QJsonObject m, const QString& key, const QJsonValue& v)
{
    if (v.isUndefined())
        m.remove(key);
    else
        m.insert(key, v);
    return m;
}

// Replaces the whole layers array with this one layer, so the fixture's own layer is gone and any
// layer error must come from the one passed in.
QJsonObject withLayer(const QJsonObject& layer, const QJsonObject& base = Manifest())
{
    return with(base, QStringLiteral("layers"), QJsonArray{layer});
}

// Starts from the first layer of the fixture manifest, which is valid, and changes one key. An
// undefined value drops the key, as in with().
QJsonObject layerWith(const QString& key, const QJsonValue& v)
{
    QJsonObject l = Manifest().value(QStringLiteral("layers")).toArray().first().toObject();
    if (v.isUndefined())
        l.remove(key);
    else
        l.insert(key, v);
    return l;
}

// Does the same for a keyframe, starting from the valid Keyframe(0), so that a missing or unknown
// key is the only thing wrong with it.
QJsonObject keyframeWith(const QString& key, const QJsonValue& v)
{
    QJsonObject k = Keyframe(0);
    if (v.isUndefined())
        k.remove(key);
    else
        k.insert(key, v);
    return k;
}

} // namespace

TEST_F(Validation, AValidPackBecomesARecord)
{
    QJsonObject m = Manifest(QStringLiteral("my.pack-2"));
    m[QStringLiteral("version")] = QString();
    const QString dir = WritePack(freshDir(), m);
    ZBErrorInfo e;
    const auto pack = ZBAppearancePackStore::validatePackDirectory(dir, &e);
    // Must be an ASSERT: the lines below dereference pack, which is empty after a refusal.
    ASSERT_TRUE(pack) << e.description.toStdString();
    EXPECT_EQ(pack->identifier, QStringLiteral("my.pack-2"));
    EXPECT_EQ(pack->directoryURL, dir);
    EXPECT_EQ(pack->layers.size(), 1u);
    EXPECT_EQ(pack->images.size(), 1) << "one entry per declared image, the preview as a separate record field";
    EXPECT_FALSE(pack->previewImage.isNull());
    // The fixture's plus_y of 174 is accepted, while the table in the next test has 175 refused
    // with 33.
    EXPECT_DOUBLE_EQ(pack->plusY, 174);
}

TEST_F(Validation, TopLevelAndBasicFieldsTable)
{
    // The code tells which group of rules refused the manifest: 32 for the schema version and
    // unknown top-level keys, 33 for the basic fields, 34 for the preview and the layers array.
    // The schema version is read loosely, so 1.9, true and the text "1" all pass as 1, but
    // canvas_width takes neither 240.5 nor the text "240".
    const struct {
        const char* what;
        // Text lengths are counted in UTF-16 units, not bytes: the version made of 16 Chinese
        // characters and 16 digits has 32 units and passes, although it takes 16 * 3 + 16 = 64
        // bytes in UTF-8.
        QJsonObject manifest;
        int code;
    } cases[] = {
        {"schema 1.0", with(Manifest(), QStringLiteral("schema_version"), 1.0), 0},
        {"schema 1.9", with(Manifest(), QStringLiteral("schema_version"), 1.9), 0},
        {"schema true", with(Manifest(), QStringLiteral("schema_version"), true), 0},
        {"schema \"1\"", with(Manifest(), QStringLiteral("schema_version"), QStringLiteral("1")), 0},
        {"schema 2", with(Manifest(), QStringLiteral("schema_version"), 2), 32},
        {"schema 0", with(Manifest(), QStringLiteral("schema_version"), 0), 32},
        {"schema null", with(Manifest(), QStringLiteral("schema_version"), QJsonValue::Null), 32},
        {"schema missing", with(Manifest(), QStringLiteral("schema_version"), QJsonValue::Undefined), 32},
        {"extra key", with(Manifest(), QStringLiteral("comment"), QStringLiteral("hi")), 32},
        {"id of two", with(Manifest(), QStringLiteral("id"), QStringLiteral("ab")), 33},
        {"id upper", with(Manifest(), QStringLiteral("id"), QStringLiteral("My.pack")), 33},
        {"id of 80", with(Manifest(), QStringLiteral("id"), QString(80, QLatin1Char('a'))), 0},
        {"id of 81", with(Manifest(), QStringLiteral("id"), QString(81, QLatin1Char('a'))), 33},
        {"id underscore", with(Manifest(), QStringLiteral("id"), QStringLiteral("my_pack")), 33},
        {"id beginning with a dot", with(Manifest(), QStringLiteral("id"), QStringLiteral(".hidden")), 33},
        {"id with an inner dot", with(Manifest(), QStringLiteral("id"), QStringLiteral("a.b")), 0},
        {"version 33", with(Manifest(), QStringLiteral("version"), QString(33, QLatin1Char('1'))), 33},
        {"version 32 UTF-16",
         with(Manifest(), QStringLiteral("version"), QString(16, QChar(0x6728)) + QString(16, QLatin1Char('1'))), 0},
        {"name number", with(Manifest(), QStringLiteral("name_zh"), 5), 33},
        {"publisher missing", with(Manifest(), QStringLiteral("publisher"), QJsonValue::Undefined), 33},
        {"width 240.0", with(Manifest(), QStringLiteral("canvas_width"), 240.0), 0},
        {"width 240.5", with(Manifest(), QStringLiteral("canvas_width"), 240.5), 33},
        {"width \"240\"", with(Manifest(), QStringLiteral("canvas_width"), QStringLiteral("240")), 33},
        {"plus_y 175", with(Manifest(), QStringLiteral("plus_y"), 175), 33},
        {"preview bad name", with(Manifest(), QStringLiteral("preview"), QStringLiteral("preview.jpg")), 34},
        {"preview is the manifest", with(Manifest(), QStringLiteral("preview"), QStringLiteral("manifest.json")), 34},
        {"no layers", with(Manifest(), QStringLiteral("layers"), QJsonArray{}), 34},
        {"layers not array", with(Manifest(), QStringLiteral("layers"), QJsonObject{}), 34},
    };
    // EXPECT lets the remaining rows run after one fails, and the row's name in the message tells
    // which one it was.
    for (const auto& tc : cases)
        EXPECT_EQ(codeFor(tc.manifest), tc.code) << tc.what;
}

TEST_F(Validation, SevenLayersIs34AndSixPass)
{
    QJsonArray six, seven;
    // Both arrays are filled in one pass: layers 0 to 5 go into both, layer 6 only into seven. The
    // layers are valid and name different files, so the count is the only thing that separates the
    // two results.
    for (int i = 0; i < 7; ++i) {
        const QJsonObject l = Layer(QStringLiteral("l%1.png").arg(i), {0, 0, 10, 10}, {Keyframe(0)});
        if (i < 6)
            six.append(l);
        seven.append(l);
    }
    EXPECT_EQ(codeFor(with(Manifest(), QStringLiteral("layers"), six)), 0);
    // Too many layers gives 34, the same code as an empty layers array, and not the 36 used for
    // faults inside a layer.
    EXPECT_EQ(codeFor(with(Manifest(), QStringLiteral("layers"), seven)), 34);
}

TEST_F(Validation, LayerAndKeyframeRulesTable)
{
    // The times run 0, 0.1 and so on to 0.8, in rising order, so the order rule has nothing to
    // object to and the refusal can come only from the number of keyframes.
    QJsonArray nine;
    for (int i = 0; i < 9; ++i)
        nine.append(Keyframe(i / 10.0));
    // A frame is x, y, width, height. The bottom-up sum matters: 100 + 70 = 170 passes and 100 +
    // 71 = 171 does not. Booleans count as numbers, so {false, true, true, true} is read as 0, 1,
    // 1, 1 and is valid, while a "0" given as text is refused. Keyframe times may repeat but not
    // go back, so 0.5, 0.5 passes and 0.5, 0.4 fails.
    const struct {
        const char* what;
        QJsonObject layer;
        int code;
    } cases[] = {
        {"y+h = 170", Layer(QStringLiteral("layer.png"), {0, 100, 50, 70}, {Keyframe(0)}), 0},
        {"y+h = 171", Layer(QStringLiteral("layer.png"), {0, 100, 50, 71}, {Keyframe(0)}), 36},
        {"width 0", Layer(QStringLiteral("layer.png"), {0, 0, 0, 10}, {Keyframe(0)}), 36},
        {"x -241", Layer(QStringLiteral("layer.png"), {-241, 0, 10, 10}, {Keyframe(0)}), 36},
        {"frame of 3", Layer(QStringLiteral("layer.png"), {0, 0, 10}, {Keyframe(0)}), 36},
        {"frame as text", Layer(QStringLiteral("layer.png"), {0, QStringLiteral("0"), 10, 10}, {Keyframe(0)}), 36},
        {"frame bools", Layer(QStringLiteral("layer.png"), {false, true, true, true}, {Keyframe(0)}), 0},
        {"anchor 1.1", Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {Keyframe(0)}, {1.1, 0}), 36},
        {"image bad", Layer(QStringLiteral("../x.png"), {0, 0, 10, 10}, {Keyframe(0)}), 36},
        {"image is the manifest", Layer(QStringLiteral("manifest.json"), {0, 0, 10, 10}, {Keyframe(0)}), 36},
        {"extra layer key", layerWith(QStringLiteral("blend"), 1), 36},
        {"no keyframes", Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {}), 36},
        {"nine keyframes", Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, nine), 36},
        {"same t", Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {Keyframe(0.5), Keyframe(0.5)}), 0},
        {"t going back", Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {Keyframe(0.5), Keyframe(0.4)}), 36},
        {"scale 0.09", Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {Keyframe(0, 0, 0, 0, 0.09)}), 36},
        {"scale 4", Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {Keyframe(0, 0, 0, 0, 4.0)}), 0},
        {"rotation -180", Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {Keyframe(0, 0, 0, -180)}), 0},
        {"rotation 181", Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {Keyframe(0, 0, 0, 181)}), 36},
        {"keyframe extra key",
         Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {keyframeWith(QStringLiteral("ease"), 1)}), 36},
        {"keyframe missing alpha",
         Layer(QStringLiteral("layer.png"), {0, 0, 10, 10},
               {keyframeWith(QStringLiteral("alpha"), QJsonValue::Undefined)}),
         36},
        {"keyframe not object", Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {1}), 36},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(codeFor(withLayer(tc.layer)), tc.code) << tc.what;
    // The array has one entry, so the layer count is fine; the refusal comes from reading the
    // entry itself, hence 36 and not 34.
    EXPECT_EQ(codeFor(with(Manifest(), QStringLiteral("layers"), QJsonArray{5})), 36) << "layer not an object";
}

TEST_F(Validation, LayerErrorIsReportedBeforeAFileSetMismatch)
{
    // This layer has keyframe times that go back, which is error 36, and it names an image the
    // directory will not hold, which alone would be error 35.
    const QJsonObject bad =
        withLayer(Layer(QStringLiteral("missing.png"), {0, 0, 10, 10}, {Keyframe(0.5), Keyframe(0.1)}));
    const QString dir = freshDir();
    // The pack is first written from the valid manifest and then spoiled by hand, so that the
    // directory ends up without layer.png and without the missing.png that the new manifest names.
    WritePack(dir, Manifest());
    QFile::remove(dir + QStringLiteral("/layer.png"));
    QFile m(dir + QStringLiteral("/manifest.json"));
    m.open(QIODevice::WriteOnly | QIODevice::Truncate);
    m.write(ManifestBytes(bad));
    // Closing writes out the buffered bytes; the validator opens the file by itself and must find
    // the whole manifest.
    m.close();
    // With both faults present the answer is 36, so the manifest's layer rules are applied before
    // its file names are compared with the directory.
    EXPECT_EQ(validate(dir), 36);
}

TEST_F(Validation, FileSetMustMatchExactly)
{
    // A declared file missing.
    QString dir = WritePack(freshDir(), Manifest());
    // The manifest still names layer.png, so a declared file that is absent is a mismatch of the
    // sets, not an unreadable image.
    QFile::remove(dir + QStringLiteral("/layer.png"));
    EXPECT_EQ(validate(dir), 35);
    // An undeclared PNG present.
    EXPECT_EQ(codeFor(Manifest(), {{QStringLiteral("extra.png"), Png(4, 4)}}), 35);
    // Letter case counts.
    dir = WritePack(freshDir(), Manifest());
    // Layer.png is still an allowed kind of name, so the refusal is 35 for the mismatch and not 30
    // for a forbidden entry.
    QFile::rename(dir + QStringLiteral("/layer.png"), dir + QStringLiteral("/Layer.png"));
    EXPECT_EQ(validate(dir), 35);
    // Shared images: the preview is also a layer image, two layers use one file.
    QJsonObject shared = Manifest();
    shared[QStringLiteral("preview")] = QStringLiteral("layer.png");
    // The same file is named three times, by the preview and by both layers, and must be accepted.
    shared[QStringLiteral("layers")] = QJsonArray{Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {Keyframe(0)}),
                                                  Layer(QStringLiteral("layer.png"), {5, 5, 10, 10}, {Keyframe(0)})};
    const QString sdir = WritePack(freshDir(), shared);
    const auto pack = ZBAppearancePackStore::validatePackDirectory(sdir, nullptr);
    ASSERT_TRUE(pack);
    // Images are kept by file name, so two layers drawing the same file share one entry.
    EXPECT_EQ(pack->images.size(), 1);
}

TEST_F(Validation, DisallowedEntriesAre30)
{
    const QString hidden = WritePack(freshDir(), Manifest(), {{QStringLiteral(".DS_Store"), "x"}});
    EXPECT_EQ(validate(hidden), 30);
    const QString text = WritePack(freshDir(), Manifest(), {{QStringLiteral("readme.txt"), "x"}});
    EXPECT_EQ(validate(text), 30);
    const QString sub = WritePack(freshDir(), Manifest());
    // A directory with a .png name: the name alone would pass, so the kind of entry has to be
    // checked as well.
    QDir(sub).mkdir(QStringLiteral("sub.png"));
    EXPECT_EQ(validate(sub), 30);
    const QString link = WritePack(freshDir(), Manifest());
    QFile::remove(link + QStringLiteral("/layer.png"));
    // The link's target is a real PNG that lies beside the pack directory, and the link has the
    // declared name. Name and image data are therefore both fine, and being a symbolic link is the
    // only reason left for error 30.
    const QString outside = tmp.path() + QStringLiteral("/outside.png");
    QFile o(outside);
    o.open(QIODevice::WriteOnly);
    o.write(Png(8, 8));
    o.close();
    ASSERT_TRUE(QFile::link(outside, link + QStringLiteral("/layer.png")));
    EXPECT_EQ(validate(link), 30);
    // A directory that does not exist gives the system's own error number, not a pack code.
    EXPECT_EQ(validate(tmp.path() + QStringLiteral("/does-not-exist")), ENOENT);
}

TEST_F(Validation, ManifestSizeLimitIsExactly64KiB)
{
    const QByteArray base = ManifestBytes(Manifest());
    // 64 KiB is 64 * 1024 = 65536 bytes, and the limit is inclusive: that size passes and one byte
    // more gives 31.
    for (const int size : {65536, 65537}) {
        // Pad with whitespace after the object: still the same JSON.
        QByteArray padded = base + QByteArray(size - base.size(), ' ');
        // Checks the padding itself, since a manifest of any other length would no longer test the
        // limit.
        ASSERT_EQ(padded.size(), size);
        EXPECT_EQ(codeFor(Manifest(), {{QStringLiteral("manifest.json"), padded}}), size == 65536 ? 0 : 31) << size;
    }
    const QString none = WritePack(freshDir(), Manifest());
    QFile::remove(none + QStringLiteral("/manifest.json"));
    // A missing manifest shares code 31 with one that is too large.
    EXPECT_EQ(validate(none), 31);
    EXPECT_EQ(codeFor(Manifest(), {{QStringLiteral("manifest.json"), "{not json"}}), 32);
    // An array is valid JSON, but the top level must be an object, so it gets the same code as
    // text that cannot be parsed.
    EXPECT_EQ(codeFor(Manifest(), {{QStringLiteral("manifest.json"), "[1]"}}), 32);
}

TEST_F(Validation, ImagesTable)
{
    QByteArray random(600, 0);
    // The fixed seed gives the same 600 bytes on every run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (char& c : random)
        c = char(rng.bounded(256));
    QByteArray damaged = Png(64, 64);
    // indexOf finds the chunk's type field of four letters, so the chunk's data begins at idat +
    // 4. Flipping bits there spoils the first byte of the zlib stream: a usual 0x78 would become
    // 0x22, whose low four bits no longer name deflate.
    const qsizetype idat = damaged.indexOf("IDAT");
    damaged[idat + 4] = char(damaged[idat + 4] ^ 0x5a); // the compressed image data's header
    // Code 20 is for bytes that are no PNG at all and for real animations, 21 for the size check,
    // 22 for image data that cannot be decoded. A JPEG under a .png name comes out as 21, and an
    // animation chunk announcing a single frame is accepted. The truncated file keeps 60 bytes;
    // signature and header take the first 33, so its size is still readable and only the data
    // fails.
    const struct {
        const char* what;
        QByteArray bytes;
        int code;
    } cases[] = {
        {"2048 x 2048", Png(2048, 2048), 0},
        {"2049 x 1", Png(2049, 1), 21},
        {"1 x 2049", Png(1, 2049), 21},
        {"jpeg named png", Jpeg(10, 10), 21},
        {"random bytes", random, 20},
        {"empty file", QByteArray(), 20},
        {"animated, 3 frames", AnimatedPng(8, 8, 3), 20},
        {"acTL of one frame", AnimatedPng(8, 8, 1), 0},
        {"damaged data", damaged, 22},
        {"truncated", Png(64, 64).left(60), 22},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(codeFor(Manifest(), {{QStringLiteral("layer.png"), tc.bytes}}), tc.code) << tc.what;
}

// PNG files made byte by byte, so that they can lie about their data in ways no encoder would.
TEST_F(Validation, HandMadePngTable)
{
    // 3 x 2 RGB, 8 bits: rows of 9 bytes after a filter byte (Sub, then Up).
    const QByteArray rgbRows = QByteArray::fromHex("01"
                                                   "ff0000"
                                                   "01ff00"
                                                   "0001ff"
                                                   "02"
                                                   "000000"
                                                   "101010"
                                                   "202020");
    // 5 x 5 grey, interlaced: the seven passes need 2 + 2 + 3 + 4 + 4 + 9 + 12 = 36 bytes,
    // each pixel a different grey so that a pixel put in the wrong place shows.
    const QByteArray interlaced = [] {
        // Start and step of the seven Adam7 passes, each as {x, y}. The fourth pass, from {2, 0}
        // in steps of {4, 4}, meets column 2 in rows 0 and 4 of a 5 x 5 image: two rows of a
        // filter byte and one pixel, the 4 bytes in the sum above.
        static const int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
        static const int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
        QByteArray out;
        for (int p = 0; p < 7; ++p)
            for (int y = kStart[p][1]; y < 5; y += kStep[p][1]) {
                // Filter type 0 leaves the row's bytes as they are, so the values below are the
                // final pixels.
                out.append('\0');
                // The largest grey is 8 + 47 * 4 + 9 * 4 = 232, which fits a byte. No two pixels
                // agree, because the x part reaches at most 36, less than the 47 between rows.
                for (int x = kStart[p][0]; x < 5; x += kStep[p][0])
                    out.append(char(8 + 47 * y + 9 * x));
            }
        return out;
    }();
    // The same passes over 5 x 5 RGBA pixels of every kind of alpha (none, some, full): rows
    // arrive in pieces, so their pixels must be premultiplied only once all are in.
    const auto rgbaPixel = [](int x, int y) {
        // The index (x + 2 * y) % 5 takes each of the five alphas once in every row of five
        // pixels.
        const char alpha[] = {0, 1, char(128), char(254), char(255)};
        QByteArray px;
        px.append(char(40 * x + 7)).append(char(50 * y + 3)).append(char(255 - 20 * x)).append(alpha[(x + 2 * y) % 5]);
        return px;
    };
    const QByteArray interlacedRgba = [&] {
        static const int kStart[7][2] = {{0, 0}, {4, 0}, {0, 4}, {2, 0}, {0, 2}, {1, 0}, {0, 1}};
        static const int kStep[7][2] = {{8, 8}, {8, 8}, {4, 8}, {4, 4}, {2, 4}, {2, 2}, {1, 2}};
        QByteArray out;
        for (int p = 0; p < 7; ++p)
            for (int y = kStart[p][1]; y < 5; y += kStep[p][1]) {
                out.append('\0');
                for (int x = kStart[p][0]; x < 5; x += kStep[p][0])
                    out.append(rgbaPixel(x, y));
            }
        return out;
    }();
    // The same pixels without interlacing, one filter byte before each row: 5 * (1 + 20) = 105
    // bytes. The interlaced form has eleven shorter rows and so takes 11 + 100 = 111 bytes.
    QByteArray rgbaRows;
    for (int y = 0; y < 5; ++y) {
        rgbaRows.append('\0');
        for (int x = 0; x < 5; ++x)
            rgbaRows.append(rgbaPixel(x, y));
    }
    // Chunks put in just before the end chunk of a PNG made by HandPng.
    const auto beforeEnd = [](QByteArray png, const QByteArray& chunks) {
        // A chunk is a length of four bytes, the type, the data and a checksum, so the end chunk
        // starts four bytes before its type. Searching from the back avoids a chance match inside
        // the compressed data.
        return png.insert(png.lastIndexOf("IEND") - 4, chunks);
    };
    const QByteArray compressed = Deflate(rgbRows);
    // Cuts one compressed stream after five bytes and puts the rest in a second IDAT chunk, which
    // PNG allows as long as the chunks follow each other directly.
    const QByteArray split = beforeEnd(HandPng(3, 2, 8, 2, compressed.left(5)), PngChunk("IDAT", compressed.mid(5)));
    // The same cut, but with a text chunk between the halves, which breaks that rule. The explicit
    // length of 3 is needed because the text holds a zero byte.
    const QByteArray interrupted =
        beforeEnd(HandPng(3, 2, 8, 2, compressed.left(5)),
                  PngChunk("tEXt", QByteArray("a\0b", 3)) + PngChunk("IDAT", compressed.mid(5)));
    QByteArray trailing = Deflate(rgbRows);
    trailing += "junk"; // bytes after the end of the compressed stream
    QByteArray badCrc = HandPng(3, 2, 8, 2, Deflate(rgbRows));
    badCrc[badCrc.indexOf("IEND") - 1] ^= 0x01; // the IDAT chunk's checksum
    // Two palette entries, red and green. The single transparency byte applies to entry 0, so red
    // is half transparent and green stays opaque.
    const QByteArray palette = PngChunk("PLTE", QByteArray::fromHex("ff000000ff00")) + PngChunk("tRNS", "\x80");
    // The decompressed data must have exactly the length the header implies, so both less and more
    // are refused with 22. For 3 x 2 RGB that is 2 * (1 + 9) = 20 bytes: left(10) leaves one row,
    // and one added zero makes 21. A 2048-pixel RGBA row is 1 + 8192 = 8193 bytes, so that row of
    // the table supplies one row out of 2048.
    const struct {
        const char* what;
        QByteArray bytes;
        int code;
    } cases[] = {
        {"exact rows", HandPng(3, 2, 8, 2, Deflate(rgbRows)), 0},
        {"one row short", HandPng(3, 2, 8, 2, Deflate(rgbRows.left(10))), 22},
        {"one byte more than the rows", HandPng(3, 2, 8, 2, Deflate(rgbRows + '\0')), 22},
        {"header says 2048 x 2048, data holds one row", HandPng(2048, 2048, 8, 6, Deflate(QByteArray(8193, 0))), 22},
        {"header says 1 x 1, data holds a megabyte", HandPng(1, 1, 8, 0, ZeroStream(1)), 22},
        {"bytes after the compressed stream", HandPng(3, 2, 8, 2, trailing), 22},
        {"damaged IDAT checksum", badCrc, 22},
        {"all rows, but the stream never ends", HandPng(3, 2, 8, 2, DeflateUnterminated(rgbRows)), 22},
        {"image data over two chunks", split, 0},
        {"another chunk between the image data", interrupted, 22},
        {"an empty IDAT after the end of the stream", beforeEnd(HandPng(3, 2, 8, 2, compressed), PngChunk("IDAT", {})),
         0},
        {"an IDAT with data after the end of the stream",
         beforeEnd(HandPng(3, 2, 8, 2, compressed), PngChunk("IDAT", compressed)), 22},
        {"text after the image data",
         beforeEnd(HandPng(3, 2, 8, 2, compressed), PngChunk("tEXt", QByteArray("a\0b", 3))), 0},
        {"interlaced, exact", HandPng(5, 5, 8, 0, Deflate(interlaced), {}, 1), 0},
        {"interlaced, one byte short", HandPng(5, 5, 8, 0, Deflate(interlaced.left(35)), {}, 1), 22},
        {"interlaced, one byte more", HandPng(5, 5, 8, 0, Deflate(interlaced + '\0'), {}, 1), 22},
        {"RGBA of every kind of alpha", HandPng(5, 5, 8, 6, Deflate(rgbaRows)), 0},
        {"interlaced RGBA of every kind of alpha", HandPng(5, 5, 8, 6, Deflate(interlacedRgba), {}, 1), 0},
        {"palette with transparency", HandPng(2, 1, 8, 3, Deflate(QByteArray::fromHex("000001")), palette), 0},
        {"16-bit RGBA", HandPng(1, 1, 16, 6, Deflate(QByteArray::fromHex("00ffff00008000ffff"))), 0},
        {"bit depth 16 with a palette", HandPng(1, 1, 16, 3, Deflate(QByteArray(3, 0)), palette), 22},
    };
    for (const auto& tc : cases) {
        const QString path = freshDir() + QStringLiteral(".png");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(tc.bytes);
        f.close();
        ZBErrorInfo e;
        // The file is loaded by itself, outside any pack, so name and file set rules play no part
        // in these codes.
        const QImage img = ZBLoadPNG(path, &e);
        EXPECT_EQ(img.isNull() ? e.code : 0, tc.code) << tc.what;
        // The null check keeps a failure already reported above from causing further ones in the
        // comparison.
        if (tc.code == 0 && !img.isNull()) {
            // The decoder sees the data rewritten: the pixels must be those of the file.
            const QImage direct =
                QImage::fromData(tc.bytes, "PNG").convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_FALSE(direct.isNull()) << tc.what;
            EXPECT_EQ(img, direct) << tc.what;
        }
    }
    // The pixels themselves, not only agreement with another decode.
    const QString path = freshDir() + QStringLiteral(".png");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(HandPng(3, 2, 8, 2, Deflate(rgbRows)));
    f.close();
    const QImage mine = ZBLoadPNG(path, nullptr);
    ASSERT_FALSE(mine.isNull());
    EXPECT_EQ(mine.pixel(0, 0), qRgb(0xff, 0, 0));
    // Sub adds the byte one pixel to the left, Up the byte above, both modulo 256.
    const QRgb expected[2][3] = {{qRgb(0xff, 0, 0), qRgb(0, 0xff, 0), qRgb(0, 0, 0xff)},
                                 {qRgb(0xff, 0, 0), qRgb(0x10, 0x0f, 0x10), qRgb(0x20, 0x20, 0x1f)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(mine.pixel(x, y), expected[y][x]) << x << "," << y;
}

// The decoder's buffers are sized by the header, so it takes no header beyond what the app
// accepts, even with data that matches it.
TEST(PngDecoder, TakesHeadersUpTo2048)
{
    // The limit holds for each side separately and includes 2048. A width of 0 is refused with the
    // same code as one that is too large.
    const struct {
        quint32 width, height;
        int code;
    } cases[] = {{2048, 1, 0}, {1, 2048, 0}, {2049, 1, 21}, {1, 2049, 21}, {0, 1, 21}};
    for (const auto& tc : cases) {
        // One byte per grey pixel and one filter byte, so a width of 2048 needs 2049 bytes per
        // row. The data therefore fits the header, and the size is the only thing to refuse.
        const quint32 rowBytes = tc.width + 1;
        ZBErrorInfo e;
        const QImage img = ZBDecodePNGData(
            HandPng(tc.width, tc.height, 8, 0, Deflate(QByteArray(qsizetype(rowBytes) * tc.height, 0))), &e);
        EXPECT_EQ(img.isNull() ? e.code : 0, tc.code) << tc.width << "x" << tc.height;
    }
}

// A header of 2048 x 2048 over two gibibytes of zeros: refused at once, not inflated.
TEST_F(Validation, PngBombIsRefusedWithoutInflatingIt)
{
    // The header asks for 2048 rows of 8193 bytes, about 16 MiB, while the stream unpacks to 2048
    // MiB. Decoding has to stop soon after the expected amount.
    const QByteArray bomb = HandPng(2048, 2048, 8, 6, ZeroStream(2048));
    // Confirms that the file itself is under 4 MiB, so that neither writing nor reading it
    // explains a long run.
    ASSERT_LT(bomb.size(), 4 << 20);
    const QString dir = WritePack(freshDir(), Manifest(), {{QStringLiteral("layer.png"), bomb}});
    // Processor time of this thread, so that a busy machine does not count: inflating what
    // the header promises takes milliseconds, the whole stream several seconds.
    const auto cpuMs = [] {
        timespec ts{};
        // This clock counts the calling thread only. If validation moved its decoding to another
        // thread, the time spent there would not be measured and the limit below would prove
        // nothing.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1000 + double(ts.tv_nsec) / 1e6;
    };
    const double start = cpuMs();
    EXPECT_EQ(validate(dir), 22);
    EXPECT_LT(cpuMs() - start, 500);
}

TEST_F(Validation, LargeImagesAreKeptOnlyAtTheSizeTheyAreDrawn)
{
    QJsonObject m = Manifest();
    // The frame covers the full 240 x 170 area, so the expected size below is that of the frame.
    m[QStringLiteral("layers")] = QJsonArray{Layer(QStringLiteral("layer.png"), {0, 0, 240, 170}, {Keyframe(0)})};
    const QString dir =
        WritePack(freshDir(), m,
                  {{QStringLiteral("layer.png"), Png(2048, 2048)}, {QStringLiteral("preview.png"), Png(2048, 2048)}});
    const auto pack = ZBAppearancePackStore::validatePackDirectory(dir, nullptr);
    ASSERT_TRUE(pack);
    // The square image is reduced to the frame's exact size, without keeping its proportions. At
    // four bytes per pixel that is 163,200 bytes in place of about 16 MiB.
    EXPECT_EQ(pack->images.value(QStringLiteral("layer.png")).size(), QSize(240, 170));
    EXPECT_LE(pack->previewImage.width(), 312);
}

TEST(NameRule, Table)
{
    // The .png ending may be in any letter case, but manifest.json must match exactly. Slash,
    // backslash and colon are refused, and so are two dots in a row, even inside a plain name such
    // as a..png.
    const struct {
        const char* name;
        bool ok;
    } cases[] = {{"manifest.json", true},  {"layer.PNG", true},      {"a.b.png", true},   {"x.png", true},
                 {"png", false},           {"x.png.txt", false},     {"a..png", false},   {".png", false},
                 {"dir/x.png", false},     {"c:x.png", false},       {"a\\b.png", false}, {"", false},
                 {"Manifest.json", false}, {"manifest.JSON", false}, {"x.pNg", true}};
    for (const auto& tc : cases)
        EXPECT_EQ(ZBIsSafeArchiveName(QString::fromUtf8(tc.name)), tc.ok) << tc.name;
}

TEST(NumberRule, BooleansAreNumbersStringsNever)
{
    // Both ends of the range belong to it: true counts as 1 in the range 1 to 1, and false as 0 in
    // the range 0 to 0. This is why the layer table accepts a frame made of booleans.
    EXPECT_TRUE(ZBNumberInRange(QJsonValue(true), 1, 1));
    EXPECT_TRUE(ZBNumberInRange(QJsonValue(false), 0, 0));
    // The value 1 would lie inside 0 to 2, so the refusal is due to the type alone; the null value
    // on the next line is refused in the same way.
    EXPECT_FALSE(ZBNumberInRange(QJsonValue(QStringLiteral("1")), 0, 2));
    EXPECT_FALSE(ZBNumberInRange(QJsonValue(), 0, 2));
    EXPECT_TRUE(ZBNumberInRange(QJsonValue(-240.0), -240, 480));
    EXPECT_FALSE(ZBNumberInRange(QJsonValue(480.0001), -240, 480));
}

// Ancillary chunks that libpng warns about (an out-of-range gamma, a colour profile cut short,
// text without a keyword) do not stop an image from decoding, and libpng's reports reach
// neither standard error nor the application's log: only our own error message is shown.
TEST_F(Validation, LibpngWarningsStayOutOfTheOutput)
{
    // Static because the handler below is a plain function pointer: a lambda that captures cannot
    // be converted to one, so it can reach only static data. The list outlives the test body and
    // is cleared for repeated runs.
    static QStringList messages;
    messages.clear();
    // The handler is global to the process and is put back at the end. The checks in between must
    // stay EXPECTs, because an ASSERT would return early and leave this handler installed.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg)
                messages << text;
        });
    // Two rows of one RGBA pixel, five bytes each with the filter byte. Cutting to 7 bytes leaves
    // the first row whole and the second incomplete, which is error 22 whatever the odd chunks
    // hold.
    const QByteArray rows = QByteArray::fromHex("00ff000080"
                                                "0000ff00ff");
    const QByteArray odd = PngChunk("gAMA", QByteArray(4, '\0')) + PngChunk("iCCP", QByteArray("prof\0\0x", 7))
        + PngChunk("tEXt", QByteArray("\0value", 6));
    const struct {
        const char* what;
        QByteArray bytes;
        int code;
    } cases[] = {
        {"odd ancillary chunks", HandPng(1, 2, 8, 6, Deflate(rows), odd), 0},
        {"odd ancillary chunks, image data cut short", HandPng(1, 2, 8, 6, Deflate(rows.left(7)), odd), 22},
    };
    for (const auto& tc : cases) {
        ZBErrorInfo e;
        const QImage img = ZBDecodePNGData(tc.bytes, &e);
        EXPECT_EQ(img.isNull() ? e.code : 0, tc.code) << tc.what;
        if (tc.code == 0) {
            // The decoded image stores premultiplied colours: red 255 at alpha 128 becomes 255 *
            // 128 / 255 = 128. The second pixel is opaque, so it is the same in both forms.
            EXPECT_EQ(img.pixel(0, 0), qPremultiply(qRgba(255, 0, 0, 128))) << tc.what;
            EXPECT_EQ(img.pixel(0, 1), qRgba(0, 255, 0, 255)) << tc.what;
        }
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

// Every pack error code with its two texts: the description exactly as the pack format
// defines it (the text the app shows, in either language), and the English text the pack
// tool prints beside it in the English interface.
TEST(PackErrorTexts, EveryCodeInBothLanguages)
{
    const struct {
        int code;
        QString zh;
        QString en;
    } table[] = {
        {1, QStringLiteral("无法运行系统解压工具"), QStringLiteral("The system's unpacking tool could not be run.")},
        {2, QStringLiteral("形象包解压失败"), QStringLiteral("The pack could not be unpacked.")},
        {20, QStringLiteral("PNG 文件无效"), QStringLiteral("A PNG file is not valid.")},
        {21, QStringLiteral("PNG 尺寸必须在 1 到 2048 像素之间"),
         QStringLiteral("A PNG image must be 1 to 2048 pixels wide and high.")},
        {22, QStringLiteral("无法读取 PNG 文件"), QStringLiteral("A PNG file cannot be read.")},
        {30, QStringLiteral("形象包包含不允许的文件"), QStringLiteral("The pack holds a file that is not allowed.")},
        {31, QStringLiteral("manifest.json 缺失或超过 64KB"),
         QStringLiteral("manifest.json is missing or larger than 64 KB.")},
        {32, QStringLiteral("manifest.json 格式或版本不受支持"),
         QStringLiteral("The format or version of manifest.json is not supported.")},
        {33, QStringLiteral("形象包基础字段无效"), QStringLiteral("A basic field of the pack is not valid.")},
        {34, QStringLiteral("形象包预览或图层数量无效"),
         QStringLiteral("The pack's preview or number of layers is not valid.")},
        {35, QStringLiteral("形象包文件必须与 manifest 声明完全一致"),
         QStringLiteral("The pack's files must be exactly those the manifest declares.")},
        {36, QStringLiteral("形象包图层或关键帧字段无效"),
         QStringLiteral("A layer or keyframe field of the pack is not valid.")},
        {40, QStringLiteral("请选择不超过 50MB 的 .zbxpack 文件"),
         QStringLiteral("Choose a .zbxpack file of at most 50 MB.")},
        {41, QStringLiteral("形象包包含目录、重复文件或危险路径"),
         QStringLiteral("The pack holds folders, files named twice or unsafe paths.")},
        {42, QStringLiteral("形象包文件数量或 manifest 无效"),
         QStringLiteral("The pack's number of files or its manifest is not valid.")},
        {50, QStringLiteral("拒绝删除形象包目录之外的文件"),
         QStringLiteral("Files outside the packs directory are not removed.")},
    };
    // Collects the codes in table order. The comparison after the loop is of whole lists, so a new
    // error code needs a row here, at the same position as in ZBPackErrorCodes().
    QList<int> codes;
    for (const auto& row : table) {
        codes << row.code;
        EXPECT_EQ(ZBErrorDescription(row.code), row.zh) << row.code;
        EXPECT_EQ(ZBErrorEnglishText(row.code), row.en) << row.code;
        const ZBErrorInfo e = ZBPackError(row.code, QStringLiteral("where"));
        EXPECT_TRUE(e.isPackError()) << row.code;
        EXPECT_EQ(e.code, row.code);
        EXPECT_EQ(e.description, row.zh) << "the description is the table's, in either language";
        EXPECT_EQ(e.detail, QStringLiteral("where"));
    }
    EXPECT_EQ(ZBPackErrorCodes(), codes) << "every code has its texts, and no other code has any";
    // 23 falls in the gap between 22 and 30, and 0 is no error code; an unknown code gives an
    // empty text and not a general message.
    EXPECT_TRUE(ZBErrorDescription(23).isEmpty());
    EXPECT_TRUE(ZBErrorEnglishText(0).isEmpty());
}

// The description of a refusal never changes with the interface language; its detail is
// written in the language of the moment the error is made.
TEST_F(Validation, TheDescriptionStaysChineseAndTheDetailFollowsTheLanguage)
{
    QJsonObject m = Manifest();
    QJsonArray layers = m.value(QStringLiteral("layers")).toArray();
    // 100 + 71 = 171 breaks the height limit by one. The layer is appended after the fixture's
    // single layer, so its index is 1, as the details below say.
    layers.append(Layer(QStringLiteral("layer2.png"), {0, 100, 10, 71}, {Keyframe(0)}));
    // The array taken from the manifest is a copy, so the change has to be stored back.
    m[QStringLiteral("layers")] = layers;
    const QString dir = WritePack(freshDir(), m);
    const struct {
        QByteArray language;
        QString detail;
    } cases[] = {
        {"zh", QStringLiteral("layers[1].frame：y + height = 171，不能超过 170（场景区域的顶边）")},
        {"en", QStringLiteral("layers[1].frame: y + height = 171; it may be at most 170, the top of the scene band")},
    };
    for (const auto& tc : cases) {
        // Set before the validator runs, because the detail is put into words when the error is
        // made. Both rows validate the same directory, so the language is the only difference
        // between them.
        EnvGuard language("ZORBEL_UI_LANGUAGE", tc.language);
        ZBErrorInfo e;
        EXPECT_FALSE(ZBAppearancePackStore::validatePackDirectory(dir, &e));
        EXPECT_EQ(e.code, 36);
        EXPECT_EQ(e.description, QStringLiteral("形象包图层或关键帧字段无效"));
        EXPECT_EQ(e.detail, tc.detail);
    }
    // A height of 70 ends exactly at the top of the band: valid, no error at all.
    layers[1] = Layer(QStringLiteral("layer2.png"), {0, 100, 10, 70}, {Keyframe(0)});
    // Stored back once more for the same reason; without it the manifest would still hold the
    // height of 71.
    m[QStringLiteral("layers")] = layers;
    EXPECT_EQ(codeFor(m), 0);
}
