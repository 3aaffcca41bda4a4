// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiskFault.h"
#include "TestSupport.h"

#include "core/PreferenceKeys.h"
#include "login/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

namespace {
// These tests drive login startup through the controller and judge it by three traces: the
// autostart file on disk, the two preference keys and the dialogs shown. The fixture pairs a
// temporary home with a controller, and its helpers look at the file itself rather than at what
// the controller reports. Starting, toggling and setting explicitly all act on that one file,
// whose presence and text decide whether startup shows as on. Two further tests call the desktop
// entry functions directly, for quoting and for the choice of program.
struct LaunchAgent : ::testing::Test {
    // Declared before the controller fixture, so it is built first and destroyed last; the
    // expected entry path lies inside it.
    TempHome home;
    ControllerFixture f;
    // Refers into f, so it has to stay declared after it.
    MeritController& c = f.c();
    QString entry() const { return c.launchAgentURL(); }
    // The result of the open is not checked: an absent entry reads as an empty string, not as an
    // error.
    QString read() const
    {
        QFile file(entry());
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }
    // Tells a replaced file from an untouched one even when the bytes are equal. It gives 0 when
    // the entry cannot be examined.
    ino_t inode() const
    {
        struct stat st { };
        return ::stat(QFile::encodeName(entry()).constData(), &st) == 0 ? st.st_ino : 0;
    }
};
} // namespace

TEST_F(LaunchAgent, FirstStartWritesTheEntryAndBothKeys)
{
    f.launchProgram = QStringLiteral("/opt/zorbel/bin/zorbel-merit");
    c.configureLaunchAtLogin();
    EXPECT_EQ(entry(), home.path(QStringLiteral("home/.config/autostart/org.zorbel.Merit.autostart.desktop")));
    ASSERT_TRUE(QFileInfo::exists(entry()));
    const QString text = read();
    const auto exec = DesktopEntry::ReadKey(text, QStringLiteral("Exec"));
    ASSERT_TRUE(exec.has_value());
    // Compared as a parsed argument list, so the test does not depend on how the value is quoted
    // in the file.
    EXPECT_EQ(DesktopEntry::ParseExecValue(*exec).value(),
              (QStringList{QStringLiteral("/opt/zorbel/bin/zorbel-merit"), QStringLiteral("--autostart")}));
    // A fresh entry carries neither of the keys by which a session marks an entry as switched off.
    EXPECT_FALSE(text.contains(QStringLiteral("X-GNOME-Autostart-enabled")));
    EXPECT_FALSE(text.contains(QStringLiteral("Hidden=")));
    EXPECT_TRUE(f.prefs.boolForKey(PrefKey::launchAtLoginConfigured));
    EXPECT_TRUE(f.prefs.boolForKey(PrefKey::launchAtLoginEnabled));
    EXPECT_TRUE(c.isLaunchAtLoginEnabled());
}

TEST_F(LaunchAgent, EntryDeletedByHandShowsUncheckedAndIsRewritten)
{
    c.configureLaunchAtLogin();
    // Only the file goes; the stored choice still says on. The false result below therefore has to
    // come from looking at the disk.
    QFile::remove(entry());
    EXPECT_FALSE(c.isLaunchAtLoginEnabled());
    // The toggle starts from the state shown, which is off, so it writes the entry again instead
    // of storing a switch-off.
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
    // From no entry, the first toggle creates it and the second removes it, both without a dialog.
    c.toggleLaunchAtLogin();
    EXPECT_TRUE(QFileInfo::exists(entry()));
    c.toggleLaunchAtLogin();
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_TRUE(f.dialogs.shown.empty());
}

