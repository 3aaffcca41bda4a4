// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/ZBAppearancePackStore.h"

#include "core/Logging.h"
#include "core/UiText.h"
#include "packs/PacksDirectory.h"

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
#include <zip.h>

namespace fs = std::filesystem;

namespace {

// What recoverInterruptedImports does, for a caller that holds the packs lock.
void recoverUnderLock(const QString& root);

fs::path fsPath(const QString& p)
{
    return fs::path(QFile::encodeName(p).toStdString());
}

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

ZBErrorInfo zipError(int code)
{
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&e));
    zip_error_fini(&e);
    return ZBError(2, text);
}

ZBErrorInfo zipError(zip_error_t* e)
{
    return ZBError(2, QString::fromUtf8(zip_error_strerror(e)));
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
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index(za, index, 0));
    if (!in) {
        ZBSetError(error, zipError(zip_get_error(za)));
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
        const zip_int64_t n = zip_fread(in.get(), buffer.data(), buffer.size());
        if (n < 0) {
            ZBSetError(error, zipError(zip_file_get_error(in.get())));
            return false;
        }
        if (n == 0)
            break;
        total += zip_uint64_t(n);
        if (total > statedSize) {
            ZBSetError(error, zipError(ZIP_ER_INCONS));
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
        ZBSetError(error, zipError(ZIP_ER_INCONS));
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
    // The library writes a temporary file beside the target and renames it when closing;
    // a failed close removes that file.
    int zerr = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    if (!za) {
        ZBSetError(error, zipError(zerr));
        return false;
    }
    for (const QString& name : names) {
        zip_source_t* src = zip_source_file(za, QFile::encodeName(dir + QLatin1Char('/') + name).constData(), 0, -1);
        const zip_int64_t index = src ? zip_file_add(za, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(src);
            ZBSetError(error, zipError(zip_get_error(za)));
            zip_discard(za);
            return false;
        }
        // PNG data is compressed already; only the manifest gains from deflating.
        if (name != QLatin1String("manifest.json"))
            zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(za) != 0) {
        ZBSetError(error, zipError(zip_get_error(za)));
        zip_discard(za);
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
    const auto refuseFile = [&] {
        ZBSetError(error, ZBError(40, QStringLiteral("请选择不超过 50MB 的 .zbxpack 文件")));
        return nullptr;
    };
    if (QFileInfo(archivePath).suffix().toLower() != QLatin1String("zbxpack"))
        return refuseFile();
    PacksDirectory::Fd archive(::open(QFile::encodeName(archivePath).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st { };
    if (archive.fd < 0 || ::fstat(archive.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxArchiveSize)
        return refuseFile();

    // The entry list, exactly as stored, checked before anything is written. Opening with a
    // consistency check also compares every local header with its central directory entry.
    int zerr = 0;
    std::unique_ptr<zip_t, ZipCloser> za(zip_fdopen(archive.fd, ZIP_RDONLY | ZIP_CHECKCONS, &zerr));
    if (!za) {
        // The library refuses a name stored twice while reading the directory; that is the
        // entry list's fault.
        if (zerr == ZIP_ER_EXISTS) {
            ZBSetError(error, ZBError(41, QStringLiteral("形象包包含目录、重复文件或危险路径")));
            return nullptr;
        }
        ZBSetError(error, zipError(zerr));
        return nullptr;
    }
    archive.fd = -1; // the archive owns the descriptor now
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    QStringList names;
    QSet<QString> seen;
    bool utf8 = true;
    for (zip_int64_t i = 0; i < count && utf8; ++i) {
        const char* raw = zip_get_name(za.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = decoder.decode(QByteArrayView(raw ? raw : ""));
        utf8 = raw && !decoder.hasError();
        names << name;
    }
    if (!utf8)
        names.clear(); // names that are not UTF-8 count as none, as with the listing tool
    for (const QString& name : std::as_const(names)) {
        if (!ZBIsSafeArchiveName(name) || hasControlCharacter(name) || seen.contains(name)) {
            ZBSetError(error, ZBError(41, QStringLiteral("形象包包含目录、重复文件或危险路径")));
            return nullptr;
        }
        seen.insert(name);
    }
    if (!seen.contains(QStringLiteral("manifest.json")) || names.size() < kMinArchiveEntries
        || names.size() > kMaxArchiveEntries) {
        ZBSetError(error, ZBError(42, QStringLiteral("形象包文件数量或 manifest 无效")));
        return nullptr;
    }
    // Every entry must be a plain file of bounded size that can be read without a password.
    std::vector<zip_uint64_t> sizes;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t zs;
        zip_stat_init(&zs);
        if (zip_stat_index(za.get(), zip_uint64_t(i), 0, &zs) != 0) {
            ZBSetError(error, zipError(zip_get_error(za.get())));
            return nullptr;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(za.get(), zip_uint64_t(i), 0, &opsys, &attributes);
        const mode_t type = mode_t(attributes >> 16) & S_IFMT;
        if (opsys == ZIP_OPSYS_UNIX && type != 0 && type != S_IFREG) {
            ZBSetError(error, ZBError(30, QStringLiteral("形象包包含不允许的文件")));
            return nullptr;
        }
        if ((zs.valid & ZIP_STAT_ENCRYPTION_METHOD) && zs.encryption_method != ZIP_EM_NONE) {
            ZBSetError(error, zipError(ZIP_ER_ENCRNOTSUPP));
            return nullptr;
        }
        if (!(zs.valid & ZIP_STAT_SIZE) || zs.size > zip_uint64_t(kMaxExtractedFileSize)) {
            // Code 2 carries the unpacker's own words: here, which entry and why.
            const QString name = i < names.size() ? names[int(i)] : QString();
            ZBSetError(error, ZBError(2, !(zs.valid & ZIP_STAT_SIZE)
                                             ? UiText(QStringLiteral("%1：解压后的大小未知"),
                                                      QStringLiteral("%1: its unpacked size is unknown"))
                                                   .arg(name)
                                             : UiText(QStringLiteral("%1：解压后为 %2 字节，超过 64 MiB 的上限"),
                                                      QStringLiteral("%1: %2 bytes unpacked, more than the 64 MiB limit"))
                                                   .arg(name)
                                                   .arg(zs.size)));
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
