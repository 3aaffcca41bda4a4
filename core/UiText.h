// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>
#include <functional>

// The user's ordered preferred languages (QLocale::system().uiLanguages() unless replaced).
QStringList PreferredLanguages();
// Tests replace the source of the list; pass an empty function to restore the system's.
void SetPreferredLanguagesSourceForTesting(std::function<QStringList()> source);

// Chinese interface? ZORBEL_UI_LANGUAGE "zh"/"en" forces it; otherwise the first
// preferred language, lower-cased, beginning with "zh".
bool IsChineseUI();
// One of the two texts, unchanged.
QString UiText(const QString& zh, const QString& en);
