// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures for the README and the pack guide, taken from the screen of a running X server
// with a window manager (and, unless told otherwise, a compositor), so that they show what a
// user sees: window frames, the translucent main window over the desktop, the real dialogs.
// The app runs on a clock that stands still, so the main window is caught mid-strike.
// Usage: zorbel-make-screenshots SOURCE_DIR OUTPUT_DIR LANGUAGE|--main-window-only NAME
// (one language per run: the calendar window keeps the language it was built in).
#include "core/Clock.h"
#include "app/MainWindow.h"
#include "app/MeritController.h"
#include "calendar/CalendarModel.h"
#include "calendar/widgets/MeritCalendarView.h"
#include "core/PreferenceKeys.h"
#include "core/PreferenceStore.h"
#include "input/LinuxInputSources.h"
#include "packs/ZBAppearancePackStore.h"
#include "scene/SceneRenderer.h"
#include "ui/widgets/MenuBuilder.h"
#include "ui/widgets/QtModalDialogs.h"
#include "ui/widgets/TrayIcon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <cmath>
#include <cstdio>

namespace {

QString g_out;
bool g_failed = false;

void save(const QImage& img, const QString& name)
{
    if (img.isNull() || !img.save(g_out + QLatin1Char('/') + name)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(name));
        g_failed = true;
    }
}

// Lets the window manager and the compositor catch up.
void settle(int ms = 600)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The screen's pixels in a rectangle (a frame with its decorations), with a small margin.
QImage screenArea(QRect r, int margin = 0)
{
    r.adjust(-margin, -margin, margin, margin);
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

// Takes the modal dialog from the screen once it is up, then ends it with its button number.
void shootModalThen(const QString& name, int button)
{
    QTimer::singleShot(200, [name, button] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w)
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->objectName() == QLatin1String("alertDialog") && t->isVisible())
                    w = t;
        if (!w) {
            std::fprintf(stderr, "no dialog for %s\n", qPrintable(name));
            g_failed = true;
            return;
        }
        settle();
        save(screenArea(w->frameGeometry()), name);
        if (auto* b = w->findChild<QAbstractButton*>(QStringLiteral("alertButton%1").arg(button)))
            b->click();
    });
}

// A pack directory made from a sample with another identifier and names.
void installVariant(const QString& sampleDir, const QString& id, const QString& zh, const QString& en)
{
    const QString target =
        qEnvironmentVariable("ZORBEL_PACK_ROOT") + QLatin1Char('/') + id + QStringLiteral(".zbxpackdata");
    QDir().mkpath(target);
    for (const QString& f : QDir(sampleDir).entryList(QDir::Files))
        QFile::copy(sampleDir + QLatin1Char('/') + f, target + QLatin1Char('/') + f);
    QFile file(target + QStringLiteral("/manifest.json"));
    file.open(QIODevice::ReadOnly);
    QJsonObject m = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    m[QStringLiteral("id")] = id;
    m[QStringLiteral("name_zh")] = zh;
    m[QStringLiteral("name_en")] = en;
    QFile::remove(target + QStringLiteral("/manifest.json"));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(m).toJson());
}

} // namespace

