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
#include <cstring>
#include <fcntl.h>
#include <future>
#include <limits>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// A failed open is not reported: the result is then empty bytes, so a missing file looks like an
// empty one. The callers compare with text that is not empty, or parse it as JSON, so such a case
// still shows up as a failed check.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
// Creates the parent folders first, because QFile does not make them. Truncating drops the old
// tail when the new text is shorter. The bytes go straight into the named file, not through the
// store's temporary file and rename, and the file is closed when f goes out of scope.
void writeAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(data);
}
// Tells whether a file was replaced: a save that renames a new file into place changes the inode,
// while no write, or a write in place, keeps it. stat follows links, so for a link this is the
// inode of the file it points to.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_ino;
}
} // namespace

// Guards against integers passing through a double on their way to or from the file. A double
// holds whole numbers exactly only up to 2^53, so large totals would come back slightly changed.
TEST(PreferenceStore, SixtyFourBitIntegersRoundTripExactly)
{
    TempHome home;
    const QString path = home.path(QStringLiteral("prefs/preferences.json"));
    // The largest value and its neighbour would collapse into one double. 2^53 + 1 is
    // 9007199254740993, the first positive integer a double cannot hold; it would come back as
    // 9007199254740992.
    const qint64 values[] = {std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::max() - 1,
                             (qint64(1) << 53) + 1, std::numeric_limits<qint64>::min(), -1, 0};
    {
        JsonFilePreferenceStore store(path);
        DailyTotals days;
        int i = 0;
        // The keys run from 2026-01-01 to 2026-01-06, the counter padded to two digits. The
        // reading loop below builds the same keys from its own counter, so both loops must walk
        // the values in the same order.
        for (qint64 v : values)
            days.insert(QStringLiteral("2026-01-%1").arg(++i, 2, 10, QLatin1Char('0')), v);
        store.setInteger(QStringLiteral("total"), values[0]);
        store.setDailyTotals(QStringLiteral("dailyTotals"), days);
        store.setBool(QStringLiteral("flag"), true);
        store.setString(QStringLiteral("name"), QStringLiteral("木鱼"));
        ASSERT_TRUE(store.sync());
    }
    // The first store is gone by now, so what this one returns can come from the file alone and
    // not from values still held in memory.
    JsonFilePreferenceStore again(path);
    EXPECT_EQ(again.integerForKey(QStringLiteral("total")), values[0]);
    const auto days = again.dailyTotalsForKey(QStringLiteral("dailyTotals"));
    ASSERT_TRUE(days.has_value());
    int i = 0;
    for (qint64 v : values)
        EXPECT_EQ(days->value(QStringLiteral("2026-01-%1").arg(++i, 2, 10, QLatin1Char('0'))), v);
    EXPECT_TRUE(again.boolForKey(QStringLiteral("flag")));
    EXPECT_EQ(again.stringForKey(QStringLiteral("name")).value_or(QString()), QStringLiteral("木鱼"));
    // A stored number is not turned into text: the string getter gives no value for it. A key that
    // was never stored reads as undefined, which differs from a stored null.
    EXPECT_FALSE(again.stringForKey(QStringLiteral("total")).has_value());
    EXPECT_TRUE(again.objectForKey(QStringLiteral("missing")).isUndefined());
}

// Text that does not parse must not be lost when the next save creates a fresh file. The damaged
// bytes are compared twice, before and after that save.
TEST(PreferenceStore, DamagedFileIsKeptAsideAndNeverOverwritten)
{
    TempHome home;
    const QString path = home.path(QStringLiteral("prefs/preferences.json"));
    // The text stops inside the inner object, with two braces still open, as a half-finished write
    // would leave it. A readable total stands near its start, so the check for 0 below shows that
    // nothing is salvaged from the part before the damage.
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
    // A second store reads the new file without trouble, so the save wrote a complete file in
    // place of the one that was moved away.
    EXPECT_EQ(JsonFilePreferenceStore(path).integerForKey(QStringLiteral("total")), 1);
}

