// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "app/PreferenceKeys.h"
#include "login/DesktopEntry.h"

#include <QDir>
#include <QFile>

namespace {
struct LaunchAgent : ::testing::Test {
    TempHome home;
    ControllerFixture f;
    MeritController& c = f.c();
    QString entry() const { return c.launchAgentURL(); }
    QString read() const
    {
        QFile file(entry());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
};
} // namespace

TEST_F(LaunchAgent, FirstStartWritesTheEntryAndBothKeys)
{
    c.setLaunchProgramPath(QStringLiteral("/opt/zorbel/bin/zorbel-merit"));
    c.configureLaunchAtLogin();
    EXPECT_EQ(entry(), home.path(QStringLiteral("home/.config/autostart/org.zorbel.Merit.autostart.desktop")));
    ASSERT_TRUE(QFileInfo::exists(entry()));
    const QString text = read();
    const auto exec = DesktopEntry::ReadKey(text, QStringLiteral("Exec"));
    ASSERT_TRUE(exec.has_value());
    EXPECT_EQ(DesktopEntry::ParseExecValue(*exec).value(),
              (QStringList{QStringLiteral("/opt/zorbel/bin/zorbel-merit"), QStringLiteral("--autostart")}));
    EXPECT_FALSE(text.contains(QStringLiteral("X-GNOME-Autostart-enabled")));
    EXPECT_FALSE(text.contains(QStringLiteral("Hidden=")));
    EXPECT_TRUE(f.prefs.boolForKey(PrefKey::launchAtLoginConfigured));
    EXPECT_TRUE(f.prefs.boolForKey(PrefKey::launchAtLoginEnabled));
    EXPECT_TRUE(c.isLaunchAtLoginEnabled());
}

TEST_F(LaunchAgent, EntryDeletedByHandShowsUncheckedAndIsRewritten)
{
    c.configureLaunchAtLogin();
    QFile::remove(entry());
    EXPECT_FALSE(c.isLaunchAtLoginEnabled());
    c.toggleLaunchAtLogin();
    EXPECT_TRUE(QFileInfo::exists(entry()));
    QFile::remove(entry());
    c.configureLaunchAtLogin(); // the next start
    EXPECT_TRUE(QFileInfo::exists(entry()));
}

TEST_F(LaunchAgent, DisablingRemovesAndSucceedsWithoutAnEntry)
{
    EXPECT_TRUE(c.setLaunchAtLoginEnabled(false, true));
    EXPECT_FALSE(f.prefs.boolForKey(PrefKey::launchAtLoginEnabled));
    EXPECT_TRUE(f.prefs.boolForKey(PrefKey::launchAtLoginConfigured));
    c.configureLaunchAtLogin(); // switched off by the user: nothing written
    EXPECT_FALSE(QFileInfo::exists(entry()));
    c.toggleLaunchAtLogin();
    EXPECT_TRUE(QFileInfo::exists(entry()));
    c.toggleLaunchAtLogin();
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_TRUE(f.dialogs.shown.empty());
}

TEST_F(LaunchAgent, BlockedDirectoryAlertsFromTheToggleAndIsSilentAtStart)
{
    QDir().mkpath(home.path(QStringLiteral("home/.config")));
    QFile blocker(home.path(QStringLiteral("home/.config/autostart")));
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    c.configureLaunchAtLogin();
    EXPECT_TRUE(f.dialogs.shown.empty());
    EXPECT_TRUE(f.prefs.objectForKey(PrefKey::launchAtLoginConfigured).isUndefined());
    EXPECT_TRUE(f.prefs.objectForKey(PrefKey::launchAtLoginEnabled).isUndefined());

    EnvGuard en("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    f.dialogs.answer(kFirstButton);
    c.toggleLaunchAtLogin();
    ASSERT_EQ(f.dialogs.shown.size(), 1u);
    EXPECT_EQ(f.dialogs.shown[0].message, QStringLiteral("Unable to change login startup"));
    EXPECT_FALSE(f.dialogs.shown[0].informative.isEmpty());
    EXPECT_NE(f.dialogs.shown[0].informative, QStringLiteral("Please try again later.")) << "the system's own reason";
    EXPECT_EQ(f.dialogs.shown[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(f.prefs.objectForKey(PrefKey::launchAtLoginConfigured).isUndefined());
}

TEST(DesktopEntryExec, SpecialPathsRoundTrip)
{
    const QString paths[] = {
        QStringLiteral("/home/a b/zorbel-merit"),
        QStringLiteral("/opt/it's \"quoted\"/app"),
        QStringLiteral("/tmp/100%/%f/app"),
        QStringLiteral("/tmp/$HOME/`id`/back\\slash"),
        QStringLiteral("/tmp/semi;colon&and|pipe>x<y*?#~()/app"),
        QStringLiteral("/tmp/new\nline/tab\tapp"),
        QStringLiteral("/tmp/木鱼/app"),
    };
    for (const QString& p : paths) {
        const QString file = DesktopEntry::AutostartEntry(p);
        const auto exec = DesktopEntry::ReadKey(file, QStringLiteral("Exec"));
        ASSERT_TRUE(exec.has_value());
        EXPECT_FALSE(exec->contains(QLatin1Char('\n'))) << "one line";
        const auto args = DesktopEntry::ParseExecValue(*exec);
        ASSERT_TRUE(args.has_value()) << p.toStdString();
        EXPECT_EQ(*args, (QStringList{p, QStringLiteral("--autostart")})) << p.toStdString();
    }
}
