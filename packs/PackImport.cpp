// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/ZBAppearancePackStore.h"

#include "core/Failure.h"
#include "core/Logging.h"
#include "core/UiText.h"
#include "packs/PacksDirectory.h"
#include "packs/ZipLibrary.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// What recoverInterruptedImports does, for a caller that holds the packs lock.
void recoverUnderLock(const QString& root);

fs::path fsPath(const QString& p)
{
    return fs::path(QFile::encodeName(p).toStdString());
}

// The zip library, once an entry point below has made sure it could be opened.
const ZipLibrary& Zip()
{
    return *ZipLibrary::system(nullptr);
}

// Opens the zip library for an import or a write; error 2 with the reason when it cannot be.
bool zipLibraryReady(ZBErrorInfo* error)
{
    QString problem;
    if (ZipLibrary::system(&problem))
        return true;
    ZBSetError(error, ZBError(2, problem));
    return false;
}

struct ZipCloser {
    void operator()(zip_t* z) const { Zip().zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { Zip().zip_fclose(f); }
};

bool hasControlCharacter(const QString& name);

// What a zip library error means, in the interface language; the library's own text where
// plainer words would say no more.
QString zipReason(int zipCode, const QString& libraryText)
{
    switch (zipCode) {
    case ZIP_ER_NOZIP:
        return UiText(QStringLiteral("不是 zip 压缩包"), QStringLiteral("it is not a zip archive"));
    case ZIP_ER_INCONS:
        return UiText(QStringLiteral("压缩包的内容目录与其条目不符，文件可能已损坏"),
                      QStringLiteral("its table of contents does not match its entries; the file may be damaged"));
    case ZIP_ER_CRC:
        return UiText(QStringLiteral("校验和不符，数据已损坏"),
                      QStringLiteral("a checksum does not match: the data is damaged"));
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return UiText(QStringLiteral("压缩数据已损坏"), QStringLiteral("the compressed data is damaged"));
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return UiText(QStringLiteral("条目已加密，形象包不能加密"),
                      QStringLiteral("it is encrypted, which a pack may not be"));
    case ZIP_ER_COMPNOTSUPP:
        return UiText(QStringLiteral("不支持其压缩方法"), QStringLiteral("its compression method is not supported"));
    case ZIP_ER_MULTIDISK:
        return UiText(QStringLiteral("不支持分卷压缩包"),
                      QStringLiteral("archives split over several files are not supported"));
    case ZIP_ER_READ:
    case ZIP_ER_EOF:
    case ZIP_ER_SEEK:
        return UiText(QStringLiteral("文件无法读完，可能不完整"),
                      QStringLiteral("the file cannot be read to its end; it may be incomplete"));
    case ZIP_ER_MEMORY:
        return UiText(QStringLiteral("内存不足"), QStringLiteral("out of memory"));
    default:
        return libraryText;
    }
}

// "where: why" in the interface language.
QString placed(const QString& where, const QString& why)
{
    return UiText(QStringLiteral("%1：%2").arg(where, why), QStringLiteral("%1: %2").arg(where, why));
}

// An archive entry as a detail names it.
QString entryName(const QString& name)
{
    return UiText(QStringLiteral("条目“%1”").arg(name), QStringLiteral("entry \"%1\"").arg(name));
}

// Code 2 with the zip library's text as its description; the detail says where (the archive
// or one of its entries) and what the library's code means.
ZBErrorInfo zipError(int code, const QString& where = QString())
{
    zip_error_t e;
    Zip().zip_error_init_with_code(&e, code);
    const QString text = QString::fromUtf8(Zip().zip_error_strerror(&e));
    Zip().zip_error_fini(&e);
    ZBErrorInfo error = ZBError(2, text);
    if (!where.isEmpty())
        error.detail = placed(where, zipReason(code, text));
    return error;
}

ZBErrorInfo zipError(zip_error_t* e, const QString& where = QString())
{
    ZBErrorInfo error = ZBError(2, QString::fromUtf8(Zip().zip_error_strerror(e)));
    if (!where.isEmpty())
        error.detail = placed(where, zipReason(Zip().zip_error_code_zip(e), error.description));
    return error;
}

// Why an archive entry's name is refused (code 41), naming the entry; empty when it is not.
QString refusedEntryName(const QString& name, const QSet<QString>& earlier)
{
    const QString entry = entryName(name);
    if (name.isEmpty())
        return UiText(QStringLiteral("有一个条目的名称为空"), QStringLiteral("an entry has an empty name"));
    if (name.endsWith(QLatin1Char('/')))
        return UiText(QStringLiteral("%1是文件夹").arg(entry), QStringLiteral("%1 is a folder").arg(entry));
    if (name.contains(QLatin1Char('/')))
        return UiText(QStringLiteral("%1位于文件夹中").arg(entry),
                      QStringLiteral("%1 lies inside a folder").arg(entry));
    if (name.startsWith(QLatin1Char('.')))
        return UiText(QStringLiteral("%1是隐藏文件").arg(entry), QStringLiteral("%1 is a hidden file").arg(entry));
    if (name.contains(QLatin1Char('\\')) || name.contains(QLatin1String("..")) || name.contains(QLatin1Char(':')))
        return UiText(QStringLiteral("%1的名称含有反斜杠、连续两个点或冒号").arg(entry),
                      QStringLiteral("the name of %1 contains a backslash, two dots in a row or a colon").arg(entry));
    if (hasControlCharacter(name))
        return UiText(QStringLiteral("%1的名称含有控制字符").arg(entry),
                      QStringLiteral("the name of %1 contains a control character").arg(entry));
    if (!ZBIsSafeArchiveName(name))
        return UiText(QStringLiteral("%1：形象包中只能有 manifest.json 和以 .png 结尾的文件").arg(entry),
                      QStringLiteral("%1: a pack holds only manifest.json and files ending in .png").arg(entry));
    if (earlier.contains(name))
        return UiText(QStringLiteral("%1出现了两次").arg(entry), QStringLiteral("%1 occurs twice").arg(entry));
    return {};
}

// Names shown in lists and file managers: a control character (line breaks included)
// would make one name look like another or like several, so none is allowed.
bool hasControlCharacter(const QString& name)
{
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            return true;
    }
    return false;
}