// The array is valid JSON, so the parser reports no error here. The store needs a check of its own
// that the top level is an object, since keys can be looked up only in an object.
TEST(PreferenceStore, TopLevelThatIsNotAnObjectCountsAsDamaged)
{
    TempHome home;
    const QString path = home.path(QStringLiteral("preferences.json"));
    writeAll(path, "[1,2,3]");
    JsonFilePreferenceStore store(path);
    // Asking for the kept-aside path is the first call on this store and is enough to make it load
    // the file; no getter has to run before it.
    EXPECT_FALSE(store.keptAsidePath().isEmpty());
    // The damaged file is moved, not copied, so its old name is free until the next save. A store
    // with single values of the wrong kind is treated differently: it stays in place and a copy is
    // made.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(PreferenceStore, WritesAreAtomicAndOnlyWhenSomethingChanged)
{
    TempHome home;
    const QString path = home.path(QStringLiteral("p/preferences.json"));
    JsonFilePreferenceStore store(path);
    // A sync with nothing to write counts as a success and leaves no empty file behind.
    ASSERT_TRUE(store.sync());
    EXPECT_FALSE(QFileInfo::exists(path)) << "nothing to write yet";
    store.setInteger(QStringLiteral("total"), 3);
    ASSERT_TRUE(store.sync());
    const auto inode = inodeOf(path);
    // Setting the value already held must not mark the store as changed. Had the sync written
    // anyway, the rename would have put a new inode under the same name.
    store.setInteger(QStringLiteral("total"), 3);
    ASSERT_TRUE(store.sync());
    EXPECT_EQ(inodeOf(path), inode) << "an unchanged value rewrote the file";
    store.setInteger(QStringLiteral("total"), 4);
    ASSERT_TRUE(store.sync());
    // The new file is created while the old one still exists, so the two cannot share an inode
    // number at that moment. A different number here therefore shows a replacement, where a
    // rewrite in place would have kept the old one.
    EXPECT_NE(inodeOf(path), inode) << "the new file replaces the old one by rename";
    // Hidden files are listed too, because the store's temporary names begin with a dot and would
    // otherwise be missed.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "no temporary file left";
    EXPECT_EQ(JsonFilePreferenceStore(path).integerForKey(QStringLiteral("total")), 4);
}

// Pins how the typed getters convert a stored value of another JSON type. The memory store is
// used, so no file or sync takes part.
TEST(PreferenceStore, ReadersFollowTheirTypes)
{
    MemoryPreferenceStore s;
    s.setObject(QStringLiteral("n"), QJsonValue(QStringLiteral("12")));
    s.setObject(QStringLiteral("d"), QJsonValue(2.9));
    s.setObject(QStringLiteral("b"), QJsonValue(true));
    EXPECT_EQ(s.integerForKey(QStringLiteral("n")), 0) << "text is no number";
    // A fraction is cut, not rounded: 2.9 gives 2, where rounding would give 3. In the next line a
    // stored true counts as 1.
    EXPECT_EQ(s.integerForKey(QStringLiteral("d")), 2);
    EXPECT_EQ(s.integerForKey(QStringLiteral("b")), 1);
    EXPECT_FALSE(s.boolForKey(QStringLiteral("missing")));
    // A value that is present but is not an object gives no value at all, not an empty map, so a
    // caller can tell the two apart.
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

    // The stored values differ from the defaults checked above, for example 42 against 0 for the
    // total and true against false for the sound. A getter that ignored the stored value and
    // answered from the table would fail here.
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
        // The type of the stored JSON value picks the getter to test; what is neither a boolean
        // nor text is read as an integer. A new case holding an object or an array would need a
        // branch of its own.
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
    // removeDuplicates returns how many entries it took out, so 0 means that no key appears twice.
    // With two rows for one key, the default would depend on which row is found first.
    EXPECT_EQ(keys.removeDuplicates(), 0) << "one row per key";
}

// The real store on a disk that refuses writes: the file keeps its old bytes, the failure
// names the file and the system's reason, and once there is room the next sync writes.
TEST(PreferenceStore, AFullDiskKeepsTheOldFileByteForByteAndTheNextSyncWrites)
{
    // Both ways of refusing a write run through the same steps. The pointers are to functions that
    // return a new DiskFault, and each round owns its own one until the round ends.
    for (auto make : {&DiskFault::fileSizeLimit, &DiskFault::fullTmpfs}) {
        const std::unique_ptr<DiskFault> disk = make();
        SCOPED_TRACE(disk->name());
        // An empty folder path means that this kind of fault cannot be set up on the machine. The
        // loop prints the reason and goes on, so the other kind still runs; GTEST_SKIP would
        // return from the whole test.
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
            // These bytes hold a total of 41 and are the yardstick for the failed saves: they must
            // still be in the file, unchanged, after both attempts.
            before = readAll(path);
        }
        JsonFilePreferenceStore store(path);
        DailyTotals days;
        // Twenty-eight days of about 18 characters each come to roughly 500 bytes, so the new
        // content is far larger than the old file with its single total.
        for (int d = 1; d <= 28; ++d)
            days.insert(QStringLiteral("2026-02-%1").arg(d, 2, 10, QLatin1Char('0')), 1000 + d);
        store.setInteger(QStringLiteral("total"), 42);
        store.setDailyTotals(QStringLiteral("dailyTotals"), days);
        // The disk is made full only after the first store has saved and the new values are set,
        // so the refusal hits the replacement and not the creation of the file.
        disk->makeFull();
        EXPECT_FALSE(store.sync());
        // The second attempt shows that a failure keeps the changes pending. If the first sync had
        // cleared its mark for unsaved changes, this one would find nothing to do and report
        // success.
        const Status failed = store.sync();
        EXPECT_FALSE(failed) << "still failing: nothing was written in between";
        // Room is made before the checks, but nothing is written until the sync further down. The
        // status in failed still describes the full disk.
        disk->makeRoom();
        EXPECT_EQ(readAll(path), before);
        EXPECT_EQ(failed.failure().path, path);
        // The two faults report different errors: a full file system gives ENOSPC, and a write
        // past the allowed file size gives EFBIG.
        EXPECT_TRUE(failed.failure().error == ENOSPC || failed.failure().error == EFBIG)
            << failed.failure().describe().toStdString();
        EXPECT_EQ(QDir(disk->dir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("preferences.json")})
            << "no temporary file left behind";
        // No setter has run since the failures, so the values written now are the ones the store
        // kept through two refused saves.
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
    // The path lies in folders that nobody has created yet, so the successful save at the end also
    // depends on the store making them.
    TempHome home;
    const QString path = home.path(QStringLiteral("home/.config/zorbel-merit/preferences.json"));
    JsonFilePreferenceStore store(path);
    ManualClock clock(1.75e9);
    Ledger ledger(clock, store);
    ledger.load();
    ledger.addMerit(MeritKind::Key);
    ledger.addMerit(MeritKind::Key);
    {
        // The limit holds for this block and ends with it. It is too small even for a file with
        // just the total, as {"total":2} already takes 11 bytes.
        FileSizeLimit full(8);
        EXPECT_FALSE(ledger.save());
        EXPECT_TRUE(ledger.dirty());
        // This was the first save, so there is no old file to fall back on. The failed attempt
        // must not leave an empty or cut-off file under the real name, which the next start would
        // take for damage.
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    // No merit is added in between: the ledger saves again because it stayed dirty. The total of 2
    // comes from the two key merits added before the failure.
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
    // The round number is part of the damaged text, so the three files differ. If a later round
    // overwrote an earlier one, the count at the end would be too low.
    for (int round = 0; round < 3; ++round) {
        writeAll(path, "{ damaged " + QByteArray::number(round));
        JsonFilePreferenceStore store(path);
        ASSERT_FALSE(store.keptAsidePath().isEmpty());
        // The tildes in the folder names are the trap: if the counter were worked into the path at
        // one of them, the file would end up in another folder. The folder is therefore compared
        // in full.
        EXPECT_EQ(QFileInfo(store.keptAsidePath()).absolutePath(), dir) << store.keptAsidePath().toStdString();
        EXPECT_EQ(readAll(store.keptAsidePath()), "{ damaged " + QByteArray::number(round));
    }
    // The stores in the loop are never synced, so preferences.json does not exist at this point.
    // The three files left are the three that were kept aside.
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
    // The last two keys hold a quote, a backslash, a line break, a tab and a control character.
    // JSON forbids these unescaped inside a string, so one missed escape makes the whole file
    // unreadable, not just that key.
    const DailyTotals days = {{QStringLiteral("2026-01-01"), kMax},
                              {QStringLiteral("2026-01-02"), -1},
                              {QStringLiteral("say \"hi\"\\now"), 3},
                              {QStringLiteral("功德\n\t\u0001"), 4}};
    // The first day's counts add up to exactly the largest 64-bit value: kMax - 2 + 1 + 1. The day
    // with three zeros must come back as an entry, and not vanish because its sum is 0.
    const DailyKinds kinds = {{QStringLiteral("2026-01-01"), KindCounts{kMax - 2, 1, 1}},
                              {QStringLiteral("2026-01-03"), KindCounts{0, 0, 0}}};
    PunchCards cards;
    // The indexes are weekday and hour, with Monday as 0 and Sunday as 6. The first and the last
    // cell are set, so a row or column lost at either end shows. Two years check that cards are
    // kept apart.
    cards[2026].at(0, 0) = 1;
    cards[2026].at(6, 23) = kMax;
    cards[1999].at(3, 12) = 42;
    // The second case matters for the separators: when there are no small values, the object that
    // the text is spliced into is empty, and a comma in front of the first key would make the JSON
    // invalid.
    const struct {
        const char* what;
        bool smallValues;
    } cases[] = {{"beside other values", true}, {"alone", false}};
    for (const auto& tc : cases) {
        // Without this the second case would load the small values saved by the first, and the
        // file would hold seven keys again where four are expected.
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
            // An empty map is a value too: its key must reach the file and read back as an empty
            // map, not as a missing one.
            store.setDailyKinds(QStringLiteral("empty"), {});
            // The getter must answer from what was just set, even though the large values are kept
            // as text until the sync.
            EXPECT_EQ(store.dailyKindsForKey(QStringLiteral("dailyKinds")), kinds) << tc.what << ": read before the sync";
            ASSERT_TRUE(store.sync()) << tc.what;
        }
        // The file is parsed here by Qt directly, apart from the store's own reading, so that a
        // mistake shared by the store's writer and reader cannot hide.
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(readAll(path), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << tc.what << ": " << error.errorString().toStdString();
        ASSERT_TRUE(doc.isObject()) << tc.what;
        // Four keys hold large values: the totals, the kinds, the cards and the empty map. The
        // total, the appearance and the position make seven.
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
    // The inode is taken after a sync, when the store and the file agree. A change in the number
    // further down can then come only from the second, identical set.
    const auto inode = inodeOf(path);
    store.setDailyTotals(QStringLiteral("dailyTotals"), days);
    ASSERT_TRUE(store.sync());
    EXPECT_EQ(inodeOf(path), inode) << "an unchanged text rewrote the file";
    // This setter takes the ordinary JSON route for a key that was held as text. The older text
    // has to go, or it would be written beside the new value or win over it. The reading below
    // expects the one new day and none of the old ones.
    store.setObject(QStringLiteral("dailyTotals"), QJsonObject{{QStringLiteral("2026-02-02"), 2}});
    ASSERT_TRUE(store.sync());
    EXPECT_EQ(JsonFilePreferenceStore(path).dailyTotalsForKey(QStringLiteral("dailyTotals")),
              (DailyTotals{{QStringLiteral("2026-02-02"), 2}}));
}

// Kinds and punch cards are counts: an entry of any other shape is left out, the rest read.
TEST(PreferenceStore, KindsAndCardsOfTheWrongShapeAreLeftOut)
{
    // Corresponds to KindCounts{3, 0, 1}: keys, clicks, scrolls, in that order.
    const QJsonObject good{{QStringLiteral("keys"), 3}, {QStringLiteral("clicks"), 0}, {QStringLiteral("scrolls"), 1}};
    // Returns a copy of the good entry with one field changed. insert replaces a field that exists
    // and adds one that does not, so the name "touches" gives an entry with a fourth field.
    const auto with = [&](const char* field, const QJsonValue& v) {
        QJsonObject o = good;
        o.insert(QLatin1String(field), v);
        return o;
    };
    QJsonObject without = good;
    without.remove(QStringLiteral("clicks"));
    // The last member says whether the reader should take the entry. A fourth field does no harm
    // and zero is a valid count, while a missing field is not taken as zero. True is refused here,
    // although integerForKey would read it as 1.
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
        // The good second day stands beside the entry under test, to show that one bad day drops
        // neither its neighbours nor the whole map.
        s.setObject(QStringLiteral("k"), QJsonObject{{QStringLiteral("2026-01-01"), tc.entry},
                                                     {QStringLiteral("2026-01-02"), good}});
        const auto read = s.dailyKindsForKey(QStringLiteral("k"));
        ASSERT_TRUE(read.has_value()) << tc.what;
        EXPECT_EQ(read->contains(QStringLiteral("2026-01-01")), tc.read) << tc.what;
        EXPECT_EQ(read->value(QStringLiteral("2026-01-02")), (KindCounts{3, 0, 1})) << tc.what;
    }

    // Builds a card in which a cell holds weekday * 24 + hour, so that swapped or shifted cells
    // would be noticed. The cell for weekday 1, hour 2 would be 26 and takes the value under test
    // instead.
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
    // The size must be exactly 7 by 24: a row too few and an hour too many both lose the card. One
    // bad cell also loses the whole year, since a card with a hole in it would give wrong counts.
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
        // The year 2025 holds a good card in each case, so the result has two years when the
        // tested card is read and one when it is left out.
        s.setObject(QStringLiteral("c"), QJsonObject{{tc.year, tc.card}, {QStringLiteral("2025"), rows(7, 24, 7)}});
        const auto read = s.punchCardsForKey(QStringLiteral("c"));
        ASSERT_TRUE(read.has_value()) << tc.what;
        EXPECT_EQ(read->size(), tc.read ? 2 : 1) << tc.what;
        EXPECT_EQ(read->value(2025).at(1, 2), 7) << tc.what;
        // The expected value is 6 * 24 + 23 = 167, the last cell of the last row.
        EXPECT_EQ(read->value(2025).at(6, 23), 6 * 24 + 23) << tc.what << ": Sunday's last hour";
    }
    MemoryPreferenceStore none;
    // A missing key gives no value, unlike a stored map whose entries were all left out, which
    // gives an empty map.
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
    // The four numbers add up to the stored total: 1200 + 3 + 77 + 5 = 1285. The key that is not a
    // date counts towards that sum and must survive the save like the others.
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
    // The time zone is fixed before the clock is set, since LocalTime and the ledger's day and
    // hour depend on it. On a machine in another zone the merit could otherwise land in a
    // different day or cell.
    EnvGuard tz("TZ", QByteArray("UTC"));
    ManualClock clock(LocalTime(2026, 1, 1, 18, 0, 0)); // a Thursday
    JsonFilePreferenceStore store(path);
    Ledger ledger(clock, store);
    ledger.load();
    EXPECT_EQ(ledger.total(), 1285);
    EXPECT_EQ(ledger.todayTotal(), 77);
    EXPECT_TRUE(ledger.dailyKinds().isEmpty());
    EXPECT_TRUE(ledger.save()) << "nothing to save";
    // The parsed objects are compared, not the bytes, so this holds the content to the old one and
    // says nothing about indentation.
    EXPECT_EQ(QJsonDocument::fromJson(readAll(path)).object(), old) << "loading changed nothing on disk";

    // One click at 18:00 on 2026-01-01 takes that day from 77 to 78 and the total from 1285 to
    // 1286. These are the only two old values that may change.
    ledger.addMerit(MeritKind::Click);
    ASSERT_TRUE(ledger.save());
    const QJsonObject now = QJsonDocument::fromJson(readAll(path)).object();
    QJsonObject expected = old;
    QJsonObject expectedDays = days;
    expectedDays.insert(QStringLiteral("2026-01-01"), 78);
    expected.insert(QStringLiteral("dailyTotals"), expectedDays);
    expected.insert(QStringLiteral("total"), 1286);
    // The old keys are compared one by one, because the saved object also holds two keys that the
    // old one lacks.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(now.value(it.key()), it.value()) << it.key().toStdString();
    // Storing one click for a day with 78 merits would leave 77 unexplained, so the day gets no
    // entry. The key itself is still written, with an empty object.
    EXPECT_EQ(now.value(QStringLiteral("dailyKinds")), QJsonValue(QJsonObject()))
        << "today had merit before: its kinds are unknown, not invented";
    // The path through the JSON is year, weekday, hour. Monday is 0, so Thursday is 3, and the
    // hour from 18 to 19 is cell 18.
    EXPECT_EQ(now.value(QStringLiteral("punchCards")).toObject().value(QStringLiteral("2026")).toArray().at(3).toArray().at(18),
              QJsonValue(1))
        << "Thursday, 18 to 19";
    EXPECT_EQ(now.size(), expected.size() + 2) << "the two new keys and nothing else";
}

// A save cut off while it flushed (a kill, a crash) leaves its temporary file beside the
// store. The first read removes it without reading it, and not earlier: a store that is never
// read (a launch that hands over to the running instance) touches nothing.
TEST(PreferenceStore, TemporariesOfAnInterruptedSaveAreRemovedUnreadAtTheFirstRead)
{
    // The second round has no preferences.json at all, so the clean-up must not depend on the
    // store file being there.
    for (const bool storeExists : {true, false}) {
        SCOPED_TRACE(storeExists ? "beside a store" : "the very first save was cut off");
        TempHome home;
        const QString dir = home.path(QStringLiteral("home/.config/zorbel-merit"));
        const QString path = dir + QStringLiteral("/preferences.json");
        if (storeExists)
            writeAll(path, "{\"total\": 7}");
        // The two leftovers that go away end in six characters after the last dot. The names
        // ending in "Ab" and "bak" are longer or shorter than that pattern allows and stay, so a
        // user's own backup is not deleted by a loose match.
        writeAll(dir + QStringLiteral("/.preferences.json.k3Xq9Z"), "{\"total\": 999}"); // a full, newer write
        writeAll(dir + QStringLiteral("/.preferences.json.Ab"), "{\"total\": 5"); // a half-written one
        writeAll(dir + QStringLiteral("/.preferences.json.bak"), "mine");
        writeAll(dir + QStringLiteral("/.preferences.json.r2D2c3"), "{\"tot");

        JsonFilePreferenceStore store(path);
        // The constructor has run but nothing was read yet, so the leftover must still be there.
        // The next line is the first read and triggers the removal.
        EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/.preferences.json.k3Xq9Z"))) << "removed before any read";
        // The leftover with 999 is complete and valid, yet the answer is 7 from the store itself,
        // or the default 0 when there is none. An interrupted save never counts as a finished one.
        EXPECT_EQ(store.integerForKey(PrefKey::total), storeExists ? 7 : 0) << "a leftover was read";
        EXPECT_TRUE(store.keptAsidePath().isEmpty());
        QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden);
        // Sorting makes the order independent of the directory listing. A dot sorts before "p",
        // and "A" before "b", which gives the order of the expected list.
        left.sort();
        QStringList expected = {QStringLiteral(".preferences.json.Ab"), QStringLiteral(".preferences.json.bak")};
        if (storeExists)
            expected << QStringLiteral("preferences.json");
        EXPECT_EQ(left, expected) << left.join(QLatin1Char(' ')).toStdString();
    }
}

