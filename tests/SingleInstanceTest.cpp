// SPDX-License-Identifier: GPL-3.0-or-later
// The one-instance channel between real processes: the lock, the socket, and who may use them.
#include "TestSupport.h"

#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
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
    Peer probe({QStringLiteral("hold"), QStringLiteral("/nonexistent")}, kOtherUid);
    if (probe.waitForLine(QStringLiteral("held")).isEmpty()) {
        *why = QStringLiteral("the peer cannot run as uid %1 here: %2").arg(kOtherUid).arg(probe.output());
        return false;
    }
    return true;
}
} // namespace

TEST(SingleInstance, TheSecondProcessForwardsToTheFirstAndTakesOverWhenItEnds)
{
    QTemporaryDir dir;
    const QString run = privateDir(dir);
    auto holder = std::make_unique<Peer>(QStringList{QStringLiteral("hold"), run});
    ASSERT_EQ(holder->waitForLine(QStringLiteral("held")), QStringLiteral("held")) << holder->output().toStdString();

    SingleInstance second(run);
    ASSERT_FALSE(second.acquire()) << "the lock is held by the other process";
    EXPECT_EQ(second.forward(true, {QStringLiteral("/tmp/a b.zbxpack"), QStringLiteral("/tmp/木鱼.zbxpack")}, 5000), 0);
    EXPECT_EQ(holder->waitForLine(QStringLiteral("request")),
              QStringLiteral("request activate=1 files=/tmp/a b.zbxpack|/tmp/木鱼.zbxpack"));

    holder.reset(); // the first instance ends and leaves its socket behind
    SingleInstance third(run);
    ASSERT_TRUE(third.acquire()) << "the lock died with its process";
    Peer later({QStringLiteral("forward"), run, QStringLiteral("/x.zbxpack")});
    bool asked = false;
    third.onRequest = [&](bool, const QStringList& files, const std::function<void(int)>& reply) {
        asked = files == QStringList{QStringLiteral("/x.zbxpack")};
        reply(0);
    };
    EXPECT_TRUE(WaitFor([&] { return asked; }, 10000)) << "the new holder listens on the stale socket's path";
    EXPECT_EQ(later.waitForLine(QStringLiteral("status=")), QStringLiteral("status=0"));
}

// A directory that others can write to, or that is a link, is never used for the lock:
// otherwise someone else could hold it or answer in our place.
TEST(SingleInstance, ADirectoryThatIsNotPrivateIsNotUsed)
{
    QTemporaryDir dir;
    const QString mine = dir.path() + QStringLiteral("/mine");
    QDir().mkpath(mine);
    ::chmod(QFile::encodeName(mine).constData(), 0777);
    const QString link = dir.path() + QStringLiteral("/link");
    QFile::link(mine, link);

    {
        SingleInstance viaLink(link);
        EXPECT_TRUE(viaLink.acquire()) << "never blocked";
        EXPECT_FALSE(QFileInfo::exists(mine + QStringLiteral("/") + QFileInfo(viaLink.lockPath()).fileName()))
            << "nothing created through a link";
    }
    SingleInstance own(mine);
    ASSERT_TRUE(own.acquire());
    EXPECT_EQ(QFileInfo(mine).permissions() & (QFile::WriteOther | QFile::WriteGroup | QFile::ReadOther), 0)
        << "a directory of ours is closed to others before use";
    EXPECT_TRUE(QFileInfo::exists(own.socketPath()));
}

// With a second account: it can neither block the app (a runtime directory or lock
// prepared in advance), nor answer in its place, nor send it requests.
TEST(SingleInstance, AnotherUserCannotBlockImpersonateOrReachTheChannel)
{
    QString why;
    if (!canRunAsAnotherUser(&why))
        GTEST_SKIP() << why.toStdString();
    QTemporaryDir shared;
    ::chmod(QFile::encodeName(shared.path()).constData(), 01777);

    // Blocking: the other user prepares the directory where Qt would put our runtime
    // directory, holding a lock inside it.
    {
        const QString squatted =
            shared.path() + QStringLiteral("/runtime-") + qEnvironmentVariable("USER", QStringLiteral("root"));
        QDir().mkpath(squatted);
        ::chown(QFile::encodeName(squatted).constData(), kOtherUid, kOtherUid);
        ::chmod(QFile::encodeName(squatted).constData(), 0777);
        Peer holder({QStringLiteral("hold"), squatted}, kOtherUid);
        ASSERT_EQ(holder.waitForLine(QStringLiteral("held")), QStringLiteral("held")) << holder.output().toStdString();
        EnvGuard noRuntime("XDG_RUNTIME_DIR", std::nullopt);
        EnvGuard tmp("TMPDIR", QFile::encodeName(shared.path()));
        SingleInstance me;
        EXPECT_TRUE(me.acquire()) << "a directory prepared by someone else does not block the start";
        EXPECT_FALSE(me.socketPath().startsWith(squatted)) << me.socketPath().toStdString();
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
        ASSERT_FALSE(me.acquire());
        EXPECT_EQ(me.forward(true, {QStringLiteral("/secret/path.zbxpack")}, 2000), -1);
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
        ASSERT_TRUE(me.acquire());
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
