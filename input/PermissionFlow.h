// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>

// How often the permission poll checks (and repairs) the input source; with --diagnostics
// each check prints a status line.
inline constexpr int kPermissionPollIntervalMs = 2000;

class EventTap;
class InputBackend;
class ModalDialogs;

// Asking for input access, and the step of the 2 s poll that repairs a broken source.
class PermissionFlow {
public:
    // backend may be null: access is never granted.
    PermissionFlow(InputBackend* backend, EventTap& tap, ModalDialogs& dialogs);

    // The explanation of the missing access; true when the person chose to enable counting.
    bool askToEnable();
    // Asks for access; true when it is granted now. Otherwise the help page opens, or its
    // text is shown here when the page cannot be shown (no opener, no browser): at once, or
    // later, when the opener reports its failure.
    bool request();
    // Drops a source that broke or cannot be enabled again (the caller then installs a new
    // one); answers whether access is granted, without asking for it.
    bool poll();

private:
    InputBackend* m_backend;
    EventTap& m_tap;
    ModalDialogs& m_dialogs;
    // The opener's report may come after this flow is gone (at quit): it then does nothing.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
