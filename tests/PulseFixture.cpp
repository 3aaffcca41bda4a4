// SPDX-License-Identifier: GPL-3.0-or-later
#include "PulseFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a private PulseAudio server and records what its null sink plays, with times for each
// sound. PulseServer::start() writes a startup script, launches the server, waits until it answers
// and then feeds it endless silence. MonitorRecorder spawns parec on the sink's monitor and reads
// its pipe on a thread, which appends to the sample and block lists under m_mutex. The queries
// take the same mutex, and onsets() combines both lists to turn sample positions into steady-clock
// times. The server has to be up before a recorder is built, since the recorder's constructor
// waits for the first block.
extern char** environ;

double SteadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

PulseServer::PulseServer(bool started)
{
    if (started)
        start();
}

bool PulseServer::start()
{
    // The folder outlives stop(), so a later start() comes back at the same address.
    if (!m_dir.isValid() || m_proc.state() != QProcess::NotRunning)
        return false;
    const QString dir = m_dir.path();
    QFile script(dir + QStringLiteral("/server.pa"));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write(QStringLiteral("load-module module-null-sink sink_name=%1 rate=48000 channels=2\n"
                                "load-module module-native-protocol-unix socket=%2/native auth-anonymous=1\n"
                                "set-default-sink %1\n")
                     .arg(sinkName(), dir)
                     .toUtf8());
    // Closing flushes the buffered text, so the server finds a complete script.
    script.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    m_proc.setProcessEnvironment(env);
    // Staying in the foreground keeps the server a direct child, so pid(), the state checks and
    // terminate() act on the server itself. With -n the default script is not loaded, only the one
    // given by -F.
    m_proc.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                  QStringLiteral("--disable-shm=no"), QStringLiteral("--log-target=stderr"), QStringLiteral("-F"),
                  script.fileName()});
    if (!m_proc.waitForStarted())
        return false;
    QElapsedTimer t;
    t.start();
    // A server that exits ends the wait early. One still running at the time limit is left for
    // stop() to end.
    while (t.elapsed() < 10000 && m_proc.state() == QProcess::Running) {
        if (QFileInfo::exists(dir + QStringLiteral("/native"))) {
            QProcess info;
            QProcessEnvironment ienv = QProcessEnvironment::systemEnvironment();
            ienv.insert(QStringLiteral("PULSE_SERVER"), address());
            info.setProcessEnvironment(ienv);
            info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
            // The socket's existence alone does not prove that the server answers, so a client has
            // to complete a request first.
            if (info.waitForFinished(5000) && info.exitCode() == 0) {
                m_keepAlive.setProcessEnvironment(ienv);
                m_keepAlive.start(QStringLiteral("pacat"),
                                  {QStringLiteral("--playback"), QStringLiteral("--raw"),
                                   QStringLiteral("--format=s16le"), QStringLiteral("--rate=48000"),
                                   QStringLiteral("--channels=2"), QStringLiteral("--latency-msec=10"),
                                   QStringLiteral("/dev/zero")});
                m_ok = m_keepAlive.waitForStarted();
                return m_ok;
            }
        }
        QThread::msleep(50);
    }
    return false;
}

PulseServer::~PulseServer()
{
    stop();
}

void PulseServer::stop()
{
    // The silent client goes before its server. Waiting for both brings them to NotRunning, which
    // start() requires.
    m_ok = false;
    if (m_keepAlive.state() != QProcess::NotRunning) {
        m_keepAlive.kill();
        m_keepAlive.waitForFinished();
    }
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.terminate();
        if (!m_proc.waitForFinished(5000)) {
            m_proc.kill();
            m_proc.waitForFinished();
        }
    }
}

MonitorRecorder::MonitorRecorder(const PulseServer& server)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    // These arrays need names: argv holds bare pointers into them until the spawn returns.
    const QByteArray serverArg = (QStringLiteral("--server=") + server.address()).toLocal8Bit();
    const QByteArray deviceArg =
        (QStringLiteral("--device=") + server.sinkName() + QStringLiteral(".monitor")).toLocal8Bit();
    const char* argv[] = {"parec",        serverArg.constData(), deviceArg.constData(), "--raw", "--format=s16le",
                          "--rate=48000", "--channels=1",        "--latency-msec=20",   nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "parec", &actions, nullptr, const_cast<char**>(argv), environ);
    // The parent's write end has to close as well: read() reports end of file only when no writer
    // is left, and the reader thread ends on that.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return;
    }
    m_pid = pid;
    m_fd = fds[0];
    m_reader = std::thread([this] { readLoop(m_fd); });
    // Recording has begun once the first block arrived.
    QElapsedTimer t;
    t.start();
    // Running out of time is not reported here: ok() tells only that parec was spawned, started()
    // whether sound arrived.
    while (t.elapsed() < 5000 && !started())
        QThread::msleep(5);
}

