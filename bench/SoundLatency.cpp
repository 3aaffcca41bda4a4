// SPDX-License-Identifier: GPL-3.0-or-later
// Compares the two ways of playing the knock through the desktop's sound server:
// Qt Multimedia's QSoundEffect and libcanberra (sample uploaded once to the server's cache).
// Starts a PulseAudio server of its own with a null sink, records the sink's monitor and, for
// each backend in a fresh process, measures
//  - latency: from the play call to the knock's first sample at the sink (median and worst),
//  - resident memory added by loading the backend and the sample and playing once,
//  - CPU time per knock in the playing process and in the sound server.
// Usage: bench_sound_latency [knocks] [wav]   (defaults: 40, the knock in the resources)
#include "PulseFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSoundEffect>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <canberra.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sys/resource.h>

namespace {

long rssKiB(long pid = 0)
{
    std::ifstream f(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
    std::string key;
    while (f >> key) {
        if (key == "VmRSS:") {
            long v = 0;
            f >> v;
            return v;
        }
    }
    return -1;
}

double cpuSeconds(long pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), {});
    const size_t close = s.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream rest(s.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double selfCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

constexpr int kGapMs = 300;

// Runs the event loop (the sound library's own work) for a while without spinning.
void sleepInLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The playing side: prints "rss <before> <after>", one "call <t>" per knock and "cpu <s>".
int player(const QString& backend, int knocks, const QString& wav)
{
    const long before = rssKiB();
    std::function<void()> play;
    QSoundEffect effect;
    ca_context* ca = nullptr;
    const QByteArray path = wav.toLocal8Bit();
    if (backend == QLatin1String("qt")) {
        effect.setSource(QUrl::fromLocalFile(wav));
        QElapsedTimer t;
        t.start();
        while (effect.status() != QSoundEffect::Ready && effect.status() != QSoundEffect::Error && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (effect.status() != QSoundEffect::Ready) {
            std::fprintf(stderr, "QSoundEffect not ready\n");
            return 1;
        }
        play = [&] { effect.play(); };
    } else {
        if (ca_context_create(&ca) != 0 || ca_context_change_props(ca, CA_PROP_APPLICATION_NAME, "bench", nullptr) != 0
            || ca_context_open(ca) != 0) {
            std::fprintf(stderr, "canberra: no context\n");
            return 1;
        }
        const int rc =
            ca_context_cache(ca, CA_PROP_EVENT_ID, "zm-bench-knock", CA_PROP_MEDIA_FILENAME, path.constData(), nullptr);
        if (rc != 0) {
            std::fprintf(stderr, "canberra cache: %s\n", ca_strerror(rc));
            return 1;
        }
        play = [&] {
            const int rc = ca_context_play(ca, 0, CA_PROP_EVENT_ID, "zm-bench-knock", CA_PROP_MEDIA_FILENAME,
                                           path.constData(), nullptr);
            if (rc != 0)
                std::fprintf(stderr, "canberra play: %s\n", ca_strerror(rc));
        };
    }
    // One knock to warm up (connection, stream), then the measured ones.
    play();
    sleepInLoop(600);
    std::printf("rss %ld %ld\n", before, rssKiB());
    std::fflush(stdout);
    const double cpu0 = selfCpu();
    for (int i = 0; i < knocks; ++i) {
        std::printf("call %.6f\n", SteadySeconds());
        std::fflush(stdout);
        play();
        sleepInLoop(kGapMs);
    }
    std::printf("cpu %.6f\n", selfCpu() - cpu0);
    std::fflush(stdout);
    if (ca)
        ca_context_destroy(ca);
    return 0;
}

void measure(const QString& self, const QString& backend, int knocks, const QString& wav, PulseServer& server)
{
    MonitorRecorder rec(server);
    if (!rec.ok()) {
        std::printf("%s: no recorder\n", qPrintable(backend));
        return;
    }
    // The server's own cost while the sink runs with nothing to play, subtracted below.
    QElapsedTimer idle;
    idle.start();
    const double idleCpu0 = cpuSeconds(server.pid());
    QThread::msleep(3000);
    const double idleRate = (cpuSeconds(server.pid()) - idleCpu0) / (double(idle.elapsed()) / 1000.0);
    const double serverCpu0 = cpuSeconds(server.pid());
    QElapsedTimer run;
    run.start();
    QProcess p;
    p.start(self, {QStringLiteral("--player"), backend, QString::number(knocks), wav});
    p.waitForFinished(knocks * kGapMs + 30000);
    const double serverCpu = cpuSeconds(server.pid()) - serverCpu0 - idleRate * (double(run.elapsed()) / 1000.0);
    QThread::msleep(300);
    rec.stop();
    std::vector<double> calls;
    long rssBefore = 0, rssAfter = 0;
    double cpu = 0;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 2 && f[0] == "call")
            calls.push_back(f[1].toDouble());
        else if (f.size() == 3 && f[0] == "rss") {
            rssBefore = f[1].toLong();
            rssAfter = f[2].toLong();
        } else if (f.size() == 2 && f[0] == "cpu")
            cpu = f[1].toDouble();
    }
    if (p.exitCode() != 0 || calls.empty()) {
        std::printf("%s: player failed: %s\n", qPrintable(backend), p.readAllStandardError().constData());
        return;
    }
    // Each call's knock is the first onset after it (the warm-up knock comes before every call).
    // The sink mixes a block at a time, so an onset may be placed up to a block (about 10 ms)
    // before the moment it was mixed.
    const std::vector<double> onsets = rec.onsets();
    if (qEnvironmentVariableIsSet("ZM_BENCH_DUMP")) {
        const std::vector<float> s = rec.samples();
        std::ofstream(qPrintable(backend + QStringLiteral(".raw")), std::ios::binary)
            .write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size() * sizeof(float)));
        std::printf("%zu onsets, %zu calls, peak %.3f\n", onsets.size(), calls.size(), rec.peak());
        std::printf("player stderr: %s\n", p.readAllStandardError().constData());
        for (double o : onsets)
            std::printf("onset %.4f\n", o - calls.front());
        for (double c : calls)
            std::printf("call %.4f\n", c - calls.front());
    }
    std::vector<double> latencies;
    for (double c : calls) {
        auto it = std::lower_bound(onsets.begin(), onsets.end(), c - 0.02);
        if (it != onsets.end() && *it - c < kGapMs / 1000.0)
            latencies.push_back(*it - c);
    }
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        std::printf("%s: no knock heard\n", qPrintable(backend));
        return;
    }
    std::printf("%-9s heard %zu/%zu  latency ms: min %.1f median %.1f max %.1f  RSS added %ld KiB  "
                "CPU per knock: player %.2f ms, server %.2f ms (beyond idle)\n",
                backend == QLatin1String("qt") ? "QSound" : "canberra", latencies.size(), calls.size(),
                latencies.front() * 1e3, latencies[latencies.size() / 2] * 1e3, latencies.back() * 1e3,
                rssAfter - rssBefore, cpu / double(calls.size()) * 1e3, serverCpu / double(calls.size()) * 1e3);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--player"))
        return player(args[2], args[3].toInt(), args[4]);
    const int knocks = args.size() > 1 ? args[1].toInt() : 40;
    const QString wav = args.size() > 2 ? args[2] : QStringLiteral(ZM_BENCH_SOURCE_DIR "/resources/knock.wav");
    PulseServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "could not start a PulseAudio server: %s\n", qPrintable(server.log()));
        return 1;
    }
    qputenv("PULSE_SERVER", server.address().toLocal8Bit());
    for (const QString& backend : {QStringLiteral("qt"), QStringLiteral("canberra")})
        measure(QCoreApplication::applicationFilePath(), backend, knocks, wav, server);
    return 0;
}
