// SPDX-License-Identifier: GPL-3.0-or-later
#include "appearance/widgets/AppearancePicker.h"

#include "core/Logging.h"
#include "packs/ZBAppearancePackStore.h"
#include "scene/MeritView.h"
#include "ui/ModalDialogs.h"
#include "core/UiText.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace PickerGeometry {
constexpr int kTileWidth = 156;
constexpr int kTileHeight = 154;
constexpr int kColumnX = 168;
constexpr int kRowPitch = 162;
constexpr int kGridWidth = 324;
constexpr int kMaxVisible = 478;
// Inside a tile: the image area on top (the woodfish's 120 x 125 fits unscaled), the title
// on one line below it at the same height in every tile.
constexpr QRect kImageArea(4, 4, 148, 127);
constexpr QRect kTitleArea(6, 131, 144, 19);
} // namespace PickerGeometry

namespace {

// A tile of the grid: a toggle button that shows its image at its natural size (scaled down
// only when larger than the image area), its title on a common line, and its state in the
// palette's accent colour: a frame and a check mark when on, a thin frame when off.
class AppearanceTile final : public QToolButton {
public:
    AppearanceTile(const QImage& image, QWidget* parent) : QToolButton(parent), m_image(image)
    {
        setCheckable(true);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    }

    // Where the image is drawn, in the tile's coordinates.
    QRect imageRect() const
    {
        using PickerGeometry::kImageArea;
        QSize shown = m_image.deviceIndependentSize().toSize();
        if (shown.width() > kImageArea.width() || shown.height() > kImageArea.height())
            shown.scale(kImageArea.size(), Qt::KeepAspectRatio);
        QRect r(QPoint(0, 0), shown);
        r.moveCenter(kImageArea.center());
        return r;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        const QColor accent = pal.color(QPalette::Highlight);
        const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        QColor fill = pal.color(QPalette::Base);
        if (isChecked()) {
            QColor tint = accent;
            tint.setAlphaF(0.14f);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(frame, 8, 8);
            fill = tint;
        } else if (isDown() || underMouse()) {
            fill = fill.darker(104);
        }
        QPen pen(isChecked() ? accent : pal.color(QPalette::Mid), isChecked() ? 3.0 : 1.0);
        if (!isChecked() && hasFocus())
            pen = QPen(accent, 1.5);
        p.setPen(pen);
        p.setBrush(fill);
        p.drawRoundedRect(frame, 8, 8);

        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(imageRect()), m_image);

        QFont titleFont = font();
        if (isChecked())
            titleFont.setBold(true);
        p.setFont(titleFont);
        p.setPen(pal.color(QPalette::Text));
        const QString title =
            QFontMetrics(titleFont).elidedText(text(), Qt::ElideRight, PickerGeometry::kTitleArea.width());
        p.drawText(PickerGeometry::kTitleArea, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, title);

        if (isChecked()) {
            // A check mark in a disc at the top-right corner.
            const QRectF disc(width() - 30, 7, 22, 22);
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(disc);
            QPen tick(pal.color(QPalette::HighlightedText), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(tick);
            p.setBrush(Qt::NoBrush);
            QPainterPath path;
            path.moveTo(disc.left() + 6, disc.center().y() + 0.5);
            path.lineTo(disc.left() + 9.5, disc.bottom() - 6.5);
            path.lineTo(disc.right() - 5.5, disc.top() + 7);
            p.drawPath(path);
        }
    }

private:
    QImage m_image;
};

} // namespace

AppearancePicker::AppearancePicker(ModalDialogs& dialogs, QObject* parent) : QObject(parent), m_dialogs(dialogs)
{ }

AppearancePicker::~AppearancePicker() = default;

