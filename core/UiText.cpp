// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/UiText.h"

#include <QLocale>

namespace {
// Picks the Chinese or English text on every call, without caching: the environment variable
// decides first, then the first preferred language, taken from this replaceable source or from the
// system locale.
std::function<QStringList()>& languagesSource()
{
    static std::function<QStringList()> source;
    return source;
}
} // namespace

QStringList PreferredLanguages()
{
    if (languagesSource())
        return languagesSource()();
    return QLocale::system().uiLanguages();
}

void SetPreferredLanguagesSourceForTesting(std::function<QStringList()> source)
{
    languagesSource() = std::move(source);
}

bool IsChineseUI()
{
    const QByteArray forced = qgetenv("ZORBEL_UI_LANGUAGE");
    if (forced == "zh")
        return true;
    if (forced == "en")
        return false;
    const QStringList langs = PreferredLanguages();
    // first() needs a non-empty list; with no languages the interface is English.
    if (langs.isEmpty())
        return false;
    return langs.first().toLower().startsWith(QLatin1String("zh"));
}

QString UiText(const QString& zh, const QString& en) { return IsChineseUI() ? zh : en; }
