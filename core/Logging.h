// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QLoggingCategory>

// One logging category per subsystem. Failures that the app survives are logged as
// warnings (shown by default, on standard error); QT_LOGGING_RULES="zorbel.*.debug=true"
// shows the rest.
Q_DECLARE_LOGGING_CATEGORY(lcApp)        // start-up, single instance, shutdown
Q_DECLARE_LOGGING_CATEGORY(lcStore)      // the preferences file
Q_DECLARE_LOGGING_CATEGORY(lcInput)      // input sources and access
Q_DECLARE_LOGGING_CATEGORY(lcScene)      // drawing the main window
Q_DECLARE_LOGGING_CATEGORY(lcPacks)      // pack validation, store and import
Q_DECLARE_LOGGING_CATEGORY(lcAppearance) // catalogue, picker, opening files
Q_DECLARE_LOGGING_CATEGORY(lcCalendar)   // calendar windows and export
Q_DECLARE_LOGGING_CATEGORY(lcLogin)      // the autostart entry
Q_DECLARE_LOGGING_CATEGORY(lcUi)         // menus, alerts, help
Q_DECLARE_LOGGING_CATEGORY(lcSound)      // the knock
