// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/DailyTotals.h"
#include "core/Failure.h"
#include "core/MeritKinds.h"

// The per-user key-value store of the application. Values are JSON values;
// integers round-trip as exact signed 64-bit numbers.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    // Missing keys answer an undefined value.
    virtual QJsonValue objectForKey(const QString& key) const = 0;
    virtual void setObject(const QString& key, const QJsonValue& value) = 0;
    // A value given as the JSON text of an object, already written: the ledger's days are
    // tens of thousands of values, too many to build as a tree and serialize at every save.
    // Reads answer it parsed. The text must be a valid JSON object.
    virtual void setJsonText(const QString& key, const QByteArray& jsonObject);
    // Makes the values written so far durable. Values that could not be written stay
    // pending, and the next sync writes them with the rest.
    virtual Status sync() = 0;
    // Where a damaged or unreadable store was moved at load, or where a copy of a store that
    // held a value of the wrong kind under a known key was kept, if either happened.
    virtual QString keptAsidePath() const { return {}; }
    // The known keys whose stored values were of the wrong kind at load (the file was kept
    // aside as a copy first); empty when the file was damaged or unreadable as a whole.
    virtual QStringList keysOfWrongType() const { return {}; }

    // The typed getters answer the key's default from PreferenceOptions() while it is missing.
    qint64 integerForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    std::optional<QString> stringForKey(const QString& key) const;
    // Day dictionary; nullopt when missing or not a dictionary. Entries that are not
    // numbers read as their leading integer when they are numeric text, else 0.
    std::optional<DailyTotals> dailyTotalsForKey(const QString& key) const;
    // Kinds of each day; nullopt when missing or not a dictionary. An entry that is not an
    // object with "keys", "clicks" and "scrolls" as whole numbers of zero or more is left
    // out: that day's kinds are unknown.
    std::optional<DailyKinds> dailyKindsForKey(const QString& key) const;
    // Punch cards by year ("yyyy" → 7 arrays of 24 whole numbers of zero or more, Monday
    // first); nullopt when missing or not a dictionary. A year of any other shape is left out.
    std::optional<PunchCards> punchCardsForKey(const QString& key) const;

    void setInteger(const QString& key, qint64 v) { setObject(key, QJsonValue(v)); }
    void setBool(const QString& key, bool v) { setObject(key, QJsonValue(v)); }
    void setString(const QString& key, const QString& v) { setObject(key, QJsonValue(v)); }
    void setDailyTotals(const QString& key, const DailyTotals& totals);
    void setDailyKinds(const QString& key, const DailyKinds& kinds);
    void setPunchCards(const QString& key, const PunchCards& cards);

private:
    QJsonValue valueOrDefault(const QString& key) const;
};

// Keeps everything in memory; for tests and tools.
class MemoryPreferenceStore : public PreferenceStore {
public:
    QJsonValue objectForKey(const QString& key) const override { return m_values.value(key); }
    void setObject(const QString& key, const QJsonValue& v) override
    {
        m_values.insert(key, v);
        ++m_writes;
    }
    Status sync() override { return {}; }
    int writes() const { return m_writes; }
    const QJsonObject& values() const { return m_values; }

private:
    QJsonObject m_values;
    int m_writes = 0;
};

// A JSON file written atomically (temporary file, flush to disk, rename; see
// WriteFileAtomically: a link is written through, a read-only file is a failed save).
// The file is first read when a value is first asked for or set, not at construction: a launch
// that finds another instance running never touches it. Before that first read, the temporary
// files of an interrupted save are removed unread. Nothing the user had is overwritten without
// a copy: a file that cannot be parsed is moved aside to "<name>.damaged-<time>", one that cannot
// be read or is not a regular file (a FIFO would hang the read) to "<name>.unreadable-<time>",
// and one that holds a value of the wrong kind under a known key is copied to
// "<name>.wrong-type-<time>" before the typed getters read it by their usual rules.
class JsonFilePreferenceStore : public PreferenceStore {
public:
    explicit JsonFilePreferenceStore(QString path);
    QJsonValue objectForKey(const QString& key) const override;
    void setObject(const QString& key, const QJsonValue& v) override;
    void setJsonText(const QString& key, const QByteArray& jsonObject) override;
    Status sync() override;

    QString path() const { return m_path; }
    bool loaded() const { return m_loaded; }
    QString keptAsidePath() const override;
    QStringList keysOfWrongType() const override;

    static QString defaultPath();

private:
    void ensureLoaded() const;
    void load() const;
    QByteArray document() const;
    // Replaces each value of the wrong kind with what its typed getter reads from it, so that
    // the next save writes what the app reads and the next start finds nothing to keep aside.
    void normaliseWrongTypes() const;
    QString m_path;
    // The file's values: each key is in one of the two, a value set as text in the second.
    mutable QJsonObject m_values;
    QMap<QString, QByteArray> m_texts;
    mutable QString m_keptAside;
    mutable QStringList m_wrongTypeKeys;
    mutable std::optional<Failure> m_blockedBy; // why nothing may be written this run
    QString m_lastLogged; // the last save failure logged, so a retry does not log it again
    mutable bool m_loaded = false;
    mutable bool m_blocked = false;
    mutable bool m_pending = false;
};

// The known keys (PreferenceOptions()) in values whose values are not of their key's kind.
QStringList KeysOfWrongType(const QJsonObject& values);
