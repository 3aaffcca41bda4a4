// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ShutdownSignals.h"

#include "core/Logging.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Process-wide: a signal handler can reach nothing else, and signals belong to the process.
int g_signalPipe[2] = {-1, -1};
// Set by the handler; what the timer looks at when there is no socket pair.
volatile std::sig_atomic_t g_caught = 0;

void onSignal(int sig)
{
    // The handler interrupts arbitrary code that may be about to read errno; a failed write
    // here (a full pipe) must not change it under that code.
    const int savedErrno = errno;
    g_caught = 1;
    if (g_signalPipe[1] >= 0) {
        const char byte = char(sig);
        [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
    }
    errno = savedErrno;
}
} // namespace

ShutdownSignals::ShutdownSignals(std::function<void()> callback, QObject* parent)
    : QObject(parent), m_onSignal(std::move(callback))
{
    g_caught = 0;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) == 0) {
        m_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            char buf[16];
            while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
            }
            deliver();
        });
    } else {
        const int err = errno;
        g_signalPipe[0] = g_signalPipe[1] = -1;
        qCWarning(lcApp).noquote() << "cannot make the socket pair that relays quit signals:" << std::strerror(err)
                                   << "- looking for them every 200 ms instead";
        m_poll = new QTimer(this);
        m_poll->setInterval(200);
        connect(m_poll, &QTimer::timeout, this, [this] {
            if (g_caught)
                deliver();
        });
        m_poll->start();
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}

void ShutdownSignals::deliver()
{
    // Signals that arrive together make one shutdown request.
    g_caught = 0;
    if (m_onSignal)
        m_onSignal();
}

ShutdownSignals::~ShutdownSignals()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
    for (int& fd : g_signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    g_caught = 0;
}