// A store that a dotfiles manager linked into place is read and written through the link:
// the link stays, and the file it names holds the new totals.
TEST(PreferenceStore, ALinkedStoreIsWrittenThroughAndStaysALink)
{
    TempHome home;
    const QString dir = home.path(QStringLiteral("home/.config/zorbel-merit"));
    const QString target = home.path(QStringLiteral("dotfiles/zorbel/preferences.json"));
    writeAll(target, "{\"total\": 5, \"selectedAppearanceId\": \"a.pack\"}");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/preferences.json");
    // A relative link is resolved from the folder it lies in: three steps up from zorbel-merit,
    // through .config and home, lead to the root of the temporary home. A store that resolved it
    // from the working directory would miss the target.
    ASSERT_EQ(::symlink("../../../dotfiles/zorbel/preferences.json", QFile::encodeName(path).constData()), 0);
    {
        JsonFilePreferenceStore store(path);
        EXPECT_EQ(store.integerForKey(PrefKey::total), 5);
        store.setInteger(PrefKey::total, 6);
        const Status synced = store.sync();
        ASSERT_TRUE(synced) << synced.failure().describe().toStdString();
    }
    // Renaming a new file onto the link's own name would replace the link and cut the user's file
    // off from the store. The rename has to happen at the target instead.
    EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link was replaced by a file";
    EXPECT_EQ(QFileInfo(path).canonicalFilePath(), QFileInfo(target).canonicalFilePath());
    JsonFilePreferenceStore target_(target);
    EXPECT_EQ(target_.integerForKey(PrefKey::total), 6);
    // The appearance was not set in this run, so it shows that saving through the link rewrites
    // the whole content and not just the changed total.
    EXPECT_EQ(target_.stringForKey(PrefKey::selectedAppearanceId), QStringLiteral("a.pack"));
    // Hidden and system entries are listed as well, so a temporary file left in the link's folder
    // would be seen.
    EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("preferences.json")});
}

