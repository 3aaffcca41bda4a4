// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "appearance/AppearanceCatalogue.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class QAbstractButton;
class QScrollArea;
class QWidget;
class ModalDialogs;

// The appearance picker: a modal alert with a two-column grid of toggle tiles, one per
// catalogue item. Its owner keeps the choice being made: a click on a tile is reported, and
// the picker answers which button closed it.
class AppearancePicker final : public QObject {
    Q_OBJECT
public:
    enum class Choice { Confirm, Cancel, RemoveSelected };

    explicit AppearancePicker(ModalDialogs& dialogs, QObject* parent = nullptr);
    ~AppearancePicker() override;

    // A new grid of these items with the tiles of pendingId on (the first of them scrolled
    // into view). Its tiles become the picker's tiles.
    QScrollArea* makeGrid(const std::vector<AppearanceItem>& items, const QString& pendingId);
    // The items and tiles of the grid made last.
    const std::vector<AppearanceItem>& items() const { return m_items; }
    const QList<QAbstractButton*>& buttons() const { return m_buttons; }
    // Whether the grid made last shows an item of this identifier.
    bool shows(const QString& identifier) const;
    // Turns on the tile of this tag alone and reports its item as chosen; other tags do nothing.
    void selectTag(int tag);

    // Shows the picker once, with a grid of these items; answers the button that closed it
    // (closing the window counts as Cancel).
    Choice run(const std::vector<AppearanceItem>& items, const QString& pendingId);
    // The picker's content while it is open (null otherwise).
    QWidget* content() const { return m_content; }
    // The open picker shows a new grid of these items in place of the old one. Nothing
    // happens while the picker is closed.
    void replaceGrid(const std::vector<AppearanceItem>& items, const QString& pendingId);
    // Brings the open picker to the front.
    void raise();
    // Tells that a pack could not be removed.
    void showRemoveFailure(const QString& description);

signals:
    void chosen(const QString& identifier);
    // A tile was clicked; its "tag" property is its item's index.
    void tileClicked(QAbstractButton* tile);

private:
    ModalDialogs& m_dialogs;
    std::vector<AppearanceItem> m_items;
    QList<QAbstractButton*> m_buttons;
    QPointer<QWidget> m_content;
};
