// SPDX-License-Identifier: GPL-3.0-or-later
#include "packs/ZBAppearancePackStore.h"

#include "core/AppInfo.h"
#include "core/Logging.h"
#include "core/UiText.h"
#include "packs/PacksDirectory.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

QString ZBAppearancePackStore::packsDirectoryURL()
{
    const QByteArray root = qgetenv("ZORBEL_PACK_ROOT");
    if (!root.isEmpty())
        return QFile::decodeName(root);
    return AppInfo::dataHome() + QStringLiteral("/ZorbelMerit/AppearancePacks");
}

namespace {

// What identifies a pack directory's contents without reading them: the directory's and
// every entry's inode, size and modification time. Empty when the directory cannot be read.
QByteArray packIdentity(const QString& directory)
{
    const QByteArray dirBytes = QFile::encodeName(directory);
    struct stat st { };
    if (::lstat(dirBytes.constData(), &st) != 0)
        return {};
    QByteArray key;
    const auto add = [&key](const QByteArray& name, const struct stat& s) {
        key += name;
        key += '\0';
        const qint64 fields[] = {qint64(s.st_dev),         qint64(s.st_ino),         qint64(s.st_mode),
                                 qint64(s.st_size),        qint64(s.st_mtim.tv_sec), qint64(s.st_mtim.tv_nsec),
                                 qint64(s.st_ctim.tv_sec), qint64(s.st_ctim.tv_nsec)};
        key.append(reinterpret_cast<const char*>(fields), sizeof fields);
    };
    add(".", st);
    DIR* dir = ::opendir(dirBytes.constData());
    if (!dir)
        return {};
    QList<QByteArray> names;
    while (dirent* e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        if (raw != "." && raw != "..")
            names << raw;
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : std::as_const(names)) {
        if (::lstat((dirBytes + '/' + name).constData(), &st) != 0)
            return {};
        add(name, st);
    }
    return key;
}

} // namespace

// One pack directory as last checked: a refused pack is remembered too. Showing a pack adds
// its decoded record (or its preview alone).
struct ZBPackCache::Entry {
    QByteArray identity;
    ZBAppearancePackPtr listed; // checked without decoding; nullptr when refused
    ZBAppearancePackPtr decoded; // every image decoded
    QImage preview; // the preview decoded for a tile
    bool unusable = false; // an image could not be decoded
    ZBErrorInfo refusal; // why, when unusable
};

ZBPackCache::ZBPackCache() : m_entries(std::make_unique<QHash<QString, Entry>>()) { }
ZBPackCache::~ZBPackCache() = default;

namespace {
using CachedValidation = ZBPackCache::Entry;
using ValidationCache = QHash<QString, CachedValidation>;

// The cache entry of a pack directory for its files as they are now; checked afresh when
// they changed. nullptr when the directory cannot be read.
CachedValidation* currentEntry(ValidationCache& cache, const QString& path)
{
    const QByteArray identity = packIdentity(path);
    const auto it = cache.find(path);
    if (!identity.isEmpty() && it != cache.end() && it->identity == identity)
        return &it.value();
    ZBAppearancePackPtr pack = ZBAppearancePackStore::checkPackDirectory(path, nullptr);
    // Files that changed while they were read are checked again next time.
    if (identity.isEmpty() || packIdentity(path) != identity) {
        cache.remove(path);
        return nullptr;
    }
    CachedValidation& entry = cache[path];
    entry = CachedValidation{identity, std::move(pack), nullptr, QImage(), false, {}};
    return &entry;
}

ZBAppearancePackPtr validateInstalled(ValidationCache& cache, const QString& path)
{
    const CachedValidation* entry = currentEntry(cache, path);
    if (!entry || entry->unusable)
        return nullptr;
    return entry->decoded ? entry->decoded : entry->listed;
}

// The entry of a listed pack, when its files are still the ones the listing checked.
CachedValidation* entryOf(ValidationCache& cache, const ZBAppearancePackPtr& pack, ZBErrorInfo* error)
{
    CachedValidation* entry = currentEntry(cache, pack->directoryURL);
    if (!entry || !entry->listed || entry->listed->identifier != pack->identifier) {
        // Removed or changed into something else since it was listed.
        ZBSetError(error, ZBPlatformError(ENOENT, pack->directoryURL));
        return nullptr;
    }
    if (entry->unusable) {
        ZBSetError(error, entry->refusal);
        return nullptr;
    }
    return entry;
}

void markUnusable(ValidationCache& cache, const QString& identifier, const QString& path, const QByteArray& identity,
                  const ZBErrorInfo& why)
{
    qCWarning(lcPacks).noquote() << "pack" << identifier << "cannot be shown:" << why.code << why.description;
    // Only for the files that failed: when they changed meanwhile, the next look checks anew.
    const auto it = cache.find(path);
    if (it == cache.end() || it->identity != identity || packIdentity(path) != identity)
        return;
    it->unusable = true;
    it->refusal = why;
    it->decoded = nullptr;
    it->preview = QImage();
}

bool makePath(const QString& dir, ZBErrorInfo* error)
{
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()), ec);
    if (ec) {
        ZBSetError(error, ZBPlatformError(ec.value(), dir));
        return false;
    }
    return true;
}
} // namespace

