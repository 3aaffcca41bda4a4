// SPDX-License-Identifier: GPL-3.0-or-later
// Micro-benchmarks: counting, frames of the woodfish scene and of a worst-case pack,
// validation and import of a worst-case pack, and the memory twenty such packs take.
#include "PackFixtures.h"

#include "app/MeritController.h"
#include "core/AtomicFile.h"
#include "core/Clock.h"
#include "core/Ledger.h"
#include "core/PreferenceKeys.h"
#include "packs/PngProbe.h"
#include "packs/ZBAppearancePackStore.h"
#include "scene/SceneRenderer.h"
#include "ui/ModalDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <zlib.h>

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

// The preferences of twenty years of daily merit with their kinds and twenty punch cards, saved
// where the benchmark's temporary folder is (the same disk as the home folder here).
struct TwentyYearsStore {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("preferences.json"));
    TwentyYearsStore()
    {
        JsonFilePreferenceStore store(path);
        DailyTotals totals;
        DailyKinds kinds;
        PunchCards cards;
        QDate d(2026, 12, 17);
        for (int i = 0; i < 7305; ++i, d = d.addDays(-1)) {
            const qint64 n = qint64(i) * 7919 % 100003 + 1;
            totals.insert(d.toString(Qt::ISODate), n);
            kinds.insert(d.toString(Qt::ISODate), KindCounts{n - n / 4 - n / 9, n / 4, n / 9});
            cards[d.year()].at(d.dayOfWeek() - 1, i % 24) += n;
        }
        store.setInteger(PrefKey::total, 1 << 30);
        store.setDailyTotals(PrefKey::dailyTotals, totals);
        store.setDailyKinds(PrefKey::dailyKinds, kinds);
        store.setPunchCards(PrefKey::punchCards, cards);
        store.setString(PrefKey::selectedAppearanceId, QStringLiteral("builtin.woodfish"));
        (void)store.sync();
    }
};

// One save of the ledger as the 5 s tick makes it after a merit: the totals, the kinds and the
// punch cards written out and the file replaced atomically (temporary file, fsync, rename,
// directory fsync).
void BM_SaveTwentyYearsOfKinds(benchmark::State& state)
{
    TwentyYearsStore data;
    ManualClock clock(double(QDateTime(QDate(2026, 12, 17), QTime(12, 0)).toSecsSinceEpoch()));
    JsonFilePreferenceStore store(data.path);
    Ledger ledger(clock, store);
    ledger.load();
    for (auto _ : state) {
        state.PauseTiming();
        ledger.addMerit(MeritKind::Key);
        state.ResumeTiming();
        if (!ledger.save())
            state.SkipWithError("the save failed");
    }
    state.counters["days"] = double(ledger.dailyTotals().size());
    state.counters["days_with_kinds"] = double(ledger.dailyKinds().size());
    state.counters["file_KiB"] = double(QFileInfo(data.path).size()) / 1024;
}
BENCHMARK(BM_SaveTwentyYearsOfKinds)->Unit(benchmark::kMillisecond);

// The same save the way the store wrote every value before: the days built as a tree of JSON
// values and serialized by QJsonDocument, then the same atomic write. The yardstick of the
// text the ledger now writes by hand.
void BM_SaveTwentyYearsAsOneJsonTree(benchmark::State& state)
{
    TwentyYearsStore data;
    ManualClock clock(double(QDateTime(QDate(2026, 12, 17), QTime(12, 0)).toSecsSinceEpoch()));
    JsonFilePreferenceStore store(data.path); // read once, never written through
    Ledger ledger(clock, store);
    ledger.load();
    for (auto _ : state) {
        QJsonObject days, kinds, cards;
        for (auto it = ledger.dailyTotals().begin(); it != ledger.dailyTotals().end(); ++it)
            days.insert(it.key(), it.value());
        for (auto it = ledger.dailyKinds().begin(); it != ledger.dailyKinds().end(); ++it)
            kinds.insert(it.key(), QJsonObject{{QStringLiteral("keys"), it->keys},
                                               {QStringLiteral("clicks"), it->clicks},
                                               {QStringLiteral("scrolls"), it->scrolls}});
        for (auto it = ledger.punchCards().begin(); it != ledger.punchCards().end(); ++it) {
            QJsonArray rows;
            for (int weekday = 0; weekday < PunchCard::kWeekdays; ++weekday) {
                QJsonArray hours;
                for (int hour = 0; hour < PunchCard::kHours; ++hour)
                    hours.append(it->at(weekday, hour));
                rows.append(hours);
            }
            cards.insert(QString::number(it.key()), rows);
        }
        const QJsonObject all{{PrefKey::total, ledger.total()},
                              {PrefKey::dailyTotals, days},
                              {PrefKey::dailyKinds, kinds},
                              {PrefKey::punchCards, cards}};
        if (!WriteFileAtomically(data.path, QJsonDocument(all).toJson(QJsonDocument::Indented)))
            state.SkipWithError("the write failed");
    }
}
BENCHMARK(BM_SaveTwentyYearsAsOneJsonTree)->Unit(benchmark::kMillisecond);

