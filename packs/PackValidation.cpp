// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/PngProbe.h"
#include "packs/ZBAppearancePackStore.h"

#include "core/UiText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <cerrno>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compared letter for letter, so "Manifest.json" does not count as the manifest. The name check,
// the set of declared files and the image loops all rely on this one spelling.
const QString kManifest = QStringLiteral("manifest.json");

// A failure of validation: its code and a detail in the interface language naming what failed.
bool fail(ZBErrorInfo* error, int code, const QString& zh, const QString& en)
{
    ZBSetError(error, ZBPackError(code, UiText(zh, en)));
    // The result is false whatever the error, so a check can report and leave in one statement, as
    // in return f32.say(...).
    return false;
}

// A number as a pack author would write it.
QString num(double d)
{
    // The shortest form that reads back as the same double: 0.1 is shown as 0.1, without a tail of
    // digits, and 240.0 as 240.
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// A JSON value as it stands in the manifest, cut short when long.
QString shown(const QJsonValue& v)
{
    // QJsonDocument holds only an array or an object at its top, so the value is wrapped in a
    // one-element array and the two brackets are cut off again: ["abc"] becomes "abc", with its
    // quotes kept.
    QByteArray json = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    QString s = QString::fromUtf8(json.mid(1, json.size() - 2));
    // Up to 48 characters stand whole. A longer text keeps its first 47 and gains an ellipsis,
    // which makes 48 again.
    if (s.size() > 48)
        s = s.left(47) + QChar(0x2026);
    return s;
}

// The failures of one code, each naming the field (a path such as layers[1].keyframes[2].t)
// and the rule it breaks.
struct Failure {
    // Borrowed from the caller and passed on to fail(). The struct owns nothing and keeps no
    // record of past failures, so one const instance serves every check that shares its code.
    ZBErrorInfo* error;
    int code;

    bool say(const QString& zh, const QString& en) const { return fail(error, code, zh, en); }
    // The value at path breaks the rule (given as a clause in each language).
    bool at(const QString& path, const QJsonValue& v, const QString& zhRule, const QString& enRule) const
    {
        // QJsonObject::value() gives Undefined for an absent key. Absent fields therefore need no
        // check of their own: they fail the type or range test and are reported here as missing,
        // with the rule left out.
        if (v.isUndefined())
            return say(QStringLiteral("缺少 %1").arg(path), QStringLiteral("%1 is missing").arg(path));
        // The texts go into one arg() call, which fills all the places in a single pass. With
        // chained calls a "%3" inside a path or a manifest value would be taken for a placeholder.
        return say(QStringLiteral("%1 为 %2，%3").arg(path, shown(v), zhRule),
                   QStringLiteral("%1 is %2; %3").arg(path, shown(v), enRule));
    }
    bool notString(const QString& path, const QJsonValue& v) const
    {
        return at(path, v, QStringLiteral("必须是字符串"), QStringLiteral("it must be a string"));
    }
    bool notInRange(const QString& path, const QJsonValue& v, double lo, double hi) const
    {
        // Equal bounds mean a field with one permitted value, such as canvas_width, so the message
        // names that value and not a range from 240 to 240.
        if (lo == hi)
            return at(path, v, QStringLiteral("必须是 %1").arg(num(lo)), QStringLiteral("it must be %1").arg(num(lo)));
        return at(path, v, QStringLiteral("必须是 %1 到 %2 之间的数").arg(num(lo), num(hi)),
                  QStringLiteral("it must be a number from %1 to %2").arg(num(lo), num(hi)));
    }
    bool notArray(const QString& path, const QJsonValue& v) const
    {
        return at(path, v, QStringLiteral("必须是数组"), QStringLiteral("it must be an array"));
    }
    bool notObject(const QString& path, const QJsonValue& v) const
    {
        return at(path, v, QStringLiteral("必须是对象"), QStringLiteral("it must be an object"));
    }
    bool unknownKey(const QString& where, const QString& key) const
    {
        return say(QStringLiteral("%1 含有未知的键“%2”").arg(where, key),
                   QStringLiteral("%1 has the unknown key \"%2\"").arg(where, key));
    }
    // A file name of the manifest (the preview, a layer's image) that no image file may have.
    bool badImageName(const QString& path, const QJsonValue& v) const
    {
        // The order decides the message: a missing or non-string value first, then the manifest's
        // own name, which ZBIsSafeArchiveName accepts, and last the general rule for file names.
        if (!v.isString())
            return notString(path, v);
        if (v.toString() == QLatin1String("manifest.json"))
            return at(path, v, QStringLiteral("manifest.json 不是图像"), QStringLiteral("manifest.json is no image"));
        return at(path, v,
                  QStringLiteral("文件名必须以 .png 结尾，不能以点开头，也不能含有斜杠、反斜杠、连续两个点或冒号"),
                  QStringLiteral("a file name must end in .png and may not begin with a dot or contain a slash, a "
                                 "backslash, two dots in a row or a colon"));
    }
};

// The first key of an object outside the allowed set; empty when there is none.
QString firstUnknownKey(const QJsonObject& object, const QSet<QString>& allowed)
{
    // QJsonObject keeps its keys sorted, so with several unknown keys the one reported is first in
    // key order, not the first one written in the file.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!allowed.contains(it.key()))
            return it.key();
    return {};
}

double numberValue(const QJsonValue& v)
{
    // Booleans count as 1 and 0, in step with ZBNumberInRange, which lets them through. Any other
    // non-number would quietly become 0 here, so range-check a value before converting it.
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
        // The limit lies just under 2^63, about 9.22e18. Casting a double beyond the range of long
        // long is undefined behaviour, so such numbers are turned away before the cast.
        if (!std::isfinite(d) || std::fabs(d) > 9e18)
            return std::nullopt;
        // Truncation makes 1.9 read as 1, which the caller accepts, and 0.9 read as 0, which it
        // refuses.
        return static_cast<long long>(std::trunc(d));
    }
    if (v.isString()) {
        const QString s = v.toString();
        qsizetype i = 0;
        // Leading white space and one sign are skipped, then digits are taken until something else
        // appears: " +1abc" gives "+1" and so 1.
        while (i < s.size() && s[i].isSpace())
            ++i;
        const qsizetype start = i;
        if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
            ++i;
        const qsizetype digits = i;
        // Only the ASCII digits are matched. QChar::isDigit() would also take the decimal digits
        // of other scripts.
        while (i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'))
            ++i;
        if (i == digits)
            return 0; // text without a leading integer reads as 0
        bool ok = false;
        const long long n = s.mid(start, i - start).toLongLong(&ok);
        // A run of digits too long for long long makes the conversion fail and also reads as 0, so
        // it is refused by the caller like any other wrong version.
        return ok ? n : 0;
    }
    // Reached by null, arrays, objects and a missing key.
    return std::nullopt;
}

bool isIdChar(QChar c)
{
    // Works on UTF-16 code units. Capitals, underscores and slashes are outside the set, so an id
    // that passes cannot hold a path separator.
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

// Downscale an image to the largest size at which it can reach the screen.
QImage reducedTo(const QImage& image, double maxWidth, double maxHeight)
{
    // Rounding up keeps a fractional size from losing its last pixel, and the floor of 1 avoids
    // scaling to an empty image. A frame 1 unit wide drawn at scale 0.1 asks for 0.1 pixels and
    // gets 1.
    const int w = std::max(1, int(std::ceil(maxWidth)));
    const int h = std::max(1, int(std::ceil(maxHeight)));
    // An image that already fits is returned as it is; nothing here ever enlarges one.
    if (image.width() <= w && image.height() <= h)
        return image;
    // Each side is limited on its own, hence no fixed aspect ratio. An image of 400 x 50 with a
    // limit of 200 x 100 becomes 200 x 50.
    return image.scaled(std::min(w, image.width()), std::min(h, image.height()), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

// Device pixels per canvas unit at the highest pixel ratio drawn: a canvas unit is half
// a point, and screens up to ratio 2 are served sharply.
constexpr double kPixelsPerCanvasUnit = 1.0;
// The picker tile shows previews at most 156 x 154 points; keep twice that.
constexpr int kPreviewMaxPixels = 312;

} // namespace

// Used both for names written in the manifest and for names found in the directory. It accepts
// manifest.json as well, so a caller that wants an image name has to exclude that one itself.
bool ZBIsSafeArchiveName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    // Separators and ".." are refused because accepted names are later appended to the pack's
    // directory to form a path, which must stay inside it.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1String(".."))
        || name.contains(QLatin1Char(':')))
        return false;
    if (name == kManifest)
        return true;
    // The test for a dot matters: without one lastIndexOf() gives -1, mid(0) is the whole name,
    // and a file called just "png" would pass. The extension may be in any letter case, so a.PNG
    // is accepted.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && name.mid(dot + 1).compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
}

// Looks for foreign keys only. An object that lacks some of the allowed keys, even an empty one,
// passes, so callers must check separately that the fields they need are there.
bool ZBExactKeys(const QJsonObject& object, const QSet<QString>& allowed)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!allowed.contains(it.key()))
            return false;
    return true;
}

