// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "input/InputSource.h"
#include "input/KeyRepeater.h"

#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>
#include <sys/types.h>

class Clock;
class PreferenceStore;
class QSocketNotifier;

// How the input helper is started: pkexec and the installed helper's path, or, in tests, a
// stand-in. An empty program: there is no helper to start.
struct InputHelperCommand {
    QString program;
    QStringList arguments;
    bool available() const { return !program.isEmpty(); }
};

// The input helper as an input source: a child process on pipes of its own whose records
// (input/helper/HelperProtocol.h) become reports. Valid while the helper runs; enabled from
// its start, so that a helper being started counts as the source of this session.
class InputHelperSource final : public InputSource {
    Q_OBJECT
public:
    // Starts the command at once; started() tells whether it could be.
    explicit InputHelperSource(const InputHelperCommand& command, QObject* parent = nullptr);
    // Closes both pipes, which ends the helper (it may run as root: it cannot be killed).
    ~InputHelperSource() override;

    bool started() const { return m_pid > 0; }
    // The helper sent its ready record: it reads the devices.
    bool isReady() const { return m_ready; }
    bool isValid() const override { return m_running; }
    bool isEnabled() const override { return m_running && m_enabled; }
    void setEnabled(bool enabled) override { m_enabled = enabled; }
    QByteArray sourceName() const override { return QByteArrayLiteral("helper"); }
    // Sent to the helper now and whenever they change.
    void setRepeatSettings(const KeyRepeatSettings& settings);
    // The exit status (or 128 + the signal) once the helper ended and was reaped.
    std::optional<int> exitStatus() const { return m_exitStatus; }

signals:
    void ready();
    // The helper's output closed: it ended. wasReady: it had sent its ready record.
    void ended(bool wasReady, std::optional<int> exitStatus);

private:
    void readRecords();
    void readErrors();
    void finish();
    void reap(int waitMs);
    void writeSettings();

    pid_t m_pid = -1;
    int m_in = -1; // the helper's standard input (we write)
    int m_out = -1; // its standard output (we read)
    int m_err = -1; // its standard error (we read, and log)
    QSocketNotifier* m_outNotifier = nullptr;
    QSocketNotifier* m_errNotifier = nullptr;
    QByteArray m_errLine;
    bool m_running = false;
    bool m_enabled = true;
    bool m_ready = false;
    bool m_unknownLogged = false;
    std::optional<int> m_exitStatus;
    std::optional<KeyRepeatSettings> m_settings;
};

// When to start the helper: once the person asked for it ("Enable Global Counting"), and at
// every start once it has worked (remembered in the preferences). A helper that ends is
// started again at most once per restart interval, with one log line each time; one that
// ended before it ever became ready (pkexec refused or the person dismissed the request) is
// not started again until asked again.
class InputHelperLauncher {
public:
    struct Options {
        InputHelperCommand command;
        Clock* clock = nullptr; // its monotonic reading times the restarts
        PreferenceStore* preferences = nullptr; // may be null: nothing is remembered
        double restartIntervalSeconds = 60;
    };
    explicit InputHelperLauncher(Options options);

    bool available() const { return m_options.command.available() && m_options.clock; }
    // The person asked for counting through the helper: it may start now, without waiting
    // for the restart interval.
    void request();
    bool wanted() const;
    // A newly started helper, or null: not available, not wanted, or the last start was less
    // than the restart interval ago.
    std::unique_ptr<InputHelperSource> createSource();
    // The helper of this run is running and has sent its ready record.
    bool counting() const { return m_current && m_current->isValid() && m_current->isReady(); }

private:
    void ended(bool wasReady, std::optional<int> exitStatus);
    void remember();

    Options m_options;
    bool m_requested = false;
    bool m_refused = false; // ended without ever being ready, since the last request
    std::optional<double> m_lastStart;
    QPointer<InputHelperSource> m_current;
};
