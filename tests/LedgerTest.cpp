// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "core/DayKey.h"
#include "core/PreferenceKeys.h"

#include <QJsonArray>
#include <limits>

namespace {
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

struct Ledger : ::testing::Test {
    EnvGuard tz{"TZ", QByteArray("Europe/Berlin")};
    ControllerFixture f;
    MeritController& c = f.c();
};
} // namespace

TEST_F(Ledger, DayKeyIsTheLocalGregorianDate)
{
    EXPECT_EQ(DateKeyForDate(LocalTime(2024, 3, 9, 12, 0, 0)), QStringLiteral("2024-03-09"));
    EXPECT_EQ(DateKeyForDate(LocalTime(2024, 3, 9, 23, 59, 59.9)), QStringLiteral("2024-03-09"));
    EXPECT_EQ(DateKeyForDate(LocalTime(2024, 3, 10, 0, 0, 0)), QStringLiteral("2024-03-10"));
    EXPECT_EQ(DateKeyForDate(LocalTime(1999, 12, 31, 23, 0, 0)), QStringLiteral("1999-12-31"));
}

TEST_F(Ledger, EmptyStoreLoadsZerosAndWritesNothingUntilTheFirstMerit)
{
    c.loadState();
    EXPECT_EQ(c.total(), 0);
    EXPECT_EQ(c.todayTotal(), 0);
    EXPECT_TRUE(c.dailyTotals().isEmpty());
    EXPECT_EQ(c.selectedAppearanceId(), QStringLiteral("builtin.woodfish"));
    EXPECT_FALSE(c.dirty());
    c.saveState();
    EXPECT_EQ(f.prefs.writes(), 0);
    c.count();
    c.saveState();
    EXPECT_EQ(f.prefs.integerForKey(PrefKey::total), 1);
    const int writes = f.prefs.writes();
    c.saveState(); // nothing changed since
    EXPECT_EQ(f.prefs.writes(), writes);
}

TEST_F(Ledger, LoadNormalisesTheStoredAppearance)
{
    const struct {
        std::optional<QJsonValue> stored;
        QString expected;
    } cases[] = {
        {std::nullopt, QStringLiteral("builtin.woodfish")},
        {QJsonValue(QString()), QStringLiteral("builtin.woodfish")},
        {QJsonValue(QStringLiteral("builtin.woodfish")), QStringLiteral("builtin.woodfish")},
        {QJsonValue(QStringLiteral("builtin.other")), QStringLiteral("builtin.woodfish")},
        {QJsonValue(QStringLiteral("builtin.")), QStringLiteral("builtin.woodfish")},
        {QJsonValue(QStringLiteral("my.pack")), QStringLiteral("my.pack")},
        {QJsonValue(QStringLiteral("Builtin.other")), QStringLiteral("Builtin.other")},
        {QJsonValue(42), QStringLiteral("builtin.woodfish")},
    };
    for (const auto& tc : cases) {
        ControllerFixture g;
        if (tc.stored)
            g.prefs.setObject(PrefKey::selectedAppearanceId, *tc.stored);
        g.c().loadState();
        EXPECT_EQ(g.c().selectedAppearanceId(), tc.expected) << (tc.stored ? tc.stored->toString().toStdString() : "missing");
        EXPECT_EQ(g.c().selectedScene(), 0);
    }
}

TEST_F(Ledger, DailyTotalsThatAreNotADictionaryStartEmptyAndAreReplacedOnSave)
{
    f.prefs.setObject(PrefKey::dailyTotals, QJsonArray{1, 2, 3});
    f.prefs.setInteger(PrefKey::total, 7);
    c.loadState();
    EXPECT_TRUE(c.dailyTotals().isEmpty());
    EXPECT_EQ(c.total(), 7);
    c.count();
    c.saveState();
    const auto stored = f.prefs.dailyTotalsForKey(PrefKey::dailyTotals);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value(c.currentDayKey()), 1);
}

TEST_F(Ledger, OddEntriesAreKeptAndNonNumbersLoadWithoutFailing)
{
    f.clock.set(LocalTime(2026, 5, 4, 10, 0, 0));
    f.prefs.setObject(PrefKey::dailyTotals, QJsonObject{{QStringLiteral("2026-05-04"), QStringLiteral("12")},
                                                        {QStringLiteral("not-a-day"), 5},
                                                        {QStringLiteral("2026-05-03"), QJsonArray{}}});
    c.loadState();
    EXPECT_EQ(c.todayTotal(), 12);
    c.count();
    c.saveState();
    const auto stored = f.prefs.dailyTotalsForKey(PrefKey::dailyTotals);
    EXPECT_EQ(stored->value(QStringLiteral("not-a-day")), 5);
    EXPECT_EQ(stored->value(QStringLiteral("2026-05-04")), 13);
}

