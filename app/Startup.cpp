// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, the main window's placement, the housekeeping timers and shutdown.
#include "app/MainWindow.h"
#include "app/MeritController.h"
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

    // One instance per user, decided before the store is read: a later launch hands over its
    // request and quits without touching the totals.
    if (m_services.instance && !m_services.instance->acquire()) {
        // Importing waits for the person to answer any alert: no time limit then.
        const int status = m_services.instance->forward(!launchedAutomatically(), packFiles,
                                                        packFiles.isEmpty() ? 10000 : -1);
        // Files that found no one to import them are a failure; a lost activation is not.
        m_exitStatus = status == 0 || (status < 0 && packFiles.isEmpty()) ? 0 : 1;
        terminate();
        return;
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
    applyAppearanceId(selectedAppearanceId());

    // The window at its size, placed, and shown without taking focus; unless it was hidden in
    // the tray and a tray is there to bring it back.
    m_windowOptions = ReadWindowOptions(preferences());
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
    for (QScreen* s : QGuiApplication::screens())
        available << s->availableGeometry();
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRect primaryArea = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize size = ScaledWindowSize(m_windowOptions.scale);
    m_window->setScale(m_windowOptions.scale, WindowPlacement::chooseOrigin(saved, available, primaryArea, size));
}

void MeritController::windowMoved()
{
    if (!m_window || !WindowPositionIsReadable())
        return;
    // A drag moves the window many times: write once it has come to rest.
    if (!m_positionSaveTimer) {
        m_positionSaveTimer = std::make_unique<QTimer>();
        m_positionSaveTimer->setSingleShot(true);
        m_positionSaveTimer->setInterval(400);
        connect(m_positionSaveTimer.get(), &QTimer::timeout, this, &MeritController::saveWindowPosition);
    }
    m_positionSaveTimer->start();
}

void MeritController::saveWindowPosition()
{
    // Only reached through windowMoved(), which already checked that positions are readable.
    if (!m_window)
        return;
    const QRect frame = m_window->geometry();
    preferences().setObject(PrefKey::windowPosition, QJsonObject{{QStringLiteral("x"), frame.x()},
                                                                 {QStringLiteral("y"), frame.y()},
                                                                 {QStringLiteral("width"), frame.width()},
                                                                 {QStringLiteral("height"), frame.height()}});
    syncSettings("the window's position");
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
    saveState();
    if (m_positionSaveTimer && m_positionSaveTimer->isActive()) {
        m_positionSaveTimer->stop();
        saveWindowPosition();
    }
    // Settings whose earlier write failed are still pending: one more try.
    syncSettings("a setting changed earlier");
    m_dayTimer.reset();
    removeEventTap();
    stopPermissionPoll();
    m_started = false;
}