// Flushes a directory so that names created or moved in it survive a power cut.
void syncDirectory(const QString& dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fsync(fd) != 0)
        qCWarning(lcPacks, "cannot flush directory %s: %s", qPrintable(dir), std::strerror(errno));
    ::close(fd);
}

// Copies one entry into a new file of the staging directory, reading at most its stated
// size plus one byte so that an entry larger than it claims ends the import.
bool extractEntry(zip_t* za, zip_uint64_t index, zip_uint64_t statedSize, const QString& target, ZBErrorInfo* error)
{
    const QString entry = entryName(QFileInfo(target).fileName());
    std::unique_ptr<zip_file_t, ZipFileCloser> in(Zip().zip_fopen_index(za, index, 0));
    if (!in) {
        ZBSetError(error, zipError(Zip().zip_get_error(za), entry));
        return false;
    }
    const QByteArray path = QFile::encodeName(target);
    PacksDirectory::Fd out(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out.fd < 0) {
        ZBSetError(error, ZBPlatformError(errno, target));
        return false;
    }
    std::vector<char> buffer(1 << 16);
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = Zip().zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            ZBSetError(error, zipError(Zip().zip_file_get_error(in.get()), entry));
            return false;
        }
        if (n == 0)
            break;
        total += zip_uint64_t(n);
        if (total > statedSize) {
            ZBErrorInfo e = zipError(ZIP_ER_INCONS);
            e.detail =
                UiText(QStringLiteral("%1的数据多于其文件头声明的 %2 字节").arg(entry, QString::number(statedSize)),
                       QStringLiteral("%1 holds more data than the %2 bytes its header states")
                           .arg(entry, QString::number(statedSize)));
            ZBSetError(error, e);
            return false;
        }
        for (zip_int64_t done = 0; done < n;) {
            const ssize_t w = ::write(out.fd, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ZBSetError(error, ZBPlatformError(w < 0 ? errno : EIO, target));
                return false;
            }
            done += w;
        }
    }
    if (total != statedSize) {
        ZBErrorInfo e = zipError(ZIP_ER_INCONS);
        e.detail = UiText(QStringLiteral("%1只有 %2 字节，少于其文件头声明的 %3 字节")
                              .arg(entry, QString::number(total), QString::number(statedSize)),
                          QStringLiteral("%1 holds %2 bytes, less than the %3 its header states")
                              .arg(entry, QString::number(total), QString::number(statedSize)));
        ZBSetError(error, e);
        return false;
    }
    if (::fsync(out.fd) != 0 || ::close(out.fd) != 0) {
        out.fd = -1;
        ZBSetError(error, ZBPlatformError(errno, target));
        return false;
    }
    out.fd = -1;
    return true;
}

} // namespace