TEST_F(Ledger, MidnightSplitsCountsIntoTwoDays)
{
    f.clock.set(LocalTime(2026, 1, 31, 23, 59, 59));
    c.loadState();
    c.count();
    f.clock.set(LocalTime(2026, 2, 1, 0, 0, 1));
    c.count();
    EXPECT_EQ(c.dailyTotals().value(QStringLiteral("2026-01-31")), 1);
    EXPECT_EQ(c.dailyTotals().value(QStringLiteral("2026-02-01")), 1);
    EXPECT_EQ(c.todayTotal(), 1);
    EXPECT_EQ(c.total(), 2);
}

TEST_F(Ledger, DayTimerRollsOverWithoutInputAndTakesTheStoredEntryOfAnEarlierDay)
{
    f.prefs.setObject(PrefKey::dailyTotals, QJsonObject{{QStringLiteral("2026-03-01"), 40}});
    f.clock.set(LocalTime(2026, 3, 1, 23, 59, 50));
    c.loadState();
    EXPECT_EQ(c.todayTotal(), 40);
    f.clock.set(LocalTime(2026, 3, 2, 0, 0, 20));
    c.dayTimerFired();
    EXPECT_EQ(c.currentDayKey(), QStringLiteral("2026-03-02"));
    EXPECT_EQ(c.todayTotal(), 0);
    EXPECT_FALSE(c.dirty());
    // The clock set back to the earlier day: its entry comes back and keeps growing.
    f.clock.set(LocalTime(2026, 3, 1, 22, 0, 0));
    c.count();
    EXPECT_EQ(c.todayTotal(), 41);
}

TEST_F(Ledger, ATimeZoneChangeMovesTheDay)
{
    // 23:30 in Berlin is already the next day in Tokyo.
    f.clock.set(LocalTime(2026, 6, 10, 23, 30, 0));
    c.loadState();
    EXPECT_EQ(c.currentDayKey(), QStringLiteral("2026-06-10"));
    {
        EnvGuard tokyo("TZ", QByteArray("Asia/Tokyo"));
        c.dayTimerFired();
        EXPECT_EQ(c.currentDayKey(), QStringLiteral("2026-06-11"));
    }
    c.dayTimerFired();
    EXPECT_EQ(c.currentDayKey(), QStringLiteral("2026-06-10"));
}

TEST_F(Ledger, TotalsSaturateAtTheLargest64BitValue)
{
    f.prefs.setInteger(PrefKey::total, kMax);
    c.loadState();
    c.count();
    EXPECT_EQ(c.total(), kMax);
    EXPECT_FALSE(c.dirty());
    EXPECT_FALSE(c.strikeActive());
    EXPECT_TRUE(c.dailyTotals().isEmpty());

    ControllerFixture g;
    g.clock.set(LocalTime(2026, 7, 1, 12, 0, 0));
    g.prefs.setInteger(PrefKey::total, 5);
    g.prefs.setObject(PrefKey::dailyTotals, QJsonObject{{QStringLiteral("2026-07-01"), QJsonValue(kMax)}});
    g.c().loadState();
    g.c().count();
    EXPECT_EQ(g.c().total(), 6);
    EXPECT_EQ(g.c().todayTotal(), kMax);
    EXPECT_EQ(g.c().dailyTotals().value(QStringLiteral("2026-07-01")), kMax);
}

TEST_F(Ledger, NegativeStoredTotalIsTakenUnchanged)
{
    f.prefs.setInteger(PrefKey::total, -3);
    c.loadState();
    EXPECT_EQ(c.total(), -3);
}

namespace {
// A store whose disk write fails until told otherwise.
class FailingStore : public MemoryPreferenceStore {
public:
    bool failing = true;
    int syncs = 0;
    bool sync() override
    {
        ++syncs;
        return !failing;
    }
};
} // namespace

TEST(LedgerSave, AFailedWriteKeepsTheTotalsDirtyForTheNextTick)
{
    ManualClock clock;
    FailingStore store;
    ScriptedDialogs dialogs;
    MeritController c({&clock, &store, &dialogs, nullptr, nullptr});
    c.loadState();
    c.count();
    c.saveState();
    EXPECT_TRUE(c.dirty()) << "the counts did not reach the disk";
    store.failing = false;
    c.saveState();
    EXPECT_FALSE(c.dirty());
    EXPECT_EQ(store.syncs, 2);
    EXPECT_EQ(store.integerForKey(QStringLiteral("total")), 1);
}
