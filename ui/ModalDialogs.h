// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <vector>

#include "core/UiText.h"

class QWidget;
class QWindow;

// A modal alert: a message, an informative text, buttons in order (the first is the
// default) and an optional accessory widget (the picker's grid). The detail, when there is
// one, says more than the informative text for whoever needs it (which file of a pack failed,
// and why); it is shown apart, beneath the informative text, never in its place.
struct AlertRequest {
    QString message;
    QString informative;
    QStringList buttons;
    bool warning = false;
    QWidget* accessory = nullptr;
    // The window the alert is about, which it opens over (the year window for its export).
    // Null: the alert is about the fish, and opens centred on the fish's screen, clear of the fish.
    QWindow* owner = nullptr;
    QString detail;
};

// The single dismiss button of a failure or notice alert.
inline QString OkButtonTitle()
{
    return UiText(QStringLiteral("知道了"), QStringLiteral("OK"));
}

// An alert that only tells something: a message, the details, and the dismiss button.
inline AlertRequest OkAlert(const QString& message, const QString& informative, bool warning,
                            const QString& detail = QString())
{
    AlertRequest alert;
    alert.message = message;
    alert.informative = informative;
    alert.detail = detail;
    alert.buttons = {OkButtonTitle()};
    alert.warning = warning;
    return alert;
}

// Button results as the alerts report them: 1000 for the first button, 1001, 1002 ...
inline constexpr int kFirstButton = 1000;
inline constexpr int kSecondButton = 1001;
inline constexpr int kThirdButton = 1002;

struct MenuItemSpec {
    QString title; // empty: a separator
    bool checked = false;
    bool checkable = false;
    std::function<void()> action;
    // Shown but not chosen (greyed out): a choice that cannot work here, or a note.
    bool enabled = true;
    // Not empty: the item opens this submenu and has no action of its own.
    std::vector<MenuItemSpec> submenu = {};
    // The submenu's checkable items are one choice (radio marks).
    bool exclusive = false;
};

// Everything that waits for a person. The real implementation uses Qt dialogs;
// tests script the answers.
class ModalDialogs {
public:
    virtual ~ModalDialogs() = default;
    // Runs the alert modally; the event loop (timers, input) keeps running meanwhile.
    virtual int runAlert(const AlertRequest& request) = 0;
    // Shows an alert without waiting for it (no accessory); the caller goes on at once and
    // the person dismisses it whenever they like.
    virtual void showNotice(const AlertRequest& request) = 0;
    // Shows a context menu at a global position and runs the chosen item's action.
    virtual void popUpMenu(const QList<MenuItemSpec>& items, const QPoint& globalPos) = 0;
    virtual void beep() = 0;
    // Opens an address in the desktop's program for it and returns at once; done(shown) runs
    // once, possibly before openUrl returns: false when the page could not be shown (no program
    // for it, or the program failed), so that the caller can say in the app what it says.
    virtual void openUrl(const QUrl& url, std::function<void(bool shown)> done) = 0;
    // Asks where to save a file, starting at suggestedPath; empty when cancelled. The dialog
    // opens over owner when there is one.
    virtual QString chooseSaveFile(const QString& title, const QString& suggestedPath, QWindow* owner = nullptr) = 0;
};
