// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreTestSupport.h"

#include "core/ShutdownSignals.h"

#include <QCoreApplication>
#include <cerrno>
#include <csignal>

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