// A store the user made read-only (chmod 444) is not replaced: each save fails with the reason
// and keeps the totals dirty, the second failed tick in a row is to be told, and once the file
// may be written again the next tick saves. Run where permissions count (as "nobody" for root).
TEST(PreferenceStore, AReadOnlyStoreIsAFailedSaveNeverReplaced)
{
    UnprivilegedDir dir;
    // Root may write regardless of permission bits, so as root the save would succeed and the test
    // would show nothing. A failed ASSERT inside the lambda leaves the lambda, not the test
    // function.
    RunUnprivileged([&] {
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        writeAll(path, "{\"total\": 5}");
        // Renaming a new file over this one needs write permission on the folder, not on the file.
        // A save by rename would therefore go through in spite of mode 444, so the store has to
        // check the file's own permission before it replaces anything.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        const ino_t inode = inodeOf(path);
        JsonFilePreferenceStore store(path);
        ManualClock clock(1.75e9);
        Ledger ledger(clock, store);
        ledger.load();
        ledger.addMerit(MeritKind::Key);
        const Ledger::SaveTick first = ledger.saveTick();
        ASSERT_FALSE(first.saved);
        EXPECT_FALSE(first.tellFailure) << "one failed tick is not told yet";
        EXPECT_EQ(first.saved.failure().error, EACCES);
        EXPECT_EQ(first.saved.failure().path, path);
        EXPECT_TRUE(ledger.dirty());
        // This tick runs with nothing changed since the first: the ledger is still dirty, so it
        // tries again, fails again and now asks for the user to be told.
        EXPECT_TRUE(ledger.saveTick().tellFailure) << "the second failed tick in a row is told";
        EXPECT_EQ(readAll(path), "{\"total\": 5}");
        EXPECT_EQ(inodeOf(path), inode) << "replaced by rename";
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask keeps the permission bits and drops the file type, which st_mode carries as
        // well.
        EXPECT_EQ(st.st_mode & 07777, mode_t(0444));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("preferences.json")});

        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        // The merit added before the two failures is written now: 5 from the file plus 1 makes the
        // 6 read below.
        EXPECT_TRUE(ledger.saveTick().saved);
        EXPECT_FALSE(ledger.dirty());
        EXPECT_EQ(JsonFilePreferenceStore(path).integerForKey(PrefKey::total), 6);
    });
}

