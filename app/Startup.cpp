// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, the main window's placement, the housekeeping timers and shutdown.
#include "app/MainWindow.h"
#include "app/MeritController.h"
#include "core/Logging.h"
#include "core/PreferenceKeys.h"
#include "input/PermissionFlow.h"
#include "app/SingleInstance.h"
#include "core/WindowPlacement.h"
#include "scene/MeritView.h"
#include "ui/StatusIcon.h"
#include "ui/widgets/WindowRecall.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonObject>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {
// Arguments that name files are files to open (the import refuses what is not a pack);
// other arguments that are not flags of ours are ignored.
bool isFileArgument(const QString& arg)
{
    if (arg.isEmpty() || arg.startsWith(QLatin1Char('-')))
        return false;
    const QFileInfo info(arg);
    return info.exists() || info.suffix().compare(QLatin1String("zbxpack"), Qt::CaseInsensitive) == 0;
}
} // namespace

void MeritController::applicationDidFinishLaunching(const QStringList& arguments)
{
    // Flags count only as whole arguments, wherever they stand.
    m_launchedAutomatically = arguments.contains(QStringLiteral("--autostart"));
    m_diagnostics = arguments.contains(QStringLiteral("--diagnostics"));
    QStringList packFiles;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (isFileArgument(arguments[i]))
            packFiles << QFileInfo(arguments[i]).absoluteFilePath();

    // One instance per user and store, decided before the store is read: a later launch hands
    // over its request and quits without touching the totals.
    if (m_services.instance) {
        const Result<SingleInstance::Role> role = m_services.instance->acquire();
        if (!role) {
            refuseToStart(role.failure());
            return;
        }
        if (role.value() == SingleInstance::Role::Forwarder) {
            handOver(packFiles);
            return;
        }
    }
    if (m_services.instance) {
        m_services.instance->onRequest = [this](bool activate, const QStringList& files,
                                                const std::function<void(int)>& reply) {
            if (activate) {
                // A fish hidden in the tray comes back too: launching the app again is the one
                // way that always works.
                showFish();
                BringOpenWindowsBack();
                applicationDidBecomeActive();
            }
            if (files.isEmpty()) {
                reply(0);
                return;
            }
            // Reply from within the import; the picker (if any) opens afterwards.
            QTimer::singleShot(0, this, [this, files, reply] { openFiles(files, reply); });
        };
    }

    // The totals first: the login default and the view below read them.
    loadState();
    configureLaunchAtLogin();

    // The scene view with the remembered appearance, before the window is shown, so its
    // first frame is already the right one.
    m_window = new MainWindow(this);
    m_view = new MeritView(m_window);
    m_window->setView(m_view);
    m_view->setSource(this);
    connect(m_view, &MeritView::contextMenuRequested, this, &MeritController::showContextMenu);
    m_view->setScene(selectedScene());
    reloadAppearancePacks();
    // Read first: a remembered pack is prepared at the window's size.
    m_windowOptions = ReadWindowOptions(preferences());
    applyAppearanceAtStart();

    // The window at its size, placed, and shown without taking focus; unless it was hidden in
    // the tray and a tray is there to bring it back.
    // Placed before the native window exists, which is then made where it stays: a compositing
    // manager that watches a window move or resize before it is first mapped can keep a shadow
    // for it (xcompmgr -c did, a dark box behind the fish).
    placeWindow();
    m_window->winId(); // create the native window so its hints are set before mapping
    m_window->applyDesktopHints();
    m_window->setBaseOpacity(m_windowOptions.opacity);
    m_window->setFadeOnHover(m_windowOptions.fadeOnHover);
    m_window->compositingChanged = [this](bool) { refreshTrayMenu(); }; // the opacity steps' state
    updateStatusIcon();
    if (m_windowOptions.fishHidden && canHideFish()) {
        writeDiagnosticLine("note: the fish starts hidden; the tray icon shows it\n");
    } else {
        setFishHiddenPreference(false);
        m_window->show();
        refreshTrayMenu();
    }
    watchScreens();

    // The knock, when the user turned sound on.
    prepareKnockSound();

    // Saving, the day rollover and the permission poll.
    startHousekeepingTimers();

    // Input last, so no merit arrives before there is a ledger and a view to show it; the
    // explanation only on a manual launch, when counting does not work yet.
    if (m_services.input && m_services.input->isWaylandSession())
        writeDiagnosticLine("note: wayland session: input of other apps is read only from the input devices\n");
    installEventTap();
    m_started = true;
    if (!launchedAutomatically())
        showPermissionIntroIfNeeded();

    if (!packFiles.isEmpty())
        QTimer::singleShot(0, this, [this, packFiles] { openFiles(packFiles, {}); });
}

void MeritController::handOver(const QStringList& packFiles)
{
    const HandOverEnd end = HandOverResult(
        m_services.instance->forward(!launchedAutomatically(), packFiles, kHandOverTimeoutMs), launchedAutomatically(),
        !packFiles.isEmpty(), m_services.instance->lockPath(), kHandOverTimeoutMs);
    if (!end.message.isEmpty())
        std::fprintf(stderr, "zorbel-merit: %s\n", qPrintable(end.message));
    m_exitStatus = end.exitStatus;
    terminate();
}

