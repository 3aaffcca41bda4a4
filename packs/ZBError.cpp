// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/ZBError.h"

#include "core/AppInfo.h"
#include "core/Failure.h"


namespace {

// Builds the error values of pack handling from one constant table that pairs each code with its
// two texts. Text lookups share a linear search by code, and a code without a row yields an empty
// string. Pack errors carry a domain derived from the application id, while system errors keep
// errno under "posix", so a code has meaning only together with its domain.
struct CodeTexts {
    int code;
    const char16_t* description;
    const char16_t* english;
};

// The one table of pack error texts: every place that raises a pack error takes its
// description from here, so the texts cannot drift apart.
constexpr CodeTexts kCodeTexts[] = {
    {1, u"无法运行系统解压工具", u"The system's unpacking tool could not be run."},
    {2, u"形象包解压失败", u"The pack could not be unpacked."},
    {20, u"PNG 文件无效", u"A PNG file is not valid."},
    {21, u"PNG 尺寸必须在 1 到 2048 像素之间", u"A PNG image must be 1 to 2048 pixels wide and high."},
    {22, u"无法读取 PNG 文件", u"A PNG file cannot be read."},
    {30, u"形象包包含不允许的文件", u"The pack holds a file that is not allowed."},
    {31, u"manifest.json 缺失或超过 64KB", u"manifest.json is missing or larger than 64 KB."},
    {32, u"manifest.json 格式或版本不受支持", u"The format or version of manifest.json is not supported."},
    {33, u"形象包基础字段无效", u"A basic field of the pack is not valid."},
    {34, u"形象包预览或图层数量无效", u"The pack's preview or number of layers is not valid."},
    {35, u"形象包文件必须与 manifest 声明完全一致", u"The pack's files must be exactly those the manifest declares."},
    {36, u"形象包图层或关键帧字段无效", u"A layer or keyframe field of the pack is not valid."},
    {40, u"请选择不超过 50MB 的 .zbxpack 文件", u"Choose a .zbxpack file of at most 50 MB."},
    {41, u"形象包包含目录、重复文件或危险路径", u"The pack holds folders, files named twice or unsafe paths."},
    {42, u"形象包文件数量或 manifest 无效", u"The pack's number of files or its manifest is not valid."},
    {50, u"拒绝删除形象包目录之外的文件", u"Files outside the packs directory are not removed."},
};

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed.
const CodeTexts* textsOf(int code)
{
    for (const CodeTexts& t : kCodeTexts)
        if (t.code == code)
            return &t;
    return nullptr;
}

} // namespace

QString ZBPackErrorDomain()
{
    return AppInfo::applicationId() + QStringLiteral(".appearance-pack");
}

bool ZBErrorInfo::isPackError() const
{
    // The code alone cannot decide this: errno 2 and pack code 2 share a number and differ in
    // domain.
    return domain == ZBPackErrorDomain();
}

ZBErrorInfo ZBError(int code, const QString& description)
{
    return {ZBPackErrorDomain(), code, description, QString()};
}

ZBErrorInfo ZBPackError(int code, const QString& detail)
{
    // A code missing from the table still makes an error with that code, but its description is
    // empty.
    return {ZBPackErrorDomain(), code, ZBErrorDescription(code), detail};
}

ZBErrorInfo ZBPlatformError(int err, const QString& context)
{
    // The system's reason in the interface language for those a user meets with files.
    QString text = SystemReason(err);
    // With the context "a.png" the text becomes "a.png: " and then the reason; without one the
    // reason stands alone.
    if (!context.isEmpty())
        text = context + QStringLiteral(": ") + text;
    return {QStringLiteral("posix"), err, text, QString()};
}

QList<int> ZBPackErrorCodes()
{
    QList<int> codes;
    // Codes come out in row order, so the ascending order holds only while the table's rows stay
    // sorted.
    for (const CodeTexts& t : kCodeTexts)
        codes << t.code;
    return codes;
}

QString ZBErrorDescription(int code)
{
    const CodeTexts* t = textsOf(code);
    return t ? QString::fromUtf16(t->description) : QString();
}

QString ZBErrorEnglishText(int code)
{
    const CodeTexts* t = textsOf(code);
    return t ? QString::fromUtf16(t->english) : QString();
}