TEST_F(LaunchAgent, BlockedDirectoryAlertsFromTheToggleAndIsSilentAtStart)
{
    QDir().mkpath(home.path(QStringLiteral("home/.config")));
    // A regular file takes the name the directory needs, so the directory cannot be created.
    // Unlike removed permissions, this also stops a process running as root.
    QFile blocker(home.path(QStringLiteral("home/.config/autostart")));
    blocker.open(QIODevice::WriteOnly);
    blocker.close();
    c.configureLaunchAtLogin();
    EXPECT_TRUE(f.dialogs.shown.empty());
    // Undefined is stricter than false: boolForKey would not tell a key that was never written
    // from one stored as false.
    EXPECT_TRUE(f.prefs.objectForKey(PrefKey::launchAtLoginConfigured).isUndefined());
    EXPECT_TRUE(f.prefs.objectForKey(PrefKey::launchAtLoginEnabled).isUndefined());

    // The alert text is compared in English below, so the language is fixed first.
    EnvGuard en("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    f.dialogs.answer(kFirstButton);
    c.toggleLaunchAtLogin();
    // An assertion rather than an expectation, because the following lines index the first dialog.
    ASSERT_EQ(f.dialogs.shown.size(), 1u);
    EXPECT_EQ(f.dialogs.shown[0].message, QStringLiteral("Unable to change login startup"));
    EXPECT_FALSE(f.dialogs.shown[0].informative.isEmpty());
    EXPECT_NE(f.dialogs.shown[0].informative, QStringLiteral("Please try again later.")) << "the system's own reason";
    EXPECT_EQ(f.dialogs.shown[0].buttons, QStringList{QStringLiteral("OK")});
    EXPECT_TRUE(f.prefs.objectForKey(PrefKey::launchAtLoginConfigured).isUndefined());
}

// The entry on a disk that refuses writes: the earlier entry keeps its bytes, the menu
// toggle shows the system's reason, the keys stay as they were, and with room again the
// same request succeeds.
TEST_F(LaunchAgent, AFailedWriteKeepsTheEarlierEntryAndReportsTheReason)
{
    EnvGuard en("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    // Each round builds the same scene on a different kind of failing disk.
    for (auto make : {&DiskFault::fileSizeLimit, &DiskFault::fullTmpfs}) {
        const std::unique_ptr<DiskFault> disk = make();
        SCOPED_TRACE(disk->name());
        // An empty directory means this fault could not be set up here. Continuing, rather than
        // skipping the test, still lets the other fault run.
        if (disk->dir().isEmpty()) {
            std::printf("[  SKIPPED ] %s: %s\n", disk->name(), qPrintable(disk->reason()));
            continue;
        }
        // Sends the entry to the faulty disk. Declared after the disk, the guard restores the
        // variable before the disk object is destroyed.
        EnvGuard config("XDG_CONFIG_HOME", QFile::encodeName(disk->dir()));
        // Store, dialogs and controller are new in each round, so the dialog count and the keys do
        // not carry over.
        MemoryPreferenceStore prefs;
        ScriptedDialogs dialogs;
        QString program = QStringLiteral("/opt/old/zorbel-merit");
        MeritController::Services services{&f.clock, &prefs, &dialogs, nullptr, nullptr};
        // Captures by reference, so assigning to program later changes what the controller is told
        // without building a new one.
        services.launchProgram = [&program] { return program; };
        MeritController app(services);
        const auto contents = [&] {
            QFile file(app.launchAgentURL());
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        };
        app.configureLaunchAtLogin();
        const QByteArray before = contents();
        // Without this, a missing file would compare equal to itself after the failed write and
        // prove nothing.
        ASSERT_FALSE(before.isEmpty());
        // A different path makes the existing entry stale, so the request really has to write.
        program = QStringLiteral("/opt/new/place/of/the/program/zorbel-merit"); // the program moved
        // Stored as off beforehand, so a failed request that still stored its choice would show as
        // true.
        prefs.setBool(PrefKey::launchAtLoginEnabled, false);
        dialogs.answer(kFirstButton);
        disk->makeFull();
        EXPECT_FALSE(app.setLaunchAtLoginEnabled(true, true));
        disk->makeRoom();
        EXPECT_EQ(contents(), before);
        EXPECT_FALSE(prefs.boolForKey(PrefKey::launchAtLoginEnabled)) << "a failed change leaves the keys alone";
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_TRUE(dialogs.shown[0].informative.contains(app.launchAgentURL()))
            << dialogs.shown[0].informative.toStdString();
        // Hidden files are listed too, so a leftover with a leading dot would raise the count
        // above the one entry.
        EXPECT_EQ(QDir(QFileInfo(app.launchAgentURL()).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1)
            << "no temporary file left behind";
        EXPECT_TRUE(app.setLaunchAtLoginEnabled(true, true));
        EXPECT_TRUE(contents().contains("/opt/new/place/of/the/program/zorbel-merit"));
    }
}

TEST(DesktopEntryExec, SpecialPathsRoundTrip)
{
    // Each path stresses one group of characters: blanks, quotes, percent signs, shell expansion,
    // shell operators, control characters and non-ASCII text. In an Exec value %f is a field code,
    // so a literal one must be escaped to come back unchanged.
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
        // For the path with a newline, ReadKey must still return one line; the newline comes back
        // only in ParseExecValue.
        EXPECT_FALSE(exec->contains(QLatin1Char('\n'))) << "one line";
        const auto args = DesktopEntry::ParseExecValue(*exec);
        ASSERT_TRUE(args.has_value()) << p.toStdString();
        EXPECT_EQ(*args, (QStringList{p, QStringLiteral("--autostart")})) << p.toStdString();
    }
}

// The program an entry starts: APPIMAGE counts only when this process runs from that image's
// mount at APPDIR; a variable inherited from some unrelated AppImage parent does not.
TEST(DesktopEntryProgram, AppImageOnlyWhenTheRunningExecutableIsInsideAppDir)
{
    TempHome home;
    const QString mount = home.path(QStringLiteral("mount_xyz"));
    const QString otherMount = home.path(QStringLiteral("mount_other"));
    const QString image = home.path(QStringLiteral("Zorbel.AppImage"));
    const QString otherImage = home.path(QStringLiteral("Editor.AppImage"));
    QDir().mkpath(mount + QStringLiteral("/usr/bin"));
    QDir().mkpath(otherMount);
    // Both images exist as empty files, since the choice depends on whether APPIMAGE names a file;
    // gone.AppImage is deliberately not created.
    for (const QString& file : {image, otherImage}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Only the directory is created, not this file, so the expected results do not need the
    // executable to exist.
    const QString inMount = mount + QStringLiteral("/usr/bin/zorbel-merit");
    const QString installed = QStringLiteral("/usr/bin/zorbel-merit");
    // The prefix case has APPDIR ending in /usr/b and the executable in /usr/bin: the text
    // matches, but the directory does not contain it, so a plain prefix test would wrongly choose
    // the image. The root directory contains every absolute path and so says nothing about a
    // mount; the executable is expected there too.
    struct Case {
        const char* what;
        QString appImage, appDir, exe, expected;
    } cases[] = {
        {"plain install", {}, {}, installed, installed},
        {"running from the image", image, mount, inMount, image},
        {"APPIMAGE inherited from another image's process", otherImage, otherMount, installed, installed},
        {"APPIMAGE without APPDIR", image, {}, installed, installed},
        {"APPDIR is only a prefix of the executable's directory", image, mount + QStringLiteral("/usr/b"), inMount,
         inMount},
        {"APPIMAGE names no file", home.path(QStringLiteral("gone.AppImage")), mount, inMount, inMount},
        {"APPDIR is the root directory", image, QStringLiteral("/"), installed, installed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DesktopEntry::AutostartProgram(c.appImage, c.appDir, c.exe).toStdString(), c.expected.toStdString())
            << c.what;
}

TEST_F(LaunchAgent, TheEntryCarriesTryExecWithTheProgram)
{
    f.launchProgram = QStringLiteral("/opt/a b/zorbel-merit");
    c.configureLaunchAtLogin();
    // TryExec holds the bare path: no quotes around the blank and no --autostart argument, unlike
    // Exec.
    EXPECT_EQ(DesktopEntry::ReadKey(read(), QStringLiteral("TryExec")), QStringLiteral("/opt/a b/zorbel-merit"));
}

// What a start does with an entry that is already there. An entry switched off in the
// session settings keeps its bytes and reads as off; a right entry is not written again
// (its inode stays); a stale one is replaced.
TEST_F(LaunchAgent, StartKeepsASwitchedOffEntryAndDoesNotRewriteARightOne)
{
    const QString program = QStringLiteral("/opt/zorbel/bin/zorbel-merit");
    const QString right = DesktopEntry::AutostartEntry(program);
    // The two flags are independent. With Hidden=false the entry counts as on, yet its text
    // differs from the right one, so it is rewritten; with Hidden=true it also differs but is left
    // alone.
    struct Case {
        const char* what;
        QString before;
        bool rewritten;
        bool shownOn;
    } cases[] = {
        {"Hidden=true", right + QStringLiteral("Hidden=true\n"), false, false},
        {"GNOME switch off", right + QStringLiteral("X-GNOME-Autostart-enabled=false\n"), false, false},
        {"already right", right, false, true},
        {"Hidden=false", right + QStringLiteral("Hidden=false\n"), true, true},
        {"older program path", DesktopEntry::AutostartEntry(QStringLiteral("/old/zorbel-merit")), true, true},
    };
    f.launchProgram = program;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Both keys say on in every round, so the different outcomes come from the file alone.
        f.prefs.setBool(PrefKey::launchAtLoginConfigured, true);
        f.prefs.setBool(PrefKey::launchAtLoginEnabled, true);
        QDir().mkpath(QFileInfo(entry()).absolutePath());
        QFile::remove(entry());
        {
            // The inner scope closes the file, so its bytes are written before the controller
            // reads it.
            QFile file(entry());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(k.before.toUtf8());
        }
        const ino_t inodeBefore = inode();
        c.configureLaunchAtLogin();
        EXPECT_EQ(read().toStdString(), (k.rewritten ? right : k.before).toStdString());
        // For the entry that is already right, the text would be the same after a rewrite; only
        // the inode shows that none happened.
        EXPECT_EQ(inode() != inodeBefore, k.rewritten);
        EXPECT_EQ(c.isLaunchAtLoginEnabled(), k.shownOn);
        EXPECT_TRUE(f.prefs.boolForKey(PrefKey::launchAtLoginEnabled)) << "the stored choice is left alone";
    }
    // Switched on again from the menu: the entry is written without the session's mark.
    QFile::remove(entry());
    {
        QFile file(entry());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write((right + QStringLiteral("Hidden=true\n")).toUtf8());
    }
    // The stored choice is still on but the entry reads as off. The toggle follows what is shown
    // and so switches on.
    c.toggleLaunchAtLogin();
    EXPECT_EQ(read().toStdString(), right.toStdString());
    EXPECT_TRUE(c.isLaunchAtLoginEnabled());
}