std::vector<ZBAppearancePackPtr> ZBAppearancePackStore::loadInstalledPacks(ZBErrorInfo* error, ZBPackCache* keep)
{
    ZBPackCache fresh;
    ValidationCache& cache = (keep ? *keep : fresh).entries();
    std::vector<ZBAppearancePackPtr> packs;
    const QString root = packsDirectoryURL();
    if (!makePath(root, error))
        return packs;
    recoverInterruptedImports();
    const QByteArray rootBytes = QFile::encodeName(root);
    DIR* dir = ::opendir(rootBytes.constData());
    if (!dir) {
        ZBSetError(error, ZBPlatformError(errno, root));
        return packs;
    }
    QStringList candidates;
    while (dirent* e = ::readdir(dir)) {
        const QByteArray raw(e->d_name);
        if (raw.startsWith('.'))
            continue;
        struct stat st { };
        if (::lstat((rootBytes + '/' + raw).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const QString name = QFile::decodeName(raw);
        if (name.mid(name.lastIndexOf(QLatin1Char('.')) + 1) != QLatin1String("zbxpackdata")
            || !name.contains(QLatin1Char('.')))
            continue;
        candidates << root + QLatin1Char('/') + name;
    }
    ::closedir(dir);
    // Packs gone from the directory leave the cache with their images.
    for (auto it = cache.begin(); it != cache.end();)
        it = candidates.contains(it.key()) ? std::next(it) : cache.erase(it);
    for (const QString& path : std::as_const(candidates))
        if (auto pack = validateInstalled(cache, path))
            packs.push_back(std::move(pack));

    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QString, ZBAppearancePackPtr>> keyed;
    keyed.reserve(packs.size());
    for (auto& p : packs)
        keyed.emplace_back(p->localizedName(), p);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
    for (size_t i = 0; i < keyed.size(); ++i)
        packs[i] = keyed[i].second;
    return packs;
}

ZBAppearancePackPtr ZBAppearancePackStore::packForDisplay(const ZBAppearancePackPtr& pack, ZBErrorInfo* error,
                                                          ZBPackCache* keep)
{
    if (!pack || pack->decoded)
        return pack;
    ZBPackCache fresh;
    ZBPackCache* cache = keep ? keep : &fresh;
    const std::optional<ZBDisplayTicket> ticket = beginDisplay(pack, error, cache);
    if (!ticket)
        return nullptr;
    if (ticket->decoded)
        return ticket->decoded;
    ZBErrorInfo why;
    ZBAppearancePackPtr decoded = validatePackDirectory(ticket->directory, &why);
    return finishDisplay(*ticket, std::move(decoded), why, error, cache);
}

std::optional<ZBDisplayTicket> ZBAppearancePackStore::beginDisplay(const ZBAppearancePackPtr& pack, ZBErrorInfo* error,
                                                                   ZBPackCache* keep)
{
    if (!pack)
        return std::nullopt;
    if (pack->decoded)
        return ZBDisplayTicket{pack->identifier, pack->directoryURL, {}, pack};
    ZBPackCache fresh;
    ValidationCache& cache = (keep ? *keep : fresh).entries();
    CachedValidation* entry = entryOf(cache, pack, error);
    if (!entry)
        return std::nullopt;
    return ZBDisplayTicket{pack->identifier, pack->directoryURL, entry->identity, entry->decoded};
}

ZBAppearancePackPtr ZBAppearancePackStore::finishDisplay(const ZBDisplayTicket& ticket, ZBAppearancePackPtr decoded,
                                                         const ZBErrorInfo& why, ZBErrorInfo* error, ZBPackCache* keep)
{
    if (ticket.decoded)
        return ticket.decoded;
    ZBPackCache fresh;
    ValidationCache& cache = (keep ? *keep : fresh).entries();
    if (!decoded) {
        markUnusable(cache, ticket.identifier, ticket.directory, ticket.identity, why);
        ZBSetError(error, why);
        return nullptr;
    }
    // Found again by its path: decoding (on this thread or another) may not have left the
    // entry where it was, and its files may have changed meanwhile.
    const auto it = cache.find(ticket.directory);
    if (it != cache.end() && it->identity == ticket.identity && packIdentity(ticket.directory) == ticket.identity) {
        it->decoded = decoded;
        it->preview = QImage();
    }
    return decoded;
}

QImage ZBAppearancePackStore::previewForDisplay(const ZBAppearancePackPtr& pack, ZBErrorInfo* error, ZBPackCache* keep)
{
    if (!pack || pack->decoded)
        return pack ? pack->previewImage : QImage();
    ZBPackCache fresh;
    ValidationCache& cache = (keep ? *keep : fresh).entries();
    CachedValidation* entry = entryOf(cache, pack, error);
    if (!entry)
        return {};
    if (entry->decoded)
        return entry->decoded->previewImage;
    if (!entry->preview.isNull())
        return entry->preview;
    const QString path = pack->directoryURL;
    const QByteArray identity = entry->identity;
    ZBErrorInfo why;
    const QImage preview = decodePackPreview(*entry->listed, &why);
    if (preview.isNull()) {
        markUnusable(cache, pack->identifier, path, identity, why);
        ZBSetError(error, why);
        return {};
    }
    const auto it = cache.find(path);
    if (it != cache.end() && it->identity == identity)
        it->preview = preview;
    return preview;
}

void ZBAppearancePackStore::preparePreviews(const std::vector<ZBAppearancePackPtr>& packs, ZBPackCache* keep)
{
    if (!keep)
        return; // nothing to keep them in
    ValidationCache& cache = keep->entries();
    // Only the decoding runs on other threads: the cache is read and filled on this one.
    struct Job {
        ZBAppearancePackPtr listed;
        QString path;
        QByteArray identity;
        QImage preview;
        ZBErrorInfo why;
    };
    std::vector<Job> jobs;
    for (const ZBAppearancePackPtr& pack : packs) {
        if (!pack || pack->decoded)
            continue;
        const CachedValidation* entry = entryOf(cache, pack, nullptr);
        if (entry && !entry->decoded && entry->preview.isNull())
            jobs.push_back({entry->listed, pack->directoryURL, entry->identity, QImage(), {}});
    }
    QtConcurrent::blockingMap(jobs, [](Job& job) { job.preview = decodePackPreview(*job.listed, &job.why); });
    for (const Job& job : jobs) {
        if (job.preview.isNull()) {
            markUnusable(cache, job.listed->identifier, job.path, job.identity, job.why);
            continue;
        }
        const auto it = cache.find(job.path);
        if (it != cache.end() && it->identity == job.identity)
            it->preview = job.preview;
    }
}

bool ZBAppearancePackStore::removePack(const ZBAppearancePack& pack, ZBErrorInfo* error)
{
    const QString root = QDir::cleanPath(QFileInfo(packsDirectoryURL()).absoluteFilePath());
    const QString target = QDir::cleanPath(QFileInfo(pack.directoryURL).absoluteFilePath());
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash <= 0 ? QStringLiteral("/") : target.left(slash);
    const QString last = target.mid(slash + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (parent != root || dot < 0 || last.mid(dot + 1) != QLatin1String("zbxpackdata")) {
        ZBSetError(error,
                   ZBPackError(50,
                               UiText(QStringLiteral("%1 不是 %2 中名称以 .zbxpackdata 结尾的目录").arg(target, root),
                                      QStringLiteral("%1 is not a directory ending in .zbxpackdata directly inside %2")
                                          .arg(target, root))));
        return false;
    }
    // Under the packs lock, so that an import of the same id in another process (which also
    // takes it) either finishes first or starts after the pack is gone.
    const PacksDirectory::Lock lock(root, PacksDirectory::Lock::Wait);
    if (!lock.held()) {
        ZBSetError(error, ZBPlatformError(lock.error(), root));
        return false;
    }
    const std::filesystem::path path(QFile::encodeName(target).toStdString());
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        ZBSetError(error, ZBPlatformError(ec ? ec.value() : ENOENT, target));
        return false;
    }
    // Renamed aside in one step before it is deleted: a removal cut short leaves a ".trash-"
    // directory that recovery removes, never a half-deleted pack.
    const QString trash = root + QStringLiteral("/.trash-") + PacksDirectory::NewUuid();
    std::filesystem::rename(path, std::filesystem::path(QFile::encodeName(trash).toStdString()), ec);
    if (ec) {
        ZBSetError(error, ZBPlatformError(ec.value(), target));
        return false;
    }
    PacksDirectory::RemoveTree(trash);
    return true;
}
