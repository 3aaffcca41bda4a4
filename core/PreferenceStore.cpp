// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PreferenceStore.h"
#include "core/PreferenceKeys.h"

#include "core/AppInfo.h"
#include "core/AtomicFile.h"
#include "core/JsonText.h"
#include "core/Logging.h"
#include "core/UiText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <filesystem>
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

// A count of merits: a whole number of zero or more, nothing else.
std::optional<qint64> countOf(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const qint64 n = v.toInteger(-1);
    if (n < 0)
        return std::nullopt;
    return n;
}

} // namespace

QJsonValue PreferenceStore::valueOrDefault(const QString& key) const
{
    const QJsonValue v = objectForKey(key);
    return v.isUndefined() ? PreferenceDefault(key) : v;
}

qint64 PreferenceStore::integerForKey(const QString& key) const
{
    return integerOf(valueOrDefault(key)).value_or(0);
}

bool PreferenceStore::boolForKey(const QString& key) const
{
    const QJsonValue v = valueOrDefault(key);
    if (v.isBool())
        return v.toBool();
    if (v.isDouble())
        return v.toDouble() != 0;
    return false;
}

std::optional<QString> PreferenceStore::stringForKey(const QString& key) const
{
    const QJsonValue v = valueOrDefault(key);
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

std::optional<DailyKinds> PreferenceStore::dailyKindsForKey(const QString& key) const
{
    const QJsonValue v = objectForKey(key);
    if (!v.isObject())
        return std::nullopt;
    DailyKinds out;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QJsonObject day = it.value().toObject();
        const auto keys = countOf(day.value(QLatin1String("keys")));
        const auto clicks = countOf(day.value(QLatin1String("clicks")));
        const auto scrolls = countOf(day.value(QLatin1String("scrolls")));
        if (keys && clicks && scrolls)
            out.insert(it.key(), KindCounts{*keys, *clicks, *scrolls});
    }
    return out;
}

std::optional<PunchCards> PreferenceStore::punchCardsForKey(const QString& key) const
{
    const QJsonValue v = objectForKey(key);
    if (!v.isObject())
        return std::nullopt;
    PunchCards out;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool isYear = false;
        const int year = it.key().toInt(&isYear);
        const QJsonArray rows = it.value().toArray();
        if (!isYear || rows.size() != PunchCard::kWeekdays)
            continue;
        PunchCard card;
        bool whole = true;
        for (int weekday = 0; weekday < PunchCard::kWeekdays && whole; ++weekday) {
            const QJsonArray hours = rows.at(weekday).toArray();
            whole = hours.size() == PunchCard::kHours;
            for (int hour = 0; hour < PunchCard::kHours && whole; ++hour) {
                const auto n = countOf(hours.at(hour));
                whole = n.has_value();
                card.at(weekday, hour) = n.value_or(0);
            }
        }
        if (whole)
            out.insert(year, card);
    }
    return out;
}

void PreferenceStore::setJsonText(const QString& key, const QByteArray& jsonObject)
{
    setObject(key, QJsonDocument::fromJson(jsonObject).object());
}

namespace {
// The entries of a map joined into one run of an object.
template <typename Map, typename Entry> QByteArray entries(const Map& map, qsizetype bytesPerEntry, Entry entry)
{
    QByteArray run;
    run.reserve(map.size() * bytesPerEntry);
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!run.isEmpty())
            run += JsonText::kSeparator;
        entry(run, it.key(), it.value());
    }
    return run;
}
} // namespace

void PreferenceStore::setDailyTotals(const QString& key, const DailyTotals& totals)
{
    setJsonText(key, JsonText::Object({entries(totals, 32, JsonText::appendDayTotal)}));
}

void PreferenceStore::setDailyKinds(const QString& key, const DailyKinds& kinds)
{
    setJsonText(key, JsonText::Object({entries(kinds, 72, JsonText::appendDayKinds)}));
}

void PreferenceStore::setPunchCards(const QString& key, const PunchCards& cards)
{
    setJsonText(key, JsonText::Object({entries(cards, 7 * 24 * 4 + 128, JsonText::appendPunchCard)}));
}

JsonFilePreferenceStore::JsonFilePreferenceStore(QString path) : m_path(std::move(path))
{ }

void JsonFilePreferenceStore::ensureLoaded() const
{
    if (m_loaded)
        return;
    m_loaded = true;
    load();
}

QJsonValue JsonFilePreferenceStore::objectForKey(const QString& key) const
{
    ensureLoaded();
    if (const auto text = m_texts.constFind(key); text != m_texts.constEnd())
        return QJsonDocument::fromJson(*text).object();
    return m_values.value(key);
}

