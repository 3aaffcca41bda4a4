// SPDX-License-Identifier: GPL-3.0-or-later
// Replacing a file whole on a real file system: the permissions a new file gets without ever
// touching the process's umask, links written through, what is never replaced, and the
// temporaries of an interrupted write.
#include "CoreTestSupport.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstring>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {
// Runs each time anything in this process changes the umask (see umask below).
std::function<void()> g_whileUmaskChanges;
} // namespace

// Every umask() call of this test program, the library's included, comes here first. While a
// test listens, the changed umask stays in force for a while, as it would if the thread that
// changed it were preempted just then: the window in which another thread's new file gets it.
extern "C" mode_t umask(mode_t mask) noexcept
{
    using Real = mode_t (*)(mode_t);
    static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "umask"));
    const mode_t old = real(mask);
    if (g_whileUmaskChanges)
        g_whileUmaskChanges();
    return old;
}

namespace {

QString k(const char* s)
{
    return QString::fromUtf8(s);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void put(const QString& path, const QByteArray& bytes, mode_t mode = 0644)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Binds a listening-free Unix socket at path; the socket file stays after the descriptor closes.
bool makeSocketFile(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, name.constData(), size_t(name.size()));
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

struct UmaskGuard {
    mode_t saved;
    explicit UmaskGuard(mode_t mask) : saved(::umask(mask)) { }
    ~UmaskGuard() { ::umask(saved); }
};

} // namespace

// A new file gets 0644 less the umask; meanwhile every other thread of the process goes on
// creating files with the umask the user set: it is never changed, not even for a moment.
TEST(AtomicFile, ANewFileFollowsTheUmaskWhichNeverChangesMeanwhile)
{
    QTemporaryDir dir;
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002), mode_t(027)}) {
        SCOPED_TRACE(mask);
        UmaskGuard guard(mask);
        // Another thread of the app makes files all the while (a pack import, a log).
        std::atomic<bool> stop{false};
        std::atomic<int> made{0}, wrong{0};
        std::atomic<mode_t> wrongMode{0};
        std::thread other([&] {
            const QByteArray name = QFile::encodeName(dir.filePath(k("other-thread")));
            while (!stop) {
                const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd < 0)
                    continue;
                struct stat st {};
                ::fstat(fd, &st);
                if ((st.st_mode & 0777) != (0666 & ~mask)) {
                    ++wrong;
                    wrongMode = st.st_mode & 0777;
                }
                ++made;
                ::close(fd);
                ::unlink(name.constData());
            }
        });
        int umaskChanges = 0;
        g_whileUmaskChanges = [&] {
            ++umaskChanges;
            // Long enough for the other thread to make a few files now.
            const int before = made;
            for (int i = 0; i < 200 && made < before + 3; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        for (int round = 0; round < 5; ++round) {
            const QString path = dir.filePath(k("new-%1.json").arg(round));
            ASSERT_TRUE(WriteFileAtomically(path, "{}\n"));
            EXPECT_EQ(modeOf(path) & 07777, 0644 & ~mask) << path.toStdString();
            QFile::remove(path);
        }
        g_whileUmaskChanges = nullptr;
        // At least a few of its files made while the writes ran.
        while (made < 5)
            std::this_thread::yield();
        stop = true;
        other.join();
        EXPECT_EQ(wrong.load(), 0) << "another thread's new file got mode 0" << std::oct << wrongMode.load()
                                   << " while a file was written (" << umaskChanges << " umask changes)";
        EXPECT_EQ(umaskChanges, 0) << "the process's umask was changed";
    }
}

// An existing file keeps its own permissions; its replacement is a new file (a rename), and no
// temporary file stays beside it.
TEST(AtomicFile, AnExistingFileKeepsItsPermissions)
{
    QTemporaryDir dir;
    UmaskGuard guard(022);
    for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0664)}) {
        const QString path = dir.filePath(k("kept.json"));
        put(path, "old", mode);
        ASSERT_TRUE(WriteFileAtomically(path, "new"));
        EXPECT_EQ(readAll(path), "new");
        EXPECT_EQ(modeOf(path) & 07777, mode);
    }
    EXPECT_EQ(entries(dir.path()), QStringList{k("kept.json")});
}

