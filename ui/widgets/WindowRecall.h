// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

class QWindow;
class QWidget;

// Brings a window back in front of the user: out of the minimised state, shown, raised and
// activated. A window that is only shown and raised stays minimised on most desktops.
void BringWindowBack(QWidget* window);
void BringWindowBack(QWindow* window);
// Every top-level window the user has open (shown or minimised), the modal one last so that it
// ends up in front.
void BringOpenWindowsBack();

// The title of the app's alerts and of its windows without a title of their own, in the UI language.
QString AppTitle();