namespace {
// Leaves a socket file at the path for the test below. It returns false when the socket cannot be
// made, the path is too long or the bind fails, and the caller then stops with a failed assertion.
bool bindSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // sun_path is a small fixed array. A name that fills it completely is refused too, so that at
    // least one byte is left for the closing zero.
    if (fd < 0 || size_t(name.size()) >= sizeof addr.sun_path)
        return false;
    // Copies the name without its terminator; the zero after it comes from the initialisation of
    // addr.
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    // Closing the descriptor does not remove the name from the file system, so the socket file
    // stays for the store to find.
    return ok;
}
// lstat looks at the entry itself, so a link is reported as a link and not as what it points to.
// On failure the result is 0, which matches none of the type checks used here.
mode_t lmodeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}
} // namespace

// Something other than a regular file named preferences.json (a FIFO would make a plain open
// wait for a writer forever, before any window) is kept aside like a damaged store, at once:
// the app starts from zero, says where the thing went, and saves a regular file.
TEST(PreferenceStore, AStoreThatIsNotARegularFileIsKeptAsideWithoutWaiting)
{
    // Each case has a function that creates the thing and one that checks the type of what was
    // kept aside. For links the expected type is a link, so the link itself must be moved and not
    // its target. The folder gets a subfolder, so it is not empty and cannot simply be removed or
    // replaced.
    const struct {
        const char* name;
        std::function<bool(const QString& path, const QString& dir)> make;
        bool (*kind)(mode_t);
    } cases[] = {
        {"a FIFO", [](const QString& p, const QString&) { return ::mkfifo(QFile::encodeName(p).constData(), 0644) == 0; },
         [](mode_t m) { return S_ISFIFO(m); }},
        {"a link to a FIFO",
         [](const QString& p, const QString& d) {
             return ::mkfifo(QFile::encodeName(d + QStringLiteral("/pipe")).constData(), 0644) == 0
                 && ::symlink("pipe", QFile::encodeName(p).constData()) == 0;
         },
         [](mode_t m) { return S_ISLNK(m); }},
        {"a socket", [](const QString& p, const QString&) { return bindSocket(p); }, [](mode_t m) { return S_ISSOCK(m); }},
        {"a link to a device",
         [](const QString& p, const QString&) { return ::symlink("/dev/null", QFile::encodeName(p).constData()) == 0; },
         [](mode_t m) { return S_ISLNK(m); }},
        {"a folder", [](const QString& p, const QString&) { return QDir().mkpath(p + QStringLiteral("/inside")); },
         [](mode_t m) { return S_ISDIR(m); }},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        TempHome home;
        const QString dir = home.path(QStringLiteral("home/.config/zorbel-merit"));
        QDir().mkpath(dir);
        const QString path = dir + QStringLiteral("/preferences.json");
        ASSERT_TRUE(tc.make(path, dir));
        JsonFilePreferenceStore store(path);
        // The first read runs on a second thread, so that a read that blocks becomes a failed
        // check after five seconds and not a test run that hangs.
        auto first = std::async(std::launch::async, [&] { return store.keptAsidePath(); });
        if (first.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Give the waiting read its writer, so that the test can go on and say what happened.
            for (const QString& fifo : {path, dir + QStringLiteral("/pipe")}) {
                // Opening a FIFO for writing lets a reader that is blocked in its own open go on,
                // and closing it gives that reader the end of the file. With O_NONBLOCK the open
                // fails at once when nobody is reading, so trying both names cannot block here.
                const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0)
                    ::close(fd);
            }
            // The thread uses the store by reference, so it must have finished before the round
            // ends and the store is destroyed.
            first.wait();
            ADD_FAILURE() << "reading the store waited for a writer";
            continue;
        }
        const QString aside = first.get();
        ASSERT_FALSE(aside.isEmpty()) << "not kept aside";
        EXPECT_EQ(QFileInfo(aside).absolutePath(), dir);
        // The word after the file name tells the reasons apart: "unreadable" here, "damaged" for
        // text that does not parse, "wrong-type" for the copy made when a known key holds the
        // wrong kind of value.
        EXPECT_TRUE(QFileInfo(aside).fileName().startsWith(QStringLiteral("preferences.json.unreadable-")))
            << aside.toStdString();
        EXPECT_TRUE(tc.kind(lmodeOf(aside))) << "kept as it was: " << std::oct << lmodeOf(aside);
        EXPECT_EQ(store.integerForKey(PrefKey::total), 0);
        store.setInteger(PrefKey::total, 1);
        ASSERT_TRUE(store.sync());
        // lstat is used again, so a link at this place would fail the check: the save must create
        // a file of its own and not write through to the old target.
        EXPECT_TRUE(S_ISREG(lmodeOf(path)));
        EXPECT_EQ(JsonFilePreferenceStore(path).integerForKey(PrefKey::total), 1);
    }
    // The link to the device was moved and a new file saved in its place. The device itself must
    // be untouched, so it is checked to be a character device still.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A known key holding a value of the wrong kind: the getters read it by their usual rules, but
