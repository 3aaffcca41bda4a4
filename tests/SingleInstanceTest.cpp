// SPDX-License-Identifier: GPL-3.0-or-later
// The one-instance channel between real processes: the lock, the socket, and who may use them.
#include "TestSupport.h"

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A uid that is not ours and has no account: enough for the kernel's checks.
constexpr uid_t kOtherUid = 64123;

// One peer process, optionally run as another user.
class Peer {
public:
    Peer(const QStringList& args, std::optional<uid_t> asUser = std::nullopt)
    {
        const QString peer = QStringLiteral(ZM_TEST_BIN_DIR "/zm_single_instance_peer");
        if (asUser) {
            const QString id = QString::number(*asUser);
            m_proc.start(QStringLiteral("setpriv"),
                         QStringList{QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                                     QStringLiteral("--clear-groups"), peer}
                             + args);
        } else {
            m_proc.start(peer, args);
        }
        m_proc.waitForStarted();
    }
    ~Peer()
    {
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(3000)) {
            m_proc.kill();
            m_proc.waitForFinished();
        }
    }
    // Waits for a line of output that starts with prefix; returns it (empty when none came).
    QString waitForLine(const QString& prefix, int timeoutMs = 10000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            m_out += QString::fromUtf8(m_proc.readAllStandardOutput());
            for (const QString& line : m_out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (line.startsWith(prefix))
                    return line;
            if (t.elapsed() > timeoutMs || (m_proc.state() == QProcess::NotRunning && !m_proc.bytesAvailable()))
                return {};
            m_proc.waitForReadyRead(100);
        }
    }
    QString output()
    {
        m_out += QString::fromUtf8(m_proc.readAllStandardOutput());
        return m_out + QString::fromUtf8(m_proc.readAllStandardError());
    }

private:
    QProcess m_proc;
    QString m_out;
};

QString privateDir(const QTemporaryDir& d)
{
    QFile::setPermissions(d.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return d.path();
}

bool canRunAsAnotherUser(QString* why)
{
    if (::geteuid() != 0) {
        *why = QStringLiteral("needs root to run a process as a second user");
        return false;
    }
    // A private folder of that user's own to take the lock in.
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    if (::chown(QFile::encodeName(dir.path()).constData(), kOtherUid, kOtherUid) != 0) {
        *why = QStringLiteral("cannot give a folder to uid %1").arg(kOtherUid);
        return false;
    }
    Peer probe({QStringLiteral("hold"), dir.path()}, kOtherUid);
    if (probe.waitForLine(QStringLiteral("held")).isEmpty()) {
        *why = QStringLiteral("the peer cannot run as uid %1 here: %2").arg(kOtherUid).arg(probe.output());
        return false;
    }
    return true;
}
} // namespace

using Role = SingleInstance::Role;

// What acquire() decided, for comparisons: a role, or "failure".
static std::string claim(SingleInstance& instance)
{
    const Result<Role> r = instance.acquire();
    if (!r)
        return "failure: " + r.failure().describe().toStdString();
    return r.value() == Role::Holder ? "holder" : "forwarder";
}

TEST(SingleInstance, TheSecondProcessForwardsToTheFirstAndTakesOverWhenItEnds)
{
    TempHome home;
    QTemporaryDir dir;
    const QString run = privateDir(dir);
    auto holder = std::make_unique<Peer>(QStringList{QStringLiteral("hold"), run});
    ASSERT_EQ(holder->waitForLine(QStringLiteral("held")), QStringLiteral("held")) << holder->output().toStdString();

    SingleInstance second(run);
    ASSERT_EQ(claim(second), "forwarder") << "the lock is held by the other process";
    EXPECT_EQ(second.forward(true, {QStringLiteral("/tmp/a b.zbxpack"), QStringLiteral("/tmp/木鱼.zbxpack")}, 5000),
              SingleInstance::HandOver::Handled);
    EXPECT_EQ(holder->waitForLine(QStringLiteral("request")),
              QStringLiteral("request activate=1 files=/tmp/a b.zbxpack|/tmp/木鱼.zbxpack"));

    holder.reset(); // the first instance ends and leaves its socket behind
    SingleInstance third(run);
    ASSERT_EQ(claim(third), "holder") << "the lock died with its process";
    Peer later({QStringLiteral("forward"), run, QStringLiteral("/x.zbxpack")});
    bool asked = false;
    third.onRequest = [&](bool, const QStringList& files, const std::function<void(int)>& reply) {
        asked = files == QStringList{QStringLiteral("/x.zbxpack")};
        reply(0);
    };
    EXPECT_TRUE(WaitFor([&] { return asked; }, 10000)) << "the new holder listens on the stale socket's path";
    EXPECT_EQ(later.waitForLine(QStringLiteral("status=")), QStringLiteral("status=0"));
}

