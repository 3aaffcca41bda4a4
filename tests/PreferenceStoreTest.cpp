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
    ledger.addMerit();
    ledger.addMerit();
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
