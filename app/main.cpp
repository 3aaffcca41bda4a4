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
#include "ui/widgets/QtModalDialogs.h"
#include "ui/widgets/TrayIcon.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <xcb/xcb.h>

namespace {

bool hasArg(int argc, char** argv, const char* flag)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], flag) == 0)
            return true;
    return false;
}

// On a Wayland session the window goes through Xwayland, where it can stay on top and
// on every workspace, unless the user chose a platform.
void choosePlatform(int argc, char** argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || hasArg(argc, argv, "-platform"))
        return;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

// Qt ends the process with exit(1) when the connection to the X server breaks (the
// server or Xwayland crashed, a logout without a session manager): the normal shutdown
// path never runs then. This hook saves the ledger on the way out. It touches no widget,
// the display being gone.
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
    controller->saveState();
    const char* saved = controller->dirty() ? "the latest counts could not be saved" : "the counts are saved";
    if (g_displayLost)
        std::fprintf(stderr, "zorbel-merit: the connection to the display was lost; %s.\n", saved);
    else
        std::fprintf(stderr, "zorbel-merit: ending early; %s.\n", saved);
}

// Without a reachable X server Qt would abort with a hint about reinstalling; say what is
// really wrong instead. Only when the X platform is the one that will be used.
bool displayReachable(int argc, char** argv)
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool usesX = platform.startsWith("xcb")
        || (platform.isEmpty() && !hasArg(argc, argv, "-platform") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
    if (!usesX)
        return true;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (!ok) {
        const QByteArray display = qgetenv("DISPLAY");
        if (display.isEmpty())
            std::fprintf(stderr,
                         "zorbel-merit: no display: DISPLAY is not set. Start it inside a graphical session.\n");
        else
            std::fprintf(stderr, "zorbel-merit: cannot connect to the display \"%s\".\n", display.constData());
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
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
    choosePlatform(argc, argv);
    if (!displayReachable(argc, argv))
        return 1;
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("zorbel-merit"));
    app.setDesktopFileName(AppInfo::applicationId());
    app.setQuitOnLastWindowClosed(false);

    SystemClock clock;
    JsonFilePreferenceStore preferences(JsonFilePreferenceStore::defaultPath());
    QtModalDialogs dialogs;
    LinuxInputBackend input;
    SingleInstance instance;
    MeritController controller({&clock, &preferences, &dialogs, &input, &instance,
                                [] { return MakeDesktopKnockSound(KnockSamplePath()); },
                                [] { return std::unique_ptr<StatusIcon>(std::make_unique<TrayIcon>()); }});
    dialogs.fishWindow = [&controller]() -> QWindow* { return controller.window(); };
    // Not through Xwayland: weston's shell crashes on a dialog that is transient for a utility
    // window, taking the whole session with it.
    if (!input.isWaylandSession())
        dialogs.parentWindow = [&controller]() -> QWindow* { return controller.window(); };

    ShutdownSignals shutdownSignals([] { QCoreApplication::quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &MeritController::applicationWillTerminate);
    // The end of the desktop session: save before the session manager ends the process.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &controller, [&controller] { controller.saveState(); });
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