// A file that is a link (a dotfiles manager's) is written through: the link stays a link with
// the same text, the file it names gets the data and keeps its mode, and the temporary file is
// made beside that file, so the rename stays within its folder.
TEST(AtomicFile, ALinkIsWrittenThroughAndStays)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(k("home"));
    const QString dotfiles = dir.filePath(k("dotfiles"));
    QDir().mkpath(home);
    QDir().mkpath(dotfiles);
    const struct {
        const char* name;
        QStringList links; // each names the next; the last names target
        QString target;
        bool targetExists;
    } cases[] = {
        {"a relative link in the same folder", {k("real.json")}, home + k("/real.json"), true},
        {"an absolute link to another folder", {dotfiles + k("/merit.json")}, dotfiles + k("/merit.json"), true},
        {"a relative link to another folder", {k("../dotfiles/up.json")}, dotfiles + k("/up.json"), true},
        {"a chain of two links", {home + k("/middle"), k("../dotfiles/end.json")}, dotfiles + k("/end.json"), true},
        {"a link to a file not made yet", {k("../dotfiles/later.json")}, dotfiles + k("/later.json"), false},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const QString path = home + k("/preferences.json");
        QFile::remove(path);
        QFile::remove(home + k("/middle"));
        if (tc.targetExists)
            put(tc.target, "old", 0600);
        // path -> links[0] -> links[1] ...
        QString from = path;
        for (const QString& link : tc.links) {
            ASSERT_EQ(::symlink(QFile::encodeName(link).constData(), QFile::encodeName(from).constData()), 0);
            from = link.startsWith(QLatin1Char('/')) ? link : QFileInfo(from).absolutePath() + QLatin1Char('/') + link;
        }
        const Result<QString> resolved = ResolveWriteTarget(path);
        ASSERT_TRUE(resolved);
        EXPECT_EQ(QFileInfo(resolved.value()).absoluteFilePath(), QFileInfo(tc.target).absoluteFilePath());

        const Status written = WriteFileAtomically(path, "new");
        ASSERT_TRUE(written) << written.failure().describe().toStdString();
        EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link was replaced by a file";
        char text[4096] = {};
        ASSERT_GT(::readlink(QFile::encodeName(path).constData(), text, sizeof text - 1), 0);
        EXPECT_EQ(QFile::decodeName(text), tc.links[0]) << "the link's own text changed";
        EXPECT_EQ(readAll(tc.target), "new");
        EXPECT_EQ(readAll(path), "new");
        if (tc.targetExists) {
            EXPECT_EQ(modeOf(tc.target) & 07777, mode_t(0600));
        }
        for (const QString& folder : {home, dotfiles})
            for (const QString& name : entries(folder))
                EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << "a temporary file stayed: " << name.toStdString();
    }

    // Links that never end are a failure, not a hang or a file made somewhere.
    const QString a = home + k("/a.json"), b = home + k("/b.json");
    ASSERT_EQ(::symlink("b.json", QFile::encodeName(a).constData()), 0);
    ASSERT_EQ(::symlink("a.json", QFile::encodeName(b).constData()), 0);
    const Status loop = WriteFileAtomically(a, "x");
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.failure().error, ELOOP);
    EXPECT_EQ(loop.failure().path, a);
}

