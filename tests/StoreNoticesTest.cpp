// SPDX-License-Identifier: GPL-3.0-or-later
// What the running app tells about its store: a save that keeps failing, and a damaged store
// kept aside at start.
#include "DiskFault.h"
#include "TestSupport.h"

#include "core/PreferenceKeys.h"
#include "core/PreferenceStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {
void writeAll(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Saving that keeps failing on the real store is told once per run, after the second failed
// tick in a row (one can be a passing hiccup), with the file and the system's reason; the
// counting goes on and the first tick with room saves.
TEST(PreferenceStore, SavingThatKeepsFailingIsToldOncePerRun)
{
    TempHome home;
    EnvGuard en("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    const QString path = home.path(QStringLiteral("home/.config/zorbel-merit/preferences.json"));
    JsonFilePreferenceStore store(path);
    ManualClock clock(1.75e9);
    ScriptedDialogs dialogs;
    MeritController c({&clock, &store, &dialogs, nullptr, nullptr});
    c.loadState();
    c.count();
    {
        FileSizeLimit full(8);
        c.saveTick();
        EXPECT_TRUE(dialogs.notices.empty()) << "one failed tick is not told yet";
        c.count();
        c.saveTick();
        ASSERT_EQ(dialogs.notices.size(), 1u);
        EXPECT_EQ(dialogs.notices[0].message, QStringLiteral("Unable to save merit"));
        EXPECT_TRUE(dialogs.notices[0].informative.contains(path)) << dialogs.notices[0].informative.toStdString();
        EXPECT_TRUE(dialogs.notices[0].informative.contains(SystemReason(EFBIG)))
            << "the system's reason: " << dialogs.notices[0].informative.toStdString();
        EXPECT_TRUE(dialogs.notices[0].warning);
        EXPECT_TRUE(dialogs.shown.empty()) << "nothing waits for an answer";
        c.saveTick();
        EXPECT_EQ(dialogs.notices.size(), 1u) << "once per run";
    }
    c.count();
    c.saveTick();
    EXPECT_FALSE(c.dirty());
    EXPECT_EQ(JsonFilePreferenceStore(path).integerForKey(QStringLiteral("total")), 3);
    {
        FileSizeLimit full(8);
        for (int tick = 0; tick < 3; ++tick) {
            c.count();
            c.saveTick();
        }
    }
    EXPECT_EQ(dialogs.notices.size(), 1u) << "a later failure in the same run is not told again";
}

// A damaged store kept aside at start is told in the interface language, naming the kept
// file, so the old totals can be recovered.
TEST(PreferenceStore, ADamagedStoreKeptAsideIsToldWithTheKeptFile)
{
    const struct {
        const char* language;
        QString message;
    } cases[] = {
        {"en", QStringLiteral("The saved merit could not be read; counting starts again")},
        {"zh", QStringLiteral("功德记录已损坏，已从零开始")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.language);
        TempHome home;
        EnvGuard language("ZORBEL_UI_LANGUAGE", QByteArray(k.language));
        const QString path = home.path(QStringLiteral("home/.config/zorbel-merit/preferences.json"));
        writeAll(path, "{\"total\": 12");
        JsonFilePreferenceStore store(path);
        ManualClock clock(1.75e9);
        ScriptedDialogs dialogs;
        MeritController c({&clock, &store, &dialogs, nullptr, nullptr});
        c.loadState();
        ASSERT_FALSE(store.keptAsidePath().isEmpty());
        ASSERT_EQ(dialogs.notices.size(), 1u);
        EXPECT_EQ(dialogs.notices[0].message, k.message);
        EXPECT_TRUE(dialogs.notices[0].informative.contains(store.keptAsidePath()))
            << dialogs.notices[0].informative.toStdString();
        EXPECT_EQ(readAll(store.keptAsidePath()), "{\"total\": 12");
    }
    // A healthy store says nothing.
    TempHome home;
    const QString path = home.path(QStringLiteral("home/.config/zorbel-merit/preferences.json"));
    writeAll(path, "{\"total\": 12}");
    JsonFilePreferenceStore store(path);
    ManualClock clock(1.75e9);
    ScriptedDialogs dialogs;
    MeritController c({&clock, &store, &dialogs, nullptr, nullptr});
    c.loadState();
    EXPECT_EQ(c.total(), 12);
    EXPECT_TRUE(dialogs.notices.empty());
}

// A known key of the wrong kind: the copy kept aside is told with the same notice as a damaged
// store when the merit was read differently from what was saved; a setting of the wrong kind
// (which only falls back to its default) is kept aside and logged without a notice.
TEST(PreferenceStore, AMeritKeyOfTheWrongKindIsToldWithTheCopy)
{
    EnvGuard language("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    const struct {
        QByteArray stored;
        qint64 total;
        bool told;
    } cases[] = {
        {R"({"total": "1000", "dailyTotals": {"2026-03-01": 5}})", 0, true},
        {R"({"total": 1000, "dailyTotals": {"2026-03-01": "five"}})", 1000, true},
        {R"({"total": 1000, "soundEnabled": "on"})", 1000, false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.stored.constData());
        TempHome home;
        const QString path = home.path(QStringLiteral("home/.config/zorbel-merit/preferences.json"));
        writeAll(path, tc.stored);
        JsonFilePreferenceStore store(path);
        ManualClock clock(1.75e9);
        ScriptedDialogs dialogs;
        MeritController c({&clock, &store, &dialogs, nullptr, nullptr});
        c.loadState();
        EXPECT_EQ(c.total(), tc.total);
        ASSERT_FALSE(store.keptAsidePath().isEmpty());
        EXPECT_EQ(readAll(store.keptAsidePath()), tc.stored);
        ASSERT_EQ(dialogs.notices.size(), tc.told ? 1u : 0u);
        if (tc.told) {
            EXPECT_EQ(dialogs.notices[0].message, QStringLiteral("The saved merit could not be read; counting starts again"));
            EXPECT_TRUE(dialogs.notices[0].informative.contains(store.keptAsidePath()));
        }
    }
}

// Quit in the menu saves first. When that save fails, the person is asked, in the interface
// language, naming the file and the reason: Keep Running (or closing the alert) leaves the app
// running with its merit still to be saved, Quit Anyway quits. A save that works quits at once.
TEST(PreferenceStore, QuitWithASaveThatFailsAsksWhetherToQuitAnyway)
{
    const struct {
        const char* language;
        QString title;
        QStringList buttons;
        int answer;
        bool quits;
    } cases[] = {
        {"en", QStringLiteral("Unable to save merit before quitting"),
         {QStringLiteral("Quit Anyway"), QStringLiteral("Keep Running")}, kSecondButton, false},
        {"zh", QStringLiteral("退出前无法保存功德"), {QStringLiteral("仍然退出"), QStringLiteral("继续运行")}, 0, false},
        {"en", QStringLiteral("Unable to save merit before quitting"),
         {QStringLiteral("Quit Anyway"), QStringLiteral("Keep Running")}, kFirstButton, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(std::string(tc.language) + " answer " + std::to_string(tc.answer));
        TempHome home;
        EnvGuard language("ZORBEL_UI_LANGUAGE", QByteArray(tc.language));
        const QString path = home.path(QStringLiteral("home/.config/zorbel-merit/preferences.json"));
        JsonFilePreferenceStore store(path);
        ManualClock clock(1.75e9);
        ScriptedDialogs dialogs;
        MeritController c({&clock, &store, &dialogs, nullptr, nullptr});
        c.loadState();
        c.count();
        FileSizeLimit full(8);
        dialogs.answer([&](const AlertRequest& alert) {
            EXPECT_EQ(alert.message, tc.title);
            EXPECT_TRUE(alert.informative.contains(path)) << alert.informative.toStdString();
            EXPECT_TRUE(alert.informative.contains(SystemReason(EFBIG))) << alert.informative.toStdString();
            EXPECT_EQ(alert.buttons, tc.buttons);
            EXPECT_TRUE(alert.warning);
            return tc.answer;
        });
        // Quitting ends the application's event loop; a run that goes on is ended by the timer.
        QTimer goesOn;
        goesOn.setSingleShot(true);
        QObject::connect(&goesOn, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        goesOn.start(400);
        QTimer::singleShot(0, &c, [&] { c.contextMenuItems().back().action(); }); // Quit
        EXPECT_EQ(QCoreApplication::exec(), tc.quits ? 0 : 99);
        EXPECT_EQ(dialogs.shown.size(), 1u);
        EXPECT_TRUE(c.dirty()) << "the merit is still to be saved";
        EXPECT_FALSE(QFileInfo::exists(path));
    }

    // Saving works: no question, the merit is on disk, and the app quits.
    TempHome home;
    const QString path = home.path(QStringLiteral("home/.config/zorbel-merit/preferences.json"));
    JsonFilePreferenceStore store(path);
    ManualClock clock(1.75e9);
    ScriptedDialogs dialogs;
    MeritController c({&clock, &store, &dialogs, nullptr, nullptr});
    c.loadState();
    c.count();
    QTimer goesOn;
    goesOn.setSingleShot(true);
    QObject::connect(&goesOn, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    goesOn.start(400);
    QTimer::singleShot(0, &c, [&] { c.contextMenuItems().back().action(); }); // Quit
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(JsonFilePreferenceStore(path).integerForKey(PrefKey::total), 1);
}

// saveState writes what was counted at once, on the real store, and reports a failed write on
// the diagnostics line without a notice (the save tick tells the person).
TEST(PreferenceStore, SaveStateWritesTheCountsAtOnce)
{
    TempHome home;
    EnvGuard en("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    const QString path = home.path(QStringLiteral("home/.config/zorbel-merit/preferences.json"));
    JsonFilePreferenceStore store(path);
    ManualClock clock(1.75e9);
    ScriptedDialogs dialogs;
    MeritController c({&clock, &store, &dialogs, nullptr, nullptr});
    c.loadState();
    for (int i = 0; i < 3; ++i)
        c.count();
    c.saveState();
    EXPECT_EQ(JsonFilePreferenceStore(path).integerForKey(PrefKey::total), 3);
    {
        FileSizeLimit full(8);
        c.count();
        c.saveState();
        EXPECT_TRUE(dialogs.notices.empty());
    }
    EXPECT_EQ(JsonFilePreferenceStore(path).integerForKey(PrefKey::total), 3) << "the failed write changed nothing";
    c.saveState();
    EXPECT_EQ(JsonFilePreferenceStore(path).integerForKey(PrefKey::total), 4);
}
