// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppProcess.h"

#include <QElapsedTimer>
#include <csignal>
#include <unistd.h>

// Runs the real program as a child process and collects its standard error for the tests.
// AppEnvironment starts from the tests' own environment and applies the caller's values last, so
// they can override even DISPLAY. The constructor starts the program and waits for the start, and
// the destructor kills it if it still runs. With no event loop turning, output arrives during
// QProcess waits, so the err() and waitForErrMatch() pair alternates reading with short waits, and
// m_err keeps the whole text so that a search can begin at an earlier offset.
QProcessEnvironment AppEnvironment(const QString& display, const QMap<QString, QString>& values)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const char* gone : {"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "ZORBEL_RESOURCE_DIR"})
        env.remove(QLatin1String(gone));
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.value().isNull())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    return env;
}

bool RunningAsRoot() { return ::geteuid() == 0; }

AppProcess::AppProcess(const QStringList& args, const QProcessEnvironment& env, RunAs as)
{
    m_proc.setProcessEnvironment(env);
    if (as == RunAs::Unprivileged && RunningAsRoot()) {
        // setpriv runs the app in its own process, so pid() and signals reach the app.
        m_proc.setProgram(QStringLiteral("setpriv"));
        // Changing the user and group alone would leave root's supplementary groups in force, and
        // these could still open files the test expects to be refused; --clear-groups drops them.
        m_proc.setArguments(QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                        QStringLiteral("--clear-groups"),
                                        QStringLiteral(ZM_TEST_BIN_DIR "/zorbel-merit")}
                            + args);
    } else {
        m_proc.setProgram(QStringLiteral(ZM_TEST_BIN_DIR "/zorbel-merit"));
        m_proc.setArguments(args);
    }
    m_proc.start();
    m_proc.waitForStarted();
}

AppProcess::~AppProcess()
{
    if (m_proc.state() != QProcess::NotRunning) {
        m_proc.kill();
        m_proc.waitForFinished();
    }
}

QString AppProcess::err()
{
    // Reading empties QProcess's buffer, so the new piece is appended to what earlier calls took.
    m_err += QString::fromUtf8(m_proc.readAllStandardError());
    return m_err;
}

bool AppProcess::waitForErr(const QRegularExpression& re, int timeoutMs)
{
    return waitForErrMatch(re, 0, timeoutMs).hasMatch();
}

QRegularExpressionMatch AppProcess::waitForErrMatch(const QRegularExpression& re, qsizetype from, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    QRegularExpressionMatch m;
    // The match is tried before the clock is looked at, so text already received is found even
    // with a time-out of 0. Waiting in slices of 50 ms lets the loop see new output soon after it
    // comes.
    while (!(m = re.match(err(), from)).hasMatch() && t.elapsed() < timeoutMs)
        m_proc.waitForReadyRead(50);
    return m;
}

void AppProcess::pump(int ms) { m_proc.waitForReadyRead(ms); }
void AppProcess::terminate() { ::kill(pid_t(m_proc.processId()), SIGTERM); }
void AppProcess::killHard() { ::kill(pid_t(m_proc.processId()), SIGKILL); }
bool AppProcess::waitForExit(int ms) { return m_proc.waitForFinished(ms); }
int AppProcess::exitCode() const { return m_proc.exitCode(); }
bool AppProcess::killedBySignal() const { return m_proc.exitStatus() == QProcess::CrashExit; }
bool AppProcess::running() const { return m_proc.state() == QProcess::Running; }
qint64 AppProcess::pid() const { return m_proc.processId(); }
