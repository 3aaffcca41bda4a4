// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/QtModalDialogs.h"
#include "ui/widgets/MenuBuilder.h"
#include "ui/widgets/WindowRecall.h"
#include "ui/UrlOpener.h"

#include "core/ShownText.h"
#include "core/UiText.h"
#include "core/WindowPlacement.h"

#include "core/Logging.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {
// Writes where an alert's buttons are on the screen each time the alert is shown, moved or
// resized (the picker grows when packs arrive while it is open); zorbel.ui debug output.
class ButtonPlaces final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Show && e->type() != QEvent::Move && e->type() != QEvent::Resize)
            return false;
        if (!lcUi().isDebugEnabled())
            return false;
        // After the layout has placed the buttons for the new size.
        auto* dialog = static_cast<QWidget*>(watched);
        QTimer::singleShot(0, this, [dialog] { report(dialog); });
        return false;
    }

private:
    static void report(QWidget* dialog)
    {
        QStringList places;
        for (const auto* b : dialog->findChildren<QPushButton*>())
            if (b->objectName().startsWith(QLatin1String("alertButton"))) {
                const QPoint c = b->mapToGlobal(b->rect().center());
                places << QStringLiteral("%1@%2,%3").arg(b->objectName()).arg(c.x()).arg(c.y());
            }
        const auto* message = dialog->findChild<QLabel*>(QStringLiteral("alertMessage"));
        qCDebug(lcUi).noquote() << "alert buttons:" << (message ? message->text() : QString()) << "|"
                                << places.join(QLatin1Char(' '));
    }
};
} // namespace

