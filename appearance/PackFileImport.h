// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>
#include <QStringList>
#include <optional>

class ModalDialogs;

// Pack files handed to the application: each is imported in turn, and the first failure is
// shown and ends the import.
class PackFileImport {
public:
    explicit PackFileImport(ModalDialogs& dialogs) : m_dialogs(dialogs) { }

    // The identifier of the last pack imported (empty when no file was given), or nothing
    // after a failure was shown.
    std::optional<QString> importFiles(const QStringList& paths);

private:
    ModalDialogs& m_dialogs;
};