bool ZBWriteArchive(const QString& path, const QString& dir, const QStringList& names, ZBErrorInfo* error)
{
    if (!zipLibraryReady(error))
        return false;
    // The library writes a temporary file beside the target and renames it when closing;
    // a failed close removes that file.
    int zerr = 0;
    zip_t* za = Zip().zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!za) {
        ZBSetError(error, zipError(zerr, path));
        return false;
    }
    for (const QString& name : names) {
        zip_source_t* src = Zip().zip_source_file(za, QFile::encodeName(dir + QLatin1Char('/') + name).constData(), 0, -1);
        const zip_int64_t index = src ? Zip().zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            Zip().zip_source_free(src);
            ZBSetError(error, zipError(Zip().zip_get_error(za), name));
            Zip().zip_discard(za);
            return false;
        }
        // PNG data is compressed already; only the manifest gains from deflating.
        if (name != QLatin1String("manifest.json"))
            Zip().zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (Zip().zip_close(za) != 0) {
        ZBSetError(error, zipError(Zip().zip_get_error(za), path));
        Zip().zip_discard(za);
        return false;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    const int err = errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced) {
        ZBSetError(error, ZBPlatformError(err, path));
        return false;
    }
    syncDirectory(QFileInfo(path).absolutePath());
    return true;
}

