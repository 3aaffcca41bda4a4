// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/PngProbe.h"
#include "packs/ZBAppearancePackStore.h"

#include "core/UiText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kManifest = QStringLiteral("manifest.json");

const QString& msg(int code)
{
    static const QHash<int, QString> texts = {
        {30, QStringLiteral("形象包包含不允许的文件")},
        {31, QStringLiteral("manifest.json 缺失或超过 64KB")},
        {32, QStringLiteral("manifest.json 格式或版本不受支持")},
        {33, QStringLiteral("形象包基础字段无效")},
        {34, QStringLiteral("形象包预览或图层数量无效")},
        {35, QStringLiteral("形象包文件必须与 manifest 声明完全一致")},
        {36, QStringLiteral("形象包图层或关键帧字段无效")},
    };
    return texts.find(code).value();
}

bool fail(ZBErrorInfo* error, int code)
{
    ZBSetError(error, ZBError(code, msg(code)));
    return false;
}

double numberValue(const QJsonValue& v)
{
    if (v.isBool())
        return v.toBool() ? 1.0 : 0.0;
    return v.toDouble();
}

// "schema_version" read as an integer: numbers truncate toward zero, strings by
// their leading decimal integer; anything else is no valid version.
std::optional<long long> schemaVersion(const QJsonValue& v)
{
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 9e18)
            return std::nullopt;
        return static_cast<long long>(std::trunc(d));
    }
    if (v.isString()) {
        const QString s = v.toString();
        qsizetype i = 0;
        while (i < s.size() && s[i].isSpace())
            ++i;
        const qsizetype start = i;
        if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
            ++i;
        const qsizetype digits = i;
        while (i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'))
            ++i;
        if (i == digits)
            return 0; // text without a leading integer reads as 0
        bool ok = false;
        const long long n = s.mid(start, i - start).toLongLong(&ok);
        return ok ? n : 0;
    }
    return std::nullopt;
}

bool isIdChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'-';
}

bool validId(const QJsonValue& v)
{
    if (!v.isString())
        return false;
    const QString s = v.toString();
    // A leading "." would make the installed directory hidden: never listed, never removable.
    if (s.size() < 3 || s.size() > 80 || s.startsWith(QLatin1Char('.')))
        return false;
    return std::all_of(s.begin(), s.end(), isIdChar);
}

bool numbersInRanges(const QJsonArray& a, std::initializer_list<std::pair<double, double>> ranges)
{
    qsizetype i = 0;
    for (const auto& [lo, hi] : ranges)
        if (!ZBNumberInRange(a.at(i++), lo, hi))
            return false;
    return true;
}

// Downscale an image to the largest size at which it can reach the screen.
QImage reducedTo(const QImage& image, double maxWidth, double maxHeight)
{
    const int w = std::max(1, int(std::ceil(maxWidth)));
    const int h = std::max(1, int(std::ceil(maxHeight)));
    if (image.width() <= w && image.height() <= h)
        return image;
    return image.scaled(std::min(w, image.width()), std::min(h, image.height()), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

// Device pixels per canvas unit at the highest pixel ratio drawn: a canvas unit is half
// a point, and screens up to ratio 2 are served sharply.
constexpr double kPixelsPerCanvasUnit = 1.0;
// The picker tile shows previews at most 156 x 154 points; keep twice that.
constexpr int kPreviewMaxPixels = 312;

} // namespace

bool ZBIsSafeArchiveName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String(".."))
        || name.contains(QLatin1Char(':')))
        return false;
    if (name == kManifest)
        return true;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && name.mid(dot + 1).compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
}

bool ZBExactKeys(const QJsonObject& object, const QSet<QString>& allowed)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!allowed.contains(it.key()))
            return false;
    return true;
}

bool ZBNumberInRange(const QJsonValue& value, double low, double high)
{
    if (!value.isDouble() && !value.isBool())
        return false;
    const double d = numberValue(value);
    return std::isfinite(d) && low <= d && d <= high;
}

