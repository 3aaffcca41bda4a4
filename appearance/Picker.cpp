// SPDX-License-Identifier: GPL-3.0-or-later
// The appearance picker: a modal alert with a two-column grid of toggle tiles.
#include "app/MeritController.h"
#include "packs/ZBAppearancePackStore.h"
#include "scene/MeritView.h"
#include "ui/ModalDialogs.h"
#include "ui/UiText.h"

#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QScrollArea>
#include <QToolButton>

namespace PickerGeometry {
// Builds the picker's grid and runs its dialog. showAppearancePicker loops: each pass builds a new
// grid, shows it in an alert and acts on the button pressed. Tile clicks change only the pending
// identifier, which is applied on Confirm and outlives the grid, so a rebuilt grid checks the same
// tile.
constexpr int kTileWidth = 156;
constexpr int kTileHeight = 154;
// Tile width plus a gap of 12; the second column then ends at 168 + 156 = 324, the grid width.
constexpr int kColumnX = 168;
constexpr int kRowPitch = 162;
constexpr int kGridWidth = 324;
// Exactly three rows: 3 * 162 - 8. A fourth row brings the scroll bar.
constexpr int kMaxVisible = 478;
} // namespace PickerGeometry

// The returned scroll area has no parent, so the caller must delete it; the grid and its tiles go
// with it.
QScrollArea* MeritController::appearanceGrid()
{
    using namespace PickerGeometry;
    m_appearanceItems.clear();
    m_appearanceItems.push_back({QStringLiteral("builtin.woodfish"),
                                 UiText(QStringLiteral("默认木鱼"), QStringLiteral("Woodfish")), 0, nullptr});
    for (const auto& pack : m_installedAppearancePacks)
        m_appearanceItems.push_back({pack->identifier, pack->localizedName(), std::nullopt, pack});

    const int n = int(m_appearanceItems.size());
    // Rounds up so that an odd last tile gets its own row: 5 items make 3 rows.
    const int rows = (n + 1) / 2;
    // The last row needs no gap of 8 below it, so one row is 154 high, the height of a tile.
    const int height = rows * kRowPitch - 8;
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("appearanceGrid"));
    grid->setFixedSize(kGridWidth, height);

    m_appearanceButtons.clear();
    for (int i = 0; i < n; ++i) {
        const AppearanceItem& item = m_appearanceItems[size_t(i)];
        QImage image;
        if (item.pack) {
            image = item.pack->previewImage;
        } else {
            // The built-in item has no preview image, so a temporary view draws its scene.
            MeritView preview;
            preview.setPreviewOnly(true);
            preview.setScene(item.scene.value_or(0));
            image = preview.snapshot(qApp ? qApp->devicePixelRatio() : 1.0);
        }
        auto* tile = new QToolButton(grid);
        tile->setObjectName(QStringLiteral("appearanceTile%1").arg(i));
        tile->setGeometry(i % 2 == 0 ? 0 : kColumnX, (i / 2) * kRowPitch, kTileWidth, kTileHeight);
        tile->setText(item.title);
        tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        tile->setCheckable(true);
        // The tag is the index into m_appearanceItems, which selectAppearanceTag uses to find the
        // identifier. Items and tiles must therefore keep the same order.
        tile->setProperty("tag", i);
        // The image is scaled down to fit, never up.
        const QSize room(kTileWidth - 16, kTileHeight - 36);
        // Measured in device-independent units, so a 280 x 280 pixel image with a ratio of 2
        // counts as 140 x 140. That exceeds the room of 140 x 118 and is shrunk to 118 x 118.
        QSize shown = image.deviceIndependentSize().toSize();
        if (shown.width() > room.width() || shown.height() > room.height())
            shown.scale(room, Qt::KeepAspectRatio);
        tile->setIconSize(shown);
        tile->setIcon(QPixmap::fromImage(image));
        tile->setChecked(item.id == pendingAppearanceId());
        // A click on a checkable button toggles it, even off. selectAppearanceTag then sets the
        // checked state of each tile again, so the clicked one ends up checked.
        connect(tile, &QToolButton::clicked, this, [this, tile] { selectAppearance(tile); });
        m_appearanceButtons.append(tile);
    }

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("appearanceScroll"));
    scroll->setWidget(grid);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int visible = std::min(kMaxVisible, height);
    scroll->setVerticalScrollBarPolicy(height > visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Room for the scroller beside the grid when it shows.
    const int scrollerWidth = height > visible ? scroll->verticalScrollBar()->sizeHint().width() : 0;
    scroll->setFixedSize(kGridWidth + scrollerWidth, visible);
    scroll->viewport()->setAutoFillBackground(false);
    grid->setAutoFillBackground(false);
    return scroll;
}

void MeritController::showAppearancePicker()
{
    reloadAppearancePacks();
    setPendingAppearanceId(suggestedAppearanceId().value_or(selectedAppearanceId()));
    // The suggestion counts for one opening only; the next one starts from the selected
    // appearance.
    setSuggestedAppearanceId(std::nullopt);

    for (;;) {
        AlertRequest alert;
        alert.message = UiText(QStringLiteral("更换形象"), QStringLiteral("Change Appearance"));
        alert.informative = QString();
        alert.accessory = appearanceGrid();
        alert.buttons = {UiText(QStringLiteral("确认"), QStringLiteral("Confirm")),
                         UiText(QStringLiteral("取消"), QStringLiteral("Cancel")),
                         UiText(QStringLiteral("删除所选本地形象"), QStringLiteral("Remove Selected Pack"))};
        const int result = dialogs().runAlert(alert);
        // Deleted on each pass, before the button is handled, since the next pass builds another
        // grid.
        delete alert.accessory;
        if (result == kFirstButton) {
            applyAppearanceId(pendingAppearanceId());
            stopAnimation();
            setStrikeActive(false);
            startStrikeWithDuration(kDemonstrationStrike);
            return;
        }
        if (result != kThirdButton)
            return; // Cancel, or the dialog was closed

        const ZBAppearancePackPtr pack = appearancePackWithId(pendingAppearanceId());
        // The built-in woodfish is not among the installed packs, so trying to remove it ends here
        // with a beep and the picker opens again.
        if (!pack) {
            dialogs().beep();
            continue;
        }
        ZBErrorInfo error;
        if (ZBAppearancePackStore::removePack(*pack, &error)) {
            // If the removed pack is the one selected, the woodfish replaces it first, so the
            // selection read below no longer names the deleted pack.
            if (selectedAppearanceId() == pack->identifier)
                applyAppearanceId(QStringLiteral("builtin.woodfish"));
            reloadAppearancePacks();
            // The pending identifier named the deleted pack. Without this reset the next grid
            // would have no checked tile.
            setPendingAppearanceId(selectedAppearanceId());
        } else {
            AlertRequest failed;
            failed.message = UiText(QStringLiteral("无法删除形象包"), QStringLiteral("Unable to Remove Appearance Pack"));
            failed.informative = error.description;
            failed.buttons = {UiText(QStringLiteral("知道了"), QStringLiteral("OK"))};
            dialogs().runAlert(failed);
        }
    }
}