MonitorRecorder::~MonitorRecorder()
{
    stop();
}

void MonitorRecorder::stop()
{
    // The order matters: ending parec closes the pipe's writer, the reader then sees end of file
    // and can be joined, and only then may its descriptor close. The resets make a second call do
    // nothing, and the recorded samples stay readable.
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
    }
    if (m_reader.joinable())
        m_reader.join();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

void MonitorRecorder::readLoop(int fd)
{
    std::vector<char> buf(4096);
    size_t pendingByte = 0;
    char odd = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        // Taken before the lock, so waiting for a query to finish does not count as delivery
        // delay.
        const double arrival = SteadySeconds();
        if (n <= 0)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        size_t i = 0;
        // A read may end in the middle of a 16-bit sample. After 5 bytes, two samples are stored
        // and the fifth byte waits to become the low half of the next one.
        if (pendingByte) {
            const int16_t v = int16_t(uint8_t(odd) | (uint8_t(buf[0]) << 8));
            m_samples.push_back(float(v) / 32768.0f);
            i = 1;
            pendingByte = 0;
        }
        for (; i + 1 < size_t(n); i += 2) {
            const int16_t v = int16_t(uint8_t(buf[i]) | (uint8_t(buf[i + 1]) << 8));
            m_samples.push_back(float(v) / 32768.0f);
        }
        if (i < size_t(n)) {
            odd = buf[i];
            pendingByte = 1;
        }
        m_blocks.push_back({m_samples.size(), arrival});
    }
}

std::vector<float> MonitorRecorder::samples() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_samples;
}

bool MonitorRecorder::started() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_blocks.empty();
}

bool MonitorRecorder::waitForRecordingPast(double when, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        {
            // The lock ends with this inner scope, so the reader can append while the loop sleeps.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_blocks.empty() && m_blocks.back().arrival >= when)
                return true;
        }
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
}

double MonitorRecorder::sampleTime(size_t index) const
{
    // Finds the block containing the sample, the first whose end exceeds index. For index 1000, a
    // block ending at 1480 and arriving at 5.030 gives 5.020; the next, ending at 1960 and
    // arriving at 5.035, gives 5.015, which wins.
    auto it = std::lower_bound(m_blocks.begin(), m_blocks.end(), index + 1,
                               [](const Block& b, size_t i) { return b.end < i; });
    double best = std::numeric_limits<double>::infinity();
    for (; it != m_blocks.end() && it->end <= index + kRate / 20; ++it)
        best = std::min(best, it->arrival - double(it->end - index) / kRate);
    return best;
}

std::vector<double> MonitorRecorder::onsets(float loud, float quiet) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::vector<float>& s = m_samples;
    std::vector<double> out;
    // 720 samples.
    const int quietRun = kRate * 15 / 1000;
    int run = quietRun;
    bool armed = true; // the recording starts in silence
    for (size_t i = 0; i < s.size(); ++i) {
        const float a = std::abs(s[i]);
        if (a < quiet) {
            // A ringing sound dips below quiet at its zero crossings; each louder sample resets
            // the run, so such dips do not arm the next onset.
            if (++run >= quietRun)
                armed = true;
            continue;
        }
        // A rise passes through the band between quiet and loud: it stays armed there.
        run = 0;
        // With the default limits, 0.05, 0.12, 0.3 after silence gives one onset, at 0.12;
        // disarming makes 0.3 part of the same knock.
        if (armed && a >= loud) {
            out.push_back(sampleTime(i)); // the synthesised attack rises within 1 ms
            armed = false;
        }
    }
    return out;
}

float MonitorRecorder::peak() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    float p = 0;
    for (float v : m_samples)
        p = std::max(p, std::abs(v));
    return p;
}
