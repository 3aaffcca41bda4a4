// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AppInfo.h"
#include "app/MainWindow.h"
#include "app/MeritController.h"
#include "calendar/MeritExport.h"
#include "core/PreferenceStore.h"
#include "core/ShutdownSignals.h"
#include "app/SingleInstance.h"
#include "input/LinuxInputSources.h"
#include "sound/KnockSound.h"
#include "sound/ThreadedKnockSound.h"
#include "ui/QtTranslation.h"
#include "ui/widgets/QtModalDialogs.h"
#include "ui/widgets/TrayIcon.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace {

bool hasArg(int argc, char** argv, const char* flag)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return true;
    return false;
}

// The platform the user chose: the value of "-platform", else $QT_QPA_PLATFORM; empty when none.
QByteArray chosenPlatform(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0)
            return argv[i + 1];
    return qgetenv("QT_QPA_PLATFORM");
}

// Qt ends the process with exit(1) when the connection to the X server breaks (the
// server or Xwayland crashed, a logout without a session manager): the normal shutdown
// path never runs then. This hook saves the ledger on the way out. It draws nothing and asks
// the display nothing, the display being gone.
// Globals because exit handlers and Qt's message handler take no context pointer.
MeritController* g_saveAtExit = nullptr;
bool g_displayLost = false; // Qt said the X connection broke
QtMessageHandler g_previousHandler = nullptr;

void noteDisplayLoss(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("The X11 connection broke")))
        g_displayLost = true;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

void saveLedgerAtExit()
{
    MeritController* controller = std::exchange(g_saveAtExit, nullptr);
    if (!controller)
        return;
    const Status saved = controller->saveBeforeQuitting();
    const QByteArray outcome = saved ? QByteArray("the counts are saved")
                                     : "the latest counts could not be saved: " + saved.failure().describe().toLocal8Bit();
    // Qt ends the process with status 1 when the display is lost, which also tells a failed save.
    if (g_displayLost)
        std::fprintf(stderr, "zorbel-merit: the connection to the display was lost; %s.\n", outcome.constData());
    else
        std::fprintf(stderr, "zorbel-merit: ending early; %s.\n", outcome.constData());
}

