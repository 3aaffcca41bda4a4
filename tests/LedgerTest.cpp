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
// The tests run a ledger on a hand-set clock and an in-memory store, then compare what it holds
// with what the store received. Loading comes first; after the clock moves to another day,
// ensureCurrentDay switches the day before the next merit is counted. One merit feeds the lifetime
// total, the day's total, the day's kinds and the punch card, and much of the testing is about
// keeping these consistent. Saving writes only after a change, and the periodic save also decides
// when a failure is worth telling.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

struct LedgerTest : ::testing::Test {
    // First in the fixture, so the zone is set before the ledger is built and restored only after
    // it is gone. The dates and hours below rely on it.
    EnvGuard tz{"TZ", QByteArray("Europe/Berlin")};
    ManualClock clock{1.75e9};
    MemoryPreferenceStore prefs;
    // Works on the clock and store above, which must be declared first; later changes to the clock
    // reach it directly.
    Ledger ledger{clock, prefs};
};
} // namespace

TEST_F(LedgerTest, DayKeyIsTheLocalGregorianDate)
{
    EXPECT_EQ(DateKeyForDate(LocalTime(2024, 3, 9, 12, 0, 0)), QStringLiteral("2024-03-09"));
    // A fraction just short of midnight must not round up into the next day.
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
    // Saving with nothing changed succeeds without touching the store, hence the write count of 0.
    EXPECT_TRUE(ledger.save());
    EXPECT_EQ(prefs.writes(), 0);
    ASSERT_TRUE(ledger.addMerit(MeritKind::Key));
    EXPECT_TRUE(ledger.save());
    EXPECT_EQ(prefs.integerForKey(PrefKey::total), 1);
    const int writes = prefs.writes();
    EXPECT_TRUE(ledger.save()); // nothing changed since
    EXPECT_EQ(prefs.writes(), writes);
}

TEST(StoredAppearance, LoadNormalisesTheStoredIdentifier)
{
    // An empty identifier and everything starting with "builtin." end up as the one built-in;
    // other identifiers pass unchanged. The prefix is case-sensitive, so "Builtin.other" is kept.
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
    // An array where a dictionary belongs. The lifetime total has its own key and still loads as
    // 7.
    prefs.setObject(PrefKey::dailyTotals, QJsonArray{1, 2, 3});
    prefs.setInteger(PrefKey::total, 7);
    ledger.load();
    EXPECT_TRUE(ledger.dailyTotals().isEmpty());
    EXPECT_EQ(ledger.total(), 7);
    ASSERT_TRUE(ledger.addMerit(MeritKind::Key));
    ASSERT_TRUE(ledger.save());
    const auto stored = prefs.dailyTotalsForKey(PrefKey::dailyTotals);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->value(ledger.currentDayKey()), 1);
}

TEST_F(LedgerTest, OddEntriesAreKeptAndNonNumbersLoadWithoutFailing)
{
    clock.set(LocalTime(2026, 5, 4, 10, 0, 0));
    // The text "12" counts as the number 12, so one merit makes 13. The key that is no date must
    // survive the save, and the array value must not stop the load.
    prefs.setObject(PrefKey::dailyTotals, QJsonObject{{QStringLiteral("2026-05-04"), QStringLiteral("12")},
                                                      {QStringLiteral("not-a-day"), 5},
                                                      {QStringLiteral("2026-05-03"), QJsonArray{}}});
    ledger.load();
    EXPECT_EQ(ledger.todayTotal(), 12);
    ASSERT_TRUE(ledger.addMerit(MeritKind::Key));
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
    ledger.addMerit(MeritKind::Key);
    clock.set(LocalTime(2026, 2, 1, 0, 0, 1));
    // True means the day changed. It comes before the second merit so that this one is counted
    // into February; the lifetime total runs on across both days.
    EXPECT_TRUE(ledger.ensureCurrentDay());
    ledger.addMerit(MeritKind::Key);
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
    // Moving to another day changes no count, so there is nothing to save.
    EXPECT_FALSE(ledger.dirty());
    EXPECT_FALSE(ledger.dailyTotals().contains(QStringLiteral("2026-03-02"))) << "no entry until a merit";
    // The clock set back to the earlier day: its entry comes back and keeps growing.
    clock.set(LocalTime(2026, 3, 1, 22, 0, 0));
    EXPECT_TRUE(ledger.ensureCurrentDay());
    ledger.addMerit(MeritKind::Key);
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
        // The instant stays the same: 23:30 in Berlin is 06:30 on the 11th in Tokyo. The refresh
        // takes in the new zone, and ensureCurrentDay then moves the day.
        ledger.refreshTimeZone();
        EXPECT_TRUE(ledger.ensureCurrentDay());
        EXPECT_EQ(ledger.currentDayKey(), QStringLiteral("2026-06-11"));
    }
    // The guard has put Berlin back by now, but the ledger needs a second refresh to follow it.
    ledger.refreshTimeZone();
    EXPECT_TRUE(ledger.ensureCurrentDay());
    EXPECT_EQ(ledger.currentDayKey(), QStringLiteral("2026-06-10"));
}

