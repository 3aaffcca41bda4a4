// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Logging.h"

Q_LOGGING_CATEGORY(lcApp, "zorbel.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStore, "zorbel.store", QtInfoMsg)
Q_LOGGING_CATEGORY(lcInput, "zorbel.input", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScene, "zorbel.scene", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPacks, "zorbel.packs", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAppearance, "zorbel.appearance", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCalendar, "zorbel.calendar", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLogin, "zorbel.login", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "zorbel.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSound, "zorbel.sound", QtInfoMsg)
