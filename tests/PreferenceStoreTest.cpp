// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "app/PreferenceStore.h"

#include <QDir>
#include <QFile>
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
    const QDateTime first = QFileInfo(path).lastModified();
    const auto inode = inodeOf(path);
    store.setInteger(QStringLiteral("total"), 3);
    ASSERT_TRUE(store.sync());
    EXPECT_EQ(inodeOf(path), inode) << "an unchanged value rewrote the file";
    store.setInteger(QStringLiteral("total"), 4);
    ASSERT_TRUE(store.sync());
    EXPECT_NE(inodeOf(path), inode) << "the new file replaces the old one by rename";
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 1) << "no temporary file left";
    Q_UNUSED(first);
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
