// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's side of appearances: the catalogue and the picker are the appearance
// units; here the choice becomes the selection, the main view and the stored preference.
#include "app/MeritController.h"
#include "appearance/widgets/AppearancePicker.h"
#include "appearance/PackFileImport.h"
#include "core/BuiltinAppearance.h"
#include "core/Logging.h"
#include "core/PreferenceKeys.h"
#include "packs/ZBAppearancePackStore.h"
#include "app/MainWindow.h"
#include "scene/MeritView.h"
#include "ui/ModalDialogs.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QtConcurrent/QtConcurrentRun>

void MeritController::reloadAppearancePacks()
{
    m_appearanceCatalogue.reload();
}

ZBAppearancePackPtr MeritController::appearancePackWithId(const QString& identifier) const
{
    return m_appearanceCatalogue.packWithId(identifier);
}

void MeritController::applyAppearanceId(const QString& identifier)
{
    ++m_appearanceChanges;
    if (const ZBAppearancePackPtr pack = m_appearanceCatalogue.packForDisplay(identifier)) {
        if (m_view)
            m_view->setAppearancePack(pack);
        setSelectedAppearanceId(pack->identifier);
    } else {
        setSelectedScene(0);
        if (m_view) {
            m_view->setScene(0);
            m_view->setAppearancePack(nullptr);
        }
        setSelectedAppearanceId(kWoodfishAppearanceId);
        preferences().setInteger(PrefKey::selectedScene, selectedScene());
    }
    preferences().setString(PrefKey::selectedAppearanceId, selectedAppearanceId());
    syncSettings("the chosen appearance");
    if (m_view)
        m_view->update();
}

namespace {
// What the loading thread hands back: only records no other thread changes.
struct LoadedAppearance {
    ZBAppearancePackPtr decoded;
    ZBErrorInfo why;
    std::shared_ptr<SceneLayers> layers; // rendered for decoded, at the window's frame ratio
};
} // namespace

void MeritController::applyAppearanceAtStart()
{
    const QString identifier = selectedAppearanceId();
    const std::optional<ZBDisplayTicket> ticket =
        identifier == kWoodfishAppearanceId ? std::nullopt : m_appearanceCatalogue.beginDisplay(identifier);
    if (!ticket || ticket->decoded || !m_view || !m_window) {
        // The woodfish, a pack already decoded, or one that cannot be shown (the woodfish then).
        applyAppearanceId(identifier);
        return;
    }
    // The largest pack takes a second or more to decode (seven images of 2048 x 2048 pixels):
    // the window shows the woodfish meanwhile, and the pack stays the chosen one.
    m_view->setScene(0);
    m_view->setAppearancePack(nullptr);
    const quint64 change = ++m_appearanceChanges;
    m_loadingAppearance = true;
    // The ratio the window draws at (its size included), so the prepared layers are the ones shown.
    const double ratio = m_window->devicePixelRatio() * m_windowOptions.scale;
    QtConcurrent::run([ticket = *ticket, ratio] {
        LoadedAppearance loaded;
        loaded.decoded = ZBAppearancePackStore::validatePackDirectory(ticket.directory, &loaded.why);
        if (loaded.decoded) {
            // A pack has no still part and no mallet: no artwork is needed besides its own.
            loaded.layers = std::make_shared<SceneLayers>(QImage(), QImage());
            SceneRenderer::Frame frame;
            frame.pack = loaded.decoded.get();
            loaded.layers->prepare(frame, ratio);
        }
        return loaded;
    }).then(this, [this, ticket = *ticket, change](const LoadedAppearance& loaded) {
        // Kept for later whatever happens here, so that the picker shows it without decoding.
        const ZBAppearancePackPtr pack = m_appearanceCatalogue.finishDisplay(ticket, loaded.decoded, loaded.why);
        m_loadingAppearance = false;
        if (change != m_appearanceChanges || !m_view)
            return; // another appearance was applied meanwhile
        if (!pack) {
            applyAppearanceId(kWoodfishAppearanceId);
            return;
        }
        m_view->setPreparedAppearancePack(pack, std::move(*loaded.layers));
        qCInfo(lcApp).noquote() << "appearance pack" << pack->identifier << "shown";
        preferences().setString(PrefKey::selectedAppearanceId, selectedAppearanceId());
        syncSettings("the chosen appearance");
        m_view->update();
    });
}

