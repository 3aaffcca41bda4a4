// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/MenuBuilder.h"

#include "core/Logging.h"

#include <QAction>
#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QTimer>

namespace {

// Turns item specs into a filled QMenu plus a table from action to work, which the caller looks up
// once an action is chosen. One recursive pass fills the menu and its submenus into the same
// table, so a choice at any depth is found there. A separate event filter logs where the items
// are; submenus get it during the pass, the top menu only if its owner asks.
void fill(QMenu& menu, const std::vector<MenuItemSpec>& items, bool exclusive,
          QHash<QAction*, std::function<void()>>& work)
{
    QActionGroup* group = exclusive ? new QActionGroup(&menu) : nullptr;
    for (const MenuItemSpec& item : items) {
        if (item.title.isEmpty()) {
            menu.addSeparator();
            continue;
        }
        if (!item.submenu.empty()) {
            QMenu* sub = menu.addMenu(item.title);
            sub->setEnabled(item.enabled);
            ReportMenuPlaces(*sub);
            fill(*sub, item.submenu, item.exclusive, work);
            continue;
        }
        QAction* a = menu.addAction(item.title);
        a->setCheckable(item.checkable);
        a->setChecked(item.checked);
        a->setEnabled(item.enabled);
        if (group && item.checkable)
            group->addAction(a);
        // An item without work gets no entry, so looking it up yields an empty function that must
        // be tested before the call.
        if (item.action)
            work.insert(a, item.action);
    }
}

class MenuPlaces final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::Show || !lcUi().isDebugEnabled())
            return false;
        // The cast holds because ReportMenuPlaces, which takes a QMenu, is what installs this
        // filter.
        auto* menu = static_cast<QMenu*>(watched);
        // Once the menu has its place on the screen.
        QTimer::singleShot(0, menu, [menu] {
            QStringList places;
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && a->isVisible()) {
                    const QPoint c = menu->mapToGlobal(menu->actionGeometry(a).center());
                    places << QStringLiteral("%1@%2,%3").arg(a->text()).arg(c.x()).arg(c.y());
                }
            qCDebug(lcUi).noquote() << "menu items:" << places.join(QLatin1String(" | "));
        });
        return false;
    }
};

} // namespace

QHash<QAction*, std::function<void()>> FillMenu(QMenu& menu, const QList<MenuItemSpec>& items)
{
    QHash<QAction*, std::function<void()>> work;
    // The top level is never exclusive; radio groups come only from a submenu's own flag.
    fill(menu, std::vector<MenuItemSpec>(items.begin(), items.end()), false, work);
    return work;
}

void ReportMenuPlaces(QMenu& menu)
{
    menu.installEventFilter(new MenuPlaces(&menu));
}