bool ZBAppearancePackStore::validateManifestData(const QByteArray& data, QSet<QString>* declared, ZBErrorInfo* error,
                                                 ZBAppearancePack* record, QString* previewName)
{
    static const QSet<QString> kTopKeys = {
        QStringLiteral("schema_version"), QStringLiteral("id"),        QStringLiteral("version"),
        QStringLiteral("name_zh"),        QStringLiteral("name_en"),   QStringLiteral("author"),
        QStringLiteral("publisher"),      QStringLiteral("review_id"), QStringLiteral("canvas_width"),
        QStringLiteral("canvas_height"),  QStringLiteral("plus_y"),    QStringLiteral("preview"),
        QStringLiteral("layers")};
    static const QSet<QString> kLayerKeys = {QStringLiteral("image"), QStringLiteral("frame"), QStringLiteral("anchor"),
                                             QStringLiteral("keyframes")};
    static const QSet<QString> kKeyframeKeys = {QStringLiteral("t"),     QStringLiteral("x"),
                                                QStringLiteral("y"),     QStringLiteral("rotation"),
                                                QStringLiteral("scale"), QStringLiteral("alpha")};

    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &perr);
    if (perr.error != QJsonParseError::NoError || !doc.isObject())
        return fail(error, 32);
    const QJsonObject m = doc.object();
    const auto version = schemaVersion(m.value(QStringLiteral("schema_version")));
    if (!version || *version != 1 || !ZBExactKeys(m, kTopKeys))
        return fail(error, 32);

    // Basic fields, in the order of the format's table.
    const auto isString = [&](const char* key) { return m.value(QLatin1String(key)).isString(); };
    if (!validId(m.value(QStringLiteral("id"))) || !isString("version")
        || m.value(QStringLiteral("version")).toString().size() > 32 || !isString("name_zh") || !isString("name_en")
        || !isString("author") || !isString("publisher") || !isString("review_id")
        || !ZBNumberInRange(m.value(QStringLiteral("canvas_width")), 240, 240)
        || !ZBNumberInRange(m.value(QStringLiteral("canvas_height")), 250, 250)
        || !ZBNumberInRange(m.value(QStringLiteral("plus_y")), 174, 174))
        return fail(error, 33);

    const QJsonValue preview = m.value(QStringLiteral("preview"));
    const QJsonValue layersValue = m.value(QStringLiteral("layers"));
    // The manifest is no image: naming it as one would have it decoded as a PNG.
    if (!preview.isString() || !ZBIsSafeArchiveName(preview.toString()) || preview.toString() == kManifest
        || !layersValue.isArray() || layersValue.toArray().size() < 1 || layersValue.toArray().size() > 6)
        return fail(error, 34);

    QSet<QString> files = {kManifest, preview.toString()};
    std::vector<ZBLayer> layers;
    for (const QJsonValue& lv : layersValue.toArray()) {
        if (!lv.isObject())
            return fail(error, 36);
        const QJsonObject l = lv.toObject();
        if (!ZBExactKeys(l, kLayerKeys))
            return fail(error, 36);
        const QJsonValue image = l.value(QStringLiteral("image"));
        const QJsonValue frameV = l.value(QStringLiteral("frame"));
        const QJsonValue anchorV = l.value(QStringLiteral("anchor"));
        const QJsonValue keysV = l.value(QStringLiteral("keyframes"));
        if (!image.isString() || !ZBIsSafeArchiveName(image.toString()) || image.toString() == kManifest)
            return fail(error, 36);
        if (!frameV.isArray() || frameV.toArray().size() != 4 || !anchorV.isArray() || anchorV.toArray().size() != 2
            || !keysV.isArray() || keysV.toArray().size() < 1 || keysV.toArray().size() > 8)
            return fail(error, 36);
        const QJsonArray frame = frameV.toArray();
        if (!numbersInRanges(frame, {{-240, 480}, {-250, 500}, {1, 480}, {1, 500}}))
            return fail(error, 36);
        if (numberValue(frame.at(1)) + numberValue(frame.at(3)) > 170)
            return fail(error, 36);
        const QJsonArray anchor = anchorV.toArray();
        if (!numbersInRanges(anchor, {{0, 1}, {0, 1}}))
            return fail(error, 36);

        ZBLayer layer;
        layer.image = image.toString();
        for (int i = 0; i < 4; ++i)
            layer.frame[i] = numberValue(frame.at(i));
        layer.anchor[0] = numberValue(anchor.at(0));
        layer.anchor[1] = numberValue(anchor.at(1));
        double previousT = -1;
        for (const QJsonValue& kv : keysV.toArray()) {
            if (!kv.isObject())
                return fail(error, 36);
            const QJsonObject k = kv.toObject();
            if (!ZBExactKeys(k, kKeyframeKeys) || k.size() != 6)
                return fail(error, 36);
            const QJsonValue t = k.value(QStringLiteral("t"));
            if (!ZBNumberInRange(t, 0, 1) || numberValue(t) < previousT)
                return fail(error, 36);
            if (!ZBNumberInRange(k.value(QStringLiteral("x")), -480, 480)
                || !ZBNumberInRange(k.value(QStringLiteral("y")), -500, 500)
                || !ZBNumberInRange(k.value(QStringLiteral("rotation")), -180, 180)
                || !ZBNumberInRange(k.value(QStringLiteral("scale")), 0.1, 4.0)
                || !ZBNumberInRange(k.value(QStringLiteral("alpha")), 0, 1))
                return fail(error, 36);
            previousT = numberValue(t);
            layer.keyframes.push_back(
                {numberValue(t), numberValue(k.value(QStringLiteral("x"))), numberValue(k.value(QStringLiteral("y"))),
                 numberValue(k.value(QStringLiteral("rotation"))), numberValue(k.value(QStringLiteral("scale"))),
                 numberValue(k.value(QStringLiteral("alpha")))});
        }
        files.insert(layer.image);
        layers.push_back(std::move(layer));
    }

    if (declared)
        *declared = files;
    if (record) {
        record->identifier = m.value(QStringLiteral("id")).toString();
        record->version = m.value(QStringLiteral("version")).toString();
        record->nameZH = m.value(QStringLiteral("name_zh")).toString();
        record->nameEN = m.value(QStringLiteral("name_en")).toString();
        record->author = m.value(QStringLiteral("author")).toString();
        record->reviewID = m.value(QStringLiteral("review_id")).toString();
        record->plusY = numberValue(m.value(QStringLiteral("plus_y")));
        record->layers = std::move(layers);
    }
    if (previewName)
        *previewName = preview.toString();
    return true;
}