// Both bounds are included, and passing the same value twice demands exactly that number. Booleans
// are taken as 1 and 0, so true is a valid alpha; a number written as a string, such as "5", is
// refused.
bool ZBNumberInRange(const QJsonValue& value, double low, double high)
{
    if (!value.isDouble() && !value.isBool())
        return false;
    const double d = numberValue(value);
    return std::isfinite(d) && low <= d && d <= high;
}

// Checks run from the outside in and stop at the first failure, whose code tells the stage: 32 for
// the JSON, schema version and top-level keys, 33 for the basic fields, 34 for the preview and the
// list of layers, 36 for a single layer. The three results are optional pointers, written only
// once everything has passed, so a failed call leaves them as they were.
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
    const Failure f32{error, 32};
    // The numbered places let the two languages order the parts differently: the byte offset is %1
    // and the parser's text %2 in both, though English puts the text first.
    if (perr.error != QJsonParseError::NoError)
        return f32.say(
            QStringLiteral("manifest.json 不是有效的 JSON：第 %1 字节处，%2").arg(perr.offset).arg(perr.errorString()),
            QStringLiteral("manifest.json is not valid JSON: %2 at byte %1").arg(perr.offset).arg(perr.errorString()));
    if (!doc.isObject())
        return f32.say(QStringLiteral("manifest.json 的顶层是数组，必须是对象"),
                       QStringLiteral("the top level of manifest.json is an array; it must be an object"));
    const QJsonObject m = doc.object();
    const QJsonValue schema = m.value(QStringLiteral("schema_version"));
    // The version is settled before the keys, so a manifest of another schema is reported by its
    // version and not by some key this one does not know.
    const auto version = schemaVersion(schema);
    if (!version || *version != 1)
        return f32.at(QStringLiteral("schema_version"), schema, QStringLiteral("必须是 1"),
                      QStringLiteral("it must be 1"));
    if (!ZBExactKeys(m, kTopKeys))
        return f32.unknownKey(QStringLiteral("manifest.json"), firstUnknownKey(m, kTopKeys));

    // Basic fields, in the order of the format's table.
    const Failure f33{error, 33};
    const QJsonValue id = m.value(QStringLiteral("id"));
    // validId only answers yes or no. The type is tested again inside to tell a missing or
    // non-string id from one with wrong characters or length.
    if (!validId(id)) {
        if (!id.isString())
            return f33.notString(QStringLiteral("id"), id);
        return f33.at(QStringLiteral("id"), id,
                      QStringLiteral("必须是 3 到 80 个字符，只含 a–z、0–9、“.”和“-”，且不以“.”开头"),
                      QStringLiteral("it must be 3 to 80 characters of a–z, 0–9, \".\" and \"-\", not beginning "
                                     "with \".\""));
    }
    const QJsonValue versionText = m.value(QStringLiteral("version"));
    if (!versionText.isString())
        return f33.notString(QStringLiteral("version"), versionText);
    if (versionText.toString().size() > 32)
        return f33.at(QStringLiteral("version"), versionText,
                      QStringLiteral("最多 32 个字符（UTF-16 码元），现有 %1 个").arg(versionText.toString().size()),
                      QStringLiteral("it may have at most 32 characters (UTF-16 code units), it has %1")
                          .arg(versionText.toString().size()));
    // These must be present and be strings, but their content is free and may be empty. The
    // publisher is checked here yet not copied into the record.
    for (const char* key : {"name_zh", "name_en", "author", "publisher", "review_id"}) {
        const QJsonValue v = m.value(QLatin1String(key));
        if (!v.isString())
            return f33.notString(QLatin1String(key), v);
    }
    // The canvas is fixed: each of these fields has a single permitted value, given to the range
    // check as both its bounds.
    for (const auto& [key, exact] : {std::pair{"canvas_width", 240}, {"canvas_height", 250}, {"plus_y", 174}}) {
        const QJsonValue v = m.value(QLatin1String(key));
        if (!ZBNumberInRange(v, exact, exact))
            return f33.notInRange(QLatin1String(key), v, exact, exact);
    }

    const Failure f34{error, 34};
    const QJsonValue preview = m.value(QStringLiteral("preview"));
    const QJsonValue layersValue = m.value(QStringLiteral("layers"));
    // The manifest is no image: naming it as one would have it decoded as a PNG.
    if (!preview.isString() || !ZBIsSafeArchiveName(preview.toString()) || preview.toString() == kManifest)
        return f34.badImageName(QStringLiteral("preview"), preview);
    if (!layersValue.isArray())
        return f34.notArray(QStringLiteral("layers"), layersValue);
    if (layersValue.toArray().size() < 1 || layersValue.toArray().size() > 6)
        return f34.say(QStringLiteral("layers 有 %1 个图层，必须是 1 到 6 个").arg(layersValue.toArray().size()),
                       QStringLiteral("layers has %1 layers; 1 to 6 are allowed").arg(layersValue.toArray().size()));

    static const char* const kFrameParts[4] = {"x", "y", "width", "height"};
    static const char* const kAnchorParts[2] = {"ax", "ay"};
    // In the order of kFrameParts. On the canvas of 240 x 250 units a frame may start up to one
    // canvas before the origin and measure up to twice the canvas, while the minimum of 1 keeps
    // its width and height from being zero. The combined limit on y and height is tested
    // separately.
    static const std::pair<double, double> kFrameRanges[4] = {{-240, 480}, {-250, 500}, {1, 480}, {1, 500}};
    static const struct {
        const char* key;
        // The field t is not in this table because it needs a second test, against the keyframe
        // before it.
        double lo, hi;
    } kKeyframeRanges[] = {
        {"x", -480, 480}, {"y", -500, 500}, {"rotation", -180, 180}, {"scale", 0.1, 4.0}, {"alpha", 0, 1}};
    const Failure f36{error, 36};
    // The manifest declares itself, so this set can be compared directly with the directory's
    // listing. Being a set, it holds an image once even when several layers use it or a layer
    // reuses the preview.
    QSet<QString> files = {kManifest, preview.toString()};
    std::vector<ZBLayer> layers;
    const QJsonArray layerValues = layersValue.toArray();
    for (qsizetype li = 0; li < layerValues.size(); ++li) {
        const QString path = QStringLiteral("layers[%1]").arg(li);
        // at() returns by value; binding the result to a const reference keeps it alive to the end
        // of this pass of the loop.
        const QJsonValue& lv = layerValues.at(li);
        if (!lv.isObject())
            return f36.notObject(path, lv);
        const QJsonObject l = lv.toObject();
        if (!ZBExactKeys(l, kLayerKeys))
            return f36.unknownKey(path, firstUnknownKey(l, kLayerKeys));
        const QJsonValue image = l.value(QStringLiteral("image"));
        const QJsonValue frameV = l.value(QStringLiteral("frame"));
        const QJsonValue anchorV = l.value(QStringLiteral("anchor"));
        const QJsonValue keysV = l.value(QStringLiteral("keyframes"));
        if (!image.isString() || !ZBIsSafeArchiveName(image.toString()) || image.toString() == kManifest)
            return f36.badImageName(path + QStringLiteral(".image"), image);
        // Exactly four elements, so that the indexed reads below all hit real entries.
        if (!frameV.isArray() || frameV.toArray().size() != 4)
            return f36.at(path + QStringLiteral(".frame"), frameV,
                          QStringLiteral("必须是 4 个数的数组 [x, y, width, height]"),
                          QStringLiteral("it must be an array of 4 numbers [x, y, width, height]"));
        if (!anchorV.isArray() || anchorV.toArray().size() != 2)
            return f36.at(path + QStringLiteral(".anchor"), anchorV, QStringLiteral("必须是 2 个数的数组 [ax, ay]"),
                          QStringLiteral("it must be an array of 2 numbers [ax, ay]"));
        if (!keysV.isArray())
            return f36.notArray(path + QStringLiteral(".keyframes"), keysV);
        // At least one keyframe is required, so each accepted layer has a scale from which the
        // needed image size can be worked out.
        if (keysV.toArray().size() < 1 || keysV.toArray().size() > 8)
            return f36.say(
                QStringLiteral("%1.keyframes 有 %2 个关键帧，必须是 1 到 8 个").arg(path).arg(keysV.toArray().size()),
                QStringLiteral("%1.keyframes has %2 keyframes; 1 to 8 are allowed")
                    .arg(path)
                    .arg(keysV.toArray().size()));
        const QJsonArray frame = frameV.toArray();
        for (int i = 0; i < 4; ++i)
            if (!ZBNumberInRange(frame.at(i), kFrameRanges[i].first, kFrameRanges[i].second))
                return f36.notInRange(
                    QStringLiteral("%1.frame[%2] (%3)").arg(path).arg(i).arg(QLatin1String(kFrameParts[i])),
                    frame.at(i), kFrameRanges[i].first, kFrameRanges[i].second);
        // Each number can be in range while their sum is not: y = 0 with height 300 passes the
        // table above and fails here, whereas y = -100 with height 270 reaches exactly 170 and is
        // accepted.
        const double top = numberValue(frame.at(1)) + numberValue(frame.at(3));
        if (top > 170)
            return f36.say(
                QStringLiteral("%1.frame：y + height = %2，不能超过 170（场景区域的顶边）").arg(path, num(top)),
                QStringLiteral("%1.frame: y + height = %2; it may be at most 170, the top of the scene "
                               "band")
                    .arg(path, num(top)));
        const QJsonArray anchor = anchorV.toArray();
        for (int i = 0; i < 2; ++i)
            if (!ZBNumberInRange(anchor.at(i), 0, 1))
                return f36.notInRange(
                    QStringLiteral("%1.anchor[%2] (%3)").arg(path).arg(i).arg(QLatin1String(kAnchorParts[i])),
                    anchor.at(i), 0, 1);

        ZBLayer layer;
        layer.image = image.toString();
        for (int i = 0; i < 4; ++i)
            layer.frame[i] = numberValue(frame.at(i));
        layer.anchor[0] = numberValue(anchor.at(0));
        layer.anchor[1] = numberValue(anchor.at(1));
        // Lies below the smallest permitted t, so the first keyframe passes the order test
        // whatever its t.
        double previousT = -1;
        const QJsonArray keyValues = keysV.toArray();
        for (qsizetype ki = 0; ki < keyValues.size(); ++ki) {
            const QString kpath = QStringLiteral("%1.keyframes[%2]").arg(path).arg(ki);
            const QJsonValue& kv = keyValues.at(ki);
            if (!kv.isObject())
                return f36.notObject(kpath, kv);
            const QJsonObject k = kv.toObject();
            if (!ZBExactKeys(k, kKeyframeKeys))
                return f36.unknownKey(kpath, firstUnknownKey(k, kKeyframeKeys));
            if (k.size() != 6) {
                // Every key is a known one, so one of the six is missing.
                for (const char* key : {"t", "x", "y", "rotation", "scale", "alpha"})
                    if (!k.contains(QLatin1String(key)))
                        return f36.at(kpath + QLatin1Char('.') + QLatin1String(key), QJsonValue::Undefined, {}, {});
            }
            const QJsonValue t = k.value(QStringLiteral("t"));
            if (!ZBNumberInRange(t, 0, 1))
                return f36.notInRange(kpath + QStringLiteral(".t"), t, 0, 1);
            // Only a step backwards fails. Equal times are accepted, as in 0, 0.5, 0.5, 1, and the
            // sequence need not begin at 0 or end at 1.
            if (numberValue(t) < previousT)
                return f36.at(kpath + QStringLiteral(".t"), t,
                              QStringLiteral("小于前一个关键帧的 t（%1）；t 不能减小").arg(num(previousT)),
                              QStringLiteral("less than the t of the keyframe before it (%1); t may not go back")
                                  .arg(num(previousT)));
            for (const auto& r : kKeyframeRanges) {
                const QJsonValue v = k.value(QLatin1String(r.key));
                if (!ZBNumberInRange(v, r.lo, r.hi))
                    return f36.notInRange(kpath + QLatin1Char('.') + QLatin1String(r.key), v, r.lo, r.hi);
            }
            previousT = numberValue(t);
            // The values are passed by position, so their order here is what puts each in its
            // field; a swap would compile without complaint.
            layer.keyframes.push_back(
                {numberValue(t), numberValue(k.value(QStringLiteral("x"))), numberValue(k.value(QStringLiteral("y"))),
                 numberValue(k.value(QStringLiteral("rotation"))), numberValue(k.value(QStringLiteral("scale"))),
                 numberValue(k.value(QStringLiteral("alpha")))});
        }
        // Must come before the move on the next line, which may leave layer.image empty.
        files.insert(layer.image);
        layers.push_back(std::move(layer));
    }

    // No check follows from here on, so the results are either all delivered or not touched at
    // all.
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
        // Moved and not copied, as the local list is not needed again.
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
    // declared and previewName must not be null in this function, since both are read back after
    // the manifest is validated. Tests go from cheap to costly: entry types and names (30), the
    // manifest's presence and size (31), its content (32 to 36), and last the comparison of the
    // two sets of files (35).
    DIR* dir = ::opendir(dirBytes.constData());
    if (!dir) {
        ZBSetError(error, ZBPlatformError(errno, directory));
        return nullptr;
    }
    QSet<QString> present;
    QString disallowedZh, disallowedEn;
    while (dirent* e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        // Raw bytes are compared, before any decoding of the name.
        if (raw == "." || raw == "..")
            continue;
        struct stat st { };
        const QByteArray full = dirBytes + '/' + raw;
        const QString name = QFile::decodeName(raw);
        // lstat() looks at the entry itself. With stat() a link to a regular file would pass as a
        // regular file and the next test could not catch it.
        if (::lstat(full.constData(), &st) != 0) {
            disallowedZh = QStringLiteral("无法读取 %1").arg(name);
            disallowedEn = QStringLiteral("%1 cannot be read").arg(name);
        } else if (S_ISLNK(st.st_mode)) {
            disallowedZh = QStringLiteral("%1 是符号链接").arg(name);
            disallowedEn = QStringLiteral("%1 is a symbolic link").arg(name);
        } else if (S_ISDIR(st.st_mode)) {
            disallowedZh = QStringLiteral("%1 是目录").arg(name);
            disallowedEn = QStringLiteral("%1 is a directory").arg(name);
        } else if (!S_ISREG(st.st_mode)) {
            disallowedZh = QStringLiteral("%1 不是普通文件").arg(name);
            // A name must survive decoding and encoding unchanged. Otherwise a path built later
            // from the decoded text would not lead back to this entry.
            disallowedEn = QStringLiteral("%1 is not a regular file").arg(name);
        } else if (QFile::encodeName(name) != raw) {
            disallowedZh = QStringLiteral("%1：文件名不是有效的文本").arg(name);
            disallowedEn = QStringLiteral("%1: the file name is not valid text").arg(name);
        } else if (name.startsWith(QLatin1Char('.'))) {
            disallowedZh = QStringLiteral("%1 是隐藏文件").arg(name);
            disallowedEn = QStringLiteral("%1 is a hidden file").arg(name);
        } else if (!ZBIsSafeArchiveName(name)) {
            disallowedZh = QStringLiteral("%1：形象包中只能有 manifest.json 和以 .png 结尾的文件").arg(name);
            disallowedEn = QStringLiteral("%1: a pack holds only manifest.json and files ending in .png").arg(name);
        }
        // The message doubles as the flag for a bad entry. The loop stops at the first one, and
        // the error is raised only after the directory is closed, so both ways out share one
        // closedir().
        if (!disallowedEn.isEmpty())
            break;
        present.insert(name);
    }
    ::closedir(dir);
    if (!disallowedEn.isEmpty()) {
        fail(error, 30, disallowedZh, disallowedEn);
        return nullptr;
    }

    // The manifest's size first, so an oversized one is never read.
    const QString manifestPath = directory + QLatin1Char('/') + kManifest;
    struct stat mst { };
    if (!present.contains(kManifest) || ::lstat(QFile::encodeName(manifestPath).constData(), &mst) != 0) {
        fail(error, 31, QStringLiteral("缺少 manifest.json"), QStringLiteral("manifest.json is missing"));
        return nullptr;
    }
    // A manifest of exactly the maximum size is still accepted.
    if (mst.st_size > ZBAppearancePackStore::kMaxManifestSize) {
        const QString size = QString::number(qint64(mst.st_size));
        const QString most = QString::number(ZBAppearancePackStore::kMaxManifestSize);
        fail(error, 31, QStringLiteral("manifest.json 有 %1 字节，最多 %2 字节").arg(size, most),
             QStringLiteral("manifest.json has %1 bytes; at most %2 are allowed").arg(size, most));
        return nullptr;
    }
    const std::optional<QByteArray> read =
        ZBAppearancePackStore::readPackFile(manifestPath, ZBAppearancePackStore::kMaxManifestSize + 1);
    if (!read) {
        fail(error, 32, QStringLiteral("无法读取 manifest.json"), QStringLiteral("manifest.json cannot be read"));
        return nullptr;
    }
    const QByteArray& data = *read;

    // The manifest itself: its fields, the layers and the files it declares.
    auto record = std::make_shared<ZBAppearancePack>();
    if (!ZBAppearancePackStore::validateManifestData(data, declared, error, record.get(), previewName))
        return nullptr;

    // Exactly the declared files, letter case included: nothing unexplained rides along.
    if (present != *declared) {
        // Both differences are taken, as a wrong letter case shows up in each: with b.png declared
        // and B.png present, the message lists b.png as missing and B.png as not declared.
        QStringList missing = (*declared - present).values();
        QStringList extra = (present - *declared).values();
        // A QSet has no fixed order, so the names are sorted to give the same message for the same
        // pack.
        missing.sort();
        extra.sort();
        QStringList zh, en;
        if (!missing.isEmpty()) {
            zh << QStringLiteral("已声明但不存在：%1").arg(missing.join(QStringLiteral("、")));
            en << QStringLiteral("declared but missing: %1").arg(missing.join(QStringLiteral(", ")));
        }
        if (!extra.isEmpty()) {
            zh << QStringLiteral("存在但未声明：%1").arg(extra.join(QStringLiteral("、")));
            en << QStringLiteral("present but not declared: %1").arg(extra.join(QStringLiteral(", ")));
        }
        fail(error, 35, zh.join(QStringLiteral("；")), en.join(QStringLiteral("; ")));
        return nullptr;
    }
    // The directory and the preview's name are kept so that decodePackPreview can find the file
    // later without reading the manifest again.
    record->directoryURL = directory;
    record->previewFile = *previewName;
    return record;
}

