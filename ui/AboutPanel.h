// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>

class ModalDialogs;

// The About panel: the app's name, the informative text and an OK button; while input
// monitoring is not allowed, a second button asks for it. One panel at a time.
class AboutPanel {
public:
    explicit AboutPanel(ModalDialogs& dialogs) : m_dialogs(dialogs) { }

    // Shows the panel and waits for it. inputMonitoringAllowed is asked when the panel opens
    // and again when it closes (it may have been allowed meanwhile); enableInputMonitoring runs
    // when the second button was chosen, while the panel still counts as open. A request
    // while the panel is open does nothing: a second copy would act on a state read earlier.
    void run(const std::function<bool()>& inputMonitoringAllowed, const std::function<void()>& enableInputMonitoring);
    bool isOpen() const { return m_open; }

private:
    ModalDialogs& m_dialogs;
    bool m_open = false;
};
