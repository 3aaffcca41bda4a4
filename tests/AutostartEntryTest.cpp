// SPDX-License-Identifier: GPL-3.0-or-later
// The autostart entry on a real file system: written with its folder, left alone when it is
// already right, read as switched off the way session settings mark it, and removed.
#include "CoreTestSupport.h"

#include "login/AutostartEntry.h"
#include "login/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QString k(const char* s)
{
    return QString::fromUtf8(s);
}

ino_t inode(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}
} // namespace

TEST(AutostartEntry, DefaultPathIsInTheUsersAutostartFolder)
{
    TempHome home;
    EXPECT_EQ(AutostartEntry::DefaultPath(), home.path(k("home/.config/autostart/org.zorbel.Merit.autostart.desktop")));
    EXPECT_EQ(AutostartEntry().path(), AutostartEntry::DefaultPath());
    EXPECT_EQ(AutostartEntry::ProgramPath(k("/opt/z/zorbel-merit")), k("/opt/z/zorbel-merit"));
    EXPECT_FALSE(AutostartEntry::ProgramPath(QString()).isEmpty()) << "the running executable";
}

TEST(AutostartEntry, WriteMakesTheFolderAndLeavesARightEntryAlone)
{
    QTemporaryDir dir;
    const AutostartEntry entry(dir.filePath(k("a/b/autostart/z.desktop")));
    EXPECT_FALSE(entry.read().has_value());
    EXPECT_FALSE(entry.isActive());
    EXPECT_FALSE(entry.isSwitchedOff());

    const Status written = entry.write(k("/opt/z/zorbel-merit"));
    ASSERT_TRUE(written) << written.failure().describe().toStdString();
    EXPECT_EQ(entry.read().value(), DesktopEntry::AutostartEntry(k("/opt/z/zorbel-merit")).toUtf8());
    EXPECT_TRUE(entry.isActive());
    const ino_t first = inode(entry.path());
    ASSERT_NE(first, ino_t(0));
    ASSERT_TRUE(entry.write(k("/opt/z/zorbel-merit")));
    EXPECT_EQ(inode(entry.path()), first) << "an entry that is already right is not written again";
    ASSERT_TRUE(entry.write(k("/opt/other/zorbel-merit")));
    EXPECT_NE(inode(entry.path()), first) << "a different program replaces the entry";
    EXPECT_TRUE(entry.read()->contains("/opt/other/zorbel-merit"));
}

TEST(AutostartEntry, SwitchedOffAsSessionSettingsMarkIt)
{
    QTemporaryDir dir;
    const AutostartEntry entry(dir.filePath(k("autostart/z.desktop")));
    const QByteArray written = DesktopEntry::AutostartEntry(k("/usr/bin/zorbel-merit")).toUtf8();
    struct Case {
        const char* name;
        QByteArray added;
        bool switchedOff;
    };
    for (const Case& c : {Case{"as written", "", false}, Case{"Hidden", "Hidden=true\n", true},
                          Case{"GNOME switch", "X-GNOME-Autostart-enabled=false\n", true},
                          Case{"GNOME switch on", "X-GNOME-Autostart-enabled=true\n", false}}) {
        SCOPED_TRACE(c.name);
        put(entry.path(), written + c.added);
        EXPECT_EQ(entry.isSwitchedOff(), c.switchedOff);
        EXPECT_EQ(entry.isActive(), !c.switchedOff);
    }
}

TEST(AutostartEntry, RemoveAndItsFailures)
{
    QTemporaryDir dir;
    const AutostartEntry entry(dir.filePath(k("autostart/z.desktop")));
    EXPECT_TRUE(entry.remove()) << "no entry: nothing to do";
    ASSERT_TRUE(entry.write(k("/usr/bin/zorbel-merit")));
    EXPECT_TRUE(entry.remove());
    EXPECT_FALSE(QFileInfo::exists(entry.path()));

    // A dangling link is an entry too: removed, not reported as absent.
    ASSERT_TRUE(QFile::link(dir.filePath(k("nowhere")), entry.path()));
    EXPECT_TRUE(entry.remove());
    EXPECT_FALSE(QFileInfo(entry.path()).isSymLink());

    // Something that cannot be removed as a file: refused with the system's reason.
    ASSERT_TRUE(QDir().mkpath(entry.path() + k("/inside")));
    const Status removed = entry.remove();
    EXPECT_FALSE(removed);
    EXPECT_EQ(removed.failure().error, EISDIR) << "the system's reason";
    EXPECT_EQ(removed.failure().path, entry.path());
    EXPECT_TRUE(QFileInfo(entry.path()).isDir());
}

