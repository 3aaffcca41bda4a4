// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/InputHelperSource.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/PreferenceKeys.h"
#include "core/PreferenceStore.h"
#include "input/helper/HelperProtocol.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace P = InputHelperProtocol;

// Writing to a helper that has just ended must fail with EPIPE, not end the app: ignore
// SIGPIPE, as Qt itself does before it writes to a pipe, unless someone chose otherwise.
void ignoreSigpipe()
{
    struct sigaction current = {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
}

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

InputHelperSource::InputHelperSource(const InputHelperCommand& command, QObject* parent) : InputSource(parent)
{
    if (!command.available())
        return;
    ignoreSigpipe();
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    if (::pipe2(err, O_CLOEXEC) != 0) {
        for (int fd : {in[0], in[1], out[0], out[1]})
            ::close(fd);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The child starts with every signal at its default and none blocked, whatever the app
    // ignores or blocks.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const QByteArray program = QFile::encodeName(command.program);
    std::vector<QByteArray> args{program};
    for (const QString& a : command.arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, program.constData(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        qCWarning(lcInput, "the input helper could not be started (%s: %s)", program.constData(), std::strerror(rc));
        for (int fd : {in[1], out[0], err[0]})
            ::close(fd);
        return;
    }
    m_pid = pid;
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
    for (int fd : {m_in, m_out, m_err})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_running = true;
    m_outNotifier = new QSocketNotifier(m_out, QSocketNotifier::Read, this);
    connect(m_outNotifier, &QSocketNotifier::activated, this, &InputHelperSource::readRecords);
    m_errNotifier = new QSocketNotifier(m_err, QSocketNotifier::Read, this);
    connect(m_errNotifier, &QSocketNotifier::activated, this, &InputHelperSource::readErrors);
}

InputHelperSource::~InputHelperSource()
{
    delete m_outNotifier;
    delete m_errNotifier;
    // End of file on its input and a closed output: the helper ends by itself at once.
    closeFd(m_in);
    closeFd(m_out);
    closeFd(m_err);
    if (m_pid > 0 && !m_exitStatus) {
        reap(1000);
        // A stand-in that ignores its pipes; a privileged helper cannot be signalled and,
        // having lost both pipes, ends on its own.
        if (!m_exitStatus && ::kill(m_pid, SIGKILL) == 0)
            reap(1000);
    }
}

void InputHelperSource::setRepeatSettings(const KeyRepeatSettings& settings)
{
    if (m_settings && *m_settings == settings)
        return;
    m_settings = settings;
    writeSettings();
}

void InputHelperSource::writeSettings()
{
    if (m_in < 0 || !m_settings)
        return;
    // Only the delay and the interval: the helper repeats every key but the modifiers.
    const std::string line = P::RepeatLine({m_settings->enabled, m_settings->delayMs, m_settings->intervalMs});
    // One short write is atomic on a pipe; a helper that does not read (a full pipe) or has
    // ended (EPIPE, its end is seen on the output) misses it.
    if (::write(m_in, line.data(), line.size()) < 0 && errno != EAGAIN && errno != EPIPE)
        qCWarning(lcInput, "cannot tell the input helper the repeat settings: %s", std::strerror(errno));
}

void InputHelperSource::readRecords()
{
    char buf[512];
    for (;;) {
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        if (n <= 0) {
            finish();
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char record = buf[i];
            if (record == P::kReady) {
                if (!m_ready) {
                    m_ready = true;
                    emit ready();
                }
                continue;
            }
            const InputKind kind = P::KindOfRecord(record);
            if (kind == InputKind::Ignored) {
                if (!m_unknownLogged)
                    qCWarning(lcInput, "the input helper sent an unknown record (byte %d); ignoring such records",
                              int(static_cast<unsigned char>(record)));
                m_unknownLogged = true;
                continue;
            }
            if (m_enabled)
                emit inputOccurred(kind);
        }
    }
}

void InputHelperSource::readErrors()
{
    char buf[512];
    const ssize_t n = ::read(m_err, buf, sizeof buf);
    if (n <= 0) {
        if (n == 0 || (errno != EAGAIN && errno != EINTR))
            m_errNotifier->setEnabled(false);
        return;
    }
    // Its complaints (and pkexec's, such as a refusal) go to the log line by line.
    for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != '\n') {
            if (m_errLine.size() < 300)
                m_errLine.append(buf[i]);
            continue;
        }
        qCWarning(lcInput, "input helper: %s", m_errLine.constData());
        m_errLine.clear();
    }
}

void InputHelperSource::finish()
{
    m_outNotifier->setEnabled(false);
    readErrors();
    m_running = false;
    closeFd(m_in);
    // The output closes as the process exits: reaping it takes a moment at most.
    reap(500);
    emit ended(m_ready, m_exitStatus);
    emit disabledBySystem();
}

void InputHelperSource::reap(int waitMs)
{
    for (int waited = 0;; waited += 2) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return;
        }
        if (r < 0 || waited >= waitMs)
            return;
        ::usleep(2000);
    }
}

InputHelperLauncher::InputHelperLauncher(Options options) : m_options(std::move(options))
{ }

void InputHelperLauncher::request()
{
    m_requested = true;
    m_refused = false;
    m_lastStart.reset();
}

bool InputHelperLauncher::wanted() const
{
    if (m_refused)
        return false;
    return m_requested || (m_options.preferences && m_options.preferences->boolForKey(PrefKey::inputHelperWorked));
}

std::unique_ptr<InputHelperSource> InputHelperLauncher::createSource()
{
    if (!available() || !wanted())
        return nullptr;
    const double now = m_options.clock->monotonic();
    if (m_lastStart && now - *m_lastStart < m_options.restartIntervalSeconds)
        return nullptr;
    m_lastStart = now;
    auto source = std::make_unique<InputHelperSource>(m_options.command);
    if (!source->started())
        return nullptr;
    m_current = source.get();
    QObject::connect(source.get(), &InputHelperSource::ready, source.get(), [this] { remember(); });
    QObject::connect(source.get(), &InputHelperSource::ended, source.get(),
                     [this](bool wasReady, std::optional<int> status) { ended(wasReady, status); });
    return source;
}

void InputHelperLauncher::remember()
{
    PreferenceStore* prefs = m_options.preferences;
    if (!prefs || prefs->boolForKey(PrefKey::inputHelperWorked))
        return;
    prefs->setBool(PrefKey::inputHelperWorked, true);
    // Written at once: it decides what the next start does. Should that fail, the next save
    // of the totals writes it along.
    if (const Status synced = prefs->sync(); !synced)
        qCWarning(lcInput, "cannot remember that the input helper worked: %s",
                  qUtf8Printable(synced.failure().describe()));
}

void InputHelperLauncher::ended(bool wasReady, std::optional<int> exitStatus)
{
    const QByteArray status = exitStatus ? QByteArray::number(*exitStatus) : QByteArrayLiteral("unknown");
    if (!wasReady) {
        // pkexec ends with 126 when the request was refused or dismissed, 127 when it could
        // not ask at all: starting it again would only ask again.
        m_refused = true;
        qCWarning(lcInput, "the input helper did not start (exit status %s); \"Enable Global Counting\" tries again",
                  status.constData());
        return;
    }
    const double since = m_lastStart ? m_options.clock->monotonic() - *m_lastStart : m_options.restartIntervalSeconds;
    const int wait =
        since >= m_options.restartIntervalSeconds ? 0 : int(m_options.restartIntervalSeconds - since + 0.999);
    qCWarning(lcInput, "the input helper ended (exit status %s); starting it again in %d s", status.constData(), wait);
}