// Only a regular file is replaced. A FIFO, a socket, a device (behind a link) or a folder where
// the file should be is refused with our reason, and stays what it was.
TEST(AtomicFile, WhatIsNotARegularFileIsNeverReplaced)
{
    EnvGuard language("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    QTemporaryDir dir;
    const QString fifo = dir.filePath(k("fifo.json"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString socket = dir.filePath(k("socket.json"));
    ASSERT_TRUE(makeSocketFile(socket));
    const QString device = dir.filePath(k("null.json"));
    ASSERT_EQ(::symlink("/dev/null", QFile::encodeName(device).constData()), 0);
    const QString folder = dir.filePath(k("folder.json"));
    QDir().mkpath(folder);
    const struct {
        QString path;
        bool (*stillThere)(mode_t);
        const char* reason;
    } cases[] = {
        {fifo, [](mode_t m) { return S_ISFIFO(m); }, "It is a FIFO (named pipe), not a regular file"},
        {socket, [](mode_t m) { return S_ISSOCK(m); }, "It is a socket, not a regular file"},
        {device, [](mode_t m) { return S_ISLNK(m); }, "It is a device, not a regular file"},
        {folder, [](mode_t m) { return S_ISDIR(m); }, "It is a folder"},
    };
    const QStringList before = entries(dir.path());
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.path.toStdString());
        const Status written = WriteFileAtomically(tc.path, "data");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.failure().path, tc.path);
        EXPECT_EQ(written.failure().reasonText(), QLatin1String(tc.reason));
        EXPECT_TRUE(tc.stillThere(modeOf(tc.path))) << std::oct << modeOf(tc.path);
        EXPECT_EQ(entries(dir.path()), before) << "nothing made or replaced";
    }
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null is still the device";
}

// The temporaries of an interrupted write are found by their exact name pattern beside the
// file (beside a link's target when the file is a link) and removed; anything that only
// looks similar, and anything that is not a regular file, stays.
TEST(AtomicFile, LeftoverTemporariesAreRemovedByTheirExactName)
{
    QTemporaryDir dir;
    const QString store = dir.filePath(k("preferences.json"));
    put(store, "{}");
    const QStringList removed = {k(".preferences.json.AbC123"), k(".preferences.json.000000"),
                                 k(".preferences.json.zzzzzz")};
    const QStringList kept = {k("preferences.json"),          k(".preferences.json.AbC12"),
                              k(".preferences.json.AbC1234"), k(".preferences.json.AbC-12"),
                              k("preferences.json.AbC123"),   k(".preferences.jsonAAbC123"),
                              k(".other.json.AbC123"),        k("preferences.json.damaged-20260101-120000"),
                              k(".preferences.json.Ab\u00e9123")};
    for (const QString& name : removed + kept)
        if (name != k("preferences.json"))
            put(dir.filePath(name), "{\"total\": 999}");
    // Not regular files, though named like temporaries.
    QDir().mkpath(dir.filePath(k(".preferences.json.Folder")));
    ASSERT_EQ(::symlink("preferences.json", QFile::encodeName(dir.filePath(k(".preferences.json.Link00"))).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(k(".preferences.json.Fifo00"))).constData(), 0644), 0);

    QStringList gone = RemoveLeftoverTemporaries(store);
    gone.sort();
    QStringList expected;
    for (const QString& name : removed)
        expected << dir.filePath(name);
    expected.sort();
    EXPECT_EQ(gone, expected);
    QStringList left = kept + QStringList{k(".preferences.json.Folder"), k(".preferences.json.Link00"),
                                          k(".preferences.json.Fifo00")};
    left.sort();
    QStringList now = entries(dir.path());
    now.sort();
    EXPECT_EQ(now, left);

    // Through a link: beside the file it names, where the writes make them.
    QTemporaryDir elsewhere;
    put(elsewhere.filePath(k("merit.json")), "{}");
    put(elsewhere.filePath(k(".merit.json.Q1w2E3")), "{}");
    put(dir.filePath(k(".linked.json.Q1w2E3")), "{}");
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.filePath(k("merit.json"))).constData(),
                        QFile::encodeName(dir.filePath(k("linked.json"))).constData()),
              0);
    EXPECT_EQ(RemoveLeftoverTemporaries(dir.filePath(k("linked.json"))),
              QStringList{elsewhere.filePath(k(".merit.json.Q1w2E3"))});
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(k(".linked.json.Q1w2E3")))) << "not a temporary of that write";
}
