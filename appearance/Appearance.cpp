// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue of appearances and applying one to the main view.
#include "app/MeritController.h"
#include "core/PreferenceKeys.h"
#include "packs/ZBAppearancePackStore.h"
#include "scene/MeritView.h"

#include <QAbstractButton>

void MeritController::reloadAppearancePacks()
{
    m_installedAppearancePacks = ZBAppearancePackStore::loadInstalledPacks(nullptr);
}

ZBAppearancePackPtr MeritController::appearancePackWithId(const QString& identifier) const
{
    if (identifier.isNull())
        return nullptr;
    for (const auto& pack : m_installedAppearancePacks)
        if (pack->identifier == identifier)
            return pack;
    return nullptr;
}

void MeritController::applyAppearanceId(const QString& identifier)
{
    // A listed pack's images are decoded only when it is shown; a pack whose images cannot
    // be decoded is as good as not installed, and the woodfish takes its place.
    ZBAppearancePackPtr pack = appearancePackWithId(identifier);
    if (pack && !(pack = ZBAppearancePackStore::packForDisplay(pack, nullptr)))
        std::erase_if(m_installedAppearancePacks, [&](const ZBAppearancePackPtr& p) { return p->identifier == identifier; });
    if (pack) {
        if (m_view)
            m_view->setAppearancePack(pack);
        setSelectedAppearanceId(pack->identifier);
    } else {
        setSelectedScene(0);
        if (m_view) {
            m_view->setScene(0);
            m_view->setAppearancePack(nullptr);
        }
        setSelectedAppearanceId(QStringLiteral("builtin.woodfish"));
        preferences().setInteger(PrefKey::selectedScene, selectedScene());
    }
    preferences().setString(PrefKey::selectedAppearanceId, selectedAppearanceId());
    preferences().sync();
    if (m_view)
        m_view->update();
}

void MeritController::selectAppearance(QAbstractButton* sender)
{
    if (sender)
        selectAppearanceTag(sender->property("tag").toInt());
}

void MeritController::selectAppearanceTag(int tag)
{
    if (tag < 0 || size_t(tag) >= m_appearanceItems.size())
        return;
    setPendingAppearanceId(m_appearanceItems[size_t(tag)].id);
    for (QAbstractButton* b : std::as_const(m_appearanceButtons))
        b->setChecked(b->property("tag").toInt() == tag);
}
