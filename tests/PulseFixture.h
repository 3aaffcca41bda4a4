// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// A PulseAudio server of its own for the life of the object: one null sink at 48 kHz, reachable
// only through a socket in a temporary folder (no session bus, no devices). A silent stream with a
// short buffer keeps the sink running in real time, as a sound card does: an idle null sink
// otherwise renders its monitor in bursts up to two seconds long, with no usable timing.
class PulseServer {
public:
    // started false: the address is chosen, and the server comes up only at start().
    explicit PulseServer(bool started = true);
    ~PulseServer();
    // Starts the server; true once it answers and its sink runs.
    bool start();
    // Ends the server, as a crash or a restart of the session's sound would.
    void stop();
    bool ok() const { return m_ok; }
    // The value for PULSE_SERVER.
    QString address() const { return QStringLiteral("unix:") + m_dir.path() + QStringLiteral("/native"); }
    QString sinkName() const { return QStringLiteral("zm_null"); }
    qint64 pid() const { return m_proc.processId(); }
    QString log() { return QString::fromLocal8Bit(m_proc.readAllStandardError()); }

private:
    QTemporaryDir m_dir;
    QProcess m_proc;
    QProcess m_keepAlive;
    bool m_ok = false;
};

// Records the null sink's monitor (mono, 16 bit, 48 kHz) through parec and keeps, for every
// block read, the monotonic time it arrived. A sample never arrives before it reached the sink,
// so the earliest arrival of the blocks that follow a sample, less the audio between, places it
// on the monotonic clock (std::chrono::steady_clock, seconds) to within the smallest delivery
// delay seen in the next 50 ms.
class MonitorRecorder {
public:
    static constexpr int kRate = 48000;
    explicit MonitorRecorder(const PulseServer& server);
    ~MonitorRecorder();
    bool ok() const { return m_pid > 0; }
    void stop();

    std::vector<float> samples() const;
    // Whether any block arrived yet.
    bool started() const;
    // Waits until a block arrives at or after `when` (steady_clock seconds): the sink has then
    // played everything before it, give or take the short delivery delay.
    bool waitForRecordingPast(double when, int timeoutMs = 10000) const;
    // Times (steady_clock seconds) where a knock begins: after at least 15 ms below `quiet`,
    // the first sample above `loud`.
    std::vector<double> onsets(float loud = 0.1f, float quiet = 0.03f) const;
    // The loudest absolute sample value recorded.
    float peak() const;

private:
    void readLoop(int fd);
    double sampleTime(size_t index) const; // m_mutex held
    int m_pid = -1;
    int m_fd = -1;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
    struct Block {
        size_t end; // samples recorded once this block was in
        double arrival;
    };
    std::vector<Block> m_blocks;
};

// Monotonic seconds on the same clock the application's strike times use, minus its 1 s lift.
double SteadySeconds();
