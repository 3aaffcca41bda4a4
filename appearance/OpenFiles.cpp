// SPDX-License-Identifier: GPL-3.0-or-later
// Pack files handed to the application: import each, report the first failure, offer the result.
#include "app/MeritController.h"
#include "packs/ZBAppearancePackStore.h"
#include "ui/ModalDialogs.h"
#include "ui/UiText.h"

// Installs the given packs in order and, when all succeed, opens the picker with the last one
// preselected. The first failure shows an alert, replies 1 and ends the run; packs installed
// before it stay installed.
void MeritController::openFiles(const QStringList& paths, const std::function<void(int)>& reply)
{
    QString imported;
    for (const QString& path : paths) {
        ZBErrorInfo error;
        const ZBAppearancePackPtr pack = ZBAppearancePackStore::installArchiveAtURL(path, &error);
        if (!pack) {
            AlertRequest alert;
            alert.warning = true;
            alert.message = UiText(QStringLiteral("无法导入形象包"), QStringLiteral("Unable to Import Appearance Pack"));
            alert.informative = error.description.isEmpty()
                                    ? UiText(QStringLiteral("形象包无效。"), QStringLiteral("The appearance pack is invalid."))
                                    : error.description;
            alert.buttons = {UiText(QStringLiteral("知道了"), QStringLiteral("OK"))};
            dialogs().runAlert(alert);
            if (reply)
                reply(1);
            return;
        }
        imported = pack->identifier;
    }
    // Replied before the picker opens, because its modal loop would otherwise keep the caller
    // waiting until the person closes it.
    if (reply)
        reply(0);
    reloadAppearancePacks();
    // Still empty when paths was empty, and then no picker appears.
    if (!imported.isEmpty()) {
        setSuggestedAppearanceId(imported);
        showAppearancePicker();
    }
}