void MeritController::refuseToStart(const Failure& why)
{
    const AlertRequest alert = InstanceRefusal(why);
    std::fprintf(stderr, "zorbel-merit: %s\n", qPrintable(alert.informative));
    std::fflush(stderr);
    dialogs().runAlert(alert);
    m_exitStatus = 1;
    terminate();
}

void MeritController::placeWindow()
{
    std::optional<QPoint> saved;
    const QJsonValue stored = preferences().objectForKey(PrefKey::windowPosition);
    if (stored.isObject()) {
        const QJsonObject o = stored.toObject();
        if (o.value(QStringLiteral("x")).isDouble() && o.value(QStringLiteral("y")).isDouble())
            saved = QPoint(o.value(QStringLiteral("x")).toInt(), o.value(QStringLiteral("y")).toInt());
    }
    QList<QRect> available;
    QRect primaryArea;
    usableScreenAreas(&available, &primaryArea);
    const QSize size = ScaledWindowSize(m_windowOptions.scale);
    m_window->setScale(m_windowOptions.scale, WindowPlacement::chooseOrigin(saved, available, primaryArea, size));
}

void MeritController::usableScreenAreas(QList<QRect>* available, QRect* primaryArea)
{
    for (QScreen* s : QGuiApplication::screens())
        *available << s->availableGeometry();
    QScreen* primary = QGuiApplication::primaryScreen();
    *primaryArea = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
}

void MeritController::watchScreens()
{
    // Several changes arrive together (a removed monitor, the others moved or resized): the
    // window is looked at once they are all in.
    const auto changed = [this] { QTimer::singleShot(0, this, &MeritController::keepWindowOnScreen); };
    const auto watch = [this, changed](QScreen* s) {
        connect(s, &QScreen::geometryChanged, this, changed);
        connect(s, &QScreen::availableGeometryChanged, this, changed);
    };
    for (QScreen* s : QGuiApplication::screens())
        watch(s);
    connect(qGuiApp, &QGuiApplication::screenAdded, this, [watch, changed](QScreen* s) {
        watch(s);
        changed();
    });
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, changed);
}

void MeritController::keepWindowOnScreen()
{
    if (!m_window || !m_window->isVisible() || !WindowPositionIsReadable() || QGuiApplication::screens().isEmpty())
        return;
    QList<QRect> available;
    QRect primaryArea;
    usableScreenAreas(&available, &primaryArea);
    const QRect frame = m_window->geometry();
    const std::optional<QPoint> origin = WindowPlacement::originAfterScreensChanged(frame, available, primaryArea);
    if (!origin)
        return;
    qCInfo(lcApp) << "the window is no longer on a screen at" << frame.topLeft() << "- moved to" << *origin;
    // The place the person chose stays remembered: it is used again at the next start when
    // its screen is back by then.
    m_automaticPosition = *origin;
    m_window->setPosition(*origin);
}

void MeritController::windowMoved()
{
    if (!m_window || !WindowPositionIsReadable())
        return;
    // A drag moves the window many times: write once it has come to rest.
    if (!m_positionSaveTimer) {
        m_positionSaveTimer = std::make_unique<QTimer>();
        m_positionSaveTimer->setSingleShot(true);
        m_positionSaveTimer->setInterval(kPositionRestMs);
        connect(m_positionSaveTimer.get(), &QTimer::timeout, this, &MeritController::saveWindowPosition);
    }
    m_positionSaveTimer->start();
}

void MeritController::saveWindowPosition()
{
    storeWindowPosition();
    syncSettings("the window's position");
}

void MeritController::storeWindowPosition()
{
    // Only reached through windowMoved(), which already checked that positions are readable.
    if (!m_window)
        return;
    const QRect frame = m_window->geometry();
    if (m_automaticPosition && frame.topLeft() == *m_automaticPosition)
        return; // moved there by the app when its screen went away, not by the person
    m_automaticPosition.reset();
    preferences().setObject(PrefKey::windowPosition, QJsonObject{{QStringLiteral("x"), frame.x()},
                                                                 {QStringLiteral("y"), frame.y()},
                                                                 {QStringLiteral("width"), frame.width()},
                                                                 {QStringLiteral("height"), frame.height()}});
}

void MeritController::startHousekeepingTimers()
{
    const auto make = [this](int ms, void (MeritController::*slot)()) {
        auto t = std::make_unique<QTimer>();
        t->setInterval(ms);
        t->setTimerType(Qt::CoarseTimer);
        connect(t.get(), &QTimer::timeout, this, slot);
        t->start();
        return t;
    };
    m_saveTimer = make(kSaveIntervalMs, &MeritController::saveTick);
    m_dayTimer = make(kDayCheckIntervalMs, &MeritController::dayTimerFired);
    m_permissionPollTimer = make(kPermissionPollIntervalMs, &MeritController::checkPermission);
}

void MeritController::applicationDidBecomeActive()
{
    if (!m_started)
        return;
    dayTimerFired();
    checkPermission();
}

void MeritController::applicationWillTerminate()
{
    if (!m_started)
        return;
    // However the run ends (Quit, a signal, the session's end), a save that fails is said
    // once, with the file and the reason, and the exit status tells it too.
    if (const Status saved = saveBeforeQuitting(); !saved) {
        qCWarning(lcStore).noquote() << "quitting without saving the latest merit:" << saved.failure().describe();
        m_exitStatus = 1;
    }
    m_dayTimer.reset();
    removeEventTap();
    stopPermissionPoll();
    m_started = false;
}
