// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreTestSupport.h"

#include "core/ShutdownSignals.h"

#include <QCoreApplication>
#include <QStringList>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/resource.h>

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
} // namespace

// No descriptors are left when the relay is made (its socket pair needs two): that is logged
// with the reason, and a quit signal still reaches the shutdown path instead of killing the
// process with its unsaved merit.
TEST(ShutdownSignals, WithoutASocketPairASignalStillReachesTheShutdownPath)
{
    QStringList logged;
    g_logged = &logged;
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    int calls = 0;
    {
        std::unique_ptr<ShutdownSignals> handler;
        {
            struct rlimit old { };
            ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
            struct rlimit none = old;
            none.rlim_cur = 0;
            ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
            handler = std::make_unique<ShutdownSignals>([&] { ++calls; });
            ::setrlimit(RLIMIT_NOFILE, &old);
        }
        qInstallMessageHandler(previous);
        g_logged = nullptr;
        const QString log = logged.join(QLatin1Char('\n'));
        EXPECT_EQ(logged.size(), 1) << log.toStdString();
        EXPECT_TRUE(log.startsWith(QStringLiteral("zorbel.app: cannot make the socket pair that relays quit signals")))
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
}