QString JsonFilePreferenceStore::keptAsidePath() const
{
    ensureLoaded();
    return m_keptAside;
}

QString JsonFilePreferenceStore::defaultPath()
{
    return AppInfo::configHome() + QStringLiteral("/zorbel-merit/preferences.json");
}

void JsonFilePreferenceStore::load() const
{
    QFile f(m_path);
    if (!f.exists())
        return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const auto keepAside = [this](const QString& base, const QString& why) {
        // A name that is taken gets a counter appended to the whole base name, so the
        // file always stays beside the store whatever characters its path holds.
        QString aside = base;
        for (int n = 2; QFileInfo::exists(aside); ++n)
            aside = base + QLatin1Char('~') + QString::number(n);
        QFile original(m_path);
        if (original.rename(aside)) {
            m_keptAside = aside;
            qCWarning(lcStore).noquote() << m_path << why << "- kept aside as" << aside;
        } else {
            // Never overwrite what could not be moved: the store stays read-only this run.
            m_blocked = true;
            m_blockedBy = Failure::because(
                UiText(QStringLiteral("无法移开损坏的文件"), QStringLiteral("Could not move the damaged file aside:")),
                m_path, original.errorString());
            qCWarning(lcStore).noquote() << m_path << why << "and could not be kept aside:" << original.errorString()
                                         << "- nothing will be saved this run";
        }
    };
    if (!f.open(QIODevice::ReadOnly)) {
        // Unreadable but present: keep it aside rather than overwrite it later.
        keepAside(m_path + QStringLiteral(".unreadable-") + stamp,
                  QStringLiteral("cannot be read (%1)").arg(f.errorString()));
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
    keepAside(m_path + QStringLiteral(".damaged-") + stamp,
              err.error != QJsonParseError::NoError
                  ? QStringLiteral("is damaged (%1 at byte %2)").arg(err.errorString()).arg(err.offset)
                  : QStringLiteral("holds no settings object"));
}

void JsonFilePreferenceStore::setObject(const QString& key, const QJsonValue& v)
{
    ensureLoaded();
    if (m_texts.remove(key) == 0 && m_values.value(key) == v && m_values.contains(key))
        return;
    m_values.insert(key, v);
    m_pending = true;
}

void JsonFilePreferenceStore::setJsonText(const QString& key, const QByteArray& jsonObject)
{
    ensureLoaded();
    if (const auto text = m_texts.constFind(key); text != m_texts.constEnd() && *text == jsonObject)
        return;
    m_texts.insert(key, jsonObject);
    m_values.remove(key);
    m_pending = true;
}

QByteArray JsonFilePreferenceStore::document() const
{
    // The small values as Qt writes them, then the texts spliced in before the closing brace:
    // the large values are never parsed back or written again value by value.
    QByteArray out = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
    if (m_texts.isEmpty())
        return out;
    qsizetype size = out.size() + 4;
    for (auto it = m_texts.begin(); it != m_texts.end(); ++it)
        size += it.key().size() + it.value().size() + 12;
    out.reserve(size);
    out.chop(2); // "}\n"
    bool any = !m_values.isEmpty();
    for (auto it = m_texts.begin(); it != m_texts.end(); ++it) {
        if (any) {
            out.chop(1); // the newline after the value before
            out += ",\n";
        }
        any = true;
        out += "    ";
        JsonText::appendString(out, it.key());
        out += ": ";
        out += it.value();
        out += '\n';
    }
    out += "}\n";
    return out;
}

Status JsonFilePreferenceStore::sync()
{
    ensureLoaded();
    if (!m_pending)
        return {};
    if (m_blocked)
        return *m_blockedBy; // a damaged file could not be moved aside: never overwrite it
    const auto failed = [this](const Failure& failure) {
        // Logged once per distinct reason: the save tick retries every few seconds.
        const QString text = failure.describe();
        if (text != m_lastLogged)
            qCWarning(lcStore).noquote() << "cannot save the settings:" << text;
        m_lastLogged = text;
        return failure;
    };
    const QString dir = QFileInfo(m_path).absolutePath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(dir).toStdString()), ec);
    if (ec)
        return failed(Failure::system(UiText(QStringLiteral("无法创建文件夹"), QStringLiteral("Could not create the folder")),
                                      dir, ec.value()));
    if (Status written = WriteFileAtomically(m_path, document());
        !written)
        return failed(written.failure());
    if (!m_lastLogged.isEmpty())
        qCInfo(lcStore).noquote() << "settings saved again to" << m_path;
    m_lastLogged.clear();
    m_pending = false;
    return {};
}
