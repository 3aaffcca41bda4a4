// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class ModalDialogs;

// Pack files handed to the application: each is imported in turn, and the first failure is
// shown and ends the import.
class PackFileImport {
public:
    explicit PackFileImport(ModalDialogs& dialogs) : m_dialogs(dialogs) { }

    // The identifier of the last pack imported (empty when no file was given), or nothing
    // after a failure was shown. resultKnown (may be empty) hears the outcome as soon as it is
    // known: true before this returns after a success, false before the failure is shown, so
    // that a launch waiting for the outcome need not wait for the person to dismiss the alert.
    std::optional<QString> importFiles(const QStringList& paths, const std::function<void(bool)>& resultKnown = {});

private:
    ModalDialogs& m_dialogs;
};