int main(int argc, char** argv)
{
    const bool mainOnly = argc == 5 && qstrcmp(argv[3], "--main-window-only") == 0;
    if (!mainOnly && !(argc == 4 && (qstrcmp(argv[3], "en") == 0 || qstrcmp(argv[3], "zh") == 0))) {
        std::fprintf(stderr, "usage: zorbel-make-screenshots SOURCE_DIR OUTPUT_DIR en|zh|--main-window-only NAME\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    g_out = QString::fromLocal8Bit(argv[2]);
    const QString mainWindowOnly = mainOnly ? QString::fromLocal8Bit(argv[4]) : QString();
    const char* language = mainOnly ? "en" : argv[3];
    qputenv("ZORBEL_UI_LANGUAGE", language);
    qputenv("TZ", "UTC");
    QDir().mkpath(g_out);
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    qputenv("ZORBEL_PACK_ROOT", QFile::encodeName(home.path() + QStringLiteral("/packs")));
    qputenv("ZORBEL_RESOURCE_DIR", QFile::encodeName(source + QStringLiteral("/resources")));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    QDir().mkpath(qEnvironmentVariable("ZORBEL_PACK_ROOT"));

    ManualClock clock(1781308800.0 + 15 * 3600); // the afternoon of 13 June 2026, UTC
    MemoryPreferenceStore prefs;
    DailyTotals days;
    for (int d = 1; d <= 13; ++d)
        days.insert(QStringLiteral("2026-06-%1").arg(d, 2, 10, QLatin1Char('0')), 300 + (d * 7919) % 2400);
    days.insert(QStringLiteral("2026-06-09"), 1234567); // a day of seven digits
    // The months before, with a few days off, for the year view.
    int i = 0;
    for (QDate d(2026, 1, 1); d < QDate(2026, 6, 1); d = d.addDays(1), ++i)
        if ((i * 31) % 7 != 0 && (i / 9) % 6 != 4)
            days.insert(d.toString(Qt::ISODate), 80 + (i * 7919) % (400 + 20 * i));
    qint64 total = 0;
    for (qint64 v : days)
        total += v;
    prefs.setInteger(PrefKey::total, total + 86021);
    prefs.setDailyTotals(PrefKey::dailyTotals, days);
    // Mostly typing, some clicking, a little scrolling; the day of seven digits a held key.
    DailyKinds kinds;
    for (auto it = days.begin(); it != days.end(); ++it) {
        const qint64 n = it.value();
        const qint64 scrolls = n / 23, clicks = n / 6;
        kinds.insert(it.key(), KindCounts{n - clicks - scrolls, clicks, scrolls});
    }
    prefs.setDailyKinds(PrefKey::dailyKinds, kinds);
    // Working hours on weekdays, a quieter evening, a late Saturday.
    PunchCards cards;
    for (int weekday = 0; weekday < 7; ++weekday)
        for (int hour = 0; hour < 24; ++hour) {
            const bool work = weekday < 5 && hour >= 9 && hour < 18 && hour != 12;
            const bool evening = hour >= 19 && hour < 23;
            const double base = work ? 9000 - 450 * std::abs(hour - 11) : evening ? 2500 : hour >= 7 ? 700 : 40;
            cards[2026].at(weekday, hour) = qint64(base * (weekday == 5 ? 0.6 : weekday == 6 ? 0.45 : 1.0 + 0.08 * weekday));
        }
    prefs.setPunchCards(PrefKey::punchCards, cards);
    prefs.setObject(PrefKey::windowPosition, QJsonObject{{QStringLiteral("x"), 60}, {QStringLiteral("y"), 60}});
    QtModalDialogs dialogs;
    LinuxInputBackend input;
    // The tray icon shows in the screen's tray when the script started one.
    MeritController c({&clock, &prefs, &dialogs, &input, nullptr, {},
                       [] { return std::unique_ptr<StatusIcon>(std::make_unique<TrayIcon>()); }});
    c.applicationDidFinishLaunching({QStringLiteral("zorbel-merit"), QStringLiteral("--autostart")});
    settle();

    // The main window at the strike's lowest point: the mallet on the fish, "+1" shown.
    c.startStrikeWithDuration(1.0);
    clock.advance(0.42);
    c.view()->update();
    settle(900);
    const QRect mainFrame = c.window()->frameGeometry();
    save(screenArea(mainFrame, 16), mainWindowOnly.isEmpty() ? QStringLiteral("main-window.png") : mainWindowOnly);
    if (!mainWindowOnly.isEmpty())
        return g_failed ? 1 : 0;

    if (qstrcmp(language, "en") == 0) {
        // Faded while the pointer is over it (the pointer itself is not in the picture).
        c.toggleFadeOnHover();
        QCursor::setPos(mainFrame.center());
        settle(900);
        if (!c.window()->clickThrough()) {
            std::fprintf(stderr, "the fish did not fade under the pointer\n");
            g_failed = true;
        }
        save(screenArea(mainFrame, 16), QStringLiteral("main-window-faded.png"));
        QCursor::setPos(QPoint(5, 5));
        settle(900);
        c.toggleFadeOnHover();

        // The tray icon in the panel at the bottom right, with its menu: the items the icon's
        // own menu holds, opened above it.
        if (c.statusIcon() && c.statusIcon()->trayAvailable()) {
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            QMenu menu;
            FillMenu(menu, c.trayMenuItems());
            const QSize hint = menu.sizeHint();
            menu.popup(QPoint(screen.right() - 40 - hint.width(), screen.bottom() - 28 - hint.height()));
            settle(700);
            save(screenArea(QRect(menu.geometry().topLeft() - QPoint(12, 12), screen.bottomRight())),
                 QStringLiteral("tray-en.png"));
            menu.close();
        } else {
            std::fprintf(stderr, "no tray: tray-en.png not made\n");
        }
    }

    const QString samples = source + QStringLiteral("/resources/sample-packs/");
    const struct {
        const char* sample;
        const char* id;
        const char* zh;
        const char* en;
    } packs[] = {{"sample.bell", "sample.bell", "铜铃", "Bell"},
                 {"sample.lantern", "sample.lantern", "灯笼", "Lantern"},
                 {"sample.bell", "demo.bell-dusk", "黄昏铜铃", "Bell at Dusk"},
                 {"sample.lantern", "demo.lantern-festival", "元宵灯笼", "Festival Lantern"},
                 {"sample.bell", "demo.bell-temple", "寺院铜铃", "Temple Bell"},
                 {"sample.lantern", "demo.lantern-paper", "纸灯笼", "Paper Lantern"}};
    for (const char* lang : {language}) {
        const QString suffix = QStringLiteral("-%1.png").arg(QLatin1String(lang));
        // The picker with the woodfish alone, with six items, and with seven (scrolled to the
        // highlighted last one).
        QDir(qEnvironmentVariable("ZORBEL_PACK_ROOT")).removeRecursively();
        QDir().mkpath(qEnvironmentVariable("ZORBEL_PACK_ROOT"));
        int installed = 0;
        for (int items : {1, 6, 7}) {
            for (; installed < items - 1; ++installed)
                installVariant(samples + QLatin1String(packs[installed].sample), QLatin1String(packs[installed].id),
                               QString::fromUtf8(packs[installed].zh), QString::fromUtf8(packs[installed].en));
            if (items == 7)
                c.setSuggestedAppearanceId(QLatin1String(packs[5].id));
            shootModalThen(QStringLiteral("picker-%1").arg(items) + suffix, 1);
            c.showAppearancePicker();
        }
        shootModalThen(QStringLiteral("about") + suffix, 0);
        c.showAbout();
        QTimer::singleShot(300, [suffix] {
            if (QWidget* menu = QApplication::activePopupWidget()) {
                settle(400);
                save(screenArea(menu->frameGeometry()), QStringLiteral("menu") + suffix);
                menu->close();
            }
        });
        c.showContextMenu(mainFrame.center());
        // The fish floats above every window: out of the way of the windows taken next.
        c.window()->hide();
        c.showMeritCalendar();
        c.calendarWindow()->move(mainFrame.right() + 40, 40);
        settle(900);
        save(screenArea(c.calendarWindow()->frameGeometry()), QStringLiteral("calendar") + suffix);
        // A day's tooltip: its merits and what they were made of.
        MeritCalendarView* month = c.calendarView();
        const QPoint day = CalendarModel::Layout(2026, 6, 0, {}, QString(), false).cells[8].box.center().toPoint();
        QHelpEvent help(QEvent::ToolTip, day, month->mapToGlobal(day));
        QCoreApplication::sendEvent(month, &help);
        settle(900);
        save(screenArea(c.calendarWindow()->frameGeometry()), QStringLiteral("calendar-tooltip") + suffix);
        QToolTip::hideText();
        c.calendarWindow()->close();
        c.showMeritYear();
        settle(900);
        save(screenArea(c.yearWindow()->frameGeometry()), QStringLiteral("year") + suffix);
        c.yearWindow()->close();
        c.window()->show();
        settle(200);
    }

    // One pack through one strike, drawn on the calendar's paper colour (no screen involved).
    const auto bell = ZBAppearancePackStore::validatePackDirectory(samples + QStringLiteral("sample.bell"), nullptr);
    if (bell) {
        const double phases[] = {0, 0.2, 0.42, 0.5, 0.7, 0.9};
        QImage strip(6 * 240, 250, QImage::Format_ARGB32_Premultiplied);
        strip.fill(QColor(246, 240, 226));
        QPainter p(&strip);
        SceneRenderer r;
        for (int i = 0; i < 6; ++i) {
            SceneRenderer::Frame f;
            f.pose = ComputeStrikePose({true, 0, 1}, phases[i]);
            f.pack = bell.get();
            QImage img(240, 250, QImage::Format_ARGB32_Premultiplied);
            img.setDevicePixelRatio(2);
            img.fill(Qt::transparent);
            QPainter ip(&img);
            r.paint(ip, f);
            ip.end();
            p.drawImage(QRectF(i * 240, 0, 240, 250), img);
        }
        p.end();
        save(strip, QStringLiteral("bell-strip.png"));
    }
    return g_failed ? 1 : 0;
}
