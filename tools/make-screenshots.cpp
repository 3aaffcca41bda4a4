// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures for the README and the pack guide, made with the app's own widgets and drawing:
// the main window mid-strike, the picker with the sample packs, the context menu, the About
// panel and the calendar, in Chinese and English; and a strip of a pack through one strike.
// Usage: zorbel-make-screenshots SOURCE_DIR OUTPUT_DIR
#include "app/Clock.h"
#include "app/MeritController.h"
#include "app/PreferenceStore.h"
#include "calendar/MeritCalendarView.h"
#include "packs/ZBAppearancePackStore.h"
#include "scene/SceneRenderer.h"
#include "ui/ModalDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

QString g_out;

void save(const QImage& img, const QString& name)
{
    if (!img.save(g_out + QLatin1Char('/') + name))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
}

// Grabs the modal dialog once it is up, then closes it with its button number.
void grabModalThen(const QString& name, int button)
{
    QTimer::singleShot(300, [name, button] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->objectName() == QLatin1String("alertDialog") && t->isVisible())
                    w = t;
        if (!w)
            return;
        save(w->grab().toImage(), name);
        if (auto* b = w->findChild<QAbstractButton*>(QStringLiteral("alertButton%1").arg(button)))
            b->click();
    });
}

// A light desktop-like backdrop behind the transparent main window.
QImage onBackdrop(const QImage& scene)
{
    QImage out(scene.size(), QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(scene.devicePixelRatio());
    QPainter p(&out);
    QLinearGradient g(0, 0, 0, out.height());
    g.setColorAt(0, QColor(86, 120, 150));
    g.setColorAt(1, QColor(150, 180, 200));
    p.fillRect(QRect(QPoint(0, 0), out.size()), g);
    p.drawImage(0, 0, scene);
    return out;
}

QImage renderScene(const ZBAppearancePack* pack, double phase, qint64 total, int scale)
{
    SceneRenderer r;
    SceneRenderer::Frame f;
    f.pose = ComputeStrikePose({true, 0, 1, phase});
    f.todayTotal = total;
    f.pack = pack;
    QImage img(120 * scale, 125 * scale, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(scale);
    img.fill(Qt::transparent);
    QPainter p(&img);
    r.paint(p, f);
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: zorbel-make-screenshots SOURCE_DIR OUTPUT_DIR\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    g_out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(g_out);
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("ZORBEL_PACK_ROOT", QFile::encodeName(home.path() + QStringLiteral("/packs")));
    qputenv("ZORBEL_RESOURCE_DIR", QFile::encodeName(source + QStringLiteral("/resources")));
    for (const char* p : {"sample.bell", "sample.lantern"})
        ZBAppearancePackStore::installArchiveAtURL(source + QStringLiteral("/resources/sample-packs/%1.zbxpack").arg(QLatin1String(p)), nullptr);

    // The main window mid-strike, and the bell pack through one strike.
    save(onBackdrop(renderScene(nullptr, 0.5, 1234, 2)), QStringLiteral("main-window.png"));
    const auto bell = ZBAppearancePackStore::validatePackDirectory(source + QStringLiteral("/resources/sample-packs/sample.bell"), nullptr);
    if (bell) {
        const double phases[] = {0, 0.2, 0.42, 0.5, 0.7, 0.9};
        QImage strip(6 * 240, 250, QImage::Format_ARGB32_Premultiplied);
        strip.fill(QColor(246, 240, 226));
        QPainter p(&strip);
        for (int i = 0; i < 6; ++i)
            p.drawImage(QRectF(i * 240, 0, 240, 250), renderScene(bell.get(), phases[i], 0, 2));
        p.end();
        save(strip, QStringLiteral("bell-strip.png"));
    }

    ManualClock clock(1781366400.0); // a June day of 2026
    MemoryPreferenceStore prefs;
    DailyTotals days;
    for (int d = 1; d <= 13; ++d)
        days.insert(QStringLiteral("2026-06-%1").arg(d, 2, 10, QLatin1Char('0')), 300 + (d * 7919) % 2400);
    // The months before, with a few days off, for the year view.
    int i = 0;
    for (QDate d(2026, 1, 1); d < QDate(2026, 6, 1); d = d.addDays(1), ++i)
        if ((i * 31) % 7 != 0 && (i / 9) % 6 != 4)
            days.insert(d.toString(Qt::ISODate), 80 + (i * 7919) % (400 + 20 * i));
    prefs.setInteger(QStringLiteral("total"), 86021);
    prefs.setDailyTotals(QStringLiteral("dailyTotals"), days);
    QtModalDialogs dialogs;
    MeritController c({&clock, &prefs, &dialogs, nullptr, nullptr});
    c.loadState();

    for (const char* lang : {"en", "zh"}) {
        qputenv("ZORBEL_UI_LANGUAGE", lang);
        const QString suffix = QStringLiteral("-%1.png").arg(QLatin1String(lang));
        grabModalThen(QStringLiteral("picker") + suffix, 1);
        c.showAppearancePicker();
        grabModalThen(QStringLiteral("about") + suffix, 0);
        c.showAbout();
        QTimer::singleShot(300, [suffix] {
            if (QWidget* menu = QApplication::activePopupWidget()) {
                save(menu->grab().toImage(), QStringLiteral("menu") + suffix);
                menu->close();
            }
        });
        c.showContextMenu(QPoint(200, 200));
        c.showMeritCalendar();
        save(c.calendarWindow()->grab().toImage(), QStringLiteral("calendar") + suffix);
        c.calendarWindow()->close();
        c.showMeritYear();
        save(c.yearWindow()->grab().toImage(), QStringLiteral("year") + suffix);
        c.yearWindow()->close();
    }
    return 0;
}
