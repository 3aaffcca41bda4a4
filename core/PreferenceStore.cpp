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
#include <QRegularExpression>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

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

// A whole number that reads back as itself.
bool isExactInteger(const QJsonValue& v)
{
    return v.isDouble() && v.toInteger(1) == v.toInteger(2);
}

// A day entry as the day dictionary's reader takes it without loss: an integer, or an integer
// written as text.
bool isDayEntry(const QJsonValue& v)
{
    if (isExactInteger(v))
        return true;
    if (!v.isString())
        return false;
    static const QRegularExpression integerText(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    bool fits = false;
    v.toString().trimmed().toLongLong(&fits);
    return fits && integerText.match(v.toString()).hasMatch();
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

// A day's kinds exactly as the reader keeps them: the three counts and nothing else.
bool isDayKindsEntry(const QJsonValue& v)
{
    const QJsonObject day = v.toObject();
    return v.isObject() && day.size() == 3 && countOf(day.value(QLatin1String("keys")))
        && countOf(day.value(QLatin1String("clicks"))) && countOf(day.value(QLatin1String("scrolls")));
}

// The year of a punch card's key, written as the ledger writes it ("2026"): "+2026" or
// "02026" would read as the same year as "2026" and one card would silently replace the other.
std::optional<int> punchCardYear(const QString& key)
{
    bool ok = false;
    const int year = key.toInt(&ok);
    if (!ok || QString::number(year) != key)
        return std::nullopt;
    return year;
}

bool isPunchCardEntry(const QString& year, const QJsonValue& v)
{
    const bool isYear = punchCardYear(year).has_value();
    const QJsonArray rows = v.toArray();
    if (!isYear || !v.isArray() || rows.size() != PunchCard::kWeekdays)
        return false;
    for (const QJsonValue& row : rows) {
        const QJsonArray hours = row.toArray();
        if (!row.isArray() || hours.size() != PunchCard::kHours)
            return false;
        for (const QJsonValue& cell : hours)
            if (!countOf(cell))
                return false;
    }
    return true;
}

// An object whose every entry (key, value) passes `valid`.
template <typename Valid> bool everyEntry(const QJsonValue& v, Valid&& valid)
{
    if (!v.isObject())
        return false;
    const QJsonObject o = v.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!valid(it.key(), it.value()))
            return false;
    return true;
}

bool hasType(const QJsonValue& v, PreferenceType type)
{
    switch (type) {
    case PreferenceType::Integer:
        return isExactInteger(v);
    case PreferenceType::Number:
        return v.isDouble();
    case PreferenceType::Bool:
        return v.isBool();
    case PreferenceType::String:
        return v.isString();
    case PreferenceType::Object:
        return v.isObject();
    case PreferenceType::DayTotals:
        return everyEntry(v, [](const QString&, const QJsonValue& day) { return isDayEntry(day); });
    case PreferenceType::DayKinds:
        return everyEntry(v, [](const QString&, const QJsonValue& day) { return isDayKindsEntry(day); });
    case PreferenceType::PunchCards:
        return everyEntry(v, isPunchCardEntry);
    }
    return false;
}

QJsonObject dayTotalsObject(const DailyTotals& totals)
{
    QJsonObject o;
    for (auto it = totals.begin(); it != totals.end(); ++it)
        o.insert(it.key(), QJsonValue(it.value()));
    return o;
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
        const std::optional<int> isYear = punchCardYear(it.key());
        const QJsonArray rows = it.value().toArray();
        if (!isYear || rows.size() != PunchCard::kWeekdays)
            continue;
        const int year = *isYear;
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

QStringList KeysOfWrongType(const QJsonObject& values)
{
    QStringList wrong;
    for (const PreferenceOption& option : PreferenceOptions()) {
        const auto it = values.constFind(option.key);
        if (it != values.constEnd() && !hasType(it.value(), option.type))
            wrong << option.key;
    }
    return wrong;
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

QStringList JsonFilePreferenceStore::keysOfWrongType() const
{
    ensureLoaded();
    return m_wrongTypeKeys;
}

QString JsonFilePreferenceStore::defaultPath()
{
    return AppInfo::configHome() + QStringLiteral("/zorbel-merit/preferences.json");
}

void JsonFilePreferenceStore::load() const
{
    // An interrupted save (a kill while it flushed, a crash) leaves its temporary file beside
    // the store. Only this instance writes the store, and it has not written yet.
    for (const QString& leftover : RemoveLeftoverTemporaries(m_path))
        qCInfo(lcStore).noquote() << "removed" << leftover << "left behind by an interrupted save";

    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A name beside the store that is free: a name that is taken gets a counter appended to
    // the whole base name, so the file always stays beside the store whatever characters its
    // path holds.
    const auto freeName = [](const QString& base) {
        QString name = base;
        for (int n = 2; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++n)
            name = base + QLatin1Char('~') + QString::number(n);
        return name;
    };
    // A new file holding data, as private as the store itself: 0 or the system's error (and
    // then no file).
    const auto writeNewCopy = [this](const QString& copy, const QByteArray& data) {
        const QByteArray copyName = QFile::encodeName(copy);
        int copyError = 0;
        struct stat st {};
        const mode_t mode = ::stat(QFile::encodeName(m_path).constData(), &st) == 0 ? st.st_mode & 0666 : 0600;
        const int out = ::open(copyName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (out < 0)
            return errno;
        for (qsizetype done = 0; done < data.size() && copyError == 0;) {
            const ssize_t n = ::write(out, data.constData() + done, size_t(data.size() - done));
            if (n >= 0)
                done += n;
            else if (errno != EINTR)
                copyError = errno;
        }
        if (copyError == 0 && ::fsync(out) != 0)
            copyError = errno;
        if (::close(out) != 0 && copyError == 0)
            copyError = errno;
        if (copyError != 0)
            ::unlink(copyName.constData());
        return copyError;
    };
    const auto keepAside = [this, &freeName](const QString& base, const QString& why) {
        const QString aside = freeName(base);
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
    const QString unreadable = m_path + QStringLiteral(".unreadable-") + stamp;

    // Read without waiting (a FIFO would make a plain open wait for a writer) and only when it
    // is a regular file: a FIFO, a device or a socket is kept aside like a damaged file.
    const Result<QByteArray> read = ReadRegularFile(m_path, {});
    if (!read) {
        if (read.failure().error == ENOENT)
            return; // nothing saved yet (or a link to a file that is not there yet)
        // Unreadable but present: keep it aside rather than overwrite it later.
        keepAside(unreadable, QStringLiteral("cannot be read (%1)").arg(read.failure().reasonText()));
        return;
    }
    const QByteArray& data = read.value();
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        const QString why = err.error != QJsonParseError::NoError
                                ? QStringLiteral("is damaged (%1 at byte %2)").arg(err.errorString()).arg(err.offset)
                                : QStringLiteral("holds no settings object");
        if (!QFileInfo(m_path).isSymLink()) {
            keepAside(m_path + QStringLiteral(".damaged-") + stamp, why);
            return;
        }
        // A store that is a link (a dotfiles manager's) stays one: its damaged file is copied
        // aside, and the next save writes a new one through the link.
        const QString copy = freeName(m_path + QStringLiteral(".damaged-") + stamp);
        if (const int copyError = writeNewCopy(copy, data); copyError != 0) {
            m_blocked = true;
            m_blockedBy = Failure::system(
                UiText(QStringLiteral("无法保留一份副本"), QStringLiteral("Could not keep a copy of the file as")), copy,
                copyError);
            qCWarning(lcStore).noquote() << m_path << why << "and no copy could be kept:" << m_blockedBy->describe()
                                         << "- nothing will be saved this run";
            return;
        }
        m_keptAside = copy;
        qCWarning(lcStore).noquote() << m_path << why << "- a copy was kept as" << copy << "(the link stays)";
        return;
    }
    m_values = doc.object();

    // A known key with a value of the wrong kind ("total": "1000") reads by the getters' rules,
    // which would lose it at the next save: a copy of the file is kept first. A copy rather than
    // a move, so that a store that is a link stays one.
    const QStringList wrong = KeysOfWrongType(m_values);
    if (wrong.isEmpty())
        return;
    const QString why = QStringLiteral("holds values of the wrong kind under %1").arg(wrong.join(QStringLiteral(", ")));
    const QString copy = freeName(m_path + QStringLiteral(".wrong-type-") + stamp);
    const int copyError = writeNewCopy(copy, data);
    m_wrongTypeKeys = wrong;
    if (copyError != 0) {
        // Without a copy the file must not be replaced: the store stays read-only this run.
        m_blocked = true;
        m_blockedBy = Failure::system(
            UiText(QStringLiteral("无法保留一份副本"), QStringLiteral("Could not keep a copy of the file as")), copy,
            copyError);
        qCWarning(lcStore).noquote() << m_path << why << "and no copy could be kept:" << m_blockedBy->describe()
                                     << "- nothing will be saved this run";
        return;
    }
    m_keptAside = copy;
    qCWarning(lcStore).noquote() << m_path << why << "- a copy was kept as" << copy;
    normaliseWrongTypes();
}

void JsonFilePreferenceStore::normaliseWrongTypes() const
{
    for (const PreferenceOption& option : PreferenceOptions()) {
        if (!m_wrongTypeKeys.contains(option.key))
            continue;
        switch (option.type) {
        case PreferenceType::Integer:
            m_values.insert(option.key, QJsonValue(integerForKey(option.key)));
            break;
        case PreferenceType::Bool:
            m_values.insert(option.key, QJsonValue(boolForKey(option.key)));
            break;
        case PreferenceType::DayTotals:
            if (const std::optional<DailyTotals> days = dailyTotalsForKey(option.key))
                m_values.insert(option.key, dayTotalsObject(*days));
            else
                m_values.remove(option.key);
            break;
        // What the readers keep of them (the entries of the right shape), as they will be saved.
        case PreferenceType::DayKinds:
            if (const std::optional<DailyKinds> kinds = dailyKindsForKey(option.key))
                m_values.insert(option.key, QJsonDocument::fromJson(JsonText::Object(
                                                {entries(*kinds, 72, JsonText::appendDayKinds)})).object());
            else
                m_values.remove(option.key);
            break;
        case PreferenceType::PunchCards:
            if (const std::optional<PunchCards> cards = punchCardsForKey(option.key))
                m_values.insert(option.key, QJsonDocument::fromJson(JsonText::Object(
                                                {entries(*cards, 7 * 24 * 4 + 128, JsonText::appendPunchCard)})).object());
            else
                m_values.remove(option.key);
            break;
        case PreferenceType::Number:
        case PreferenceType::String:
        case PreferenceType::Object:
            // Their getters answer nothing for a value of another kind; once removed, the
            // callers' own fallback (the woodfish, the default place) is what they get.
            m_values.remove(option.key);
            break;
        }
    }
    m_pending = true;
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
