// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/ZBAppearancePackStore.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUuid>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

fs::path fsPath(const QString& p) { return fs::path(QFile::encodeName(p).toStdString()); }

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

void removeTree(const QString& path)
{
    std::error_code ec;
    fs::remove_all(fsPath(path), ec);
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

} // namespace

QStringList ZBArchiveListingNames(const QByteArray& output)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(output);
    if (decoder.hasError())
        return {};
    QStringList names;
    QString current;
    for (QChar c : text) {
        if (isLineBreak(c)) {
            if (!current.isEmpty())
                names << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        names << current;
    return names;
}

ZBAppearancePackPtr ZBAppearancePackStore::installArchiveAtURL(const QString& archivePath, ZBErrorInfo* error)
{
    // 1: a regular file, not a link, of at most 50 MiB, named *.zbxpack.
    struct stat st {};
    const bool statOk = ::lstat(QFile::encodeName(archivePath).constData(), &st) == 0;
    if (!statOk || !S_ISREG(st.st_mode) || st.st_size > kMaxArchiveSize
        || QFileInfo(archivePath).suffix().toLower() != QLatin1String("zbxpack")) {
        ZBSetError(error, ZBError(40, QStringLiteral("请选择不超过 50MB 的 .zbxpack 文件")));
        return nullptr;
    }

    // 2-4: the entry list, checked before anything is written.
    // An absolute path can never be taken for an option of the tool.
    const QString archive = QFileInfo(archivePath).absoluteFilePath();
    QByteArray listing;
    if (!ZBRun(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), archive}, &listing, error))
        return nullptr;
    const QStringList names = ZBArchiveListingNames(listing);
    QSet<QString> seen;
    for (const QString& name : names) {
        if (!ZBIsSafeArchiveName(name) || seen.contains(name)) {
            ZBSetError(error, ZBError(41, QStringLiteral("形象包包含目录、重复文件或危险路径")));
            return nullptr;
        }
        seen.insert(name);
    }
    if (!seen.contains(QStringLiteral("manifest.json")) || names.size() < 2 || names.size() > 8) {
        ZBSetError(error, ZBError(42, QStringLiteral("形象包文件数量或 manifest 无效")));
        return nullptr;
    }

    // 5-6: the packs directory and a hidden staging directory inside it.
    const QString root = packsDirectoryURL();
    std::error_code ec;
    fs::create_directories(fsPath(root), ec);
    if (ec) {
        ZBSetError(error, ZBPlatformError(ec.value(), root));
        return nullptr;
    }
    const QString staging = root + QStringLiteral("/.import-") + newUuid();
    fs::create_directory(fsPath(staging), ec);
    if (ec) {
        ZBSetError(error, ZBPlatformError(ec.value(), staging));
        return nullptr;
    }

    // 7: unpack exactly the listed top-level entries. Each extracted file is capped in
    // size, so an archive that expands without bound ends as an extraction error.
    ZBRunOptions limits;
    limits.maxFileSize = kMaxExtractedFileSize;
    if (!ZBRun(QStringLiteral("/usr/bin/unzip"),
               {QStringLiteral("-qq"), QStringLiteral("-n"), archive,
                QStringLiteral("-d"), staging},
               nullptr, error, limits)) {
        removeTree(staging);
        return nullptr;
    }

    // 8: the unpacked pack must be valid; links and odd files are refused here,
    // before anything in them is read.
    ZBErrorInfo validationError;
    const ZBAppearancePackPtr staged = validatePackDirectory(staging, &validationError);
    if (!staged) {
        removeTree(staging);
        ZBSetError(error, validationError);
        return nullptr;
    }

    // 9-12: move into place, keeping the previous pack aside until the move succeeded.
    const QString finalPath = root + QLatin1Char('/') + staged->identifier + QStringLiteral(".zbxpackdata");
    const QString backupPath = root + QStringLiteral("/.backup-") + newUuid();
    bool movedAside = false;
    if (fs::exists(fs::symlink_status(fsPath(finalPath), ec))) {
        fs::rename(fsPath(finalPath), fsPath(backupPath), ec);
        if (ec) {
            removeTree(staging);
            ZBSetError(error, ZBPlatformError(ec.value(), finalPath));
            return nullptr;
        }
        movedAside = true;
    }
    fs::rename(fsPath(staging), fsPath(finalPath), ec);
    if (ec) {
        const int err = ec.value();
        if (movedAside) {
            std::error_code back;
            fs::rename(fsPath(backupPath), fsPath(finalPath), back);
        }
        removeTree(staging);
        ZBSetError(error, ZBPlatformError(err, finalPath));
        return nullptr;
    }
    if (movedAside)
        removeTree(backupPath);

    // 13: the installed pack, validated where it now lives.
    return validatePackDirectory(finalPath, error);
}