ZBAppearancePackPtr ZBAppearancePackStore::installArchiveAtURL(const QString& archivePath, ZBErrorInfo* error)
{
    // The archive is opened once and read only through this descriptor: no later look-up of
    // the path can reach another file. Not following a link, and not waiting on a FIFO.
    const QString file = QFileInfo(archivePath).fileName();
    const auto refuseFile = [&](const QString& zh, const QString& en) {
        ZBSetError(error, ZBPackError(40, UiText(zh, en)));
        return nullptr;
    };
    if (QFileInfo(archivePath).suffix().toLower() != QLatin1String("zbxpack"))
        return refuseFile(QStringLiteral("%1：文件名必须以 .zbxpack 结尾").arg(file),
                          QStringLiteral("%1: the name must end in .zbxpack").arg(file));
    PacksDirectory::Fd archive(
        ::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st { };
    if (archive.fd < 0 || ::fstat(archive.fd, &st) != 0) {
        const int err = errno;
        if (err == ELOOP)
            return refuseFile(QStringLiteral("%1 是符号链接").arg(file),
                              QStringLiteral("%1 is a symbolic link").arg(file));
        return refuseFile(QStringLiteral("%1：%2").arg(file, SystemReason(err)),
                          QStringLiteral("%1: %2").arg(file, SystemReason(err)));
    }
    if (S_ISDIR(st.st_mode))
        return refuseFile(QStringLiteral("%1 是目录").arg(file), QStringLiteral("%1 is a directory").arg(file));
    if (!S_ISREG(st.st_mode))
        return refuseFile(QStringLiteral("%1 不是普通文件").arg(file),
                          QStringLiteral("%1 is not a regular file").arg(file));
    if (st.st_size > kMaxArchiveSize)
        return refuseFile(QStringLiteral("%1 有 %2 字节，最多 %3 字节（%4 MiB）")
                              .arg(file, QString::number(qint64(st.st_size)), QString::number(kMaxArchiveSize),
                                   QString::number(kMaxArchiveSize >> 20)),
                          QStringLiteral("%1 has %2 bytes; at most %3 (%4 MiB) are allowed")
                              .arg(file, QString::number(qint64(st.st_size)), QString::number(kMaxArchiveSize),
                                   QString::number(kMaxArchiveSize >> 20)));

    // The entry list, exactly as stored, checked before anything is written. Opening with a
    // consistency check also compares every local header with its central directory entry.
    if (!zipLibraryReady(error))
        return nullptr;
    int zerr = 0;
    std::unique_ptr<zip_t, ZipCloser> za(Zip().zip_fdopen(archive.fd, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!za) {
        // The library refuses a name stored twice while reading the directory; that is the
        // entry list's fault.
        if (zerr == ZIP_ER_EXISTS) {
            ZBSetError(error,
                       ZBPackError(41,
                                   UiText(QStringLiteral("%1 中有一个条目名称出现了两次").arg(file),
                                          QStringLiteral("%1 names one entry twice").arg(file))));
            return nullptr;
        }
        ZBSetError(error, zipError(zerr, file));
        return nullptr;
    }
    archive.fd = -1; // the archive owns the descriptor now
    const zip_int64_t count = Zip().zip_get_num_entries(za.get(), 0);
    QStringList names;
    QSet<QString> seen;
    bool utf8 = true;
    for (zip_int64_t i = 0; i < count && utf8; ++i) {
        const char* raw = Zip().zip_get_name(za.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = decoder.decode(QByteArrayView(raw ? raw : ""));
        utf8 = raw && !decoder.hasError();
        names << name;
    }
    if (!utf8)
        names.clear(); // names that are not UTF-8 count as none, as with the listing tool
    for (const QString& name : std::as_const(names)) {
        const QString refused = refusedEntryName(name, seen);
        if (!refused.isEmpty()) {
            ZBSetError(error, ZBPackError(41, refused));
            return nullptr;
        }
        seen.insert(name);
    }
    if (!utf8) {
        ZBSetError(
            error,
            ZBPackError(
                42,
                UiText(QStringLiteral("%1 的条目名称不是有效的 UTF-8 文本，视为没有条目").arg(file),
                       QStringLiteral("the entry names of %1 are not valid UTF-8 and count as none").arg(file))));
        return nullptr;
    }
    if (!seen.contains(QStringLiteral("manifest.json"))) {
        ZBSetError(error,
                   ZBPackError(42,
                               UiText(QStringLiteral("%1 中没有 manifest.json").arg(file),
                                      QStringLiteral("%1 holds no manifest.json").arg(file))));
        return nullptr;
    }
    if (names.size() < kMinArchiveEntries || names.size() > kMaxArchiveEntries) {
        ZBSetError(error,
                   ZBPackError(42,
                               UiText(QStringLiteral("%1 有 %2 个条目，必须是 %3 到 %4 个")
                                          .arg(file, QString::number(names.size()), QString::number(kMinArchiveEntries),
                                               QString::number(kMaxArchiveEntries)),
                                      QStringLiteral("%1 has %2 entries; %3 to %4 are allowed")
                                          .arg(file, QString::number(names.size()), QString::number(kMinArchiveEntries),
                                               QString::number(kMaxArchiveEntries)))));
        return nullptr;
    }
    // Every entry must be a plain file of bounded size that can be read without a password.
    std::vector<zip_uint64_t> sizes;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t zs;
        Zip().zip_stat_init(&zs);
        const QString entry = entryName(names[i]);
        if (Zip().zip_stat_index(za.get(), zip_uint64_t(i), 0, &zs) != 0) {
            ZBSetError(error, zipError(Zip().zip_get_error(za.get()), entry));
            return nullptr;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        Zip().zip_file_get_external_attributes(za.get(), zip_uint64_t(i), 0, &opsys, &attributes);
        const mode_t type = mode_t(attributes >> 16) & S_IFMT;
        if (opsys == ZIP_OPSYS_UNIX && type != 0 && type != S_IFREG) {
            ZBSetError(error,
                       ZBPackError(30,
                                   type == S_IFLNK
                                       ? UiText(QStringLiteral("%1存储为符号链接").arg(entry),
                                                QStringLiteral("%1 is stored as a symbolic link").arg(entry))
                                       : type == S_IFDIR
                                       ? UiText(QStringLiteral("%1存储为目录").arg(entry),
                                                QStringLiteral("%1 is stored as a directory").arg(entry))
                                       : UiText(QStringLiteral("%1不是普通文件").arg(entry),
                                                QStringLiteral("%1 is not stored as a regular file").arg(entry))));
            return nullptr;
        }
        if ((zs.valid & ZIP_STAT_ENCRYPTION_METHOD) && zs.encryption_method != ZIP_EM_NONE) {
            ZBSetError(error, zipError(ZIP_ER_ENCRNOTSUPP, entry));
            return nullptr;
        }
        if (!(zs.valid & ZIP_STAT_SIZE) || zs.size > zip_uint64_t(kMaxExtractedFileSize)) {
            // Code 2 carries the unpacker's own words: here, which entry and why.
            const QString name = i < names.size() ? names[int(i)] : QString();
            ZBSetError(error,
                       ZBError(2,
                               !(zs.valid & ZIP_STAT_SIZE)
                                   ? UiText(QStringLiteral("%1：解压后的大小未知"),
                                            QStringLiteral("%1: its unpacked size is unknown"))
                                         .arg(name)
                                   : UiText(QStringLiteral("%1：解压后为 %2 字节，超过 %3 MiB 的上限"),
                                            QStringLiteral("%1: %2 bytes unpacked, more than the %3 MiB limit"))
                                         .arg(name, QString::number(zs.size),
                                              QString::number(kMaxExtractedFileSize >> 20))));
            return nullptr;
        }
        sizes.push_back(zs.size);
    }

    const QString root = packsDirectoryURL();
    std::error_code ec;
    fs::create_directories(fsPath(root), ec);
    if (ec) {
        ZBSetError(error, ZBPlatformError(ec.value(), root));
        return nullptr;
    }
    // One import at a time; an earlier import that was cut short is finished or undone
    // before this one starts.
    const PacksDirectory::Lock lock(root, PacksDirectory::Lock::Wait);
    if (!lock.held()) {
        ZBSetError(error, ZBPlatformError(lock.error(), root));
        return nullptr;
    }
    recoverUnderLock(root);
    const QString staging = root + QStringLiteral("/.import-") + PacksDirectory::NewUuid();
    fs::create_directory(fsPath(staging), ec);
    if (ec) {
        ZBSetError(error, ZBPlatformError(ec.value(), staging));
        return nullptr;
    }

    // Exactly the checked entries, each as a top-level file of the staging directory.
    for (zip_int64_t i = 0; i < count; ++i) {
        if (!extractEntry(za.get(), zip_uint64_t(i), sizes[size_t(i)], staging + QLatin1Char('/') + names[i], error)) {
            PacksDirectory::RemoveTree(staging);
            return nullptr;
        }
    }
    za.reset();
    syncDirectory(staging);

    // The unpacked pack must be valid before it replaces anything.
    ZBErrorInfo validationError;
    const ZBAppearancePackPtr staged = validatePackDirectory(staging, &validationError);
    if (!staged) {
        PacksDirectory::RemoveTree(staging);
        ZBSetError(error, validationError);
        return nullptr;
    }

    // Into place, keeping the previous pack aside until the move succeeded. Should the
    // process end in between, the next start or import puts the backup back.
    const QString finalPath = root + QLatin1Char('/') + staged->identifier + QStringLiteral(".zbxpackdata");
    const QString backupPath = root + QStringLiteral("/.backup-") + PacksDirectory::NewUuid();
    bool movedAside = false;
    if (fs::exists(fs::symlink_status(fsPath(finalPath), ec))) {
        fs::rename(fsPath(finalPath), fsPath(backupPath), ec);
        if (ec) {
            PacksDirectory::RemoveTree(staging);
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
        PacksDirectory::RemoveTree(staging);
        ZBSetError(error, ZBPlatformError(err, finalPath));
        return nullptr;
    }
    syncDirectory(root);
    if (movedAside)
        PacksDirectory::DiscardTree(root, backupPath);

    // The installed pack, validated where it now lives.
    return validatePackDirectory(finalPath, error);
}

void ZBAppearancePackStore::recoverInterruptedImports()
{
    const QString root = packsDirectoryURL();
    const PacksDirectory::Lock lock(root, PacksDirectory::Lock::TryOnly);
    if (lock.held())
        recoverUnderLock(root);
}

namespace {

void recoverUnderLock(const QString& root)
{
    const QByteArray rootBytes = QFile::encodeName(root);
    DIR* dir = ::opendir(rootBytes.constData());
    if (!dir)
        return;
    QStringList backups, stagings;
    while (dirent* e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        if (raw.startsWith(".backup-"))
            backups << QFile::decodeName(raw);
        else if (raw.startsWith(".import-") || raw.startsWith(".trash-"))
            stagings << QFile::decodeName(raw);
    }
    ::closedir(dir);
    bool changed = false;
    for (const QString& name : std::as_const(stagings)) {
        qCInfo(lcPacks, "removing %s, left by an import that did not finish",
               qPrintable(root + QLatin1Char('/') + name));
        PacksDirectory::RemoveTree(root + QLatin1Char('/') + name);
    }
    for (const QString& name : std::as_const(backups)) {
        // A backup holds a pack that was valid when it was moved aside; its manifest names it.
        // Only a directory can be one: anything else of that name was not made here.
        const QString backup = root + QLatin1Char('/') + name;
        struct stat st { };
        if (::lstat(QFile::encodeName(backup).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            qCWarning(lcPacks, "keeping %s: it is no directory", qPrintable(backup));
            continue;
        }
        const auto manifest = ZBAppearancePackStore::readPackFile(backup + QStringLiteral("/manifest.json"),
                                                                  ZBAppearancePackStore::kMaxManifestSize + 1);
        ZBAppearancePack record;
        if (!manifest || !ZBAppearancePackStore::validateManifestData(*manifest, nullptr, nullptr, &record)) {
            qCWarning(lcPacks, "keeping %s: its manifest cannot be read", qPrintable(backup));
            continue;
        }
        const QString finalPath = root + QLatin1Char('/') + record.identifier + QStringLiteral(".zbxpackdata");
        std::error_code ec;
        if (fs::exists(fs::symlink_status(fsPath(finalPath), ec))) {
            // The replacement was complete; only the removal of the old pack was missed.
            PacksDirectory::DiscardTree(root, backup);
            continue;
        }
        fs::rename(fsPath(backup), fsPath(finalPath), ec);
        if (ec)
            qCWarning(lcPacks, "cannot put %s back at %s: %s", qPrintable(backup), qPrintable(finalPath),
                      ec.message().c_str());
        else
            qCInfo(lcPacks, "put back %s, left aside by an import that did not finish", qPrintable(finalPath));
        changed = changed || !ec;
    }
    if (changed)
        syncDirectory(root);
}

} // namespace
