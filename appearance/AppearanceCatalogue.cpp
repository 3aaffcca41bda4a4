// SPDX-License-Identifier: GPL-3.0-or-later
#include "appearance/AppearanceCatalogue.h"

#include "core/BuiltinAppearance.h"
#include "packs/ZBAppearancePackStore.h"
#include "core/UiText.h"

// Keeps the list of installed packs and hands one cache to the store calls that load, decode and
// preview them. The list starts empty, so lookups find nothing until reload() has filled it. After
// that it can shrink between reloads: when the store cannot show or preview a pack, the entry is
// erased and the caller gets null, an empty ticket or one item fewer.
AppearanceCatalogue::AppearanceCatalogue() : m_cache(std::make_unique<ZBPackCache>()) { }
AppearanceCatalogue::~AppearanceCatalogue() = default;

void AppearanceCatalogue::reload()
{
    m_packs = ZBAppearancePackStore::loadInstalledPacks(nullptr, m_cache.get());
}

ZBAppearancePackPtr AppearanceCatalogue::packWithId(const QString& identifier) const
{
    if (identifier.isNull())
        return nullptr;
    for (const auto& pack : m_packs)
        if (pack->identifier == identifier)
            return pack;
    return nullptr;
}

ZBAppearancePackPtr AppearanceCatalogue::packForDisplay(const QString& identifier)
{
    // A listed pack's images are decoded only when it is shown; a pack whose images cannot
    // be decoded is as good as not installed.
    ZBAppearancePackPtr pack = packWithId(identifier);
    // The assignment inside the test makes pack null when decoding fails, and that null is what
    // gets returned. An unknown identifier stops at the first operand, so nothing is erased for
    // it.
    if (pack && !(pack = ZBAppearancePackStore::packForDisplay(pack, nullptr, m_cache.get())))
        std::erase_if(m_packs, [&](const ZBAppearancePackPtr& p) { return p->identifier == identifier; });
    return pack;
}

std::optional<ZBDisplayTicket> AppearanceCatalogue::beginDisplay(const QString& identifier)
{
    const ZBAppearancePackPtr pack = packWithId(identifier);
    std::optional<ZBDisplayTicket> ticket;
    if (pack && !(ticket = ZBAppearancePackStore::beginDisplay(pack, nullptr, m_cache.get())))
        std::erase_if(m_packs, [&](const ZBAppearancePackPtr& p) { return p->identifier == identifier; });
    return ticket;
}

ZBAppearancePackPtr AppearanceCatalogue::finishDisplay(const ZBDisplayTicket& ticket, ZBAppearancePackPtr decoded,
                                                       const ZBErrorInfo& why)
{
    ZBAppearancePackPtr pack = ZBAppearancePackStore::finishDisplay(ticket, std::move(decoded), why, nullptr, m_cache.get());
    // The pack is null here, so the entry to erase is found by the identifier the ticket carried
    // over from beginDisplay.
    if (!pack)
        std::erase_if(m_packs, [&](const ZBAppearancePackPtr& p) { return p->identifier == ticket.identifier; });
    return pack;
}

std::vector<AppearanceItem> AppearanceCatalogue::items()
{
    // A pack's preview is decoded when its tile is first shown; a pack whose preview cannot be
    // decoded is left out like any other invalid pack.
    ZBAppearancePackStore::preparePreviews(m_packs, m_cache.get());
    std::vector<AppearanceItem> items;
    items.push_back(
        {kWoodfishAppearanceId, UiText(QStringLiteral("默认木鱼"), QStringLiteral("Woodfish")), 0, nullptr, {}});
    // One pass both prunes m_packs and builds the items, keeping the two in the same order. With
    // packs A, B and C where B has no preview, the items are woodfish, A, C and m_packs is left
    // with A, C.
    std::erase_if(m_packs, [&](const ZBAppearancePackPtr& pack) {
        QImage preview = ZBAppearancePackStore::previewForDisplay(pack, nullptr, m_cache.get());
        if (preview.isNull())
            return true;
        items.push_back({pack->identifier, pack->localizedName(), std::nullopt, pack, std::move(preview)});
        return false;
    });
    return items;
}

bool AppearanceCatalogue::remove(const ZBAppearancePack& pack, ZBErrorInfo* error)
{
    return ZBAppearancePackStore::removePack(pack, error);
}
