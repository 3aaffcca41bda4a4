// SPDX-License-Identifier: GPL-3.0-or-later
#include "appearance/PackFileImport.h"

#include "packs/ZBAppearancePackStore.h"
#include "ui/ModalDialogs.h"
#include "core/UiText.h"

// Installs pack files one after another and reports the result twice: early through resultKnown,
// then as the return value once any alert is closed.
std::optional<QString> PackFileImport::importFiles(const QStringList& paths,
                                                   const std::function<void(bool)>& resultKnown)
{
    QString imported;
    for (const QString& path : paths) {
        ZBErrorInfo error;
        const ZBAppearancePackPtr pack = ZBAppearancePackStore::installArchiveAtURL(path, &error);
        if (!pack) {
            if (resultKnown)
                resultKnown(false);
            m_dialogs.runAlert(OkAlert(
                UiText(QStringLiteral("无法导入形象包"), QStringLiteral("Unable to Import Appearance Pack")),
                error.description.isEmpty()
                    ? UiText(QStringLiteral("形象包无效。"), QStringLiteral("The appearance pack is invalid."))
                    : error.description,
                true, error.detail));
            // Packs installed earlier in the loop are not undone. For A, a broken B and C, A stays
            // installed, C is never tried and the caller gets nothing.
            return std::nullopt;
        }
        imported = pack->identifier;
    }
    if (resultKnown)
        resultKnown(true);
    return imported;
}
