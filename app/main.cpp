// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppInfo.h"
#include "app/MainWindow.h"
#include "app/MeritController.h"
#include "app/MeritExport.h"
#include "app/PreferenceStore.h"
#include "app/ShutdownSignals.h"
#include "app/SingleInstance.h"
#include "input/LinuxInputSources.h"
#include "ui/ModalDialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <cstring>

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
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("zorbel-merit"));
    app.setDesktopFileName(AppInfo::applicationId());
    app.setQuitOnLastWindowClosed(false);

    SystemClock clock;
    JsonFilePreferenceStore preferences(JsonFilePreferenceStore::defaultPath());
    QtModalDialogs dialogs;
    LinuxInputBackend input;
    SingleInstance instance;
    MeritController controller({&clock, &preferences, &dialogs, &input, &instance});
    // Not through Xwayland: weston's shell crashes on a dialog that is transient for a utility
    // window, taking the whole session with it.
    if (!input.isWaylandSession())
        dialogs.parentWindow = [&controller]() -> QWindow* { return controller.window(); };

    ShutdownSignals shutdownSignals([] { QCoreApplication::quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &controller, &MeritController::applicationWillTerminate);
    // The end of the desktop session: save before the session manager ends the process.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &controller, [&controller] { controller.saveState(); });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &controller, [&controller](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            controller.applicationDidBecomeActive();
    });
    const QStringList arguments = app.arguments();
    QTimer::singleShot(0, &controller, [&controller, arguments] { controller.applicationDidFinishLaunching(arguments); });
    const int rc = app.exec();
    return rc != 0 ? rc : controller.exitStatus();
}
