// SPDX-License-Identifier: GPL-3.0-or-later
// The year's window: built on first use, hidden when closed, reused afterwards; and the
// export of the totals from it.
#include "app/MeritController.h"
#include "app/MeritExport.h"
#include "calendar/MeritCalendarView.h"
#include "calendar/MeritYearView.h"
#include "calendar/YearModel.h"
#include "core/Logging.h"
#include "ui/ModalDialogs.h"
#include "ui/UiText.h"

#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

void MeritController::showMeritYear()
{
    ensureCurrentDay();
    if (!m_yearWindow) {
        auto* window = new QWidget(
            nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
        window->setObjectName(QStringLiteral("MeritYearWindow"));
        window->setWindowTitle(UiText(QStringLiteral("功德年历"), QStringLiteral("Merit Year")));
        window->setFixedSize(YearModel::kWidth, YearModel::kHeight);
        auto* view = new MeritYearView(window);
        view->setController(this);
        view->showCurrentYear();
        const auto addButton = [&](const QString& title, const QRect& r, const char* name) {
            auto* b = new QPushButton(title, view);
            b->setObjectName(QLatin1String(name));
            b->setGeometry(r);
            return b;
        };
        connect(addButton(QStringLiteral("<"), QRect(24, 18, 44, 28), "previousYearButton"), &QPushButton::clicked,
                this, [this] { shiftYear(-1); });
        connect(addButton(QStringLiteral(">"), QRect(YearModel::kWidth - 68, 18, 44, 28), "nextYearButton"),
                &QPushButton::clicked, this, [this] { shiftYear(1); });
        connect(addButton(QString(), QRect(YearModel::kWidth - 144, YearModel::kHeight - 48, 120, 30), "exportButton"),
                &QPushButton::clicked, this, [this] { exportMerits(); });
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            window->move(area.center() - QPoint(YearModel::kWidth / 2, YearModel::kHeight / 2));
        }
        m_yearWindow = window;
        m_yearView = view;
    }
    // The title keeps the language of the moment the window was built, like the month
    // calendar's; the button's text follows the language each time the window opens.
    if (auto* b = m_yearWindow->findChild<QPushButton*>(QStringLiteral("exportButton")))
        b->setText(UiText(QStringLiteral("导出…"), QStringLiteral("Export…")));
    m_yearWindow->show();
    m_yearWindow->raise();
    m_yearWindow->activateWindow();
}

void MeritController::shiftYear(int delta)
{
    if (m_yearView)
        m_yearView->shiftYear(delta);
}

void MeritController::showMeritCalendarAt(qint64 year, qint64 month)
{
    showMeritCalendar();
    if (m_calendarView) {
        m_calendarView->setYear(year);
        m_calendarView->setMonth(month);
        m_calendarView->update();
    }
}

void MeritController::exportMerits()
{
    ensureCurrentDay();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString suggested = folder + QStringLiteral("/zorbel-merit-") + currentDayKey() + QStringLiteral(".csv");
    const QString path =
        dialogs().chooseSaveFile(UiText(QStringLiteral("导出功德"), QStringLiteral("Export Merit")), suggested);
    if (path.isEmpty())
        return;
    // The totals in memory are the newest; nothing waits for the next save.
    QString error;
    if (MeritExport::Write(path, total(), dailyTotals(), &error)) {
        qCInfo(lcCalendar) << "exported" << MeritExport::ExportedDays(dailyTotals()) << "days to" << path;
        return;
    }
    qCWarning(lcCalendar) << "export failed:" << error;
    AlertRequest alert;
    alert.message = UiText(QStringLiteral("无法导出功德"), QStringLiteral("Could not export the merit"));
    alert.informative = error;
    alert.buttons = {UiText(QStringLiteral("知道了"), QStringLiteral("OK"))};
    alert.warning = true;
    dialogs().runAlert(alert);
}