QScrollArea* AppearancePicker::makeGrid(const std::vector<AppearanceItem>& items, const QString& pendingId)
{
    using namespace PickerGeometry;
    m_items = items;

    const int n = int(m_items.size());
    const int rows = (n + 1) / 2;
    const int height = rows * kRowPitch - 8;
    auto* grid = new QWidget;
    grid->setObjectName(QStringLiteral("appearanceGrid"));
    grid->setFixedSize(kGridWidth, height);

    m_buttons.clear();
    int highlightedTop = -1;
    QStringList ids;
    for (int i = 0; i < n; ++i) {
        const AppearanceItem& item = m_items[size_t(i)];
        QImage image;
        if (item.pack) {
            image = item.preview;
        } else {
            MeritView preview;
            preview.setPreviewOnly(true);
            preview.setScene(item.scene.value_or(0));
            image = preview.snapshot(qApp ? qApp->devicePixelRatio() : 1.0);
        }
        auto* tile = new AppearanceTile(image, grid);
        tile->setObjectName(QStringLiteral("appearanceTile%1").arg(i));
        tile->setGeometry(i % 2 == 0 ? 0 : kColumnX, (i / 2) * kRowPitch, kTileWidth, kTileHeight);
        tile->setText(item.title);
        tile->setToolTip(item.title);
        tile->setProperty("tag", i);
        tile->setProperty("imageRect", tile->imageRect());
        const bool on = item.id == pendingId;
        tile->setChecked(on);
        if (on && highlightedTop < 0)
            highlightedTop = (i / 2) * kRowPitch;
        // The owner decides what a click does (it moves the highlight through selectTag).
        connect(tile, &QToolButton::clicked, this, [this, tile] { emit tileClicked(tile); });
        m_buttons.append(tile);
        ids << item.id + (on ? QStringLiteral("*") : QString());
    }
    qCDebug(lcAppearance).noquote() << "picker grid:" << ids.join(QLatin1Char(' '));

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("appearanceScroll"));
    scroll->setWidget(grid);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    const int visible = std::min(kMaxVisible, height);
    const bool scrolls = height > visible;
    scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    QScrollBar* bar = scroll->verticalScrollBar();
    if (scrolls) {
        // The thumb in a darker shade than the groove, so that it stands out on a light
        // window background in every style.
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Button, pal.color(QPalette::Mid));
        bar->setPalette(pal);
    }
    // Room for the scroller beside the grid when it shows.
    const int scrollerWidth = scrolls ? bar->sizeHint().width() + 4 : 0;
    scroll->setFixedSize(kGridWidth + scrollerWidth, visible);
    scroll->viewport()->setAutoFillBackground(false);
    grid->setAutoFillBackground(false);
    if (scrolls && highlightedTop >= 0) {
        // Opened with the highlighted tile in view (a pack just imported is often the last).
        bar->setRange(0, height - visible);
        bar->setValue(std::clamp(highlightedTop + kTileHeight - visible, 0, height - visible));
    }
    return scroll;
}

bool AppearancePicker::shows(const QString& identifier) const
{
    return std::any_of(m_items.begin(), m_items.end(),
                       [&identifier](const AppearanceItem& item) { return item.id == identifier; });
}

void AppearancePicker::selectTag(int tag)
{
    if (tag < 0 || size_t(tag) >= m_items.size())
        return;
    emit chosen(m_items[size_t(tag)].id);
    for (QAbstractButton* b : std::as_const(m_buttons))
        b->setChecked(b->property("tag").toInt() == tag);
}

void AppearancePicker::replaceGrid(const std::vector<AppearanceItem>& items, const QString& pendingId)
{
    if (!m_content)
        return;
    // The old grid leaves at once (its tiles are no longer the picker's) and is deleted once
    // control is back in the event loop.
    for (QScrollArea* old : m_content->findChildren<QScrollArea*>(Qt::FindDirectChildrenOnly)) {
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_content->layout()->addWidget(makeGrid(items, pendingId));
}

void AppearancePicker::raise()
{
    if (m_content && m_content->window()) {
        m_content->window()->raise();
        m_content->window()->activateWindow();
    }
}

AppearancePicker::Choice AppearancePicker::run(const std::vector<AppearanceItem>& items, const QString& pendingId)
{
    auto content = std::make_unique<QWidget>();
    content->setObjectName(QStringLiteral("appearancePicker"));
    auto* layout = new QVBoxLayout(content.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_content = content.get();
    replaceGrid(items, pendingId);

    AlertRequest alert;
    alert.message = UiText(QStringLiteral("更换形象"), QStringLiteral("Change Appearance"));
    alert.informative = QString();
    alert.accessory = content.get();
    alert.buttons = {UiText(QStringLiteral("确认"), QStringLiteral("Confirm")),
                     UiText(QStringLiteral("取消"), QStringLiteral("Cancel")),
                     UiText(QStringLiteral("删除所选本地形象"), QStringLiteral("Remove Selected Pack"))};
    const int result = m_dialogs.runAlert(alert);
    m_content = nullptr;
    content.reset();
    if (result == kFirstButton)
        return Choice::Confirm;
    if (result == kThirdButton)
        return Choice::RemoveSelected;
    return Choice::Cancel; // Cancel, or the dialog was closed
}

void AppearancePicker::showRemoveFailure(const QString& description)
{
    m_dialogs.runAlert(OkAlert(UiText(QStringLiteral("无法删除形象包"), QStringLiteral("Unable to Remove Appearance Pack")),
                               description, false));
}