// first a copy of the file is kept (the store itself stays in place, a link stays a link), and
// the next save writes what was read, so the next start finds nothing to keep aside again.
// Values of the right kind, and keys the app does not know, keep nothing aside.
TEST(PreferenceStore, AKnownKeyOfTheWrongKindKeepsACopyFirstAndReadsByTheUsualRules)
{
    // A whole punch card, 9 merits on Wednesday from 13 to 14.
    QByteArray card = "[";
    // Writes the card as JSON text, with a separator before each item but the first. Weekday 2 is
    // Wednesday and hour 13 is the one from 13 to 14; the other cells are 0.
    for (int weekday = 0; weekday < 7; ++weekday) {
        card += weekday ? ", [" : "[";
        for (int hour = 0; hour < 24; ++hour)
            card += (hour ? ", " : "") + QByteArray::number(weekday == 2 && hour == 13 ? 9 : 0);
        card += "]";
    }
    card += "]";
    // The ASSERT macros need a function that returns nothing, and on failure they leave this
    // helper only, not the test that called it.
    const auto wednesdayAtOne = [](const PreferenceStore& s, int year) {
        const auto cards = s.punchCardsForKey(PrefKey::punchCards);
        ASSERT_TRUE(cards.has_value());
        ASSERT_TRUE(cards->contains(year));
        EXPECT_EQ(cards->value(year).at(2, 13), 9);
    };
    // reads runs twice: on the store as found, and on a new store opened after the save. Its
    // expectations must therefore hold both for the wrong value and for what the save makes of it.
    // The keys in wrong are compared as a list, so their order counts.
    const struct {
        const char* name;
        QByteArray stored;
        QStringList wrong;
        std::function<void(const PreferenceStore&)> reads;
    } cases[] = {
        {"total as text", R"({"total": "1000", "dailyTotals": {"2026-03-01": 5}})", {PrefKey::total},
         [](const PreferenceStore& s) {
             // The total as text gives 0 and not 1000. The days beside it are read as usual, since
             // one wrong key does not spoil the others.
             EXPECT_EQ(s.integerForKey(PrefKey::total), 0);
             EXPECT_EQ(s.dailyTotalsForKey(PrefKey::dailyTotals)->value(QStringLiteral("2026-03-01")), 5);
         }},
        {"total with a fraction", R"({"total": 2.5})", {PrefKey::total},
         [](const PreferenceStore& s) { EXPECT_EQ(s.integerForKey(PrefKey::total), 2); }},
        {"total as a boolean", R"({"total": true})", {PrefKey::total},
         [](const PreferenceStore& s) { EXPECT_EQ(s.integerForKey(PrefKey::total), 1); }},
        {"total null", R"({"total": null})", {PrefKey::total},
         [](const PreferenceStore& s) { EXPECT_EQ(s.integerForKey(PrefKey::total), 0); }},
        {"days as a list", R"({"total": 3, "dailyTotals": [1, 2]})", {PrefKey::dailyTotals},
         [](const PreferenceStore& s) {
             EXPECT_EQ(s.integerForKey(PrefKey::total), 3);
             EXPECT_FALSE(s.dailyTotalsForKey(PrefKey::dailyTotals).has_value());
         }},
        {"a day that is not a number", R"({"dailyTotals": {"2026-03-01": "many", "2026-03-02": "12"}})",
         {PrefKey::dailyTotals},
         [](const PreferenceStore& s) {
             const auto days = s.dailyTotalsForKey(PrefKey::dailyTotals);
             ASSERT_TRUE(days.has_value());
             // The fallback of -1 tells a day that was read as 0 from a day that is missing:
             // "many" stays in the map as 0. The text "12" is read as the number 12, unlike a
             // total held as text.
             EXPECT_EQ(days->value(QStringLiteral("2026-03-01"), -1), 0);
             EXPECT_EQ(days->value(QStringLiteral("2026-03-02"), -1), 12);
         }},
        {"sound as text", R"({"soundEnabled": "yes", "total": 4})", {PrefKey::soundEnabled},
         [](const PreferenceStore& s) {
             EXPECT_FALSE(s.boolForKey(PrefKey::soundEnabled));
             EXPECT_EQ(s.integerForKey(PrefKey::total), 4);
         }},
        {"configured as a number", R"({"launchAtLoginConfigured": 1, "launchAtLoginEnabled": 0})",
         {PrefKey::launchAtLoginConfigured, PrefKey::launchAtLoginEnabled},
         [](const PreferenceStore& s) {
             // The presence of this key carries meaning of its own, apart from its value, so the
             // wrong kind must not make it look as if it had never been set. The number 1 reads as
             // true and 0 as false.
             EXPECT_FALSE(s.objectForKey(PrefKey::launchAtLoginConfigured).isUndefined()) << "still configured";
             EXPECT_TRUE(s.boolForKey(PrefKey::launchAtLoginConfigured));
             EXPECT_FALSE(s.boolForKey(PrefKey::launchAtLoginEnabled));
         }},
        {"appearance as a number", R"({"selectedAppearanceId": 5})", {PrefKey::selectedAppearanceId},
         [](const PreferenceStore& s) {
             EXPECT_EQ(s.stringForKey(PrefKey::selectedAppearanceId).value_or(QString()),
                       QStringLiteral("builtin.woodfish"));
         }},
        {"position as text", R"({"ZorbelMeritPosition": "top left"})", {PrefKey::windowPosition},
         [](const PreferenceStore& s) { EXPECT_FALSE(s.objectForKey(PrefKey::windowPosition).isObject()); }},
        // A day's kinds the reader would leave out (or cut short) lose only the breakdown, never
        // the merits: the copy keeps them all the same.
        {"a day's kinds of the wrong shape",
         R"({"total": 9, "dailyTotals": {"2026-03-01": 7, "2026-03-02": 2},
             "dailyKinds": {"2026-03-01": {"keys": 5, "clicks": 1, "scrolls": 1},
                            "2026-03-02": {"keys": -1, "clicks": 3, "scrolls": 0}}})",
         {PrefKey::dailyKinds},
         [](const PreferenceStore& s) {
             // The total of 9 matches the two days, 7 and 2. The second day's kinds are left out
             // because of the -1, but its 2 merits stay in the daily totals.
             EXPECT_EQ(s.integerForKey(PrefKey::total), 9);
             EXPECT_EQ(s.dailyTotalsForKey(PrefKey::dailyTotals),
                       (DailyTotals{{QStringLiteral("2026-03-01"), 7}, {QStringLiteral("2026-03-02"), 2}}));
             EXPECT_EQ(s.dailyKindsForKey(PrefKey::dailyKinds),
                       (DailyKinds{{QStringLiteral("2026-03-01"), KindCounts{5, 1, 1}}}));
         }},
        {"a day's kinds with a field more", R"({"dailyKinds": {"2026-03-01": {"keys": 5, "clicks": 1, "scrolls": 1, "taps": 2}}})",
         {PrefKey::dailyKinds},
         [](const PreferenceStore& s) {
             // The reader accepts this day and ignores the fourth field. The next save would drop
             // that field, though, so the key still counts as wrong and a copy is made first.
             EXPECT_EQ(s.dailyKindsForKey(PrefKey::dailyKinds),
                       (DailyKinds{{QStringLiteral("2026-03-01"), KindCounts{5, 1, 1}}}));
         }},
        {"kinds as a list", R"({"total": 2, "dailyKinds": [1, 1, 0]})", {PrefKey::dailyKinds},
         [](const PreferenceStore& s) {
             EXPECT_EQ(s.integerForKey(PrefKey::total), 2);
             EXPECT_FALSE(s.dailyKindsForKey(PrefKey::dailyKinds).has_value());
         }},
        {"a punch card of the wrong shape", R"({"punchCards": {"2026": [[1, 2]], "2025": )" + card + "}}",
         {PrefKey::punchCards},
         [&](const PreferenceStore& s) {
             // The bad card for 2026 costs that year only; the good one for 2025 is read in full.
             wednesdayAtOne(s, 2025);
             EXPECT_FALSE(s.punchCardsForKey(PrefKey::punchCards)->contains(2026));
         }},
        {"every kind right", R"({"total": 12, "dailyTotals": {"2026-03-01": 3, "2026-03-02": " 4 ", "note": 1},
             "dailyKinds": {"2026-03-01": {"keys": 1, "clicks": 2, "scrolls": 0}}, "punchCards": {"2026": )" + card + R"(},
             "selectedAppearanceId": "a.pack", "selectedScene": 0, "soundEnabled": true,
             "launchAtLoginConfigured": true, "launchAtLoginEnabled": false,
             "ZorbelMeritPosition": {"x": 1, "y": 2}, "someoneElses": "text"})",
         {},
         [&](const PreferenceStore& s) {
             // This case draws the line for what is right: a day given as the text " 4 ", a day
             // key that is not a date and a key unknown to the app are not reported, and no copy
             // is made.
             EXPECT_EQ(s.integerForKey(PrefKey::total), 12);
             EXPECT_EQ(s.dailyKindsForKey(PrefKey::dailyKinds),
                       (DailyKinds{{QStringLiteral("2026-03-01"), KindCounts{1, 2, 0}}}));
             wednesdayAtOne(s, 2026);
         }},
    };
    for (const bool linked : {false, true}) {
        for (const auto& tc : cases) {
            SCOPED_TRACE(std::string(tc.name) + (linked ? ", a linked store" : ""));
            TempHome home;
            const QString dir = home.path(QStringLiteral("home/.config/zorbel-merit"));
            const QString path = dir + QStringLiteral("/preferences.json");
            // path is what the store opens, file is where the bytes lie. They are the same unless
            // this round uses a link, whose target lies in another folder.
            const QString file = linked ? home.path(QStringLiteral("dotfiles/preferences.json")) : path;
            writeAll(file, tc.stored);
            if (linked) {
                QDir().mkpath(dir);
                ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(path).constData()), 0);
            }
            JsonFilePreferenceStore store(path);
            // The first getter in here makes the store load the file and keep its copy. The checks
            // that follow look at the results of that one load.
            tc.reads(store);
            EXPECT_EQ(store.keysOfWrongType(), tc.wrong) << store.keysOfWrongType().join(QLatin1Char(' ')).toStdString();
            EXPECT_EQ(readAll(path), tc.stored) << "the store stays in place until the next save";
            EXPECT_EQ(QFileInfo(path).isSymLink(), linked);
            if (tc.wrong.isEmpty()) {
                EXPECT_TRUE(store.keptAsidePath().isEmpty());
                // Hidden entries are included, so a copy or a temporary file under a dotted name
                // would show up as well.
                EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                          QStringList{QStringLiteral("preferences.json")});
                continue;
            }
            const QString copy = store.keptAsidePath();
            ASSERT_FALSE(copy.isEmpty());
            // For a linked store the copy goes beside the link, in the app's own folder, and not
            // beside the target in the folder of the dotfiles.
            EXPECT_EQ(QFileInfo(copy).absolutePath(), dir);
            EXPECT_TRUE(QFileInfo(copy).fileName().startsWith(QStringLiteral("preferences.json.wrong-type-")))
                << copy.toStdString();
            EXPECT_EQ(readAll(copy), tc.stored) << "the copy holds the file as it was";

            // The next save writes what was read; a later start reads the same and keeps nothing.
            ASSERT_TRUE(store.sync());
            EXPECT_EQ(QFileInfo(path).isSymLink(), linked);
            // No setter has been called, yet the sync changed the file: loading a value of the
            // wrong kind is in itself a reason to write. Without that, the next start would find
            // the same wrong value and make another copy.
            EXPECT_NE(readAll(path), tc.stored);
            JsonFilePreferenceStore again(path);
            tc.reads(again);
            EXPECT_TRUE(again.keptAsidePath().isEmpty());
            EXPECT_TRUE(again.keysOfWrongType().isEmpty());
            // The two files are the store, or the link to it, and the single copy. A third would
            // mean that the second start had kept the file aside again.
            EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2) << "one copy, kept once";
        }
    }
}

