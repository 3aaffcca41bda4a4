// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreTestSupport.h"
#include "DiskFault.h"

#include "core/Clock.h"
#include "core/Ledger.h"
#include "core/PreferenceKeys.h"
#include "core/PreferenceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <cerrno>
#include <limits>
#include <sys/stat.h>

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
void writeAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
}
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}
} // namespace

TEST(PreferenceStore, SixtyFourBitIntegersRoundTripExactly)
{
    TempHome home;
    const QString path = home.path(QStringLiteral("prefs/preferences.json"));
    const qint64 values[] = {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max() - 1,
                             (qint64(1) << 53) + 1, std::numeric_limits<qint64>::min(), -1, 0};
    {
        JsonFilePreferenceStore store(path);
        DailyTotals days;
        int i = 0;
        for (qint64 v : values)
            days.insert(QStringLiteral("2026-01-%1").arg(++i, 2, 10, QLatin1Char('0')), v);
        store.setInteger(QStringLiteral("total"), values[0]);
        store.setDailyTotals(QStringLiteral("dailyTotals"), days);
        store.setBool(QStringLiteral("flag"), true);
        store.setString(QStringLiteral("name"), QStringLiteral("木鱼"));
        ASSERT_TRUE(store.sync());
    }
    JsonFilePreferenceStore again(path);
    EXPECT_EQ(again.integerForKey(QStringLiteral("total")), values[0]);
    const auto days = again.dailyTotalsForKey(QStringLiteral("dailyTotals"));
    ASSERT_TRUE(days.has_value());
    int i = 0;
    for (qint64 v : values)
        EXPECT_EQ(days->value(QStringLiteral("2026-01-%1").arg(++i, 2, 10, QLatin1Char('0'))), v);
    EXPECT_TRUE(again.boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(again.stringForKey(QStringLiteral("name")).value_or(QString()), QStringLiteral("木鱼"));
    EXPECT_FALSE(again.stringForKey(QStringLiteral("total")).has_value());
    EXPECT_TRUE(again.objectForKey(QStringLiteral("missing")).isUndefined());
}

TEST(PreferenceStore, DamagedFileIsKeptAsideAndNeverOverwritten)
{
    TempHome home;
    const QString path = home.path(QStringLiteral("prefs/preferences.json"));
    const QByteArray damaged = "{\"total\": 123456789, \"dailyTotals\": {\"2026-01-01\": 5";
    writeAll(path, damaged);
    JsonFilePreferenceStore store(path);
    EXPECT_EQ(store.integerForKey(QStringLiteral("total")), 0);
    ASSERT_FALSE(store.keptAsidePath().isEmpty());
    EXPECT_TRUE(store.keptAsidePath().contains(QStringLiteral(".damaged-")));
    EXPECT_EQ(readAll(store.keptAsidePath()), damaged);
    store.setInteger(QStringLiteral("total"), 1);
    ASSERT_TRUE(store.sync());
    EXPECT_EQ(readAll(store.keptAsidePath()), damaged);
    EXPECT_EQ(JsonFilePreferenceStore(path).integerForKey(QStringLiteral("total")), 1);
}

TEST(PreferenceStore, TopLevelThatIsNotAnObjectCountsAsDamaged)
{
    TempHome home;
    const QString path = home.path(QStringLiteral("preferences.json"));
    writeAll(path, "[1,2,3]");
    JsonFilePreferenceStore store(path);
    EXPECT_FALSE(store.keptAsidePath().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(PreferenceStore, WritesAreAtomicAndOnlyWhenSomethingChanged)
{
    TempHome home;
    const QString path = home.path(QStringLiteral("p/preferences.json"));
    JsonFilePreferenceStore store(path);
    ASSERT_TRUE(store.sync());
    EXPECT_FALSE(QFileInfo::exists(path)) << "nothing to write yet";
    store.setInteger(QStringLiteral("total"), 3);
    ASSERT_TRUE(store.sync());
    const auto inode = inodeOf(path);
    store.setInteger(QStringLiteral("total"), 3);
    ASSERT_TRUE(store.sync());
    EXPECT_EQ(inodeOf(path), inode) << "an unchanged value rewrote the file";
    store.setInteger(QStringLiteral("total"), 4);
    ASSERT_TRUE(store.sync());
    EXPECT_NE(inodeOf(path), inode) << "the new file replaces the old one by rename";
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file left";
    EXPECT_EQ(JsonFilePreferenceStore(path).integerForKey(QStringLiteral("total")), 4);
}

TEST(PreferenceStore, ReadersFollowTheirTypes)
{
    MemoryPreferenceStore s;
    s.setObject(QStringLiteral("n"), QJsonValue(QStringLiteral("12")));
    s.setObject(QStringLiteral("d"), QJsonValue(2.9));
    s.setObject(QStringLiteral("b"), QJsonValue(true));
    EXPECT_EQ(s.integerForKey(QStringLiteral("n")), 0) << "text is no number";
    EXPECT_EQ(s.integerForKey(QStringLiteral("d")), 2);
    EXPECT_EQ(s.integerForKey(QStringLiteral("b")), 1);
    EXPECT_FALSE(s.boolForKey(QStringLiteral("missing")));
    EXPECT_FALSE(s.dailyTotalsForKey(QStringLiteral("n")).has_value());
}

// A missing key reads as its row of the option table, a stored value wins over it, and the
// typed getters of a fresh store give what a first start relies on.
TEST(PreferenceStore, MissingKeysReadAsTheirDefaults)
{
    MemoryPreferenceStore fresh;
    EXPECT_EQ(fresh.integerForKey(PrefKey::total), 0);
    EXPECT_EQ(fresh.integerForKey(PrefKey::selectedScene), 0);
    EXPECT_EQ(fresh.stringForKey(PrefKey::selectedAppearanceId), QStringLiteral("builtin.woodfish"));
    EXPECT_FALSE(fresh.boolForKey(PrefKey::soundEnabled));
    EXPECT_FALSE(fresh.boolForKey(PrefKey::launchAtLoginEnabled));
    EXPECT_FALSE(fresh.stringForKey(PrefKey::windowPosition).has_value());
    EXPECT_FALSE(fresh.boolForKey(PrefKey::inputHelperWorked)) << "the input helper waits to be asked for";
    EXPECT_TRUE(PreferenceDefault(QStringLiteral("no such key")).isUndefined());

    const struct {
        QString key;
        QJsonValue stored;
    } cases[] = {{PrefKey::soundEnabled, true},
                 {PrefKey::selectedAppearanceId, QStringLiteral("a.pack")},
                 {PrefKey::total, 42},
                 {PrefKey::selectedScene, 3},
                 {PrefKey::inputHelperWorked, true}};
    for (const auto& tc : cases) {
        MemoryPreferenceStore s;
        s.setObject(tc.key, tc.stored);
        if (tc.stored.isBool())
            EXPECT_EQ(s.boolForKey(tc.key), tc.stored.toBool()) << tc.key.toStdString();
        else if (tc.stored.isString())
            EXPECT_EQ(s.stringForKey(tc.key), tc.stored.toString()) << tc.key.toStdString();
        else
            EXPECT_EQ(s.integerForKey(tc.key), tc.stored.toInteger()) << tc.key.toStdString();
    }
    QStringList keys;
    for (const PreferenceOption& option : PreferenceOptions())
        keys << option.key;
    EXPECT_EQ(keys.removeDuplicates(), 0) << "one row per key";
}

// The real store on a disk that refuses writes: the file keeps its old bytes, the failure
// names the file and the system's reason, and once there is room the next sync writes.
TEST(PreferenceStore, AFullDiskKeepsTheOldFileByteForByteAndTheNextSyncWrites)
{
    for (auto make : {&DiskFault::fileSizeLimit, &DiskFault::fullTmpfs}) {
        const std::unique_ptr<DiskFault> disk = make();
        SCOPED_TRACE(disk->name());
        if (disk->dir().isEmpty()) {
            std::printf("[  SKIPPED ] %s: %s\n", disk->name(), qPrintable(disk->reason()));
            continue;
        }
        const QString path = disk->dir() + QStringLiteral("/preferences.json");
        QByteArray before;
        {
            JsonFilePreferenceStore store(path);
            store.setInteger(QStringLiteral("total"), 41);
            ASSERT_TRUE(store.sync());
            before = readAll(path);
        }
        JsonFilePreferenceStore store(path);
        DailyTotals days;
        for (int d = 1; d <= 28; ++d)
            days.insert(QStringLiteral("2026-02-%1").arg(d, 2, 10, QLatin1Char('0')), 1000 + d);
        store.setInteger(QStringLiteral("total"), 42);
        store.setDailyTotals(QStringLiteral("dailyTotals"), days);
        disk->makeFull();
        EXPECT_FALSE(store.sync());
        const Status failed = store.sync();
        EXPECT_FALSE(failed) << "still failing: nothing was written in between";
        disk->makeRoom();
        EXPECT_EQ(readAll(path), before);
        EXPECT_EQ(failed.failure().path, path);
        EXPECT_TRUE(failed.failure().error == ENOSPC || failed.failure().error == EFBIG)
            << failed.failure().describe().toStdString();
        EXPECT_EQ(QDir(disk->dir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("preferences.json")})
            << "no temporary file left behind";
        ASSERT_TRUE(store.sync());
        JsonFilePreferenceStore again(path);
        EXPECT_EQ(again.integerForKey(QStringLiteral("total")), 42);
        EXPECT_EQ(again.dailyTotalsForKey(QStringLiteral("dailyTotals")).value_or(DailyTotals{}), days);
    }
}

// The ledger on the real store: a save that fails keeps the totals dirty, and a later
// save tick writes them once the disk has room.
TEST(PreferenceStore, TheLedgerStaysDirtyUntilASaveReachesTheDisk)
{
    TempHome home;
    const QString path = home.path(QStringLiteral("home/.config/zorbel-merit/preferences.json"));
    JsonFilePreferenceStore store(path);
    ManualClock clock(1.75e9);
    Ledger ledger(clock, store);
    ledger.load();
    ledger.addMerit(MeritKind::Key);
    ledger.addMerit(MeritKind::Key);
    {
        FileSizeLimit full(8);
        EXPECT_FALSE(ledger.save());
        EXPECT_TRUE(ledger.dirty());
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    EXPECT_TRUE(ledger.save());
    EXPECT_FALSE(ledger.dirty());
    EXPECT_EQ(JsonFilePreferenceStore(path).integerForKey(QStringLiteral("total")), 2);
}

// A damaged file kept aside whose dated name is taken gets a counter beside the store,
// even when the directory's name holds a tilde.
TEST(PreferenceStore, AKeptAsideNameThatIsTakenStaysBesideTheStore)
{
    TempHome home;
    const QString dir = home.path(QStringLiteral("odd~name/zorbel~merit"));
    const QString path = dir + QStringLiteral("/preferences.json");
    for (int round = 0; round < 3; ++round) {
        writeAll(path, "{ damaged " + QByteArray::number(round));
        JsonFilePreferenceStore store(path);
        ASSERT_FALSE(store.keptAsidePath().isEmpty());
        EXPECT_EQ(QFileInfo(store.keptAsidePath()).absolutePath(), dir) << store.keptAsidePath().toStdString();
        EXPECT_EQ(readAll(store.keptAsidePath()), "{ damaged " + QByteArray::number(round));
    }
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 3) << "every damaged file kept, none overwritten";
}

// The ledger's large values go to the file as text written by hand and spliced in beside the
// values Qt writes: the file stays one valid JSON object, and every value reads back exactly,
// keys that need escaping included.
TEST(PreferenceStore, ValuesWrittenAsTextReadBackExactly)
{
    TempHome home;
    const QString path = home.path(QStringLiteral("p/preferences.json"));
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    const DailyTotals days = {{QStringLiteral("2026-01-01"), kMax},
                              {QStringLiteral("2026-01-02"), -1},
                              {QStringLiteral("say \"hi\"\\now"), 3},
                              {QStringLiteral("功德\n\t\u0001"), 4}};
    const DailyKinds kinds = {{QStringLiteral("2026-01-01"), KindCounts{kMax - 2, 1, 1}},
                              {QStringLiteral("2026-01-03"), KindCounts{0, 0, 0}}};
    PunchCards cards;
    cards[2026].at(0, 0) = 1;
    cards[2026].at(6, 23) = kMax;
    cards[1999].at(3, 12) = 42;
    const struct {
        const char* what;
        bool smallValues;
    } cases[] = {{"beside other values", true}, {"alone", false}};
    for (const auto& tc : cases) {
        QFile::remove(path);
        {
            JsonFilePreferenceStore store(path);
            if (tc.smallValues) {
                store.setInteger(QStringLiteral("total"), 12);
                store.setString(QStringLiteral("selectedAppearanceId"), QStringLiteral("木鱼"));
                store.setObject(QStringLiteral("ZorbelMeritPosition"), QJsonObject{{QStringLiteral("x"), 5}});
            }
            store.setDailyTotals(QStringLiteral("dailyTotals"), days);
            store.setDailyKinds(QStringLiteral("dailyKinds"), kinds);
            store.setPunchCards(QStringLiteral("punchCards"), cards);
            store.setDailyKinds(QStringLiteral("empty"), {});
            EXPECT_EQ(store.dailyKindsForKey(QStringLiteral("dailyKinds")), kinds) << tc.what << ": read before the sync";
            ASSERT_TRUE(store.sync()) << tc.what;
        }
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(readAll(path), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << tc.what << ": " << error.errorString().toStdString();
        ASSERT_TRUE(doc.isObject()) << tc.what;
        EXPECT_EQ(doc.object().size(), tc.smallValues ? 7 : 4) << tc.what;
        JsonFilePreferenceStore again(path);
        EXPECT_EQ(again.dailyTotalsForKey(QStringLiteral("dailyTotals")), days) << tc.what;
        EXPECT_EQ(again.dailyKindsForKey(QStringLiteral("dailyKinds")), kinds) << tc.what;
        EXPECT_EQ(again.punchCardsForKey(QStringLiteral("punchCards")), cards) << tc.what;
        EXPECT_EQ(again.dailyKindsForKey(QStringLiteral("empty")), DailyKinds{}) << tc.what;
        if (tc.smallValues) {
            EXPECT_EQ(again.integerForKey(QStringLiteral("total")), 12);
            EXPECT_EQ(again.stringForKey(QStringLiteral("selectedAppearanceId")), QStringLiteral("木鱼"));
        }
    }

    // The same text again writes nothing; a value set afterwards replaces the text.
    JsonFilePreferenceStore store(path);
    store.setDailyTotals(QStringLiteral("dailyTotals"), days);
    ASSERT_TRUE(store.sync());
    const auto inode = inodeOf(path);
    store.setDailyTotals(QStringLiteral("dailyTotals"), days);
    ASSERT_TRUE(store.sync());
    EXPECT_EQ(inodeOf(path), inode) << "an unchanged text rewrote the file";
    store.setObject(QStringLiteral("dailyTotals"), QJsonObject{{QStringLiteral("2026-02-02"), 2}});
    ASSERT_TRUE(store.sync());
    EXPECT_EQ(JsonFilePreferenceStore(path).dailyTotalsForKey(QStringLiteral("dailyTotals")),
              (DailyTotals{{QStringLiteral("2026-02-02"), 2}}));
}

// Kinds and punch cards are counts: an entry of any other shape is left out, the rest read.
TEST(PreferenceStore, KindsAndCardsOfTheWrongShapeAreLeftOut)
{
    const QJsonObject good{{QStringLiteral("keys"), 3}, {QStringLiteral("clicks"), 0}, {QStringLiteral("scrolls"), 1}};
    const auto with = [&](const char* field, const QJsonValue& v) {
        QJsonObject o = good;
        o.insert(QLatin1String(field), v);
        return o;
    };
    QJsonObject without = good;
    without.remove(QStringLiteral("clicks"));
    const struct {
        const char* what;
        QJsonValue entry;
        bool read;
    } days[] = {
        {"whole numbers", good, true},
        {"a field more", with("touches", 9), true},
        {"zero", with("keys", 0), true},
        {"negative", with("keys", -1), false},
        {"a fraction", with("clicks", 1.5), false},
        {"text", with("scrolls", QStringLiteral("1")), false},
        {"true", with("keys", true), false},
        {"null", with("keys", QJsonValue::Null), false},
        {"a field missing", without, false},
        {"an array", QJsonArray{3, 0, 1}, false},
        {"a number", 4, false},
    };
    for (const auto& tc : days) {
        MemoryPreferenceStore s;
        s.setObject(QStringLiteral("k"), QJsonObject{{QStringLiteral("2026-01-01"), tc.entry},
                                                     {QStringLiteral("2026-01-02"), good}});
        const auto read = s.dailyKindsForKey(QStringLiteral("k"));
        ASSERT_TRUE(read.has_value()) << tc.what;
        EXPECT_EQ(read->contains(QStringLiteral("2026-01-01")), tc.read) << tc.what;
        EXPECT_EQ(read->value(QStringLiteral("2026-01-02")), (KindCounts{3, 0, 1})) << tc.what;
    }

    const auto rows = [](int weekdays, int hours, const QJsonValue& cell) {
        QJsonArray card;
        for (int w = 0; w < weekdays; ++w) {
            QJsonArray row;
            for (int h = 0; h < hours; ++h)
                row.append(w == 1 && h == 2 ? cell : QJsonValue(w * 24 + h));
            card.append(row);
        }
        return card;
    };
    const struct {
        const char* what;
        QString year;
        QJsonValue card;
        bool read;
    } cards[] = {
        {"7 x 24 counts", QStringLiteral("2026"), rows(7, 24, 7), true},
        {"six weekdays", QStringLiteral("2026"), rows(6, 24, 7), false},
        {"25 hours", QStringLiteral("2026"), rows(7, 25, 7), false},
        {"a negative hour", QStringLiteral("2026"), rows(7, 24, -7), false},
        {"a text hour", QStringLiteral("2026"), rows(7, 24, QStringLiteral("7")), false},
        {"not a year", QStringLiteral("twenty"), rows(7, 24, 7), false},
        {"an object", QStringLiteral("2026"), QJsonObject{{QStringLiteral("monday"), 1}}, false},
    };
    for (const auto& tc : cards) {
        MemoryPreferenceStore s;
        s.setObject(QStringLiteral("c"), QJsonObject{{tc.year, tc.card}, {QStringLiteral("2025"), rows(7, 24, 7)}});
        const auto read = s.punchCardsForKey(QStringLiteral("c"));
        ASSERT_TRUE(read.has_value()) << tc.what;
        EXPECT_EQ(read->size(), tc.read ? 2 : 1) << tc.what;
        EXPECT_EQ(read->value(2025).at(1, 2), 7) << tc.what;
        EXPECT_EQ(read->value(2025).at(6, 23), 6 * 24 + 23) << tc.what << ": Sunday's last hour";
    }
    MemoryPreferenceStore none;
    EXPECT_FALSE(none.dailyKindsForKey(QStringLiteral("k")).has_value());
    EXPECT_FALSE(none.punchCardsForKey(QStringLiteral("c")).has_value());
}

// A preferences file as the last release wrote it (Qt's indented JSON of the same keys, no kinds,
// no punch cards): it loads as before, and the first save keeps every value it held, adding the
// new keys beside them.
TEST(PreferenceStore, AStoreOfTheLastReleaseLoadsAndSavesWithoutLosingAnything)
{
    TempHome home;
    const QString path = home.path(QStringLiteral("home/.config/zorbel-merit/preferences.json"));
    const QJsonObject days{{QStringLiteral("2025-12-30"), 1200},
                           {QStringLiteral("2025-12-31"), 3},
                           {QStringLiteral("2026-01-01"), 77},
                           {QStringLiteral("not-a-day"), 5}};
    const QJsonObject old{{QStringLiteral("total"), 1285},
                          {QStringLiteral("dailyTotals"), days},
                          {QStringLiteral("selectedAppearanceId"), QStringLiteral("my.pack")},
                          {QStringLiteral("selectedScene"), 0},
                          {QStringLiteral("launchAtLoginConfigured"), true},
                          {QStringLiteral("launchAtLoginEnabled"), false},
                          {QStringLiteral("soundEnabled"), true},
                          {QStringLiteral("ZorbelMeritPosition"),
                           QJsonObject{{QStringLiteral("x"), 1140}, {QStringLiteral("y"), 10},
                                       {QStringLiteral("width"), 120}, {QStringLiteral("height"), 125}}}};
    writeAll(path, QJsonDocument(old).toJson(QJsonDocument::Indented)); // how that release wrote it
    EnvGuard tz("TZ", QByteArray("UTC"));
    ManualClock clock(LocalTime(2026, 1, 1, 18, 0, 0)); // a Thursday
    JsonFilePreferenceStore store(path);
    Ledger ledger(clock, store);
    ledger.load();
    EXPECT_EQ(ledger.total(), 1285);
    EXPECT_EQ(ledger.todayTotal(), 77);
    EXPECT_TRUE(ledger.dailyKinds().isEmpty());
    EXPECT_TRUE(ledger.save()) << "nothing to save";
    EXPECT_EQ(QJsonDocument::fromJson(readAll(path)).object(), old) << "loading changed nothing on disk";

    ledger.addMerit(MeritKind::Click);
    ASSERT_TRUE(ledger.save());
    const QJsonObject now = QJsonDocument::fromJson(readAll(path)).object();
    QJsonObject expected = old;
    QJsonObject expectedDays = days;
    expectedDays.insert(QStringLiteral("2026-01-01"), 78);
    expected.insert(QStringLiteral("dailyTotals"), expectedDays);
    expected.insert(QStringLiteral("total"), 1286);
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(now.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(now.value(QStringLiteral("dailyKinds")), QJsonValue(QJsonObject()))
        << "today had merit before: its kinds are unknown, not invented";
    EXPECT_EQ(now.value(QStringLiteral("punchCards")).toObject().value(QStringLiteral("2026")).toArray().at(3).toArray().at(18),
              QJsonValue(1))
        << "Thursday, 18 to 19";
    EXPECT_EQ(now.size(), expected.size() + 2) << "the two new keys and nothing else";
}