TEST_F(LedgerTest, TotalsSaturateAtTheLargest64BitValue)
{
    prefs.setInteger(PrefKey::total, kMax);
    ledger.load();
    // With the lifetime total full the merit is refused as a whole: no day entry appears and
    // nothing becomes dirty.
    EXPECT_FALSE(ledger.addMerit(MeritKind::Key));
    EXPECT_EQ(ledger.total(), kMax);
    EXPECT_FALSE(ledger.dirty());
    EXPECT_TRUE(ledger.dailyTotals().isEmpty());

    MemoryPreferenceStore other;
    Ledger second(clock, other);
    // Set before load, so that the stored entry of this date is the current day's.
    clock.set(LocalTime(2026, 7, 1, 12, 0, 0));
    other.setInteger(PrefKey::total, 5);
    // Kept as a 64-bit integer; as a double the largest value would round up to 2^63.
    other.setObject(PrefKey::dailyTotals, QJsonObject{{QStringLiteral("2026-07-01"), QJsonValue(kMax)}});
    second.load();
    // Only a full lifetime total refuses a merit. Here it grows from 5 to 6 while the day's total
    // stays at its limit.
    EXPECT_TRUE(second.addMerit(MeritKind::Key));
    EXPECT_EQ(second.total(), 6);
    EXPECT_EQ(second.todayTotal(), kMax);
    EXPECT_EQ(second.dailyTotals().value(QStringLiteral("2026-07-01")), kMax);
}

TEST_F(LedgerTest, NegativeStoredTotalIsTakenUnchanged)
{
    // Negative totals are neither clamped to 0 nor rejected.
    prefs.setInteger(PrefKey::total, -3);
    ledger.load();
    EXPECT_EQ(ledger.total(), -3);
}

namespace {
// A store whose disk write fails until told otherwise.
class FailingStore : public MemoryPreferenceStore {
public:
    bool failing = true;
    // Counts every attempt, failed ones included, so a test can tell a skipped save from a
    // successful one.
    int syncs = 0;
    // Replaces the base version without calling it. Only the reported result varies; values set
    // before it stay in memory.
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
    ledger.addMerit(MeritKind::Key);
    const Ledger::SaveTick first = ledger.saveTick();
    EXPECT_FALSE(first.saved);
    EXPECT_EQ(first.saved.failure().error, ENOSPC) << "the store's reason comes through";
    EXPECT_FALSE(first.tellFailure) << "one failed save can be a passing hiccup";
    EXPECT_TRUE(ledger.dirty()) << "the counts did not reach the disk";

