// SPDX-License-Identifier: GPL-3.0-or-later
// The ledger on its own: totals, days, the day switch and saving through the store.
#include "CoreTestSupport.h"

#include "core/BuiltinAppearance.h"
#include "core/Clock.h"
#include "core/DayKey.h"
#include "core/Ledger.h"
#include "core/PreferenceKeys.h"
#include "core/PreferenceStore.h"

#include <QJsonArray>
#include <cerrno>
#include <limits>

namespace {
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

struct LedgerTest : ::testing::Test {
    EnvGuard tz{"TZ", QByteArray("Europe/Berlin")};
    ManualClock clock{1.75e9};
    MemoryPreferenceStore prefs;
    Ledger ledger{clock, prefs};
};
} // namespace

TEST_F(LedgerTest, DayKeyIsTheLocalGregorianDate)
{
    EXPECT_EQ(DateKeyForDate(LocalTime(2024, 3, 9, 12, 0, 0)), QStringLiteral("2024-03-09"));
    EXPECT_EQ(DateKeyForDate(LocalTime(2024, 3, 9, 23, 59, 59.9)), QStringLiteral("2024-03-09"));
    EXPECT_EQ(DateKeyForDate(LocalTime(2024, 3, 10, 0, 0, 0)), QStringLiteral("2024-03-10"));
    EXPECT_EQ(DateKeyForDate(LocalTime(1999, 12, 31, 23, 0, 0)), QStringLiteral("1999-12-31"));
}

TEST_F(LedgerTest, EmptyStoreLoadsZerosAndWritesNothingUntilTheFirstMerit)
{
    ledger.load();
    EXPECT_EQ(ledger.total(), 0);
    EXPECT_EQ(ledger.todayTotal(), 0);
    EXPECT_TRUE(ledger.dailyTotals().isEmpty());
    EXPECT_FALSE(ledger.dirty());
    EXPECT_TRUE(ledger.save());
    EXPECT_EQ(prefs.writes(), 0);
    ASSERT_TRUE(ledger.addMerit());
    EXPECT_TRUE(ledger.save());
    EXPECT_EQ(prefs.integerForKey(PrefKey::total), 1);
    const int writes = prefs.writes();
    EXPECT_TRUE(ledger.save()); // nothing changed since
    EXPECT_EQ(prefs.writes(), writes);
}

TEST(StoredAppearance, LoadNormalisesTheStoredIdentifier)
{
    const struct {
        QString stored;
        QString expected;
    } cases[] = {
        {QString(), QStringLiteral("builtin.woodfish")},
        {QStringLiteral("builtin.woodfish"), QStringLiteral("builtin.woodfish")},
        {QStringLiteral("builtin.other"), QStringLiteral("builtin.woodfish")},
        {QStringLiteral("builtin."), QStringLiteral("builtin.woodfish")},
        {QStringLiteral("my.pack"), QStringLiteral("my.pack")},
        {QStringLiteral("Builtin.other"), QStringLiteral("Builtin.other")},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(NormalizedAppearanceId(tc.stored), tc.expected) << tc.stored.toStdString();
}

TEST_F(LedgerTest, DailyTotalsThatAreNotADictionaryStartEmptyAndAreReplacedOnSave)
{
    prefs.setObject(PrefKey::dailyTotals, QJsonArray{1, 2, 3});
    prefs.setInteger(PrefKey::total, 7);
    ledger.load();
    EXPECT_TRUE(ledger.dailyTotals().isEmpty());
    EXPECT_EQ(ledger.total(), 7);
    ASSERT_TRUE(ledger.addMerit());
    ASSERT_TRUE(ledger.save());
    const auto stored = prefs.dailyTotalsForKey(PrefKey::dailyTotals);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value(ledger.currentDayKey()), 1);
}

TEST_F(LedgerTest, OddEntriesAreKeptAndNonNumbersLoadWithoutFailing)
{
    clock.set(LocalTime(2026, 5, 4, 10, 0, 0));
    prefs.setObject(PrefKey::dailyTotals, QJsonObject{{QStringLiteral("2026-05-04"), QStringLiteral("12")},
                                                      {QStringLiteral("not-a-day"), 5},
                                                      {QStringLiteral("2026-05-03"), QJsonArray{}}});
    ledger.load();
    EXPECT_EQ(ledger.todayTotal(), 12);
    ASSERT_TRUE(ledger.addMerit());
    ASSERT_TRUE(ledger.save());
    const auto stored = prefs.dailyTotalsForKey(PrefKey::dailyTotals);
    EXPECT_EQ(stored->value(QStringLiteral("not-a-day")), 5);
    EXPECT_EQ(stored->value(QStringLiteral("2026-05-04")), 13);
}

TEST_F(LedgerTest, MidnightSplitsCountsIntoTwoDays)
{
    clock.set(LocalTime(2026, 1, 31, 23, 59, 59));
    ledger.load();
    ledger.ensureCurrentDay();
    ledger.addMerit();
    clock.set(LocalTime(2026, 2, 1, 0, 0, 1));
    EXPECT_TRUE(ledger.ensureCurrentDay());
    ledger.addMerit();
    EXPECT_EQ(ledger.dailyTotals().value(QStringLiteral("2026-01-31")), 1);
    EXPECT_EQ(ledger.dailyTotals().value(QStringLiteral("2026-02-01")), 1);
    EXPECT_EQ(ledger.todayTotal(), 1);
    EXPECT_EQ(ledger.total(), 2);
}