TEST(AutostartEntry, AFolderThatCannotBeMadeIsReported)
{
    QTemporaryDir dir;
    put(dir.filePath(k("autostart")), "a file where the folder belongs");
    const AutostartEntry entry(dir.filePath(k("autostart/z.desktop")));
    const Status written = entry.write(k("/usr/bin/zorbel-merit"));
    EXPECT_FALSE(written);
    EXPECT_NE(written.failure().error, 0) << "the system's reason";
    EXPECT_FALSE(written.failure().describe().isEmpty());
    EXPECT_FALSE(entry.isActive());
}

// The entry is replaced by the same rules as every file the app writes: a linked entry (a
// dotfiles manager's) is written through and stays a link, and removing the entry removes the
// link, not the file it names; an entry the user made read-only, or something that is not a
// regular file, is refused with the reason rather than replaced.
TEST(AutostartEntry, ALinkIsWrittenThroughAndWhatMayNotBeWrittenIsRefused)
{
    QTemporaryDir dir;
    const QString dotfile = dir.filePath(k("dotfiles/z.desktop"));
    put(dotfile, "[Desktop Entry]\nExec=/old/zorbel-merit --autostart\n");
    const AutostartEntry entry(dir.filePath(k("autostart/z.desktop")));
    QDir().mkpath(dir.filePath(k("autostart")));
    ASSERT_EQ(::symlink("../dotfiles/z.desktop", QFile::encodeName(entry.path()).constData()), 0);
    ASSERT_TRUE(entry.write(k("/opt/z/zorbel-merit")));
    EXPECT_TRUE(QFileInfo(entry.path()).isSymLink());
    EXPECT_TRUE(entry.read()->contains("/opt/z/zorbel-merit"));
    QFile f(dotfile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), DesktopEntry::AutostartEntry(k("/opt/z/zorbel-merit")).toUtf8());
    EXPECT_TRUE(entry.remove());
    EXPECT_FALSE(QFileInfo(entry.path()).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(dotfile)) << "the file the link named stays";

    ASSERT_EQ(::mkfifo(QFile::encodeName(entry.path()).constData(), 0644), 0);
    auto writing = std::async(std::launch::async, [&] { return entry.write(k("/opt/z/zorbel-merit")); });
    if (writing.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Give the waiting read its writer, so that the test can go on and say what happened.
        const int fd = ::open(QFile::encodeName(entry.path()).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        ADD_FAILURE() << "reading the entry waited for a writer";
    }
    const Status onFifo = writing.get();
    EXPECT_FALSE(onFifo);
    EXPECT_EQ(onFifo.failure().path, entry.path());
    EXPECT_TRUE(QFileInfo(entry.path()).exists() && !QFileInfo(entry.path()).isFile()) << "the FIFO was replaced";
    ::unlink(QFile::encodeName(entry.path()).constData());

    UnprivilegedDir home;
    RunUnprivileged([&] {
        const AutostartEntry mine(home.filePath(k("autostart/z.desktop")));
        put(mine.path(), "[Desktop Entry]\nExec=/old/zorbel-merit --autostart\n");
        ASSERT_EQ(::chmod(QFile::encodeName(mine.path()).constData(), 0444), 0);
        const Status written = mine.write(k("/opt/z/zorbel-merit"));
        EXPECT_FALSE(written);
        EXPECT_EQ(written.failure().error, EACCES);
        EXPECT_TRUE(mine.read()->contains("/old/zorbel-merit")) << "a read-only entry was replaced";
    });
}