// The disk's share of that save: the same bytes written by the same atomic write alone.
void BM_AtomicWriteOfTheSameFile(benchmark::State& state)
{
    TwentyYearsStore data;
    QFile f(data.path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    f.close();
    for (auto _ : state)
        if (!WriteFileAtomically(data.path, bytes))
            state.SkipWithError("the write failed");
    state.counters["file_KiB"] = double(bytes.size()) / 1024;
}
BENCHMARK(BM_AtomicWriteOfTheSameFile)->Unit(benchmark::kMillisecond);

QString worstPack(const QString& dir, const QString& id)
{
    return Fixtures::WriteWorstPack(dir, id);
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

// Validation's steps one by one, on the same seven images, to see where its time goes beside
// decoding once: inflating the image data alone (the loader inflates it itself, bounded, and
// hands libpng the bytes uncompressed), premultiplying the decoded pixels, and reducing each
// image to the size it is drawn at (the layers 240 x 170, the preview at most 312 x 312). Qt
// converts and scales large images on several threads: CPU is every thread's.
QList<QByteArray> worstPackFiles()
{
    const QString dir = worstPack(workDir().path() + QStringLiteral("/validate"), QStringLiteral("worst.pack"));
    QList<QByteArray> files;
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.png")}, QDir::Files)) {
        QFile f(dir + QLatin1Char('/') + name);
        if (f.open(QIODevice::ReadOnly))
            files << f.readAll();
    }
    return files;
}

QList<QImage> worstPackImages(QImage::Format format)
{
    QList<QImage> images;
    for (const QByteArray& data : worstPackFiles())
        images << QImage::fromData(data, "PNG").convertToFormat(format);
    return images;
}

void BM_InflateWorstPackImageData(benchmark::State& state)
{
    // Each file's image data (its IDAT chunks, joined) and the size it inflates to.
    QList<QPair<QByteArray, qsizetype>> streams;
    for (const QByteArray& file : worstPackFiles()) {
        QByteArray idat;
        qsizetype width = 0, height = 0;
        for (qsizetype pos = 8; pos + 12 <= file.size();) {
            const auto* p = reinterpret_cast<const uchar*>(file.constData() + pos);
            const qsizetype len = qsizetype(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
            if (std::memcmp(p + 4, "IHDR", 4) == 0) {
                width = qsizetype(p[8]) << 24 | p[9] << 16 | p[10] << 8 | p[11];
                height = qsizetype(p[12]) << 24 | p[13] << 16 | p[14] << 8 | p[15];
            }
            if (std::memcmp(p + 4, "IDAT", 4) == 0)
                idat += file.mid(pos + 8, len);
            pos += 12 + len;
        }
        streams.append({idat, height * (1 + width * 4)});
    }
    std::vector<Bytef> out;
    for (auto _ : state) {
        for (const auto& [idat, raw] : std::as_const(streams)) {
            out.resize(size_t(raw));
            uLongf size = uLongf(raw);
            if (uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(idat.constData()), uLong(idat.size()))
                    != Z_OK
                || qsizetype(size) != raw)
                state.SkipWithError("the image data does not inflate to its rows");
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_InflateWorstPackImageData)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PremultiplyWorstPackImages(benchmark::State& state)
{
    const QList<QImage> images = worstPackImages(QImage::Format_ARGB32);
    for (auto _ : state)
        for (const QImage& image : images)
            benchmark::DoNotOptimize(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}
BENCHMARK(BM_PremultiplyWorstPackImages)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReduceWorstPackImages(benchmark::State& state)
{
    const QList<QImage> images = worstPackImages(QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (qsizetype i = 0; i < images.size(); ++i)
            benchmark::DoNotOptimize(i + 1 < images.size()
                                         ? images[i].scaled(240, 170, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                         : images[i].scaled(312, 312, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}
BENCHMARK(BM_ReduceWorstPackImages)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
