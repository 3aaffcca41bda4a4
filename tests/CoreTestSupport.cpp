// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

int ScriptedDialogs::runAlert(const AlertRequest& request)
{
    AlertRequest copy = request;
    copy.accessory = nullptr;
    shown.push_back(copy);
    ++depth;
    maxDepth = std::max(maxDepth, depth);
    // Lowers the depth on each way out, including the return for an unexpected alert.
    struct Leave {
        int& d;
        ~Leave() { --d; }
    } leave{depth};
    // Runs before an answer is taken: if a queued event opens a second alert here, that one takes
    // answer 1 and this one answer 2, although this one comes first in shown.
    if (runQueuedEvents)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected alert: " << request.message.toStdString();
        return 0;
    }
    // Taken off the queue before it is called, so an alert opened inside the answer gets the next
    // one.
    Answer a = std::move(answers.front());
    answers.pop_front();
    return a(request);
}

QString ScriptedDialogs::chooseSaveFile(const QString&, const QString& suggestedPath, QWindow* owner)
{
    saveSuggestions.push_back(suggestedPath);
    saveOwners.push_back(owner);
    if (whileSaveDialogOpen)
        whileSaveDialogOpen();
    if (saveFiles.empty()) {
        ADD_FAILURE() << "a save dialog appeared that the test did not expect";
        return QString();
    }
    QString path = saveFiles.front();
    saveFiles.pop_front();
    return path;
}

void ScriptedDialogs::expectAllAnswered()
{
    if (!answers.empty()) {
        ADD_FAILURE() << answers.size() << " scripted answer(s) were never taken: an expected alert did not appear";
        // Emptied so that the destructor's own check does not report the same leftovers again.
        answers.clear();
    }
    if (!saveFiles.empty()) {
        ADD_FAILURE() << saveFiles.size() << " scripted save path(s) were never taken";
        saveFiles.clear();
    }
}

void ScriptedDialogs::popUpMenu(const QList<MenuItemSpec>& items, const QPoint&)
{
    menus.push_back(items);
    if (onMenu)
        onMenu(items);
}

TempHome::TempHome()
{
    const auto set = [this](const char* name, const QString& value) {
        // nullopt records "was not set", which the destructor must tell apart from an empty value.
        m_saved.emplace_back(name,
                             qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        QDir().mkpath(value);
        qputenv(name, QFile::encodeName(value));
    };
    set("HOME", path(QStringLiteral("home")));
    set("XDG_CONFIG_HOME", path(QStringLiteral("home/.config")));
    set("XDG_DATA_HOME", path(QStringLiteral("home/.local/share")));
    set("XDG_RUNTIME_DIR", path(QStringLiteral("run")));
    QFile::setPermissions(path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_saved.emplace_back("ZORBEL_PACK_ROOT",
                         qEnvironmentVariableIsSet("ZORBEL_PACK_ROOT")
                             ? std::optional<QByteArray>(qgetenv("ZORBEL_PACK_ROOT"))
                             : std::nullopt);
    qputenv("ZORBEL_PACK_ROOT", QFile::encodeName(packsDir()));
}

TempHome::~TempHome()
{
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

QString TempHome::path(const QString& rel) const
{
    return rel.isEmpty() ? m_dir.path() : m_dir.path() + QLatin1Char('/') + rel;
}

EnvGuard::EnvGuard(const char* name, std::optional<QByteArray> value) : m_name(name)
{
    if (qEnvironmentVariableIsSet(name))
        m_old = qgetenv(name);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

EnvGuard::~EnvGuard()
{
    if (m_old)
        qputenv(m_name.constData(), *m_old);
    else
        qunsetenv(m_name.constData());
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so it gets one check even with a timeout of 0.
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

double LocalTime(int year, int month, int day, int hour, int minute, double second)
{
    tzset();
    std::tm tm{};
    // tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = 0;
    // A negative value lets mktime work out whether daylight saving time applies.
    tm.tm_isdst = -1;
    return double(mktime(&tm)) + second;
}

namespace {
constexpr uid_t kNobody = 65534;
}

void RunUnprivileged(const std::function<void()>& body)
{
    if (::geteuid() != 0) {
        body();
        return;
    }
    // Text still buffered at the fork would be printed by both processes.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0) << "fork failed";
    if (child == 0) {
        // The child inherits failures recorded earlier; they already fail the test in the parent.
        const bool failedBefore = ::testing::Test::HasFailure();
        // Groups go first: after setuid the process no longer has the right to change them.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            std::fprintf(stderr, "cannot become nobody\n");
            ::_exit(2);
        }
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        // No destructors, no atexit handlers: they belong to the parent's copy of the state.
        ::_exit(!failedBefore && ::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_TRUE(WIFEXITED(status)) << "the unprivileged part ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged part failed (its failures are printed above)";
}

UnprivilegedDir::UnprivilegedDir()
{
    if (::geteuid() == 0) {
        // QTemporaryDir gives access to its owner alone, so "nobody" must own it to get in.
        EXPECT_EQ(::chown(QFile::encodeName(m_dir.path()).constData(), kNobody, kNobody), 0);
    }
}