// The preview as a tile shows it: at most twice the tile's size.
QImage previewForTile(const QImage& preview)
{
    // The size is tested first because scaled() would also enlarge a small preview. The
    // proportions are kept: 624 x 312 becomes 312 x 156.
    return preview.width() > kPreviewMaxPixels || preview.height() > kPreviewMaxPixels
        ? preview.scaled(kPreviewMaxPixels, kPreviewMaxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : preview;
}

} // namespace

std::optional<QByteArray> ZBAppearancePackStore::readPackFile(const QString& path, qint64 maxBytes)
{
    // O_NOFOLLOW makes the open fail if the file itself is a symbolic link, and O_NONBLOCK keeps
    // it from hanging on a named pipe. This matters because the entry can change between the
    // directory listing and this open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    struct stat st { };
    // fstat() asks about the opened descriptor and not the path, so the file checked is the file
    // read. The QFile comes last in the chain: once its open succeeds, AutoCloseHandle makes it
    // the owner of the descriptor, and until then this function has to close it.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    // At most maxBytes are read; a longer file yields its beginning and is not an error.
    QByteArray data = file.read(maxBytes);
    // Tested through error() because an empty file also gives an empty array, and that is a valid
    // result, distinct from nullopt.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

ZBAppearancePackPtr ZBAppearancePackStore::validatePackDirectory(const QString& directory, ZBErrorInfo* error)
{
    QSet<QString> declared;
    QString previewName;
    // The checks that read no image come first, so a pack with a wrong file or field is refused
    // before any decoding is done.
    const auto record = checkPackFiles(directory, &declared, &previewName, error);
    if (!record)
        return nullptr;

    // The largest size at which any layer draws each image.
    QHash<QString, QSizeF> needed;
    for (const ZBLayer& layer : record->layers) {
        // The largest scale over all keyframes decides, since the image must be sharp at its
        // biggest.
        double maxScale = 0;
        for (const ZBKeyframe& k : layer.keyframes)
            maxScale = std::max(maxScale, k.scale);
        // The first access inserts a default QSizeF, whose sides are -1, so the first real size
        // replaces it. Later layers with the same image widen each side separately: 300 x 200 and
        // 100 x 400 together need 300 x 400.
        QSizeF& s = needed[layer.image];
        s = s.expandedTo(
            QSizeF(layer.frame[2] * maxScale * kPixelsPerCanvasUnit, layer.frame[3] * maxScale * kPixelsPerCanvasUnit));
    }
    // Every image decoded once, here and nowhere else, and kept only at the size it is drawn:
    // one full-size image is held at a time. (Decoding them side by side on two cores took
    // about a third more processor time in all, for less waiting.)
    for (const QString& name : std::as_const(declared)) {
        // The manifest is in the declared set but is no image. The set has no fixed order, so when
        // several images are bad, which one is reported can vary.
        if (name == kManifest)
            continue;
        ZBErrorInfo e;
        const QImage full = ZBLoadPNG(directory + QLatin1Char('/') + name, &e);
        if (full.isNull()) {
            ZBSetError(error, e);
            return nullptr;
        }
        // A preview that no layer draws has no entry in needed and stays out of the images; a file
        // that serves as both is reduced twice from the same decoded image, once for each use.
        if (const auto it = needed.constFind(name); it != needed.cend())
            record->images.insert(name, reducedTo(full, it->width(), it->height()));
        if (name == previewName)
            record->previewImage = previewForTile(full);
    }
    // Set only after every image has loaded, since decodePackPreview takes it as a sign that
    // previewImage can be used.
    record->decoded = true;
    return record;
}

// The lighter counterpart of validatePackDirectory: the same checks on files and manifest, but the
// record comes back without images and without decoded being set. A preview wanted later is then
// loaded from the pack's directory by decodePackPreview.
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
    // A decoded pack answers from memory and leaves error alone. For any other, the file is read
    // now, so the pack's directory must still be in place.
    if (pack.decoded)
        return pack.previewImage;
    const QImage preview = ZBLoadPNG(pack.directoryURL + QLatin1Char('/') + pack.previewFile, error);
    // A null image tells the caller that loading failed.
    return preview.isNull() ? preview : previewForTile(preview);
}

QString ZBAppearancePack::localizedName() const
{
    const QStringList langs = PreferredLanguages();
    // Only the first preferred language counts: "zh" or "zh-Hans" in front selects the Chinese
    // name, while a list such as "en", "zh" gives the English one, as does an empty list.
    return !langs.isEmpty() && langs.first().startsWith(QLatin1String("zh")) ? nameZH : nameEN;
}
