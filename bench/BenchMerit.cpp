// SPDX-License-Identifier: GPL-3.0-or-later
// Micro-benchmarks: counting, frames of the woodfish scene and of a worst-case pack,
// validation and import of a worst-case pack, and the memory twenty such packs take.
#include "PackFixtures.h"

#include "app/MeritController.h"
#include "core/Clock.h"
#include "packs/PngProbe.h"
#include "packs/ZBAppearancePackStore.h"
#include "scene/SceneRenderer.h"
#include "ui/ModalDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

class NoDialogs : public ModalDialogs {
public:
    int runAlert(const AlertRequest&) override { return 0; }
    void showNotice(const AlertRequest&) override { }
    void popUpMenu(const QList<MenuItemSpec>&, const QPoint&) override { }
    void beep() override { }
    void openUrl(const QUrl&, std::function<void(bool)> done) override { done(false); }
    QString chooseSaveFile(const QString&, const QString&, QWindow*) override { return QString(); }
};

void BM_Count(benchmark::State& state)
{
    ManualClock clock;
    MemoryPreferenceStore prefs;
    NoDialogs dialogs;
    MeritController c({&clock, &prefs, &dialogs, nullptr, nullptr});
    c.loadState();
    for (auto _ : state) {
        clock.advance(0.05);
        c.count();
    }
    benchmark::DoNotOptimize(c.total());
}
BENCHMARK(BM_Count);

QByteArray noisyPng(int size, quint32 seed)
{
    QImage img(size, size, QImage::Format_ARGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < size; ++x)
            line[x] = qRgba((x + int(seed) * 40) & 255, (y * 3) & 255, int(rng.bounded(64)) + ((x ^ y) & 127), 255);
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG", 90);
    return out;
}

// Six layers of 2048 x 2048 pixels filling the scene band, each with eight keyframes.
QString worstPack(const QString& dir, const QString& id)
{
    static QMap<QString, QByteArray> images = [] {
        QMap<QString, QByteArray> m;
        for (int i = 0; i < 6; ++i)
            m.insert(QStringLiteral("layer%1.png").arg(i), noisyPng(2048, quint32(i + 1)));
        m.insert(QStringLiteral("preview.png"), noisyPng(2048, 99));
        return m;
    }();
    QJsonArray layers;
    for (int i = 0; i < 6; ++i) {
        QJsonArray keys;
        for (int k = 0; k < 8; ++k)
            keys.append(Fixtures::Keyframe(k / 7.0, k * 2, -k, k * 5 - 20, 1.0, 0.5 + k / 16.0));
        layers.append(Fixtures::Layer(QStringLiteral("layer%1.png").arg(i), {0, 0, 240, 170}, keys));
    }
    QJsonObject m = Fixtures::Manifest(id);
    m[QStringLiteral("layers")] = layers;
    return Fixtures::WritePack(dir, m, images);
}

