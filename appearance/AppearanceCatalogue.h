// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "packs/ZBAppearancePack.h"
#include "packs/ZBAppearancePackStore.h"

#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class ZBPackCache;
struct ZBErrorInfo;

// One entry of the appearance catalogue (a tile of the picker).
struct AppearanceItem {
    QString id;
    QString title;
    std::optional<qint64> scene; // the built-in item only
    ZBAppearancePackPtr pack; // pack items only
    QImage preview; // the pack's preview for its tile (pack items only)
};

// The appearances there are to choose from: the built-in woodfish and the installed packs.
// It keeps what it learned about the installed packs (ZBPackCache) for its own life, so a
// reload checks again only the packs whose files changed, and a pack is decoded once.
class AppearanceCatalogue {
public:
    AppearanceCatalogue();
    ~AppearanceCatalogue();

    // Reads the installed packs again.
    void reload();
    const std::vector<ZBAppearancePackPtr>& packs() const { return m_packs; }
    // The installed pack of this identifier (exact match), or null.
    ZBAppearancePackPtr packWithId(const QString& identifier) const;
    // The installed pack of this identifier with its images decoded for showing, or null; a
    // pack whose images cannot be decoded leaves the list.
    ZBAppearancePackPtr packForDisplay(const QString& identifier);
    // packForDisplay in halves, for decoding the images on another thread: beginDisplay on this
    // thread (nothing when the pack is not listed or cannot be shown, and it then leaves the
    // list), ZBAppearancePackStore::validatePackDirectory(ticket.directory) anywhere unless the
    // ticket is already decoded, then finishDisplay back on this thread with its outcome: the
    // pack for display, or null when it could not be decoded (logged; it leaves the list).
    std::optional<ZBDisplayTicket> beginDisplay(const QString& identifier);
    ZBAppearancePackPtr finishDisplay(const ZBDisplayTicket& ticket, ZBAppearancePackPtr decoded,
                                      const ZBErrorInfo& why);
    // The built-in woodfish first, then every installed pack whose preview can be decoded
    // (the others leave the list).
    std::vector<AppearanceItem> items();
    // Deletes an installed pack from disk; reload() shows the change.
    static bool remove(const ZBAppearancePack& pack, ZBErrorInfo* error);

private:
    std::vector<ZBAppearancePackPtr> m_packs;
    std::unique_ptr<ZBPackCache> m_cache;
};
