// SPDX-License-Identifier: GPL-3.0-or-later
#include "appearance/AppearanceCatalogue.h"

#include "core/BuiltinAppearance.h"
#include "packs/ZBAppearancePackStore.h"
#include "core/UiText.h"

void AppearanceCatalogue::reload()
{
    m_packs = ZBAppearancePackStore::loadInstalledPacks(nullptr);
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
    if (pack && !(pack = ZBAppearancePackStore::packForDisplay(pack, nullptr)))
        std::erase_if(m_packs, [&](const ZBAppearancePackPtr& p) { return p->identifier == identifier; });
    return pack;
}

std::vector<AppearanceItem> AppearanceCatalogue::items()
{
    // A pack's preview is decoded when its tile is first shown; a pack whose preview cannot be
    // decoded is left out like any other invalid pack.
    ZBAppearancePackStore::preparePreviews(m_packs);
    std::erase_if(m_packs, [](const ZBAppearancePackPtr& pack) {
        return ZBAppearancePackStore::previewForDisplay(pack, nullptr).isNull();
    });
    std::vector<AppearanceItem> items;
    items.push_back(
        {kWoodfishAppearanceId, UiText(QStringLiteral("默认木鱼"), QStringLiteral("Woodfish")), 0, nullptr});
    for (const auto& pack : m_packs)
        items.push_back({pack->identifier, pack->localizedName(), std::nullopt, pack});
    return items;
}

bool AppearanceCatalogue::remove(const ZBAppearancePack& pack, ZBErrorInfo* error)
{
    return ZBAppearancePackStore::removePack(pack, error);
}
