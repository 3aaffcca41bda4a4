// SPDX-License-Identifier: GPL-3.0-or-later
// What the running app tells about its store: a save that keeps failing, and a damaged store
// kept aside at start.
#include "DiskFault.h"
#include "TestSupport.h"

#include "core/PreferenceStore.h"

#include <QFile>
#include <QFileInfo>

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
