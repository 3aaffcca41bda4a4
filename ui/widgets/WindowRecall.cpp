// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/WindowRecall.h"

#include "core/UiText.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

// Restores minimised or covered windows, one at a time or all open ones together, by clearing the
// minimised state before showing, raising and activating.
void BringWindowBack(QWidget* window)
{
    if (!window)
        return;
    // Only the minimised bit is cleared, so a maximised window comes back maximised.
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void BringWindowBack(QWindow* window)
{
    if (!window)
        return;
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

void BringOpenWindowsBack()
{
    // Null when no modal dialog is open; the last call below then returns at once.
    QWidget* modal = QApplication::activeModalWidget();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Menus and tool tips are not the user's windows; closed (hidden) windows stay closed.
        if (w == modal || !w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)
            continue;
        BringWindowBack(w);
    }
    BringWindowBack(modal);
}

QString AppTitle()
{
    return UiText(QStringLiteral("Zorbel电子功德"), QStringLiteral("Zorbel Merit"));
}
