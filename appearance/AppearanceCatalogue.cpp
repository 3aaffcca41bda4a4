// SPDX-License-Identifier: GPL-3.0-or-later
#include "appearance/AppearanceCatalogue.h"

#include "packs/ZBAppearancePackStore.h"
#include "ui/UiText.h"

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

std::vector<AppearanceItem> AppearanceCatalogue::items() const
{
    std::vector<AppearanceItem> items;
    items.push_back({QStringLiteral("builtin.woodfish"), UiText(QStringLiteral("默认木鱼"), QStringLiteral("Woodfish")),
                     0, nullptr});
    for (const auto& pack : m_packs)
        items.push_back({pack->identifier, pack->localizedName(), std::nullopt, pack});
    return items;
}

bool AppearanceCatalogue::remove(const ZBAppearancePack& pack, ZBErrorInfo* error)
{
    return ZBAppearancePackStore::removePack(pack, error);
}
