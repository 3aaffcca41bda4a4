// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "core/Failure.h"
#include "core/PreferenceKeys.h"
#include "calendar/widgets/MeritCalendarView.h"
#include "calendar/widgets/MeritYearView.h"
#include "calendar/YearModel.h"
#include "ui/UiFonts.h"

#include <QCoreApplication>
#include <cerrno>
#include <QFile>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>
#include <limits>

using namespace YearModel;

namespace {
// Opens the year window through the controller on a fixed clock and known totals, then checks it
// as a user would meet it: pixels of a grabbed image, tooltips, clicks and an exported file. The
// fixture stores the totals, loads them and opens the window before each test, so a test starts
// with 2026 on view. Texts are checked by drawing the expected string with the same font and
// colour and comparing the region exactly. Dialogs are answered by the fixture, which records what
// was asked and shown.
QString k(const char* s)
{
    return QString::fromUtf8(s);
}
} // namespace

namespace {

// Drops the alpha byte, to match the masked pixels the tests take from an image.
QRgb rgb(const QColor& c)
{
    return c.rgb() & 0xFFFFFF;
}
// These two must equal the colours the view paints with: texts are blended into the background at
// their edges, and the comparison allows no difference.
const QColor kBackground = QColor::fromRgbF(0.97f, 0.94f, 0.88f);
const QColor kText = QColor::fromRgbF(0.24f, 0.18f, 0.12f);

// The members are built in the order they are declared, and that order matters: the time zone, the
// language and the home directory are set before the controller exists, and c refers into f.
struct YearWindowTest : ::testing::Test {
    EnvGuard tz{"TZ", QByteArray("UTC")};
    EnvGuard lang{"ZORBEL_UI_LANGUAGE", QByteArray("en")};
    TempHome home;
    ControllerFixture f;
    MeritController& c = f.c();
    DailyTotals totals;

