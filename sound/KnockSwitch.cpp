// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/KnockSwitch.h"

#include "core/Logging.h"
#include "core/PreferenceKeys.h"
#include "core/PreferenceStore.h"
#include "sound/KnockSound.h"

KnockSwitch::KnockSwitch(PreferenceStore& preferences, Factory make)
    : m_preferences(preferences), m_make(std::move(make))
{ }

KnockSwitch::~KnockSwitch() = default;

bool KnockSwitch::isEnabled() const
{
    return m_preferences.boolForKey(PrefKey::soundEnabled);
}

Status KnockSwitch::toggle()
{
    const bool on = !isEnabled();
    m_preferences.setBool(PrefKey::soundEnabled, on);
    Status stored = m_preferences.sync();
    if (!stored)
        qCWarning(lcSound).noquote() << "the sound setting could not be saved:" << stored.failure().describe();
    qCInfo(lcSound) << "sound" << (on ? "on" : "off");
    prepare();
    return stored;
}

void KnockSwitch::prepare()
{
    if (m_sound || !isEnabled() || !m_make)
        return;
    m_sound = m_make();
}

bool KnockSwitch::contact()
{
    if (!m_sound || !isEnabled())
        return false;
    m_sound->knock();
    return true;
}