TEST_F(LedgerTest, ADaySwitchWithoutInputTakesTheStoredEntryOfAnEarlierDay)
{
    prefs.setObject(PrefKey::dailyTotals, QJsonObject{{QStringLiteral("2026-03-01"), 40}});
    clock.set(LocalTime(2026, 3, 1, 23, 59, 50));
    ledger.load();
    EXPECT_EQ(ledger.todayTotal(), 40);
    EXPECT_FALSE(ledger.ensureCurrentDay()) << "the same day: nothing to do";
    clock.set(LocalTime(2026, 3, 2, 0, 0, 20));
    EXPECT_TRUE(ledger.ensureCurrentDay());
    EXPECT_EQ(ledger.currentDayKey(), QStringLiteral("2026-03-02"));
    EXPECT_EQ(ledger.todayTotal(), 0);
    EXPECT_FALSE(ledger.dirty());
    EXPECT_FALSE(ledger.dailyTotals().contains(QStringLiteral("2026-03-02"))) << "no entry until a merit";
    // The clock set back to the earlier day: its entry comes back and keeps growing.
    clock.set(LocalTime(2026, 3, 1, 22, 0, 0));
    EXPECT_TRUE(ledger.ensureCurrentDay());
    ledger.addMerit();
    EXPECT_EQ(ledger.todayTotal(), 41);
}

TEST_F(LedgerTest, ATimeZoneChangeMovesTheDayOnceTheZoneIsReadAgain)
{
    // 23:30 in Berlin is already the next day in Tokyo.
    clock.set(LocalTime(2026, 6, 10, 23, 30, 0));
    ledger.load();
    EXPECT_EQ(ledger.currentDayKey(), QStringLiteral("2026-06-10"));
    {
        EnvGuard tokyo("TZ", QByteArray("Asia/Tokyo"));
        ledger.refreshTimeZone();
        EXPECT_TRUE(ledger.ensureCurrentDay());
        EXPECT_EQ(ledger.currentDayKey(), QStringLiteral("2026-06-11"));
    }
    ledger.refreshTimeZone();
    EXPECT_TRUE(ledger.ensureCurrentDay());
    EXPECT_EQ(ledger.currentDayKey(), QStringLiteral("2026-06-10"));
}

TEST_F(LedgerTest, TotalsSaturateAtTheLargest64BitValue)
{
    prefs.setInteger(PrefKey::total, kMax);
    ledger.load();
    EXPECT_FALSE(ledger.addMerit());
    EXPECT_EQ(ledger.total(), kMax);
    EXPECT_FALSE(ledger.dirty());
    EXPECT_TRUE(ledger.dailyTotals().isEmpty());

    MemoryPreferenceStore other;
    Ledger second(clock, other);
    clock.set(LocalTime(2026, 7, 1, 12, 0, 0));
    other.setInteger(PrefKey::total, 5);
    other.setObject(PrefKey::dailyTotals, QJsonObject{{QStringLiteral("2026-07-01"), QJsonValue(kMax)}});
    second.load();
    EXPECT_TRUE(second.addMerit());
    EXPECT_EQ(second.total(), 6);
    EXPECT_EQ(second.todayTotal(), kMax);
    EXPECT_EQ(second.dailyTotals().value(QStringLiteral("2026-07-01")), kMax);
}

TEST_F(LedgerTest, NegativeStoredTotalIsTakenUnchanged)
{
    prefs.setInteger(PrefKey::total, -3);
    ledger.load();
    EXPECT_EQ(ledger.total(), -3);
}

namespace {
// A store whose disk write fails until told otherwise.
class FailingStore : public MemoryPreferenceStore {
public:
    bool failing = true;
    int syncs = 0;
    Status sync() override
    {
        ++syncs;
        if (failing)
            return Failure::system(QStringLiteral("Could not write"), QStringLiteral("/store.json"), ENOSPC);
        return {};
    }
};
} // namespace

TEST(LedgerSave, AFailedWriteKeepsTheTotalsDirtyAndIsToldOnceAtTheSecondFailedTickInARow)
{
    ManualClock clock;
    FailingStore store;
    Ledger ledger(clock, store);
    ledger.load();
    ledger.addMerit();
    const Ledger::SaveTick first = ledger.saveTick();
    EXPECT_FALSE(first.saved);
    EXPECT_EQ(first.saved.failure().error, ENOSPC) << "the store's reason comes through";
    EXPECT_FALSE(first.tellFailure) << "one failed save can be a passing hiccup";
    EXPECT_TRUE(ledger.dirty()) << "the counts did not reach the disk";

    // A success in between starts the count of failures in a row again.
    store.failing = false;
    EXPECT_TRUE(ledger.saveTick().saved);
    EXPECT_FALSE(ledger.dirty());
    EXPECT_EQ(store.integerForKey(PrefKey::total), 1);
    store.failing = true;
    ledger.addMerit();
    EXPECT_FALSE(ledger.saveTick().tellFailure);
    EXPECT_TRUE(ledger.saveTick().tellFailure) << "the second failure in a row";
    EXPECT_FALSE(ledger.saveTick().tellFailure) << "told once per run";
    // Ticks with nothing to save neither fail nor count.
    store.failing = false;
    EXPECT_TRUE(ledger.saveTick().saved);
    const int syncs = store.syncs;
    EXPECT_TRUE(ledger.saveTick().saved);
    EXPECT_EQ(store.syncs, syncs);
}
