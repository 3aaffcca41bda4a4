// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/PreferenceStore.h"

#include "app/AppInfo.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <cmath>
#include <limits>

namespace {

std::optional<qint64> integerOf(const QJsonValue& v)
{
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    if (!v.isDouble())
        return std::nullopt;
    const qint64 exact = v.toInteger(kMin);
    if (exact != kMin)
        return exact;
    const double d = v.toDouble();
    if (std::isnan(d))
        return 0;
    if (d >= 9.2233720368547758e18)
        return kMax;
    if (d <= -9.2233720368547758e18)
        return kMin;
    return static_cast<qint64>(d);
}

qint64 leadingInteger(const QString& s)
{
    const QString t = s.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
        ++end;
    while (end < t.size() && t[end].isDigit() && t[end].unicode() < 128)
        ++end;
    bool ok = false;
    const qint64 v = t.left(end).toLongLong(&ok);
    return ok ? v : 0;
}

} // namespace

qint64 PreferenceStore::integerForKey(const QString& key) const
{
    return integerOf(objectForKey(key)).value_or(0);
}

bool PreferenceStore::boolForKey(const QString& key) const
{
    const QJsonValue v = objectForKey(key);
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0;
    return false;
}

std::optional<QString> PreferenceStore::stringForKey(const QString& key) const
{
    const QJsonValue v = objectForKey(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<DailyTotals> PreferenceStore::dailyTotalsForKey(const QString& key) const
{
    const QJsonValue v = objectForKey(key);
    if (!v.isObject())
        return std::nullopt;
    DailyTotals out;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonValue e = it.value();
        qint64 n = 0;
        if (auto i = integerOf(e))
            n = *i;
        else if (e.isString())
            n = leadingInteger(e.toString());
        out.insert(it.key(), n);
    }
    return out;
}

void PreferenceStore::setDailyTotals(const QString& key, const DailyTotals& totals)
{
    QJsonObject o;
    for (auto it = totals.begin(); it != totals.end(); ++it)
        o.insert(it.key(), QJsonValue(it.value()));
    setObject(key, o);
}

JsonFilePreferenceStore::JsonFilePreferenceStore(QString path) : m_path(std::move(path)) { load(); }

QString JsonFilePreferenceStore::defaultPath()
{
    return AppInfo::configHome() + QStringLiteral("/zorbel-merit/preferences.json");
}

void JsonFilePreferenceStore::load()
{
    QFile f(m_path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        // Unreadable but present: keep it aside rather than overwrite it later.
        m_keptAside = m_path + QStringLiteral(".unreadable-")
                      + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFile::rename(m_path, m_keptAside)) {
            m_keptAside.clear();
            m_blocked = true;
        }
        return;
    }
    const QByteArray data = f.readAll();
    f.close();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error == QJsonParseError::NoError && doc.isObject()) {
        m_values = doc.object();
        return;
    }
    QString aside = m_path + QStringLiteral(".damaged-")
                    + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = aside.section(QLatin1Char('~'), 0, 0) + QLatin1Char('~') + QString::number(n);
    if (QFile::rename(m_path, aside))
        m_keptAside = aside;
    else
        m_blocked = true;
}

void JsonFilePreferenceStore::setObject(const QString& key, const QJsonValue& v)
{
    if (m_values.value(key) == v && m_values.contains(key))
        return;
    m_values.insert(key, v);
    m_pending = true;
}

bool JsonFilePreferenceStore::sync()
{
    if (!m_pending)
        return true;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (m_blocked)
        return false; // a damaged file could not be moved aside: never overwrite it
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    if (!out.commit())
        return false;
    m_pending = false;
    return true;
}