namespace {
// The alert's window: icon, texts, optional accessory and the buttons in order. A button
// stores its result and closes the dialog.
void buildAlert(QDialog& dialog, const AlertRequest& request, int* result)
{
    dialog.setObjectName(QStringLiteral("alertDialog"));
    dialog.setWindowTitle(AppTitle());
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* top = new QHBoxLayout;
    auto* icon = new QLabel;
    const QStyle::StandardPixmap kind = request.warning ? QStyle::SP_MessageBoxWarning : QStyle::SP_MessageBoxInformation;
    icon->setPixmap(dialog.style()->standardIcon(kind).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* message = new QLabel(request.message);
    message->setObjectName(QStringLiteral("alertMessage"));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    texts->addWidget(message);
    if (!request.informative.isEmpty()) {
        auto* info = new QLabel(request.informative);
        info->setObjectName(QStringLiteral("alertInformative"));
        info->setWordWrap(true);
        info->setMinimumWidth(320);
        info->setMaximumWidth(440);
        info->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(info);
    }
    if (!request.detail.isEmpty()) {
        // Beneath the informative text, in a smaller type: it is for whoever wants to know
        // exactly what failed, and can be selected and copied into a report or a search.
        // The detail names files and values from outside: shown escaped, long names shortened.
        auto* detail = new QLabel(WithLongRunsShortened(EscapedForDisplay(request.detail, true)));
        detail->setObjectName(QStringLiteral("alertDetail"));
        detail->setWordWrap(true);
        detail->setMinimumWidth(320);
        detail->setMaximumWidth(440);
        detail->setTextFormat(Qt::PlainText);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont small = detail->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        detail->setFont(small);
        texts->addWidget(detail);
    }
    top->addLayout(texts, 1);
    layout->addLayout(top);
    if (request.accessory)
        layout->addWidget(request.accessory, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (qsizetype i = 0; i < request.buttons.size(); ++i) {
        auto* b = new QPushButton(request.buttons[i]);
        b->setObjectName(QStringLiteral("alertButton%1").arg(i));
        b->setAutoDefault(false);
        b->setDefault(i == 0);
        QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, result, i] {
            if (result)
                *result = kFirstButton + int(i);
            dialog.accept();
        });
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
}
} // namespace

void QtModalDialogs::settle(QWidget& dialog, QWindow* owner) const
{
    QWindow* parent = parentWindow ? parentWindow() : nullptr;
    QWindow* fish = fishWindow ? fishWindow() : nullptr;
    dialog.winId();
    // The desktop keeps a dialog with the window it belongs to. Not where the app has no
    // parent window for its dialogs (through Xwayland: see main).
    if (parent)
        dialog.windowHandle()->setTransientParent(owner ? owner : parent);
    dialog.adjustSize();
    // The window manager's frame is not known before the dialog is mapped: allow for a title bar
    // and borders of the usual size.
    const QSize framed = dialog.size() + QSize(8, 32);
    if (owner && owner->screen()) {
        dialog.move(WindowPlacement::alertOriginOver(framed, owner->frameGeometry(), owner->screen()->availableGeometry()));
    } else if (fish && fish->screen()) {
        // Over the fish a dialog would hide what it talks about, and by default the fish sits
        // where the windows it covers keep their buttons.
        dialog.move(WindowPlacement::alertOrigin(framed, fish->geometry(), fish->screen()->availableGeometry()));
    }
}

int QtModalDialogs::runAlert(const AlertRequest& request)
{
    QDialog dialog;
    int result = 0; // closed without a button
    buildAlert(dialog, request, &result);
    settle(dialog, request.owner);
    ButtonPlaces places;
    dialog.installEventFilter(&places);
    dialog.exec();
    dialog.removeEventFilter(&places);
    // The accessory belongs to the caller.
    if (request.accessory)
        request.accessory->setParent(nullptr);
    return result;
}

void QtModalDialogs::showNotice(const AlertRequest& request)
{
    // Not modal and not waited for: the caller goes on at once, and the window deletes
    // itself when a button or the close box dismisses it.
    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    AlertRequest plain = request;
    plain.accessory = nullptr;
    buildAlert(*dialog, plain, nullptr);
    dialog->setObjectName(QStringLiteral("noticeDialog"));
    settle(*dialog, request.owner);
    dialog->setModal(false);
    dialog->show();
}

void QtModalDialogs::popUpMenu(const QList<MenuItemSpec>& items, const QPoint& globalPos)
{
    QMenu menu;
    menu.setObjectName(QStringLiteral("contextMenu"));
    ReportMenuPlaces(menu);
    const QHash<QAction*, std::function<void()>> actions = FillMenu(menu, items);
    // Runs the chosen item once the menu has closed, from whatever submenu.
    if (QAction* chosen = menu.exec(globalPos))
        if (auto fn = actions.value(chosen))
            fn();
}

void QtModalDialogs::beep() { QApplication::beep(); }

QtModalDialogs::QtModalDialogs() : m_urlOpener(std::make_unique<UrlOpener>()) { }

QtModalDialogs::~QtModalDialogs() = default;

// Through xdg-open, whose exit status tells whether the page could be shown: Qt's own opening
// reports success as soon as the opener starts, browser or not.
void QtModalDialogs::openUrl(const QUrl& url, std::function<void(bool shown)> done)
{
    m_urlOpener->open(url, std::move(done));
}

QString QtModalDialogs::chooseSaveFile(const QString& title, const QString& suggestedPath, QWindow* owner)
{
    QFileDialog dialog(nullptr, title, suggestedPath);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The format follows the name's extension; a name typed without one becomes CSV.
    dialog.setNameFilters({UiText(QStringLiteral("CSV 表格 (*.csv)"), QStringLiteral("CSV spreadsheet (*.csv)")),
                           UiText(QStringLiteral("JSON 数据 (*.json)"), QStringLiteral("JSON data (*.json)"))});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    // A dialog of the desktop's own speaks the system's language; when the interface speaks
    // another one, Qt's dialog (translated like the rest of Qt) keeps the window in one language.
    const QStringList system = QLocale::system().uiLanguages();
    const bool systemChinese = !system.isEmpty() && system.first().toLower().startsWith(QLatin1String("zh"));
    if (systemChinese != IsChineseUI())
        dialog.setOption(QFileDialog::DontUseNativeDialog);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.contains(QLatin1String("*.json")) ? QStringLiteral("json") : QStringLiteral("csv"));
    });
    dialog.selectFile(suggestedPath);
    if (owner)
        settle(dialog, owner);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}