// Without a reachable X server Qt would abort with a hint about reinstalling; say what is
// really wrong instead. Only when the X platform is the one that will be used.
bool displayReachable(const QByteArray& platform)
{
    if (!platform.startsWith("xcb"))
        return true;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (ok)
        return true;
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty() && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        std::fprintf(stderr,
                     "zorbel-merit: this is a Wayland session without Xwayland (DISPLAY is not set). The app needs "
                     "X11 for its window (above other windows, on every workspace): install Xwayland (Debian "
                     "package xwayland) or turn it on in the compositor, then start the app again.\n");
    else if (display.isEmpty())
        std::fprintf(stderr, "zorbel-merit: no display: DISPLAY is not set. Start it inside a graphical session.\n");
    else
        std::fprintf(stderr, "zorbel-merit: cannot connect to the display \"%s\".\n", display.constData());
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // A file size limit (ulimit -f) would otherwise kill the process at the first write past
    // it, losing the unsaved merit; ignored, the write fails with EFBIG and the save is a failed
    // one like on a full disk: kept for the next try, and told.
    std::signal(SIGXFSZ, SIG_IGN);
    if (hasArg(argc, argv, "--help")) {
        std::printf("Usage: zorbel-merit [--autostart] [--diagnostics] [FILE.zbxpack ...]\n"
                    "       zorbel-merit --export FILE.csv|FILE.json\n\n"
                    "A wooden fish that counts one merit for every key press, mouse-button press and\n"
                    "scroll gesture. Right-click the window for its menu.\n\n"
                    "  --autostart     started at login: stay quiet when already running\n"
                    "  --diagnostics   print input status lines on standard error\n"
                    "  --export FILE   write every daily total and the lifetime total, as last saved,\n"
                    "                  to FILE (.csv or .json) and exit; works while the app runs\n"
                    "  --help          show this help\n"
                    "  --version       show the version\n\n"
                    "Every other argument that names an existing file, or ends in .zbxpack, is\n"
                    "imported as an appearance pack (by the running instance when there is one);\n"
                    "a file that is not a valid pack is refused with an alert, and the files after\n"
                    "it are not imported. Other arguments are ignored.\n");
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--export") == 0 || std::strncmp(argv[i], "--export=", 9) == 0) {
            const char* target = argv[i][8] == '=' ? argv[i] + 9 : (i + 1 < argc ? argv[i + 1] : "");
            if (!*target) {
                std::fprintf(stderr, "zorbel-merit: --export needs a file name ending in .csv or .json\n");
                return 2;
            }
            return MeritExport::RunCommand(QFile::decodeName(target), JsonFilePreferenceStore::defaultPath(),
                                           QDateTime::currentDateTime(), stdout, stderr);
        }
    }
    if (hasArg(argc, argv, "--version")) {
        std::printf("zorbel-merit %s\n", ZM_VERSION);
        return 0;
    }
    // The window needs X11 (above other windows, on every workspace, its shape, X RENDER): on a
    // Wayland session it goes through Xwayland. Unless the user chose a platform, the X one is
    // used; chosen on the command line that Qt reads, not in the environment, so that programs
    // started from the app (the browser for the help page) choose their own.
    std::vector<char*> qtArgv(argv, argv + argc);
    QByteArray platform = chosenPlatform(argc, argv);
    static char platformFlag[] = "-platform";
    static char xcb[] = "xcb";
    if (platform.isEmpty()) {
        platform = xcb;
        qtArgv.push_back(platformFlag);
        qtArgv.push_back(xcb);
    }
    if (!displayReachable(platform))
        return 1;
    int qtArgc = int(qtArgv.size());
    qtArgv.push_back(nullptr);
    QApplication app(qtArgc, qtArgv.data());
    app.setApplicationName(QStringLiteral("zorbel-merit"));
    app.setDesktopFileName(AppInfo::applicationId());
    app.setQuitOnLastWindowClosed(false);
    // Qt's own texts (the export's file dialog, its questions, standard buttons) in the
    // interface language, before any window is made.
    InstallQtTranslation(app);

    SystemClock clock;
    JsonFilePreferenceStore preferences(JsonFilePreferenceStore::defaultPath());
    QtModalDialogs dialogs;
    // The input helper is timed on the same clock as everything else and remembers in the
    // preferences that it has worked.
    LinuxInputBackend input({QStringLiteral("/dev/input"), {InstalledInputHelperCommand(), &clock, &preferences}});
    SingleInstance instance;
    MeritController controller({&clock, &preferences, &dialogs, &input, &instance,
                                [] { return MakeThreadedKnockSound(MakeDesktopKnockSound(KnockSamplePath())); },
                                [] { return std::unique_ptr<StatusIcon>(std::make_unique<TrayIcon>()); }});
    dialogs.fishWindow = [&controller]() -> QWindow* { return controller.window(); };
    // Not through Xwayland: weston's shell crashes on a dialog that is transient for a utility
    // window, taking the whole session with it.
    if (!input.isWaylandSession())
        dialogs.parentWindow = [&controller]() -> QWindow* { return controller.window(); };

    ShutdownSignals shutdownSignals([] { QCoreApplication::quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &MeritController::applicationWillTerminate);
    // The end of the desktop session: save before the session manager ends the process.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &controller, &MeritController::sessionEnding);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &controller,
                     [&controller](Qt::ApplicationState s) {
                         if (s == Qt::ApplicationActive)
                             controller.applicationDidBecomeActive();
                     });
    g_previousHandler = qInstallMessageHandler(noteDisplayLoss);
    g_saveAtExit = &controller;
    std::atexit(saveLedgerAtExit);
    const QStringList arguments = app.arguments();
    QTimer::singleShot(0, &controller,
                       [&controller, arguments] { controller.applicationDidFinishLaunching(arguments); });
    const int rc = app.exec();
    g_saveAtExit = nullptr; // the normal path has saved; the controller ends with this scope
    return rc != 0 ? rc : controller.exitStatus();
}