    void SetUp() override
    {
        // Set before the state is loaded and the window opened, because the window opens on the
        // clock's year and marks its day as today.
        f.clock.set(LocalTime(2026, 12, 17, 12, 0, 0)); // a Thursday
        // 2024's fifteen days with merit: quartiles at 31, 35 and 39.
        totals.insert(k("2024-01-01"), 100); // the year's highest: step 4
        // Sorted, the counts are 1, 26, 30 to 41 and 100. The 4th, 8th and 12th of the fifteen are
        // the quartiles 31, 35 and 39.
        totals.insert(k("2024-03-01"), 1); // step 1
        totals.insert(k("2024-12-31"), 26); // step 1
        // The count rises by one a day, which ties dates to steps: 31 January has 31, 1 February
        // 32, 4 February 35, 7 February 38 and 10 February 41.
        int n = 30; // a run across a month boundary, 30 to 41: steps 1, 2, 3 and 4
        for (QDate d(2024, 1, 30); d <= QDate(2024, 2, 10); d = d.addDays(1))
            totals.insert(d.toString(Qt::ISODate), n++);
        // All four days of 2026 have the same count, so before a test adds a merit they are all in
        // the darkest step.
        totals.insert(k("2026-01-01"), 7);
        totals.insert(k("2026-12-15"), 7);
        totals.insert(k("2026-12-16"), 7); // yesterday; nothing yet today
        totals.insert(k("2026-12-31"), 7); // a day ahead (the clock was set back)
        f.prefs.setDailyTotals(PrefKey::dailyTotals, totals);
        // Deliberately not the sum of the days, 553 + 28 = 581, so a test can tell whether the
        // lifetime total was taken from its own key.
        f.prefs.setInteger(PrefKey::total, 5000);
        // The preferences have to be filled before this call and the window shown after it, or the
        // first drawing would lack the totals.
        c.loadState();
        c.showMeritYear();
    }
    MeritYearView* view() { return c.yearView(); }
    // A grab draws the view anew, so the image shows the present state even if no repaint has
    // reached the screen.
    QImage image() { return view()->grab().toImage(); }
    QPushButton* button(const char* name) { return view()->findChild<QPushButton*>(QLatin1String(name)); }
    // Goes through the model's own grid functions, so a test names a date and need not know where
    // it lies.
    static QPoint centre(const QDate& d)
    {
        const auto [column, row] = GridPosition(d);
        return SquareRect(column, row).center().toPoint();
    }
    static QPoint square(int column, int row) { return SquareRect(column, row).center().toPoint(); }
};

// A text as the view draws it: same font, alignment and clip on the same background.
QImage expectedText(const QString& text, const QRect& rect, int size, const QColor& color, QFont::Weight weight,
                    Qt::Alignment align)
{
    // Only as large as the text's rectangle and drawn from its origin, which makes it directly
    // comparable with that rectangle cut out of the whole window.
    QImage img(rect.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(kBackground);
    QPainter p(&img);
    p.setFont(UiFont(size, weight));
    p.setPen(color);
    p.drawText(QRect(QPoint(0, 0), rect.size()), align | Qt::AlignTop | Qt::TextSingleLine, text);
    return img;
}

bool sameRegion(const QImage& shot, const QRect& rect, const QImage& expected)
{
    // The equality of images also looks at the format, so both sides are brought to the same one,
    // which ignores alpha.
    return shot.copy(rect).convertToFormat(QImage::Format_RGB32) == expected.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST_F(YearWindowTest, OpensOnTheCurrentYearFromTheMenuAndStepsByYear)
{
    // The fixture has already opened the window; it is closed so that the menu entry has something
    // to do.
    c.yearWindow()->close();
    // Right after "Merit Calendar…".
    const auto items = c.contextMenuItems();
    int calendar = -1;
    for (int i = 0; i < items.size(); ++i)
        if (items[i].title == k("Merit Calendar…"))
            calendar = i;
    // Also catches the entry not being found, which leaves -1, before the index is used to reach
    // its neighbour.
    ASSERT_GE(calendar, 0);
    ASSERT_LT(calendar + 1, items.size());
    ASSERT_EQ(items[calendar + 1].title, k("Merit Year…"));
    items[calendar + 1].action();
    EXPECT_TRUE(c.yearWindow()->isVisible());
    EXPECT_EQ(c.yearWindow()->windowTitle(), k("Merit Year"));
    EXPECT_EQ(view()->year(), 2026);
    button("previousYearButton")->click();
    button("previousYearButton")->click();
    EXPECT_EQ(view()->year(), 2024);
    button("nextYearButton")->click();
    EXPECT_EQ(view()->year(), 2025);
    QWidget* window = c.yearWindow();
    window->close();
    c.showMeritYear();
    // Closing only hides the window. The same object comes back, and with it the year last shown.
    EXPECT_EQ(c.yearWindow(), window) << "the same window";
    EXPECT_EQ(view()->year(), 2025) << "keeps the year it showed";
}

TEST_F(YearWindowTest, LeapYear2024FromItsPixels)
{
    // Two steps back from 2026.
    button("previousYearButton")->click();
    button("previousYearButton")->click();
    const QImage shot = image();
    // The places are given as column and row where the grid itself is under test, and as dates
    // where the colour is. The background squares just past 31 December show that the grid ends
    // there.
    const struct {
        QPoint at;
        QColor colour;
        const char* what;
    } cases[] = {
        {square(0, 0), YearStepColour(4), "1 January, a Monday, top left, the highest day"},
        {centre(QDate(2024, 3, 1)), YearStepColour(1), "1 March after 29 February"},
        {square(52, 1), YearStepColour(1), "31 December, a Tuesday in the 53rd column"},
        {square(52, 2), kBackground, "no square after 31 December"},
        {square(53, 0), kBackground, "no 54th column"},
        {centre(QDate(2024, 1, 31)), YearStepColour(1), "31, the first quartile"},
        {centre(QDate(2024, 2, 1)), YearStepColour(2), "32, above it"},
        {centre(QDate(2024, 2, 4)), YearStepColour(2), "35, the median"},
        {centre(QDate(2024, 2, 7)), YearStepColour(3), "38, under the third quartile"},
        {centre(QDate(2024, 2, 10)), YearStepColour(4), "41, above it: the darkest beside the best day"},
        {centre(QDate(2024, 6, 1)), YearStepColour(0), "a day without merit stays pale"},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(shot.pixel(tc.at) & 0xFFFFFF, rgb(tc.colour)) << tc.what;

    const struct {
        QString text;
        QRect rect;
        int size;
        QColor colour;
        QFont::Weight weight;
        Qt::Alignment align;
    } texts[] = {
        {k("2024"), QRect(260, 18, 300, 32), 22, kText, QFont::DemiBold, Qt::AlignHCenter},
        {k("553"), QRect(24, 218, 190, 26), 17, QColor::fromRgbF(0.78f, 0.39f, 0.12f), QFont::Bold, Qt::AlignLeft},
        {k("100"), QRect(217, 218, 190, 26), 17, QColor::fromRgbF(0.78f, 0.39f, 0.12f), QFont::Bold, Qt::AlignLeft},
        {k("2024-01-01"), QRect(217, 248, 190, 16), 11, kText, QFont::DemiBold, Qt::AlignLeft},
        {k("12 days"), QRect(410, 218, 190, 26), 17, QColor::fromRgbF(0.78f, 0.39f, 0.12f), QFont::Bold, Qt::AlignLeft},
        {k("2024-01-30 – 2024-02-10"), QRect(410, 248, 190, 16), 11, kText, QFont::DemiBold, Qt::AlignLeft},
        {k("2 days"), QRect(603, 218, 190, 26), 17, QColor::fromRgbF(0.78f, 0.39f, 0.12f), QFont::Bold, Qt::AlignLeft},
        {k("through yesterday"), QRect(603, 248, 190, 16), 11, kText, QFont::DemiBold, Qt::AlignLeft},
    };
    for (const auto& t : texts)
        EXPECT_TRUE(sameRegion(shot, t.rect, expectedText(t.text, t.rect, t.size, t.colour, t.weight, t.align)))
            << t.text.toStdString();
}

TEST_F(YearWindowTest, Year2026HighlightsTodayAndRedrawsAfterEveryMerit)
{
    QImage shot = image();
    // Index 350 in a year that starts on a Thursday: 350 + 3 = 353, or 50 weeks and 3 days.
    const QPoint today = centre(QDate(2026, 12, 17));
    EXPECT_EQ(GridPosition(QDate(2026, 12, 17)), std::make_pair(50, 3));
    const struct {
        QPoint at;
        QColor colour;
        const char* what;
    } cases[] = {
        {square(0, 2), kBackground, "31 December 2025 is not drawn"},
        {square(0, 3), YearStepColour(4), "1 January 2026, a Thursday"},
        {square(52, 3), YearStepColour(4), "31 December 2026, a Thursday"},
        {square(52, 4), kBackground, "nothing after it"},
        {today, YearStepColour(0), "today has no merit yet"},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(shot.pixel(tc.at) & 0xFFFFFF, rgb(tc.colour)) << tc.what;
    const QRectF sq = SquareRect(50, 3);
    EXPECT_EQ(shot.pixel(sq.topLeft().toPoint()) & 0xFFFFFF, rgb(kText)) << "today's square is outlined";
    // One pixel left of the square lies in the gap between columns, where an ordinary day leaves
    // the bare background, as the next check shows for the day above.
    EXPECT_NE(shot.pixel(QPoint(int(sq.left()) - 1, int(sq.center().y()))) & 0xFFFFFF, rgb(kBackground))
        << "the highlight shows in the gap around today";
    const QRectF other = SquareRect(50, 2);
    EXPECT_EQ(shot.pixel(QPoint(int(other.left()) - 1, int(other.center().y()))) & 0xFFFFFF, rgb(kBackground))
        << "no highlight around another day";

    const QRect runValue(603, 218, 190, 26);
    const QColor totals = QColor::fromRgbF(0.78f, 0.39f, 0.12f);
    EXPECT_TRUE(
        sameRegion(shot, runValue, expectedText(k("2 days"), runValue, 17, totals, QFont::Bold, Qt::AlignLeft)));
    // A merit marks the open view for redrawing (a grab would draw it anyway).
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Counts without consuming: the filter returns false, so the view still gets its paint
            // event.
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    // Lets paints still waiting from the opening of the window happen before the counter is
    // attached; otherwise one of them could pass for the redraw after the merit.
    QCoreApplication::processEvents();
    view()->installEventFilter(&counter);
    c.count(); // the first merit of today extends the run
    // A redraw is only scheduled by the merit and comes later from the event loop, hence the wait.
    EXPECT_TRUE(WaitFor([&] { return counter.paints > 0; }, 2000)) << "no redraw after a merit";
    // Taken off before the next image, since a grab sends paint events of its own.
    view()->removeEventFilter(&counter);
    shot = image();
    EXPECT_NE(shot.pixel(today) & 0xFFFFFF, rgb(YearStepColour(0))) << "today's square took a colour";
    // 15, 16 and now 17 December. The day ahead, 31 December, does not join the run.
    EXPECT_TRUE(
        sameRegion(shot, runValue, expectedText(k("3 days"), runValue, 17, totals, QFont::Bold, Qt::AlignLeft)));
    const QRect runDetail(603, 248, 190, 16);
    EXPECT_TRUE(sameRegion(shot, runDetail,
                           expectedText(k("through today"), runDetail, 11, kText, QFont::DemiBold, Qt::AlignLeft)));
}

TEST_F(YearWindowTest, ChineseTextsAtTheNextRedraw)
{
    // Changed while the window is open. The grabbed drawing follows at once because the texts are
    // made when the view is painted, unlike the window's title.
    qputenv("ZORBEL_UI_LANGUAGE", "zh");
    const QImage shot = image();
    const QRect header(260, 18, 300, 32);
    EXPECT_TRUE(sameRegion(
        shot, header, expectedText(QStringLiteral("2026 年"), header, 22, kText, QFont::DemiBold, Qt::AlignHCenter)));
    const QRect detail(603, 248, 190, 16);
    EXPECT_TRUE(sameRegion(
        shot, detail, expectedText(QStringLiteral("截至昨天"), detail, 11, kText, QFont::DemiBold, Qt::AlignLeft)));
    EXPECT_EQ(c.yearWindow()->windowTitle(), k("Merit Year")) << "the title keeps the language it was built in";
}

TEST_F(YearWindowTest, HoverShowsTheDayAndClickOpensItsMonth)
{
    const QPoint at = centre(QDate(2026, 12, 16));
    // Sent straight to the view instead of moving the pointer: the call returns after the tooltip
    // is set, with no hover delay to wait for.
    QHelpEvent help(QEvent::ToolTip, at, view()->mapToGlobal(at));
    QCoreApplication::sendEvent(view(), &help);
    EXPECT_EQ(QToolTip::text(), k("2026-12-16 · 7 merits\nkeys · clicks · scrolls not recorded"))
        << "a day from before the kinds were kept";
    // One pixel up and left of a square's corner falls between the squares, where there is no day
    // to name.
    const QPoint gap = SquareRect(10, 2).topLeft().toPoint() - QPoint(1, 1);
    EXPECT_EQ(view()->dayKeyAt(gap), QString());
    EXPECT_EQ(view()->dayKeyAt(square(0, 2)), QString()) << "a day of the year before";
    EXPECT_EQ(view()->dayKeyAt(square(0, 3)), k("2026-01-01"));

    button("previousYearButton")->click();
    button("previousYearButton")->click();
    const QPoint feb1 = centre(QDate(2024, 2, 1));
    // The press alone opens the month; no release is sent.
    QMouseEvent press(QEvent::MouseButtonPress, feb1, view()->mapToGlobal(feb1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(view(), &press);
    ASSERT_NE(c.calendarWindow(), nullptr);
    EXPECT_TRUE(c.calendarWindow()->isVisible());
    EXPECT_EQ(c.calendarView()->year(), 2024);
    EXPECT_EQ(c.calendarView()->month(), 2);
}

TEST_F(YearWindowTest, ExportButtonWritesTheTotalsInMemoryOrSaysWhyNot)
{
    // Today's first merit, a key by default. It makes the lifetime total 5001 and gives today a
    // row with its kinds.
    c.count(); // counted, not saved yet: the export still has it
    QTemporaryDir dir;
    const QString target = dir.filePath(k("merits.csv"));
    // One answer for each time the save dialog is opened: a good path, a cancel, and a file in a
    // directory that does not exist, which makes the write fail with ENOENT.
    f.dialogs.saveFiles = {target, QString(), dir.filePath(k("missing/merits.json"))};
    QPushButton* exportButton = button("exportButton");
    ASSERT_NE(exportButton, nullptr);
    EXPECT_EQ(exportButton->text(), k("Export…"));
    exportButton->click();
    ASSERT_EQ(f.dialogs.saveSuggestions.size(), 1u);
    EXPECT_TRUE(f.dialogs.saveSuggestions[0].endsWith(k("/zorbel-merit-2026-12-17.csv")));
    QFile f1(target);
    ASSERT_TRUE(f1.open(QIODevice::ReadOnly));
    const QByteArray csv = f1.readAll();
    f1.close();
    // Days without recorded kinds leave the three fields empty rather than writing 0, so unknown
    // and none stay apart: compare the row of 17 December below.
    EXPECT_TRUE(csv.startsWith("date,merits,keys,clicks,scrolls\n2024-01-01,100,,,\n"));
    EXPECT_TRUE(csv.endsWith("2026-12-16,7,,,\n2026-12-17,1,1,0,0\n2026-12-31,7,,,\ntotal,5001\n"))
        << csv.right(80).toStdString();
    EXPECT_TRUE(f.dialogs.shown.empty()) << "a successful export waits for nobody";
    // It says what it wrote and where, in a notice that stays until dismissed.
    ASSERT_EQ(f.dialogs.notices.size(), 1u);
    EXPECT_EQ(f.dialogs.notices[0].message, k("Merits Exported"));
    // Each row ends in a newline. Here that is 22 lines less 2, or 20 days: fifteen of 2024 and
    // five of 2026.
    const qsizetype days = csv.count('\n') - 2; // less the header and the total
    EXPECT_EQ(f.dialogs.notices[0].informative,
              k("%1 days of merits and the lifetime total of 5001 were written to %2.").arg(days).arg(target));

    exportButton->click(); // cancelled
    EXPECT_TRUE(f.dialogs.shown.empty());
    EXPECT_EQ(f.dialogs.notices.size(), 1u) << "a cancelled export says nothing";

    // The failure is told in a dialog that needs an answer, so the answer is laid ready before the
    // click.
    f.dialogs.answer(kFirstButton);
    exportButton->click();
    ASSERT_EQ(f.dialogs.shown.size(), 1u);
    EXPECT_EQ(f.dialogs.shown[0].message, k("Unable to Export Merits"));
    EXPECT_EQ(f.dialogs.notices.size(), 1u) << "no success told for a failure";
    EXPECT_TRUE(f.dialogs.shown[0].informative.contains(SystemReason(ENOENT)))
        << f.dialogs.shown[0].informative.toStdString();
    // Both the save dialog and the failure belong to the year window that asked, not to the fish.
    ASSERT_NE(c.yearWindow()->windowHandle(), nullptr);
    EXPECT_EQ(f.dialogs.shown[0].owner, c.yearWindow()->windowHandle());
    // The three exports so far, the cancelled one included.
    ASSERT_EQ(f.dialogs.saveOwners.size(), 3u);
    for (QWindow* owner : f.dialogs.saveOwners)
        EXPECT_EQ(owner, c.yearWindow()->windowHandle());

    // Keys typed into the save dialog are merits too: the file has them in the day and the
    // lifetime total alike.
    f.dialogs.saveFiles = {target};
    // Two merits arrive while the dialog is open. They can only be in the file if the totals are
    // read after it closes: today goes from 1 to 3 and the lifetime total from 5001 to 5003.
    f.dialogs.whileSaveDialogOpen = [this] {
        c.count();
        c.count();
    };
    exportButton->click();
    f.dialogs.whileSaveDialogOpen = nullptr;
    ASSERT_TRUE(f1.open(QIODevice::ReadOnly)) << "written again";
    const QByteArray during = f1.readAll();
    f1.close();
    EXPECT_TRUE(during.endsWith("2026-12-17,3,3,0,0\n2026-12-31,7,,,\ntotal,5003\n")) << during.right(80).toStdString();

    qputenv("ZORBEL_UI_LANGUAGE", "zh");
    // The button's text is set when the window opens, not when it is painted, so the window has to
    // be closed and shown again. The pointer to the button stays good because closing does not
    // destroy the window.
    c.yearWindow()->close();
    c.showMeritYear();
    EXPECT_EQ(exportButton->text(), QStringLiteral("导出…")) << "follows the language when the window opens";
}

// The year's merits by kind under its total, and its punch card from the pixels: the hour of
// the merits holds a circle as large as a cell allows, another hour a smaller one, an empty
// hour only a dot; the busiest weekday and hour in words; the cells' tooltips.
TEST_F(YearWindowTest, ThePunchCardAndTheYearsKindsFromThePixels)
{
    // Five keys and a click make 6 merits in the hour from 12:00, and the scroll an hour later
    // makes 1 in the next, all on a Thursday, weekday 3.
    for (int i = 0; i < 5; ++i)
        c.count(MeritKind::Key);
    c.count(MeritKind::Click); // Thursday, 12:00 to 13:00
    f.clock.advance(3600);
    c.count(MeritKind::Scroll); // 13:00 to 14:00
    const QColor totals = QColor::fromRgbF(0.78f, 0.39f, 0.12f);
    const auto cellCentre = [](int weekday, int hour) {
        return QPoint(kPunchX + kPunchPitch * hour + kPunchPitch / 2, kPunchY + kPunchPitch * weekday + kPunchPitch / 2);
    };
    for (const char* language : {"en", "zh"}) {
        // Set anew for each pass and before the image is taken, as the view picks its language
        // while drawing.
        EnvGuard lang("ZORBEL_UI_LANGUAGE", QByteArray(language));
        const bool zh = language[0] == 'z';
        const QImage shot = image();
        const QPoint full = cellCentre(3, 12);
        EXPECT_EQ(shot.pixel(full) & 0xFFFFFF, rgb(totals)) << language;
        EXPECT_EQ(shot.pixel(full + QPoint(7, 0)) & 0xFFFFFF, rgb(totals)) << language << ": 7 of 8.5 from the centre";
        EXPECT_EQ(shot.pixel(full + QPoint(0, -7)) & 0xFFFFFF, rgb(totals)) << language;
        // One merit against six gives a radius of 8.5 times the root of a sixth, about 3.5, so a
        // point 6 pixels out is already background.
        const QPoint small = cellCentre(3, 13);
        EXPECT_EQ(shot.pixel(small) & 0xFFFFFF, rgb(totals)) << language;
        EXPECT_EQ(shot.pixel(small + QPoint(6, 0)) & 0xFFFFFF, rgb(kBackground))
            << language << ": a sixth of the merits, a circle of 3.5";
        const QPoint empty = cellCentre(0, 0);
        // The dot of an empty hour has a colour of its own, so it cannot be taken for a very small
        // count.
        EXPECT_NE(shot.pixel(empty) & 0xFFFFFF, rgb(totals)) << language;
        EXPECT_EQ(shot.pixel(empty + QPoint(3, 0)) & 0xFFFFFF, rgb(kBackground)) << language << ": only a dot";

        // The kinds are known for today only, out of the five days of 2026 with merit. Thursday
        // has all 7 merits, but its busiest hour only 6.
        const struct {
            QString text;
            QRect rect;
            int size;
            QColor colour;
            QFont::Weight weight;
        } texts[] = {
            {zh ? QStringLiteral("按键 5 · 点击 1 · 滚动 1（5 天中的 1 天）") : k("5 keys · 1 click · 1 scroll on 1 of 5 days"),
             QRect(24, 266, 576, 16), 11, kText, QFont::DemiBold},
            {zh ? QStringLiteral("何时积累功德") : k("When you earn merit"), QRect(24, 288, 500, 20), 13, kText,
             QFont::DemiBold},
            {zh ? QStringLiteral("最忙的星期") : k("BUSIEST WEEKDAY"), QRect(580, 330, 216, 16), 11,
             QColor::fromRgbF(0.49f, 0.42f, 0.34f), QFont::Medium},
            {zh ? QStringLiteral("星期四") : k("Thursday"), QRect(580, 348, 216, 26), 17, totals, QFont::Bold},
            {zh ? QStringLiteral("功德 7") : k("7 merits"), QRect(580, 378, 216, 16), 11, kText, QFont::DemiBold},
            {k("12:00–13:00"), QRect(580, 424, 216, 26), 17, totals, QFont::Bold},
            {zh ? QStringLiteral("功德 6") : k("6 merits"), QRect(580, 454, 216, 16), 11, kText, QFont::DemiBold},
        };
        for (const auto& t : texts)
            EXPECT_TRUE(sameRegion(shot, t.rect, expectedText(t.text, t.rect, t.size, t.colour, t.weight, Qt::AlignLeft)))
                << language << " " << t.text.toStdString();

        const struct {
            QPoint at;
            QString text;
        } tips[] = {
            {full, zh ? QStringLiteral("星期四 12:00–13:00 · 功德 6") : k("Thursday 12:00–13:00 · 6 merits")},
            {empty, zh ? QStringLiteral("星期一 00:00–01:00 · 功德 0") : k("Monday 00:00–01:00 · 0 merits")},
            {centre(QDate(2026, 12, 17)), zh ? QStringLiteral("2026-12-17 · 功德 7\n按键 5 · 点击 1 · 滚动 1")
                                            : k("2026-12-17 · 7 merits\n5 keys · 1 click · 1 scroll")},
        };
        for (const auto& tip : tips) {
            // Each from no tooltip: one still fading out would answer with its old text.
            QToolTip::hideText();
            // Hiding is not immediate, so the test waits until no tooltip is visible before it
            // asks for the next.
            WaitFor([] { return !QToolTip::isVisible(); }, 2000);
            QHelpEvent help(QEvent::ToolTip, tip.at, view()->mapToGlobal(tip.at));
            QCoreApplication::sendEvent(view(), &help);
            EXPECT_EQ(QToolTip::text(), tip.text) << language;
        }
    }
    // Another year has its own card: 2025 has none.
    button("previousYearButton")->click();
    // With no card for 2025 the place of the full circle is no longer in its colour, and the
    // busiest weekday is a dash.
    const QImage before = image();
    EXPECT_NE(before.pixel(cellCentre(3, 12)) & 0xFFFFFF, rgb(totals));
    EXPECT_TRUE(sameRegion(before, QRect(580, 348, 216, 26),
                           expectedText(k("–"), QRect(580, 348, 216, 26), 17, totals, QFont::Bold, Qt::AlignLeft)));
}