namespace {

// Steps that read no image: the directory's entries, the manifest, and the files declared.
// A record without images, and the preview's file name; nullptr and the error otherwise.
std::shared_ptr<ZBAppearancePack> checkPackFiles(const QString& directory, QSet<QString>* declared,
                                                 QString* previewName, ZBErrorInfo* error)
{
    // Every entry, hidden ones included, listed without following links: a pack holds plain
    // files only.
    const QByteArray dirBytes = QFile::encodeName(directory);
    DIR* dir = ::opendir(dirBytes.constData());
    if (!dir) {
        ZBSetError(error, ZBPlatformError(errno, directory));
        return nullptr;
    }
    QSet<QString> present;
    bool disallowed = false;
    while (dirent* e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        if (raw == "." || raw == "..")
            continue;
        struct stat st { };
        const QByteArray full = dirBytes + '/' + raw;
        const QString name = QFile::decodeName(raw);
        if (::lstat(full.constData(), &st) != 0 || !S_ISREG(st.st_mode) || !ZBIsSafeArchiveName(name)
            || QFile::encodeName(name) != raw) {
            disallowed = true;
            break;
        }
        present.insert(name);
    }
    ::closedir(dir);
    if (disallowed) {
        fail(error, 30);
        return nullptr;
    }

    // The manifest's size first, so an oversized one is never read.
    const QString manifestPath = directory + QLatin1Char('/') + kManifest;
    struct stat mst { };
    if (!present.contains(kManifest) || ::lstat(QFile::encodeName(manifestPath).constData(), &mst) != 0
        || mst.st_size > ZBAppearancePackStore::kMaxManifestSize) {
        fail(error, 31);
        return nullptr;
    }
    const std::optional<QByteArray> read = ZBAppearancePackStore::readPackFile(manifestPath, ZBAppearancePackStore::kMaxManifestSize + 1);
    if (!read) {
        fail(error, 32);
        return nullptr;
    }
    const QByteArray& data = *read;

    // The manifest itself: its fields, the layers and the files it declares.
    auto record = std::make_shared<ZBAppearancePack>();
    if (!ZBAppearancePackStore::validateManifestData(data, declared, error, record.get(), previewName))
        return nullptr;

    // Exactly the declared files, letter case included: nothing unexplained rides along.
    if (present != *declared) {
        fail(error, 35);
        return nullptr;
    }
    record->directoryURL = directory;
    record->previewFile = *previewName;
    return record;
}

// The preview as a tile shows it: at most twice the tile's size.
QImage previewForTile(const QImage& preview)
{
    return preview.width() > kPreviewMaxPixels || preview.height() > kPreviewMaxPixels
        ? preview.scaled(kPreviewMaxPixels, kPreviewMaxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : preview;
}

} // namespace

std::optional<QByteArray> ZBAppearancePackStore::readPackFile(const QString& path, qint64 maxBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray data = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

ZBAppearancePackPtr ZBAppearancePackStore::validatePackDirectory(const QString& directory, ZBErrorInfo* error)
{
    QSet<QString> declared;
    QString previewName;
    const auto record = checkPackFiles(directory, &declared, &previewName, error);
    if (!record)
        return nullptr;

    // The largest size at which any layer draws each image.
    QHash<QString, QSizeF> needed;
    for (const ZBLayer& layer : record->layers) {
        double maxScale = 0;
        for (const ZBKeyframe& k : layer.keyframes)
            maxScale = std::max(maxScale, k.scale);
        QSizeF& s = needed[layer.image];
        s = s.expandedTo(
            QSizeF(layer.frame[2] * maxScale * kPixelsPerCanvasUnit, layer.frame[3] * maxScale * kPixelsPerCanvasUnit));
    }
    // Every image decoded once, here and nowhere else, and kept only at the size it is drawn:
    // one full-size image is held at a time. (Decoding them side by side on two cores took
    // about a third more processor time in all, for less waiting.)
    for (const QString& name : std::as_const(declared)) {
        if (name == kManifest)
            continue;
        ZBErrorInfo e;
        const QImage full = ZBLoadPNG(directory + QLatin1Char('/') + name, &e);
        if (full.isNull()) {
            ZBSetError(error, e);
            return nullptr;
        }
        if (const auto it = needed.constFind(name); it != needed.cend())
            record->images.insert(name, reducedTo(full, it->width(), it->height()));
        if (name == previewName)
            record->previewImage = previewForTile(full);
    }
    record->decoded = true;
    return record;
}

ZBAppearancePackPtr ZBAppearancePackStore::checkPackDirectory(const QString& directory, ZBErrorInfo* error)
{
    QSet<QString> declared;
    QString previewName;
    const auto record = checkPackFiles(directory, &declared, &previewName, error);
    if (!record)
        return nullptr;
    // Each image's header and the shape of its file, without inflating its pixels.
    for (const QString& name : std::as_const(declared)) {
        if (name == kManifest)
            continue;
        if (!ZBCheckPNGFile(directory + QLatin1Char('/') + name, error))
            return nullptr;
    }
    return record;
}

QImage ZBAppearancePackStore::decodePackPreview(const ZBAppearancePack& pack, ZBErrorInfo* error)
{
    if (pack.decoded)
        return pack.previewImage;
    const QImage preview = ZBLoadPNG(pack.directoryURL + QLatin1Char('/') + pack.previewFile, error);
    return preview.isNull() ? preview : previewForTile(preview);
}

QString ZBAppearancePack::localizedName() const
{
    const QStringList langs = PreferredLanguages();
    return !langs.isEmpty() && langs.first().startsWith(QLatin1String("zh")) ? nameZH : nameEN;
}
