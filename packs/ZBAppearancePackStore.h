// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QHash>
#include <memory>
#include <optional>
#include <vector>

#include "packs/ZBAppearancePack.h"
#include "packs/ZBError.h"

// Name rule shared by pack directories and archive entries.
bool ZBIsSafeArchiveName(const QString& name);
// Every key of the object is in the allowed set.
bool ZBExactKeys(const QJsonObject& object, const QSet<QString>& allowed);
// A JSON number (true and false count as 1 and 0, strings never), finite, in [low, high].
bool ZBNumberInRange(const QJsonValue& value, double low, double high);

// Writes the named files of a directory as the top-level entries of a zip archive at path.
// The archive appears whole, flushed to the disk, or not at all (nothing is left behind on
// failure). Errors: 2 with the zip library's text, or the system's error.
bool ZBWriteArchive(const QString& path, const QString& dir, const QStringList& names, ZBErrorInfo* error);

// What one process learned about its installed packs, kept by whoever lists them over and over
// (the appearance catalogue): each pack directory's check, keyed by its files' identity (names,
// inodes, sizes, times), so that a listing checks again only the packs whose files changed; a
// shown pack's decoded record or a tile's preview; and a pack whose images turned out not to
// decode, which is left out of every later listing until its files change. The store's
// operations take it explicitly; without one they check everything afresh.
class ZBPackCache {
public:
    ZBPackCache();
    ~ZBPackCache();
    ZBPackCache(const ZBPackCache&) = delete;
    ZBPackCache& operator=(const ZBPackCache&) = delete;

    struct Entry;

private:
    friend class ZBAppearancePackStore;
    QHash<QString, Entry>& entries() { return *m_entries; }
    std::unique_ptr<QHash<QString, Entry>> m_entries;
};

// What showing a listed pack needs once its cache entry was looked up: the pack's directory
// and the identity of its files then, to decode it anywhere (validatePackDirectory) and hand
// the outcome back (finishDisplay). decoded is set when nothing is left to decode.
struct ZBDisplayTicket {
    QString identifier;
    QString directory;
    QByteArray identity;
    ZBAppearancePackPtr decoded;
};

// Operations on pack directories and the packs directory. They keep no state between calls:
// what is worth keeping between listings lives in the caller's ZBPackCache.
class ZBAppearancePackStore {
public:
    // Validation of a pack directory: a record, or nullptr and the error.
    static ZBAppearancePackPtr validatePackDirectory(const QString& directory, ZBErrorInfo* error);
    // What a listing checks: everything validation does except decoding the images, whose
    // headers and file shape are checked instead (codes 20 and 21 as decoding would give
    // them, 22 for a file cut short or too large). A record without images, or nullptr.
    static ZBAppearancePackPtr checkPackDirectory(const QString& directory, ZBErrorInfo* error);
    // The preview file of a checked pack decoded and reduced for a picker tile (no other
    // image is decoded); a null image and the error (20, 21, 22) when it cannot be.
    static QImage decodePackPreview(const ZBAppearancePack& pack, ZBErrorInfo* error);
    // A listed pack with every image decoded, for showing it: the pack directory validated in
    // full. nullptr and the error when it cannot be shown; the listing then leaves the pack
    // out until its files change. The result is kept while the files stay the same.
    static ZBAppearancePackPtr packForDisplay(const ZBAppearancePackPtr& pack, ZBErrorInfo* error,
                                              ZBPackCache* cache = nullptr);
    // packForDisplay in steps, so that the decoding can run on another thread while the cache
    // stays with its owner's thread: beginDisplay looks the pack up (nothing when it is gone,
    // changed or unusable, with the error), validatePackDirectory(ticket.directory) decodes it
    // anywhere, and finishDisplay keeps the decoded record, or for a null one (why) logs the
    // refusal and leaves the pack out of later listings, exactly as packForDisplay does.
    static std::optional<ZBDisplayTicket> beginDisplay(const ZBAppearancePackPtr& pack, ZBErrorInfo* error,
                                                       ZBPackCache* cache);
    static ZBAppearancePackPtr finishDisplay(const ZBDisplayTicket& ticket, ZBAppearancePackPtr decoded,
                                             const ZBErrorInfo& why, ZBErrorInfo* error, ZBPackCache* cache);
    // The preview of a listed pack for its picker tile, kept like packForDisplay's result; a
    // preview that cannot be decoded leaves the pack out of later listings the same way.
    static QImage previewForDisplay(const ZBAppearancePackPtr& pack, ZBErrorInfo* error, ZBPackCache* cache = nullptr);
    // Decodes, side by side on the processor's cores, the previews of these packs that
    // previewForDisplay has not kept yet, and keeps them (or the refusal) as it would: a
    // picker calls it before asking for its tiles one by one.
    static void preparePreviews(const std::vector<ZBAppearancePackPtr>& packs, ZBPackCache* cache);
    // Validation of manifest bytes alone (steps after reading the file); for tools and fuzzing.
    // On success fills the declared file names.
    static bool validateManifestData(const QByteArray& data, QSet<QString>* declared, ZBErrorInfo* error,
                                     ZBAppearancePack* record = nullptr, QString* previewName = nullptr);

    // Up to maxBytes of a pack's file, read only when it is a regular file: opened without
    // following a link and without waiting on a FIFO. Nothing when it cannot be read so.
    static std::optional<QByteArray> readPackFile(const QString& path, qint64 maxBytes);

    static QString packsDirectoryURL();
    // The installed packs as checkPackDirectory finds them (no image decoded), sorted for
    // display; with a cache, a pack that failed to show with the same files is left out, and
    // packs gone from the directory leave the cache.
    static std::vector<ZBAppearancePackPtr> loadInstalledPacks(ZBErrorInfo* error, ZBPackCache* cache = nullptr);
    static bool removePack(const ZBAppearancePack& pack, ZBErrorInfo* error);
    static ZBAppearancePackPtr installArchiveAtURL(const QString& archivePath, ZBErrorInfo* error);
    // Undoes what an import cut short (a crash, a kill) left in the packs directory: a pack
    // moved aside whose replacement never arrived is put back, a backup whose replacement
    // did arrive is removed, and staging directories and half-removed old packs are removed. Nothing is done while
    // another import, in this process or another, is under way.
    static void recoverInterruptedImports();

    // Largest bytes any one extracted file may reach; larger entries end the import.
    static constexpr qint64 kMaxExtractedFileSize = 64LL * 1024 * 1024;
    // Largest archive file accepted: 50 MiB.
    static constexpr qint64 kMaxArchiveSize = 50LL * 1024 * 1024;
    // An archive holds the manifest and one to seven PNG files.
    static constexpr int kMinArchiveEntries = 2;
    static constexpr int kMaxArchiveEntries = 8;
    // Largest manifest.json accepted: 64 KiB.
    static constexpr qint64 kMaxManifestSize = 64 * 1024;
};