void MeritController::selectAppearance(QAbstractButton* sender)
{
    if (sender)
        selectAppearanceTag(sender->property("tag").toInt());
}

void MeritController::selectAppearanceTag(int tag)
{
    m_appearancePicker->selectTag(tag);
}

const std::vector<AppearanceItem>& MeritController::appearanceItems() const
{
    return m_appearancePicker->items();
}

const QList<QAbstractButton*>& MeritController::appearanceButtons() const
{
    return m_appearancePicker->buttons();
}

QScrollArea* MeritController::appearanceGrid()
{
    return m_appearancePicker->makeGrid(m_appearanceCatalogue.items(), pendingAppearanceId());
}

QWidget* MeritController::openPicker() const
{
    return m_appearancePicker->content();
}

void MeritController::showAppearancePicker()
{
    reloadAppearancePacks();
    if (m_pickerRunning) {
        // Already open (for example a pack was opened while the picker runs): the open picker
        // shows the packs installed now, highlights a suggestion, and comes to the front. A
        // second picker would act on a pending identifier that its own grid does not show.
        if (suggestedAppearanceId())
            setPendingAppearanceId(*suggestedAppearanceId());
        setSuggestedAppearanceId(std::nullopt);
        m_appearancePicker->replaceGrid(m_appearanceCatalogue.items(), pendingAppearanceId());
        m_appearancePicker->raise();
        return;
    }
    setPendingAppearanceId(suggestedAppearanceId().value_or(selectedAppearanceId()));
    setSuggestedAppearanceId(std::nullopt);

    m_pickerRunning = true;
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{m_pickerRunning};

    for (;;) {
        const AppearancePicker::Choice choice =
            m_appearancePicker->run(m_appearanceCatalogue.items(), pendingAppearanceId());
        if (choice == AppearancePicker::Choice::Confirm) {
            // The pack may have been removed or replaced on disk while the picker was open (by
            // the pack tool, or by hand): apply only what is still installed, and otherwise show
            // the picker again as the disk now has it. The same for a pack whose images turn out
            // not to decode now that it is to be shown.
            if (pendingAppearanceId() != kWoodfishAppearanceId) {
                reloadAppearancePacks();
                if (!m_appearanceCatalogue.packForDisplay(pendingAppearanceId())) {
                    dialogs().beep();
                    setPendingAppearanceId(selectedAppearanceId());
                    continue;
                }
            }
            applyAppearanceId(pendingAppearanceId());
            // The chosen appearance strikes once, at length.
            m_strikeClock.demonstrate();
            return;
        }
        if (choice == AppearancePicker::Choice::Cancel)
            return;

        // Only a pack that the grid showed may be removed.
        const bool shown = m_appearancePicker->shows(pendingAppearanceId());
        const ZBAppearancePackPtr pack = shown ? appearancePackWithId(pendingAppearanceId()) : nullptr;
        if (!pack) {
            dialogs().beep();
            continue;
        }
        ZBErrorInfo error;
        if (AppearanceCatalogue::remove(*pack, &error)) {
            if (selectedAppearanceId() == pack->identifier)
                applyAppearanceId(kWoodfishAppearanceId);
            reloadAppearancePacks();
            setPendingAppearanceId(selectedAppearanceId());
        } else {
            m_appearancePicker->showRemoveFailure(error.description);
        }
    }
}

void MeritController::openFiles(const QStringList& paths, const std::function<void(int)>& reply)
{
    // The reply goes out as soon as the outcome is known: before the failure alert waits for
    // the person, and before the picker opens.
    const std::optional<QString> imported = PackFileImport(dialogs()).importFiles(paths, [&reply](bool ok) {
        if (reply)
            reply(ok ? 0 : 1);
    });
    if (!imported)
        return;
    reloadAppearancePacks();
    if (!imported->isEmpty()) {
        setSuggestedAppearanceId(*imported);
        showAppearancePicker();
    }
}
