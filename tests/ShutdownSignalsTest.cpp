// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreTestSupport.h"

#include "core/ShutdownSignals.h"

#include <QCoreApplication>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// A signal lands between any two instructions, also between a failed call and the read of
// its errno. The handler's own write fails once nobody drains the pipe (a stuck main loop);
// errno must still read as the interrupted code left it.
TEST(ShutdownSignals, TheHandlerKeepsErrnoEvenWhenItsWriteFails)
{
    int calls = 0;
    {
        ShutdownSignals handler([&] { ++calls; });
        for (int i = 0; i < 20000; ++i) {
            errno = EILSEQ;
            ASSERT_EQ(::raise(SIGTERM), 0);
            ASSERT_EQ(errno, EILSEQ) << "after " << i << " signals";
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1) << "the queued signals reach the callback as one shutdown request";
    }
}

namespace {
QStringList* g_logged = nullptr;
void keepMessage(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (g_logged)
        *g_logged << QLatin1String(context.category ? context.category : "") + QStringLiteral(": ") + message;
}

// From here on, every socketpair() of this process fails with EMFILE, as it does when the
// process has no descriptors left; nothing else is touched (a descriptor limit would also
// starve the sanitizers' own checks).
bool failEverySocketPair()
{
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socketpair, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EMFILE & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs body in a child process (a seccomp filter cannot be taken back); its failed
// expectations, printed by the child, fail the test through its exit status.
void runInChild(const std::function<void()>& body)
{
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool failedBefore = ::testing::Test::HasFailure();
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(!failedBefore && ::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's expectations failed (printed above)";
}
} // namespace

// No socket pair can be had when the relay is made (no descriptors left): that is logged with
// the reason, and each quit signal still reaches the shutdown path instead of killing the
// process with its unsaved merit.
TEST(ShutdownSignals, WithoutASocketPairASignalStillReachesTheShutdownPath)
{
    runInChild([] {
        ASSERT_TRUE(failEverySocketPair());
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), -1);
        ASSERT_EQ(errno, EMFILE);

        QStringList logged;
        g_logged = &logged;
        const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
        int calls = 0;
        {
            ShutdownSignals handler([&] { ++calls; });
            qInstallMessageHandler(previous);
            g_logged = nullptr;
            const QString log = logged.join(QLatin1Char('\n'));
            EXPECT_EQ(logged.size(), 1) << log.toStdString();
            EXPECT_TRUE(
                log.startsWith(QStringLiteral("zorbel.app: cannot make the socket pair that relays quit signals")))
                << log.toStdString();
            EXPECT_TRUE(log.contains(QString::fromLocal8Bit(std::strerror(EMFILE)))) << log.toStdString();
            struct sigaction current { };
            ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
            ASSERT_NE(current.sa_handler, SIG_DFL) << "SIGTERM would end the process without the shutdown path";
            for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
                const int before = calls;
                ASSERT_EQ(::raise(sig), 0);
                EXPECT_TRUE(WaitFor([&] { return calls == before + 1; }, 3000)) << "signal " << sig;
            }
            QCoreApplication::processEvents();
            EXPECT_EQ(calls, 3) << "one call per signal";
        }
        struct sigaction after { };
        ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, SIG_DFL) << "the default is back once the relay is gone";
    });
}