// A store with a value of the wrong kind whose copy cannot be made (the folder is read-only):
// it is never replaced this run, not even once the folder may be written again, and the save
// says why.
TEST(PreferenceStore, AStoreOfTheWrongKindThatCannotBeCopiedIsNeverReplaced)
{
    // The message is compared as text further down, so the language is fixed and does not depend
    // on the machine's settings.
    EnvGuard language("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    UnprivilegedDir dir;
    RunUnprivileged([&] {
        const QString folder = dir.filePath(QStringLiteral("zorbel-merit"));
        const QString path = folder + QStringLiteral("/preferences.json");
        writeAll(path, "{\"total\": \"1000\"}");
        // Mode 0555 allows reading and entering the folder but not creating files in it, so making
        // the copy fails. The store file itself keeps its own permissions and can still be read.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        JsonFilePreferenceStore store(path);
        // This first read is when the copy is attempted, so it must come while the folder is still
        // read-only.
        EXPECT_EQ(store.integerForKey(PrefKey::total), 0);
        EXPECT_TRUE(store.keptAsidePath().isEmpty());
        store.setInteger(PrefKey::total, 1);
        // The folder can be written again before the sync, so the failure below cannot come from
        // the folder's present state. The store has to remember that its copy failed and refuse to
        // replace the file, with the EACCES from that earlier attempt.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        const Status synced = store.sync();
        ASSERT_FALSE(synced);
        EXPECT_EQ(synced.failure().error, EACCES);
        EXPECT_TRUE(synced.failure().describe().startsWith(QStringLiteral("Could not keep a copy of the file as ") + path))
            << synced.failure().describe().toStdString();
        // The text "1000" is still there and was not replaced by the new total of 1, which would
        // have destroyed the only record of the old value.
        EXPECT_EQ(readAll(path), "{\"total\": \"1000\"}");
    });
}
