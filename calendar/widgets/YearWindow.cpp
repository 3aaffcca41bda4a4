// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/widgets/YearWindow.h"

#include "calendar/widgets/MeritYearView.h"
#include "calendar/YearModel.h"
#include "core/UiText.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

// Builds a fixed-size window around one year view and wires it up: the arrow buttons reach the
// view through shiftYear, while day and export clicks are only passed on as signals. The year
// shown and the source of its data are held by the view, not here.
YearWindow::YearWindow(CalendarSource source)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("MeritYearWindow"));
    setWindowTitle(UiText(QStringLiteral("功德年历"), QStringLiteral("Merit Year")));
    setFixedSize(YearModel::kWidth, YearModel::kHeight);
    m_view = new MeritYearView(this);
    m_view->setSource(std::move(source));
    m_view->showCurrentYear();
    connect(m_view, &MeritYearView::monthRequested, this, &YearWindow::monthRequested);
    // The buttons are children of the view, so their rectangles are in its coordinates and they
    // appear on top of what it paints.
    const auto addButton = [&](const QString& title, const QRect& r, const char* name) {
        auto* b = new QPushButton(title, m_view);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(r);
        return b;
    };
    connect(addButton(QStringLiteral("<"), QRect(24, 18, 44, 28), "previousYearButton"), &QPushButton::clicked, this,
            [this] { shiftYear(-1); });
    connect(addButton(QStringLiteral(">"), QRect(YearModel::kWidth - 68, 18, 44, 28), "nextYearButton"),
            &QPushButton::clicked, this, [this] { shiftYear(1); });
    // Made without text, which updateTexts fills in below. 144 - 120 leaves a margin of 24 at the
    // right and 48 - 30 leaves 18 at the bottom, matching the arrows.
    m_exportButton =
        addButton(QString(), QRect(YearModel::kWidth - 144, YearModel::kHeight - 48, 120, 30), "exportButton");
    connect(m_exportButton, &QPushButton::clicked, this, &YearWindow::exportRequested);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(YearModel::kWidth / 2, YearModel::kHeight / 2));
    }
    updateTexts();
}

void YearWindow::shiftYear(int delta)
{
    m_view->shiftYear(delta);
}

void YearWindow::updateTexts()
{
    m_exportButton->setText(UiText(QStringLiteral("导出…"), QStringLiteral("Export…")));
}
