// SPDX-License-Identifier: GPL-3.0-or-later
// Test helpers that need no window: they link with the display-free library alone.
#pragma once
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

#include "ui/ModalDialogs.h"

// Dialogs answered by a script. Each alert takes the next answer; an alert nobody
// expected fails the test, and so does an answer that no alert took by the time the
// script is destroyed (or checked with expectAllAnswered), so a check written inside an
// answer can never be skipped silently. Like a real modal alert, each alert first runs
// the events that are already queued (a nested event loop), so work that was posted
// before or while it opened (a forwarded launch, a timer of zero) runs while it is
// open and may open further alerts: answers are taken in the order the alerts appear.
class ScriptedDialogs : public ModalDialogs {
public:
    using Answer = std::function<int(const AlertRequest&)>;
    std::deque<Answer> answers;
    std::vector<AlertRequest> shown; // accessory pointers are not kept
    std::vector<QList<MenuItemSpec>> menus;
    std::function<void(const QList<MenuItemSpec>&)> onMenu;
    int beeps = 0;
    std::vector<QUrl> opened;
    bool openUrlSucceeds = true; // false: as if no program could open an address
    bool runQueuedEvents = true;
    int depth = 0; // alerts open right now (nested ones count each)
    int maxDepth = 0; // the deepest nesting seen

    ~ScriptedDialogs() override { expectAllAnswered(); }

    void answer(int button)
    {
        answers.push_back([button](const AlertRequest&) { return button; });
    }
    void answer(Answer a) { answers.push_back(std::move(a)); }
    // Fails the current test when scripted answers are left over.
    void expectAllAnswered();

    int runAlert(const AlertRequest& request) override;
    // Notices are not answered: they are only recorded, in order.
    std::vector<AlertRequest> notices;
    void showNotice(const AlertRequest& request) override
    {
        AlertRequest copy = request;
        copy.accessory = nullptr;
        notices.push_back(copy);
    }
    void popUpMenu(const QList<MenuItemSpec>& items, const QPoint& pos) override;
    void beep() override { ++beeps; }
    void openUrl(const QUrl& url, std::function<void(bool)> done) override
    {
        opened.push_back(url);
        done(openUrlSucceeds);
    }
    // Save dialogs take the next of these paths (an empty one cancels); a save dialog
    // nobody expected fails the test, and so does a path left over.
    std::deque<QString> saveFiles;
    std::vector<QString> saveSuggestions;
    std::vector<QWindow*> saveOwners; // the window each save dialog opened over
    // Runs while a save dialog is open, as the person's typing would (the app keeps counting).
    std::function<void()> whileSaveDialogOpen;
    QString chooseSaveFile(const QString& title, const QString& suggestedPath, QWindow* owner) override;
};

// A private home: HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR and the packs
// directory point into a temporary directory for the life of the object.
class TempHome {
public:
    TempHome();
    ~TempHome();
    QString path(const QString& rel = QString()) const;
    QString packsDir() const { return path(QStringLiteral("packs")); }

private:
    QTemporaryDir m_dir;
    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> m_saved;
};

// Sets an environment variable for a scope (unset with nullopt).
class EnvGuard {
public:
    EnvGuard(const char* name, std::optional<QByteArray> value);
    ~EnvGuard();

private:
    QByteArray m_name;
    std::optional<QByteArray> m_old;
};

// Runs body where file permissions are really enforced: in this process when the tests run
// as an ordinary user, and in a child process running as "nobody" (uid and gid 65534) when
// they run as root, which ignores permissions. Expectations that fail inside body fail the
// test either way (the child prints its own). What body works on must belong to that user:
// see UnprivilegedDir.
void RunUnprivileged(const std::function<void()>& body);

// A temporary folder that RunUnprivileged's body may use as its own: owned by "nobody" when
// the tests run as root.
class UnprivilegedDir {
public:
    UnprivilegedDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// Polls the event loop until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

// Seconds since the epoch of a local date and time (uses the current TZ).
double LocalTime(int year, int month, int day, int hour, int minute, double second);
