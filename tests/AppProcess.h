// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The environment of the real program under test on an X display: the xcb platform, no Wayland
// session, the build's resources (never a folder named in the tests' own environment). values
// adds variables; a null value removes one.
QProcessEnvironment AppEnvironment(const QString& display, const QMap<QString, QString>& values = {});

// How an app runs: as the tests' own user, or where file permissions count (as "nobody" when
// the tests run as root, who ignores them; its home must then be handed over to that user).
enum class RunAs { Self, Unprivileged };
bool RunningAsRoot();

// One running zorbel-merit with its standard error collected; killed when the object goes.
class AppProcess {
public:
    AppProcess(const QStringList& args, const QProcessEnvironment& env, RunAs as = RunAs::Self);
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    // Everything written to standard error so far.
    QString err();
    // Whether re matches standard error within timeoutMs.
    bool waitForErr(const QRegularExpression& re, int timeoutMs = 15000);
    // The first match at or after from in standard error, waiting up to timeoutMs for it.
    QRegularExpressionMatch waitForErrMatch(const QRegularExpression& re, qsizetype from = 0, int timeoutMs = 15000);
    // Waits up to ms for more output.
    void pump(int ms);

    void terminate();
    void killHard();
    bool waitForExit(int ms = 15000);
    int exitCode() const;
    // Ended by a signal rather than by returning from main.
    bool killedBySignal() const;
    bool running() const;
    qint64 pid() const;

private:
    QProcess m_proc;
    QString m_err;
};