void frame(benchmark::State& state, const ZBAppearancePack* pack)
{
    const double ratio = double(state.range(0));
    SceneRenderer r;
    QImage img(int(120 * ratio), int(125 * ratio), QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    double phase = 0;
    for (auto _ : state) {
        img.fill(Qt::transparent);
        QPainter p(&img);
        SceneRenderer::Frame f;
        f.pose = ComputeStrikePose({true, 0, 1}, phase);
        f.todayTotal = 12345;
        f.pack = pack;
        r.paint(p, f);
        phase = phase >= 0.95 ? 0 : phase + 0.05;
    }
}

void BM_WoodfishFrame(benchmark::State& state)
{
    frame(state, nullptr);
}
BENCHMARK(BM_WoodfishFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

ZBAppearancePackPtr worstRecord()
{
    static ZBAppearancePackPtr pack = ZBAppearancePackStore::validatePackDirectory(
        worstPack(workDir().path() + QStringLiteral("/worst"), QStringLiteral("worst.pack")), nullptr);
    return pack;
}

void BM_WorstPackFrame(benchmark::State& state)
{
    frame(state, worstRecord().get());
}
BENCHMARK(BM_WorstPackFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Images are decoded side by side on the processor's cores: for the benchmarks that do so,
// Time is what a person waits and CPU the work of every thread of the process.
void BM_ValidateWorstPack(benchmark::State& state)
{
    const QString dir = worstPack(workDir().path() + QStringLiteral("/validate"), QStringLiteral("worst.pack"));
    for (auto _ : state)
        benchmark::DoNotOptimize(ZBAppearancePackStore::validatePackDirectory(dir, nullptr));
}
BENCHMARK(BM_ValidateWorstPack)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The yardstick of validation's cost: the worst-case pack's seven 2048 x 2048 images decoded
// once each by the image decoder alone, from files already read, without any bound.
void BM_DecodeWorstPackImagesOnce(benchmark::State& state)
{
    const QString dir = worstPack(workDir().path() + QStringLiteral("/validate"), QStringLiteral("worst.pack"));
    QList<QByteArray> files;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.png")}, QDir::Files)) {
        QFile f(dir + QLatin1Char('/') + name);
        f.open(QIODevice::ReadOnly);
        files << f.readAll();
    }
    for (auto _ : state) {
        for (const QByteArray& data : std::as_const(files)) {
            QBuffer buf;
            buf.setData(data);
            buf.open(QIODevice::ReadOnly);
            QImageReader reader(&buf, "png");
            QImage image;
            if (!reader.read(&image))
                state.SkipWithError("an image of the worst-case pack does not decode");
            benchmark::DoNotOptimize(image);
        }
    }
    state.counters["images"] = double(files.size());
}
BENCHMARK(BM_DecodeWorstPackImagesOnce)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The share of validation spent decoding: the same images through the pack loader, which
// bounds what it inflates, reads its files and hands back premultiplied pixels.
void BM_LoadWorstPackImages(benchmark::State& state)
{
    const QString dir = worstPack(workDir().path() + QStringLiteral("/validate"), QStringLiteral("worst.pack"));
    const QStringList names = QDir(dir).entryList({QStringLiteral("*.png")}, QDir::Files);
    for (auto _ : state)
        for (const QString& name : names)
            if (ZBLoadPNG(dir + QLatin1Char('/') + name, nullptr).isNull())
                state.SkipWithError("an image of the worst-case pack was refused");
    state.counters["images"] = double(names.size());
}
BENCHMARK(BM_LoadWorstPackImages)->Unit(benchmark::kMillisecond)->Iterations(5);

// The listing's check of the worst-case pack (no image decoded) and the decoding of its
// preview alone, as a picker tile needs it.
void BM_CheckWorstPack(benchmark::State& state)
{
    const QString dir = worstPack(workDir().path() + QStringLiteral("/validate"), QStringLiteral("worst.pack"));
    for (auto _ : state)
        if (!ZBAppearancePackStore::checkPackDirectory(dir, nullptr))
            state.SkipWithError("the worst-case pack was refused");
}
BENCHMARK(BM_CheckWorstPack)->Unit(benchmark::kMicrosecond);

void BM_DecodeWorstPackPreview(benchmark::State& state)
{
    const QString dir = worstPack(workDir().path() + QStringLiteral("/validate"), QStringLiteral("worst.pack"));
    const ZBAppearancePackPtr pack = ZBAppearancePackStore::checkPackDirectory(dir, nullptr);
    for (auto _ : state)
        if (ZBAppearancePackStore::decodePackPreview(*pack, nullptr).isNull())
            state.SkipWithError("the preview was refused");
}
BENCHMARK(BM_DecodeWorstPackPreview)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ImportWorstPack(benchmark::State& state)
{
    const QString src = worstPack(workDir().path() + QStringLiteral("/import-src"), QStringLiteral("worst.pack"));
    const QString archive = workDir().path() + QStringLiteral("/worst.zbxpack");
    Fixtures::Zip(archive, src, QDir(src).entryList(QDir::Files));
    qputenv("ZORBEL_PACK_ROOT", QFile::encodeName(workDir().path() + QStringLiteral("/installed")));
    ZBErrorInfo e;
    for (auto _ : state)
        if (!ZBAppearancePackStore::installArchiveAtURL(archive, &e))
            state.SkipWithError(e.description.toUtf8().constData());
    state.counters["archive_MiB"] = double(QFileInfo(archive).size()) / (1 << 20);
}
BENCHMARK(BM_ImportWorstPack)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(3);

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Twenty worst-case packs installed and listed, as the catalogue holds them.
void BM_TwentyWorstPacksResident(benchmark::State& state)
{
    const QString root = workDir().path() + QStringLiteral("/twenty");
    for (int i = 0; i < 20; ++i)
        worstPack(root + QStringLiteral("/worst%1.zbxpackdata").arg(i), QStringLiteral("worst%1").arg(i));
    qputenv("ZORBEL_PACK_ROOT", QFile::encodeName(root));
    for (auto _ : state) {
        const long before = residentKiB();
        ZBPackCache cache;
        auto packs = ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache);
        const long after = residentKiB();
        state.counters["packs"] = double(packs.size());
        state.counters["resident_MB_added"] = double(after - before) / 1024.0;
        state.counters["resident_MB_total"] = double(after) / 1024.0;
    }
}
BENCHMARK(BM_TwentyWorstPacksResident)->Unit(benchmark::kMillisecond)->Iterations(1);

// Listing twenty worst-case packs: the first listing of a process checks every pack without
// decoding its images; later listings (the picker opening, the catalogue reloading) find the
// same files and reuse the result.
void BM_ListTwentyWorstPacks(benchmark::State& state)
{
    const QString root = workDir().path() + QStringLiteral("/list-twenty");
    for (int i = 0; i < 20; ++i)
        worstPack(root + QStringLiteral("/worst%1.zbxpackdata").arg(i), QStringLiteral("worst%1").arg(i));
    qputenv("ZORBEL_PACK_ROOT", QFile::encodeName(root));
    const bool warm = state.range(0) == 1;
    ZBPackCache cache; // as the catalogue keeps it
    if (warm)
        (void)ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache);
    int round = 0;
    for (auto _ : state) {
        if (!warm) {
            // A new root of the same packs each round: nothing validated before.
            state.PauseTiming();
            const QString fresh = root + QStringLiteral("-%1").arg(++round);
            QDir().rename(round == 1 ? root : root + QStringLiteral("-%1").arg(round - 1), fresh);
            qputenv("ZORBEL_PACK_ROOT", QFile::encodeName(fresh));
            state.ResumeTiming();
        }
        const auto packs = ZBAppearancePackStore::loadInstalledPacks(nullptr, &cache);
        state.counters["packs"] = double(packs.size());
        if (packs.size() != 20)
            state.SkipWithError("not all twenty packs were listed");
    }
}
BENCHMARK(BM_ListTwentyWorstPacks)->Arg(0)->Arg(1)->ArgNames({"warm"})->Unit(benchmark::kMillisecond)->Iterations(2);

