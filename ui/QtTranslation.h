// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

class QCoreApplication;
class QTranslator;

// Qt's own texts (standard buttons, the file dialog and its questions, parser messages) follow
// the interface language: in the Chinese interface Qt's simplified Chinese translation, the
// one the app's own Chinese texts are written in, is installed on the application. Call it
// once the application object exists and before any window is made. Returns the installed
// translator (the application owns it), or nullptr in the English interface and when Qt's
// translations are not installed (Debian's qt6-translations-l10n): Qt's texts stay English.
QTranslator* InstallQtTranslation(QCoreApplication& app);

// The file InstallQtTranslation loads in the Chinese interface.
QString QtTranslationFile();