// A runtime folder that is a link, that others may use, that is missing or is no folder is
// never used, nor changed: the lock and the socket go to the app's config folder instead, beside
// the store, where two launches over that store still meet.
TEST(SingleInstance, WithoutAPrivateRuntimeFolderTheLockAndSocketGoBesideTheStore)
{
    TempHome home;
    QTemporaryDir dir;
    const QString open = dir.path() + QStringLiteral("/open");
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    const QString group = dir.path() + QStringLiteral("/group");
    QDir().mkpath(group);
    ::chmod(QFile::encodeName(group).constData(), 0750);
    const QString mine = dir.path() + QStringLiteral("/mine");
    QDir().mkpath(mine);
    ::chmod(QFile::encodeName(mine).constData(), 0700);
    const QString link = dir.path() + QStringLiteral("/link");
    QFile::link(mine, link);
    const QString file = dir.path() + QStringLiteral("/file");
    QFile(file).open(QIODevice::WriteOnly);
    const QString config = home.path(QStringLiteral("home/.config/zorbel-merit"));

    const struct {
        const char* what;
        QString runtime;
    } cases[] = {
        {"open to everyone", open},
        {"open to the group", group},
        {"a link to a private folder", link},
        {"missing", dir.path() + QStringLiteral("/missing")},
        {"a file", file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SingleInstance first(c.runtime);
        ASSERT_EQ(claim(first), "holder");
        EXPECT_EQ(first.lockPath().toStdString(), (config + QStringLiteral("/instance.lock")).toStdString());
        EXPECT_EQ(first.socketPath().toStdString(), (config + QStringLiteral("/instance.socket")).toStdString());
        EXPECT_TRUE(QFileInfo(first.socketPath()).exists());
        struct stat st { };
        ASSERT_EQ(::stat(QFile::encodeName(first.lockPath()).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << "the lock file is the user's alone";
        EXPECT_TRUE(QDir(mine).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            << "nothing created through the link";
        EXPECT_TRUE(QDir(open).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
        EXPECT_EQ(QFileInfo(open).permissions() & QFile::WriteOther, QFile::WriteOther) << "left as it was";

        // A later launch in the same situation, in a process of its own, meets the first.
        bool asked = false;
        first.onRequest = [&](bool activate, const QStringList& files, const std::function<void(int)>& reply) {
            asked = activate && files == QStringList{QStringLiteral("/y.zbxpack")};
            reply(0);
        };
        Peer later({QStringLiteral("forward"), c.runtime, QStringLiteral("/y.zbxpack")});
        EXPECT_TRUE(WaitFor([&] { return asked; }, 10000)) << later.output().toStdString();
        EXPECT_EQ(later.waitForLine(QStringLiteral("status=")), QStringLiteral("status=0"));
    }
    // A private folder of ours is used as it is.
    SingleInstance own(mine);
    ASSERT_EQ(claim(own), "holder");
    EXPECT_TRUE(own.socketPath().startsWith(mine + QLatin1Char('/'))) << own.socketPath().toStdString();
    EXPECT_TRUE(QFileInfo(own.socketPath()).exists());
}

// When no lock can be had at all, acquire() says why, and the app refuses to start (no two
// instances over one store). Nothing foreign or odd is taken for a lock.
TEST(SingleInstance, WhenNoLockCanBeHadTheFailureSaysWhy)
{
    TempHome home;
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/file");
    QFile(file).open(QIODevice::WriteOnly);
    const QString open = dir.path() + QStringLiteral("/open");
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    const QString fifo = dir.path() + QStringLiteral("/fifo");
    QDir().mkpath(fifo);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo + QStringLiteral("/instance.lock")).constData(), 0600), 0);
    const QString linked = dir.path() + QStringLiteral("/linked");
    QDir().mkpath(linked);
    QFile::link(file, linked + QStringLiteral("/instance.lock"));
    const QString noRuntime = dir.path() + QStringLiteral("/none");

    const struct {
        const char* what;
        QString folder;
        const char* reason;
    } cases[] = {
        {"the config folder cannot be made", file + QStringLiteral("/zorbel-merit"), "A part of the path is not a folder"},
        {"others may change the config folder", open, "others may change it (mode 0777)"},
        {"the lock is a FIFO", fifo, "not a regular file"},
        {"the lock is a link", linked, "Too many levels of symbolic links"},
    };
    EnvGuard english("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SingleInstance instance(noRuntime, c.folder);
        const Result<Role> r = instance.acquire();
        ASSERT_FALSE(bool(r));
        EXPECT_TRUE(r.failure().describe().startsWith(QStringLiteral("Could not make sure that only one instance runs")))
            << r.failure().describe().toStdString();
        EXPECT_TRUE(r.failure().describe().endsWith(QLatin1String(c.reason))) << r.failure().describe().toStdString();
    }
    EXPECT_EQ(QFileInfo(file).size(), 0) << "the link's target is untouched";
}

// With a second account: it can neither block the app (a runtime directory or lock
// prepared in advance), nor answer in its place, nor send it requests.
TEST(SingleInstance, AnotherUserCannotBlockImpersonateOrReachTheChannel)
{
    QString why;
    if (!canRunAsAnotherUser(&why))
        GTEST_SKIP() << why.toStdString();
    TempHome home;
    QTemporaryDir shared;
    ::chmod(QFile::encodeName(shared.path()).constData(), 01777);
    const QString config = home.path(QStringLiteral("home/.config/zorbel-merit"));
    const QString ours = QStringLiteral("%1-%2").arg(QStringLiteral(ZM_APP_ID)).arg(::geteuid());
    const auto chownToOther = [](const QString& path) {
        return ::chown(QFile::encodeName(path).constData(), kOtherUid, kOtherUid) == 0;
    };

    // Blocking: the other user prepares a runtime folder for us, or files in ours, and holds
    // the lock there. The launch neither gives up nor talks to them: it uses the config folder.
    {
        // Where Qt would make our runtime folder when the session has none.
        const QString squatted =
            shared.path() + QStringLiteral("/runtime-") + qEnvironmentVariable("USER", QStringLiteral("root"));
        QDir().mkpath(squatted);
        ASSERT_TRUE(chownToOther(squatted));
        ::chmod(QFile::encodeName(squatted).constData(), 0700);
        Peer squatter({QStringLiteral("hold"), squatted}, kOtherUid);
        ASSERT_EQ(squatter.waitForLine(QStringLiteral("held")), QStringLiteral("held")) << squatter.output().toStdString();

        // A world-writable runtime folder in which the other user made our lock and our socket.
        const QString openRun = shared.path() + QStringLiteral("/open-run");
        QDir().mkpath(openRun);
        ::chmod(QFile::encodeName(openRun).constData(), 0777);
        const QString theirLock = openRun + QLatin1Char('/') + ours + QStringLiteral(".lock");
        QProcess lockHolder;
        lockHolder.start(QStringLiteral("setpriv"),
                         {QStringLiteral("--reuid=%1").arg(kOtherUid), QStringLiteral("--regid=%1").arg(kOtherUid),
                          QStringLiteral("--clear-groups"), QStringLiteral("flock"), theirLock, QStringLiteral("-c"),
                          QStringLiteral("echo locked; exec sleep 60")});
        ASSERT_TRUE(lockHolder.waitForReadyRead(5000)) << lockHolder.readAllStandardError().toStdString();
        Peer impostor({QStringLiteral("impostor"), openRun + QLatin1Char('/') + ours + QStringLiteral(".socket")},
                      kOtherUid);
        ASSERT_EQ(impostor.waitForLine(QStringLiteral("listening")), QStringLiteral("listening"));

        // A private runtime folder of ours with a lock file of the other user in it (put there
        // by root, or before the folder was closed), held.
        QTemporaryDir privateRun;
        const QString run = privateDir(privateRun);
        const QString planted = run + QLatin1Char('/') + ours + QStringLiteral(".lock");
        QFile(planted).open(QIODevice::WriteOnly);
        ASSERT_TRUE(chownToOther(planted));
        const int plantedFd = ::open(QFile::encodeName(planted).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(plantedFd, LOCK_EX | LOCK_NB), 0);

        // A runtime folder that belongs to the other user, closed like a real one.
        const QString theirs = shared.path() + QStringLiteral("/their-run");
        QDir().mkpath(theirs);
        ::chmod(QFile::encodeName(theirs).constData(), 0700);
        ASSERT_TRUE(chownToOther(theirs));

        const struct {
            const char* what;
            std::optional<QByteArray> xdgRuntimeDir;
        } cases[] = {
            {"no XDG_RUNTIME_DIR, Qt's fallback folder squatted", std::nullopt},
            {"a world-writable folder with their lock and socket", QFile::encodeName(openRun)},
            {"their lock file in our private folder", QFile::encodeName(run)},
            {"their private folder", QFile::encodeName(theirs)},
        };
        EnvGuard tmp("TMPDIR", QFile::encodeName(shared.path()));
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            EnvGuard runtime("XDG_RUNTIME_DIR", c.xdgRuntimeDir);
            SingleInstance me;
            ASSERT_EQ(claim(me), "holder") << "prepared by someone else, it does not block the start";
            EXPECT_EQ(me.lockPath().toStdString(), (config + QStringLiteral("/instance.lock")).toStdString());
            EXPECT_EQ(me.socketPath().toStdString(), (config + QStringLiteral("/instance.socket")).toStdString());
        }
        EXPECT_FALSE(impostor.output().contains(QStringLiteral("connected"))) << "no one talked to the impostor";
        EXPECT_EQ(QFileInfo(planted).ownerId(), kOtherUid) << "their files are left as they are";
        EXPECT_EQ(QFileInfo(theirLock).ownerId(), kOtherUid);
        ::close(plantedFd);
        lockHolder.kill();
        lockHolder.waitForFinished();
    }

    // Impersonating: a server of the other user at our socket's path hears nothing.
    QTemporaryDir dir;
    const QString run = privateDir(dir);
    {
        SingleInstance me(run);
        const QString theirs = shared.path() + QStringLiteral("/their.socket");
        Peer impostor({QStringLiteral("impostor"), theirs}, kOtherUid);
        ASSERT_EQ(impostor.waitForLine(QStringLiteral("listening")), QStringLiteral("listening"))
            << impostor.output().toStdString();
        // Only root could put it there; the launcher must still check who answers.
        Peer holder({QStringLiteral("hold"), run}); // keeps the lock, so `me` forwards
        ASSERT_EQ(holder.waitForLine(QStringLiteral("held")), QStringLiteral("held"));
        ASSERT_TRUE(QFile::remove(me.socketPath()));
        ASSERT_EQ(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(me.socketPath()).constData()), 0);
        ASSERT_EQ(claim(me), "forwarder");
        EXPECT_EQ(me.forward(true, {QStringLiteral("/secret/path.zbxpack")}, 2000),
                  SingleInstance::HandOver::Unreachable);
        // The launcher connects, sees who answers and hangs up: everything it sent has reached
        // the impostor once the impostor has seen the end of the connection.
        EXPECT_EQ(impostor.waitForLine(QStringLiteral("closed")), QStringLiteral("closed"))
            << impostor.output().toStdString();
        EXPECT_FALSE(impostor.output().contains(QStringLiteral("secret"))) << impostor.output().toStdString();
    }

    // Reaching: a request of the other user through our socket (made reachable by root)
    // is refused by the holder.
    {
        SingleInstance me(run);
        ASSERT_EQ(claim(me), "holder");
        bool asked = false;
        me.onRequest = [&](bool, const QStringList&, const std::function<void(int)>& reply) {
            asked = true;
            reply(0);
        };
        const QString open = shared.path() + QStringLiteral("/open");
        QDir().mkpath(open);
        ::chmod(QFile::encodeName(open).constData(), 0777);
        const QString exposed = open + QLatin1Char('/') + QFileInfo(me.socketPath()).fileName();
        ASSERT_EQ(::link(QFile::encodeName(me.socketPath()).constData(), QFile::encodeName(exposed).constData()), 0);
        ::chmod(QFile::encodeName(exposed).constData(), 0777);
        Peer other(
            {QStringLiteral("connect"), exposed, QStringLiteral("{\"activate\":true,\"files\":[\"/from/other\"]}")},
            kOtherUid);
        // The holder's event loop must run to see the connection: poll it here.
        ASSERT_TRUE(WaitFor([&] { return other.output().contains(QStringLiteral("reply=")); }, 10000))
            << other.output().toStdString();
        EXPECT_TRUE(other.output().contains(QStringLiteral("reply=none"))) << other.output().toStdString();
        EXPECT_FALSE(asked);
    }
}