// A PNG whose header promises 2048 x 2048 pixels over a gibibyte of zeros.
void BM_ValidatePngBombPack(benchmark::State& state)
{
    QJsonObject m = Fixtures::Manifest(QStringLiteral("bomb.pack"));
    const QString dir = Fixtures::WritePack(
        workDir().path() + QStringLiteral("/bomb"), m,
        {{QStringLiteral("layer.png"), Fixtures::HandPng(2048, 2048, 8, 6, Fixtures::ZeroStream(1024))}});
    for (auto _ : state) {
        ZBErrorInfo e;
        if (ZBAppearancePackStore::validatePackDirectory(dir, &e) || e.code != 22)
            state.SkipWithError("the bomb was not refused with 22");
    }
}
BENCHMARK(BM_ValidatePngBombPack)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening the appearance picker with twenty worst-case packs installed: the packs listed and
// the grid built with every tile's preview. The first opening of a process decodes the
// twenty previews (a new packs directory each round); later openings reuse them.
void BM_OpenPickerTwentyWorstPacks(benchmark::State& state)
{
    const QString root = workDir().path() + QStringLiteral("/picker-twenty");
    for (int i = 0; i < 20; ++i)
        worstPack(root + QStringLiteral("/worst%1.zbxpackdata").arg(i), QStringLiteral("worst%1").arg(i));
    ManualClock clock;
    MemoryPreferenceStore prefs;
    struct CancelAtOnce : NoDialogs {
        int grid = 0;
        int runAlert(const AlertRequest& request) override
        {
            grid = request.accessory ? int(request.accessory->findChildren<QAbstractButton*>().size()) : 0;
            return kSecondButton;
        }
    } dialogs;
    MeritController c({&clock, &prefs, &dialogs, nullptr, nullptr});
    c.loadState();
    const bool warm = state.range(0) == 1;
    qputenv("ZORBEL_PACK_ROOT", QFile::encodeName(root));
    if (warm)
        c.showAppearancePicker();
    int round = 0;
    QString current = root;
    for (auto _ : state) {
        if (!warm) {
            state.PauseTiming();
            const QString fresh = root + QStringLiteral("-%1").arg(++round);
            QDir().rename(current, fresh);
            current = fresh;
            qputenv("ZORBEL_PACK_ROOT", QFile::encodeName(fresh));
            state.ResumeTiming();
        }
        c.showAppearancePicker();
        if (dialogs.grid != 21)
            state.SkipWithError("the grid does not show the woodfish and twenty packs");
    }
    state.counters["tiles"] = double(dialogs.grid);
}
BENCHMARK(BM_OpenPickerTwentyWorstPacks)
    ->MeasureProcessCPUTime()
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"warm"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZORBEL_RESOURCE_DIR", ZM_BENCH_SOURCE_DIR "/resources");
    QApplication app(argc, argv);
    // bench_merit --write-worst-packs DIR N: N worst-case packs installed in DIR, for the
    // whole-process measurements of bench/measure-startup.sh.
    if (argc == 4 && std::strcmp(argv[1], "--write-worst-packs") == 0) {
        for (int i = 0; i < std::atoi(argv[3]); ++i)
            worstPack(QFile::decodeName(argv[2]) + QStringLiteral("/worst%1.zbxpackdata").arg(i),
                      QStringLiteral("worst%1").arg(i));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
