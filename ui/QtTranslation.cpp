// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/QtTranslation.h"

#include "core/Logging.h"
#include "core/UiText.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QString QtTranslationFile()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm");
}

QTranslator* InstallQtTranslation(QCoreApplication& app)
{
    if (!IsChineseUI())
        return nullptr;
    auto* translator = new QTranslator(&app);
    if (!translator->load(QtTranslationFile())) {
        qCInfo(lcUi, "Qt's Chinese translation %s is not installed; Qt's own texts stay English",
               qPrintable(QtTranslationFile()));
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}