    // A success in between starts the count of failures in a row again.
    store.failing = false;
    // Succeeding here clears both the dirty state and the run of failures, so the next failure
    // counts as the first again.
    EXPECT_TRUE(ledger.saveTick().saved);
    EXPECT_FALSE(ledger.dirty());
    EXPECT_EQ(store.integerForKey(PrefKey::total), 1);
    store.failing = true;
    ledger.addMerit(MeritKind::Key);
    EXPECT_FALSE(ledger.saveTick().tellFailure);
    EXPECT_TRUE(ledger.saveTick().tellFailure) << "the second failure in a row";
    EXPECT_FALSE(ledger.saveTick().tellFailure) << "told once per run";
    // Ticks with nothing to save neither fail nor count.
    store.failing = false;
    // Saves the merit still pending from the failed run, so the next tick has nothing to write.
    EXPECT_TRUE(ledger.saveTick().saved);
    const int syncs = store.syncs;
    EXPECT_TRUE(ledger.saveTick().saved);
    // An unchanged count shows that the idle tick returned success without trying the store.
    EXPECT_EQ(store.syncs, syncs);
}

// What today's merits are made of: every kind lands in today's kinds, which add up to today's
// total at every step, and reach the store in the same save as the totals.
TEST_F(LedgerTest, TodaysKindsAddUpToTodaysTotalAndAreSavedWithIt)
{
    clock.set(LocalTime(2026, 3, 2, 9, 30, 0)); // a Monday
    ledger.load();
    const MeritKind kinds[] = {MeritKind::Key, MeritKind::Key, MeritKind::Click, MeritKind::Key, MeritKind::Scroll,
                               MeritKind::Click, MeritKind::Key};
    for (MeritKind kind : kinds) {
        ASSERT_TRUE(ledger.addMerit(kind));
        // Checked after every merit, since counts that drift apart midway could still agree at the
        // end.
        const KindCounts today = ledger.dailyKinds().value(ledger.currentDayKey());
        EXPECT_TRUE(KindsAddUp(today, ledger.todayTotal())) << ledger.todayTotal();
    }
    // The order is keys, clicks, scrolls: 4 + 2 + 1 makes the 7 merits above.
    const KindCounts expected{4, 2, 1};
    EXPECT_EQ(ledger.dailyKinds().value(QStringLiteral("2026-03-02")), expected);
    ASSERT_TRUE(ledger.save());
    EXPECT_EQ(prefs.dailyKindsForKey(PrefKey::dailyKinds)->value(QStringLiteral("2026-03-02")), expected);
    EXPECT_EQ(prefs.dailyTotalsForKey(PrefKey::dailyTotals)->value(QStringLiteral("2026-03-02")), 7);
    const PunchCard card = prefs.punchCardsForKey(PrefKey::punchCards)->value(2026);
    // The first index is the weekday with Monday as 0, the second the hour.
    EXPECT_EQ(card.at(0, 9), 7) << "Monday, 9 to 10";

    // A second ledger on the same store shows that the saved form is complete enough to go on
    // counting from.
    Ledger again(clock, prefs);
    again.load();
    EXPECT_EQ(again.dailyKinds(), ledger.dailyKinds());
    EXPECT_EQ(again.punchCards(), ledger.punchCards());
    ASSERT_TRUE(again.addMerit(MeritKind::Scroll));
    EXPECT_EQ(again.dailyKinds().value(QStringLiteral("2026-03-02")), (KindCounts{4, 2, 2}));
}

// A day that had merit before its kinds were kept never gets a breakdown, whatever is counted
// into it later; the next day starts with one. Kinds that do not add up (a file edited by hand)
// are dropped at the day's next merit rather than counted into: a later merit could otherwise
// make them add up by chance.
TEST_F(LedgerTest, ADayCountedBeforeItsKindsWereKeptStaysWithoutThem)
{
    const QString today = QStringLiteral("2026-04-10");
    // With 5 stored, {3, 1, 1} adds up and a click makes it {3, 2, 1}. {3, 1, 0} adds up to only
    // 4, so the breakdown is dropped while the total still grows.
    const struct {
        const char* what;
        // No value means the day has no entry at all, which is a different case from a stored 0;
        // both may start a breakdown.
        std::optional<qint64> total;
        std::optional<KindCounts> kinds;
        std::optional<KindCounts> after; // today's entry after a click
    } cases[] = {
        {"a fresh day", std::nullopt, std::nullopt, KindCounts{0, 1, 0}},
        {"an entry of zero", 0, std::nullopt, KindCounts{0, 1, 0}},
        {"merit from before", 5, std::nullopt, std::nullopt},
        {"kinds that add up", 5, KindCounts{3, 1, 1}, KindCounts{3, 2, 1}},
        {"kinds that do not add up", 5, KindCounts{3, 1, 0}, std::nullopt},
        {"kinds without a total", std::nullopt, KindCounts{1, 0, 0}, std::nullopt},
    };
    for (const auto& tc : cases) {
        MemoryPreferenceStore store;
        // Yesterday has merit but no kinds in every case, so a breakdown appearing for it would
        // have been made up.
        QJsonObject days{{QStringLiteral("2026-04-09"), 3}};
        if (tc.total)
            days.insert(today, *tc.total);
        store.setObject(PrefKey::dailyTotals, days);
        if (tc.kinds)
            store.setDailyKinds(PrefKey::dailyKinds, {{today, *tc.kinds}});
        // Set before the ledger is built and loaded, so it starts on the day under test.
        clock.set(LocalTime(2026, 4, 10, 23, 0, 0));
        Ledger l(clock, store);
        l.load();
        ASSERT_TRUE(l.addMerit(MeritKind::Click)) << tc.what;
        EXPECT_EQ(l.dailyKinds().contains(today), tc.after.has_value()) << tc.what;
        if (tc.after) {
            EXPECT_EQ(l.dailyKinds().value(today), *tc.after) << tc.what;
        }
        EXPECT_FALSE(l.dailyKinds().contains(QStringLiteral("2026-04-09"))) << tc.what << ": yesterday is never invented";
        ASSERT_TRUE(l.save());
        EXPECT_EQ(store.dailyKindsForKey(PrefKey::dailyKinds)->contains(today), tc.after.has_value()) << tc.what;

        // Tomorrow starts with its kinds, and going back to today does not start them there.
        clock.set(LocalTime(2026, 4, 11, 0, 0, 5));
        ASSERT_TRUE(l.ensureCurrentDay());
        ASSERT_TRUE(l.addMerit(MeritKind::Key));
        EXPECT_EQ(l.dailyKinds().value(QStringLiteral("2026-04-11")), (KindCounts{1, 0, 0})) << tc.what;
        clock.set(LocalTime(2026, 4, 10, 23, 30, 0));
        ASSERT_TRUE(l.ensureCurrentDay());
        ASSERT_TRUE(l.addMerit(MeritKind::Key));
        // Takes both kinds and totals, and answers only when the day has a usable breakdown. After
        // the click and this key, {3, 1, 1} with 5 has become {4, 2, 1} with 7.
        const auto known = KnownKinds(l.dailyKinds(), l.dailyTotals(), today);
        EXPECT_EQ(known.has_value(), tc.after.has_value()) << tc.what << ", back on the day";
        // Both are tested because a mismatch has only been recorded above, and reading an empty
        // optional here would be undefined.
        if (known && tc.after) {
            KindCounts expected = *tc.after;
            ++expected.keys;
            EXPECT_EQ(*known, expected) << tc.what;
        }
    }
}

// The punch card takes each merit at the weekday and hour of the local time it was counted at:
// across midnight, a new year, both changes of summer time and a change of time zone.
TEST_F(LedgerTest, ThePunchCardTakesTheLocalWeekdayAndHourOfEachMerit)
{
    // The first six numbers are the local time, the last three the expected cell: year, weekday
    // from Monday as 0 to Sunday as 6, and hour.
    const struct {
        const char* what;
        int y, mo, d, h, mi, s;
        int year, weekday, hour;
    } cases[] = {
        {"Monday morning", 2026, 3, 2, 9, 30, 0, 2026, 0, 9},
        {"the last second of a Sunday", 2026, 3, 8, 23, 59, 59, 2026, 6, 23},
        {"midnight after it", 2026, 3, 9, 0, 0, 0, 2026, 0, 0},
        {"New Year's Eve, a Thursday", 2026, 12, 31, 23, 59, 0, 2026, 3, 23},
        {"New Year, a Friday", 2027, 1, 1, 0, 0, 30, 2027, 4, 0},
        {"before the clocks go forward", 2026, 3, 29, 1, 59, 59, 2026, 6, 1},
        {"after they did", 2026, 3, 29, 3, 0, 0, 2026, 6, 3},
        {"the hour after the clocks went back", 2026, 10, 25, 3, 10, 0, 2026, 6, 3},
    };
    ledger.load();
    // Grows along with the ledger, so each comparison covers all the cards and would also catch a
    // merit landing in a second cell.
    PunchCards expected;
    for (const auto& tc : cases) {
        clock.set(LocalTime(tc.y, tc.mo, tc.d, tc.h, tc.mi, tc.s));
        ledger.ensureCurrentDay();
        ASSERT_TRUE(ledger.addMerit(MeritKind::Key)) << tc.what;
        ++expected[tc.year].at(tc.weekday, tc.hour);
        EXPECT_EQ(ledger.punchCards(), expected) << tc.what;
    }
    // 02:30 comes twice on the day the clocks go back: both are the hour from 2 to 3.
    const double firstHalfPastTwo = LocalTime(2026, 10, 25, 1, 30, 0) + 3600;
    // 02:30 is ambiguous on this day, so it is reached from 01:30 summer time: 3600 seconds later
    // is the first one, another 3600 the second. The last case above left the ledger on this date,
    // so no day switch is needed.
    for (double t : {firstHalfPastTwo, firstHalfPastTwo + 3600}) {
        clock.set(t);
        ASSERT_EQ(DateKeyForDate(t), QStringLiteral("2026-10-25"));
        ledger.addMerit(MeritKind::Click);
    }
    EXPECT_EQ(ledger.punchCards().value(2026).at(6, 2), 2);
    // Tokyo is seven hours ahead: the same instant lands in another hour once the zone is read.
    clock.set(LocalTime(2026, 6, 10, 12, 15, 0)); // a Wednesday
    ledger.addMerit(MeritKind::Key);
    // Row 2 is Wednesday, and 12:15 falls in hour 12.
    EXPECT_EQ(ledger.punchCards().value(2026).at(2, 12), 1);
    {
        EnvGuard tokyo("TZ", QByteArray("Asia/Tokyo"));
        ledger.refreshTimeZone();
        ledger.ensureCurrentDay();
        ledger.addMerit(MeritKind::Key);
        // The clock has not moved; 12:15 in Berlin is 19:15 in Tokyo, still Wednesday. The earlier
        // merit keeps its cell.
        EXPECT_EQ(ledger.punchCards().value(2026).at(2, 19), 1);
    }
    // Brings the ledger back to the zone the guard has just restored.
    ledger.refreshTimeZone();
}

TEST_F(LedgerTest, AtTheLargestValueTheKindsAndThePunchCardStopWithTheDay)
{
    clock.set(LocalTime(2026, 7, 1, 12, 0, 0)); // a Wednesday
    const QString day = QStringLiteral("2026-07-01");
    prefs.setInteger(PrefKey::total, 5);
    prefs.setObject(PrefKey::dailyTotals, QJsonObject{{day, QJsonValue(kMax - 1)}});
    // The kinds add up to kMax - 1, exactly the day's total, so they are accepted and there is
    // room for one more merit.
    prefs.setDailyKinds(PrefKey::dailyKinds, {{day, KindCounts{kMax - 2, 1, 0}}});
    PunchCards full;
    // The cell for Wednesday at 12 also starts one below the limit, so it fills up with the same
    // merit as the day.
    full[2026].at(2, 12) = kMax - 1;
    prefs.setPunchCards(PrefKey::punchCards, full);
    ledger.load();
    ASSERT_TRUE(ledger.addMerit(MeritKind::Scroll));
    EXPECT_EQ(ledger.dailyKinds().value(day), (KindCounts{kMax - 2, 1, 1}));
    EXPECT_EQ(ledger.punchCards().value(2026).at(2, 12), kMax);
    // The day is full, so this click must not enter the kinds: one more would push their sum past
    // the day's total and the breakdown would no longer hold.
    ASSERT_TRUE(ledger.addMerit(MeritKind::Click)) << "the lifetime total still grows";
    EXPECT_EQ(ledger.total(), 7);
    EXPECT_EQ(ledger.todayTotal(), kMax);
    EXPECT_EQ(ledger.dailyKinds().value(day), (KindCounts{kMax - 2, 1, 1})) << "still the day's total";
    EXPECT_EQ(ledger.punchCards().value(2026).at(2, 12), kMax);
    EXPECT_TRUE(KnownKinds(ledger.dailyKinds(), ledger.dailyTotals(), day).has_value());
}

// New keys of the wrong shape read as absent and cost the totals nothing.
TEST_F(LedgerTest, KindsAndCardsOfTheWrongShapeReadAsAbsentAndTheTotalsStay)
{
    clock.set(LocalTime(2026, 5, 4, 10, 0, 0));
    const QJsonObject days{{QStringLiteral("2026-05-03"), 4}, {QStringLiteral("2026-05-04"), 2}};
    // One of each other JSON type: array, string, number, boolean and null.
    const QJsonValue wrong[] = {QJsonArray{1, 2, 3}, QStringLiteral("keys"), 7, true, QJsonValue::Null};
    for (const QJsonValue& value : wrong) {
        MemoryPreferenceStore store;
        store.setInteger(PrefKey::total, 6);
        store.setObject(PrefKey::dailyTotals, days);
        store.setObject(PrefKey::dailyKinds, value);
        store.setObject(PrefKey::punchCards, value);
        Ledger l(clock, store);
        l.load();
        EXPECT_EQ(l.total(), 6);
        EXPECT_EQ(l.todayTotal(), 2);
        EXPECT_EQ(l.dailyTotals().size(), 2);
        EXPECT_TRUE(l.dailyKinds().isEmpty());
        EXPECT_TRUE(l.punchCards().isEmpty());
        // Today already has 2 merits without kinds, so this one gets no breakdown, but it does
        // enter the punch card, which has no such condition.
        ASSERT_TRUE(l.addMerit(MeritKind::Key));
        ASSERT_TRUE(l.save());
        EXPECT_EQ(store.dailyTotalsForKey(PrefKey::dailyTotals)->value(QStringLiteral("2026-05-03")), 4);
        EXPECT_TRUE(store.dailyKindsForKey(PrefKey::dailyKinds)->isEmpty())
            << "today had merit from before: no kinds for it";
        EXPECT_EQ(store.punchCardsForKey(PrefKey::punchCards)->value(2026).at(0, 10), 1) << "the next save replaces it";
    }
}

// A save writes anew only the years counted into since the last one: after every save, across
// days, years and the clock set back, the store holds every day exactly as the ledger does,
// odd keys included.
TEST_F(LedgerTest, EverySaveHoldsEveryDayAsTheLedgerDoes)
{
    DailyTotals totals;
    DailyKinds kinds;
    // The range touches three calendar years, so there are untouched years whose days must survive
    // a save for another one.
    for (QDate d(2024, 12, 25); d <= QDate(2026, 1, 5); d = d.addDays(1)) {
        totals.insert(d.toString(Qt::ISODate), d.day());
        // Only January days get kinds, all of them keys and equal to the day's total so that they
        // add up. The December days stand for merit from before kinds were kept.
        if (d.month() == 1)
            kinds.insert(d.toString(Qt::ISODate), {d.day(), 0, 0});
    }
    // This key and the two below are no plain dates, though two of them contain 2025. They must
    // survive even the step that writes that year anew.
    totals.insert(QStringLiteral("garbage"), 3);
    totals.insert(QStringLiteral("2025x"), 4);
    kinds.insert(QStringLiteral("+2025-01-01"), {1, 2, 3});
    prefs.setDailyTotals(PrefKey::dailyTotals, totals);
    prefs.setDailyKinds(PrefKey::dailyKinds, kinds);
    const struct {
        const char* what;
        int y, m, d;
        MeritKind kind;
    } steps[] = {
        {"a day with kinds", 2026, 1, 5, MeritKind::Key},
        {"a new day of the same year", 2026, 1, 6, MeritKind::Click},
        {"back to a day of another year", 2025, 1, 3, MeritKind::Scroll},
        {"back to a day from before", 2024, 12, 31, MeritKind::Key},
        {"a new year", 2027, 1, 1, MeritKind::Key},
        {"the same day again", 2027, 1, 1, MeritKind::Scroll},
    };
    clock.set(LocalTime(2026, 1, 5, 8, 0, 0));
    ledger.load();
    for (const auto& step : steps) {
        // The steps jump back and forth between years, so a save cannot rely on the current year
        // being the latest one.
        clock.set(LocalTime(step.y, step.m, step.d, 12, 0, 0));
        ledger.ensureCurrentDay();
        ASSERT_TRUE(ledger.addMerit(step.kind)) << step.what;
        ASSERT_TRUE(ledger.save()) << step.what;
        // Compared after each save and not just at the end, because a later save could cover up a
        // year that an earlier one missed. An absent value in the store would not compare equal
        // either.
        EXPECT_EQ(prefs.dailyTotalsForKey(PrefKey::dailyTotals), ledger.dailyTotals()) << step.what;
        EXPECT_EQ(prefs.dailyKindsForKey(PrefKey::dailyKinds), ledger.dailyKinds()) << step.what;
        EXPECT_EQ(prefs.punchCardsForKey(PrefKey::punchCards), ledger.punchCards()) << step.what;
    }
    // The 3rd of January began with 3 keys and took one scroll.
    EXPECT_EQ(ledger.dailyKinds().value(QStringLiteral("2025-01-03")), (KindCounts{3, 0, 1}));
    // Its total of 31 had no kinds, so the merit counted there starts none.
    EXPECT_FALSE(ledger.dailyKinds().contains(QStringLiteral("2024-12-31")));
    // The key and the scroll came in two separate saves of the same new day, and neither save lost
    // the other's count.
    EXPECT_EQ(ledger.dailyKinds().value(QStringLiteral("2027-01-01")), (KindCounts{1, 0, 1}));
    // Loading again starts from what was saved.
    Ledger again(clock, prefs);
    again.load();
    EXPECT_EQ(again.dailyTotals(), ledger.dailyTotals());
    EXPECT_EQ(again.dailyKinds(), ledger.dailyKinds());
}
