// SPDX-License-Identifier: GPL-3.0-or-later
// The year view with twenty years of daily totals, their kinds and a punch card for each year:
// one complete redraw, and opening its window for the first time (building it, showing it and
// drawing it once).
#include "core/Clock.h"
#include "app/MeritController.h"
#include "core/PreferenceKeys.h"
#include "calendar/widgets/MeritYearView.h"
#include "ui/ModalDialogs.h"

#include <QApplication>
#include <QDate>
#include <QImage>
#include <QWidget>
#include <benchmark/benchmark.h>
#include <memory>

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

// Twenty years up to today, a merit count and its kinds on every day, every hour of every
// year's punch card filled.
struct TwentyYears {
    ManualClock clock{double(QDateTime(QDate(2026, 12, 17), QTime(12, 0)).toSecsSinceEpoch())};
    MemoryPreferenceStore prefs;
    NoDialogs dialogs;
    std::unique_ptr<MeritController> controller;
    TwentyYears()
    {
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
        prefs.setDailyTotals(PrefKey::dailyTotals, totals);
        prefs.setDailyKinds(PrefKey::dailyKinds, kinds);
        prefs.setPunchCards(PrefKey::punchCards, cards);
        prefs.setInteger(PrefKey::total, 1 << 30);
        controller =
            std::make_unique<MeritController>(MeritController::Services{&clock, &prefs, &dialogs, nullptr, nullptr});
        controller->loadState();
    }
};

void BM_DrawYear(benchmark::State& state)
{
    TwentyYears data;
    MeritYearView view;
    MeritController* c = data.controller.get();
    CalendarSource source;
    source.clock = &data.clock;
    source.total = [c] { return c->total(); };
    source.dailyTotals = [c] { return c->dailyTotals(); };
    source.dailyKinds = [c] { return c->dailyKinds(); };
    source.punchCards = [c] { return c->punchCards(); };
    view.setSource(source);
    view.showCurrentYear();
    QImage target(view.size() * int(state.range(0)), QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(double(state.range(0)));
    for (auto _ : state) {
        view.render(&target);
        benchmark::ClobberMemory();
    }
    state.counters["days"] = double(data.controller->dailyTotals().size());
    state.counters["days_with_kinds"] = double(data.controller->dailyKinds().size());
    state.counters["punch_cards"] = double(data.controller->punchCards().size());
}
BENCHMARK(BM_DrawYear)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_OpenYearWindow(benchmark::State& state)
{
    TwentyYears data;
    for (auto _ : state) {
        auto c = std::make_unique<MeritController>(
            MeritController::Services{&data.clock, &data.prefs, &data.dialogs, nullptr, nullptr});
        c->loadState();
        c->showMeritYear();
        QApplication::processEvents();
        benchmark::DoNotOptimize(c->yearWindow()->grab());
        state.PauseTiming();
        c.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenYearWindow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
