// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include "core/PreferenceKeys.h"
#include "calendar/CalendarModel.h"
#include "calendar/widgets/MeritCalendarView.h"
#include "core/UiText.h"

#include "ui/UiFonts.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QPushButton>
#include <QRawFont>
#include <QTextLayout>
#include <QToolTip>

using namespace CalendarModel;

namespace {
struct CalendarWindowTest : ::testing::Test {
    EnvGuard tz{"TZ", QByteArray("UTC")};
    TempHome home;
    ControllerFixture f;
    MeritController& c = f.c();
    void SetUp() override
    {
        f.clock.set(LocalTime(2025, 12, 31, 23, 59, 40));
        c.loadState();
    }
    QPushButton* button(const char* name) { return c.calendarView()->findChild<QPushButton*>(QLatin1String(name)); }
};

// A text drawn alone on the calendar's background, as the view draws it into a box of that size.
QImage textAlone(const QString& text, QSize size, double fontSize, QFont::Weight weight,
                 const QColor& color = MeritCalendarView::textColor())
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(MeritCalendarView::backgroundColor());
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    MeritCalendarView::drawText(p, text, QRectF(QPointF(0, 0), QSizeF(size)), fontSize, color, weight);
    p.end();
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage grabbed(QWidget* w)
{
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Colour at a point of the rendered calendar.
QRgb pixelAt(QWidget* w, QPoint p)
{
    return w->grab().toImage().pixel(p) & 0xFFFFFF;
}
} // namespace

TEST_F(CalendarWindowTest, OpensOnTheCurrentMonthStepsAndIsReused)
{
    c.showMeritCalendar();
    QWidget* window = c.calendarWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(560, 430));
    EXPECT_EQ(c.calendarView()->year(), 2025);
    EXPECT_EQ(c.calendarView()->month(), 12);
    button("nextMonthButton")->click();
    EXPECT_EQ(c.calendarView()->year(), 2026);
    EXPECT_EQ(c.calendarView()->month(), 1);
    button("previousMonthButton")->click();
    c.shiftCalendarMonth(-1); // the controller's operation steps the same way as the button
    EXPECT_EQ(c.calendarView()->month(), 11);
    window->close();
    EXPECT_FALSE(window->isVisible());
    c.showMeritCalendar();
    EXPECT_EQ(c.calendarWindow(), window) << "the same window";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(c.calendarView()->month(), 11) << "keeps the month it showed";
}

TEST_F(CalendarWindowTest, TodaysHighlightMovesAfterMidnightAndOpeningRollsTheDayOver)
{
    c.showMeritCalendar();
    MeritCalendarView* v = c.calendarView();
    // 31 December 2025 is a Wednesday: column 2, row 4.
    const QPoint dec31(14 + 76 * 2 + 6, 112 + 51 * 4 + 6);
    const QRgb background = QColor::fromRgbF(0.97f, 0.94f, 0.88f).rgb() & 0xFFFFFF;
    EXPECT_NE(pixelAt(v, dec31), background) << "highlighted";
    f.clock.set(LocalTime(2026, 1, 1, 0, 0, 10));
    c.showMeritCalendar(); // rolls the day over first
    EXPECT_EQ(c.currentDayKey(), QStringLiteral("2026-01-01"));
    EXPECT_EQ(pixelAt(v, dec31), background) << "no longer today";
}

TEST_F(CalendarWindowTest, LanguageFollowsEveryRedrawButTheTitleKeepsItsOwn)
{
    EnvGuard zh("ZORBEL_UI_LANGUAGE", QByteArray("zh"));
    c.showMeritCalendar();
    EXPECT_EQ(c.calendarWindow()->windowTitle(), QStringLiteral("功德日历"));
    const QRect header(90, 18, 380, 32);
    const QImage chinese = grabbed(c.calendarView()).copy(header);
    EXPECT_EQ(chinese, textAlone(QStringLiteral("2025 年 12 月"), header.size(), 22, QFont::DemiBold));
    qputenv("ZORBEL_UI_LANGUAGE", "en");
    const QImage english = grabbed(c.calendarView()).copy(header);
    EXPECT_EQ(english, textAlone(QStringLiteral("2025 / 12"), header.size(), 22, QFont::DemiBold))
        << "the header switched";
    EXPECT_EQ(c.calendarWindow()->windowTitle(), QStringLiteral("功德日历"));
}

TEST_F(CalendarWindowTest, CountingRedrawsTheOpenCalendar)
{
    c.showMeritCalendar();
    const QRect lifetime(24, 62, 250, 28);
    const QRect month(286, 62, 250, 28);
    const auto totalsLine = [](const char* text, const QRect& r) {
        return textAlone(QString::fromUtf8(text), r.size(), 17, QFont::Bold, MeritCalendarView::totalsColor());
    };
    const QImage before = grabbed(c.calendarView());
    EXPECT_EQ(before.copy(lifetime), totalsLine("Total Merit  0", lifetime));
    c.count();
    c.count();
    const QImage after = grabbed(c.calendarView());
    EXPECT_EQ(after.copy(lifetime), totalsLine("Total Merit  2", lifetime)) << "redrawn after counting";
    EXPECT_EQ(after.copy(month), totalsLine("This Month  2", month));
}

namespace {
bool HasCjkFont()
{
    const QStringList families = QFontDatabase::families();
    return families.contains(QStringLiteral("Noto Sans CJK SC"))
        || families.contains(QStringLiteral("WenQuanYi Micro Hei"));
}

// The family that draws a full-width parenthesis in the app's own font.
QString FamilyOfFullWidthParenthesis()
{
    QTextLayout layout(QStringLiteral("（"), UiFont(15, QFont::DemiBold));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    return runs.isEmpty() ? QString() : runs.first().rawFont().familyName();
}
} // namespace

// The app's own font, measured: short texts keep the requested size, long ones shrink to the
// largest size whose ink stays clear of the box, and one size larger would not.
TEST(CalendarText, FittingSizeIsTheLargestThatFits)
{
    ASSERT_TRUE(HasCjkFont()) << "a CJK font (fonts-noto-cjk or fonts-wqy-microhei) is needed for this test";
    const QSizeF box(70, 20);
    const QRectF room(1, 1, 68, 18);
    const struct {
        const char* text;
        int partSize; // by the number of characters
        bool keepsPartSize;
    } cases[] = {{"0 (01)", 15, true},
                 {"0（01）", 15, true},
                 {"99999 (05)", 11, true},
                 {"1234（08）", 15, false},
                 {"99999999 (31)", 10, false},
                 {"18446744073709551615（28）", 10, false},
                 {"18446744073709551615 (28)", 10, false}};
    for (const auto& tc : cases) {
        const QString text = QString::fromUtf8(tc.text);
        ASSERT_EQ(CellFontSize(text.size()), tc.partSize) << tc.text;
        const UiTextFit fit = UiFitText(text, tc.partSize, QFont::DemiBold, box);
        if (tc.keepsPartSize)
            EXPECT_EQ(fit.pixelSize, tc.partSize) << tc.text;
        else
            EXPECT_LT(fit.pixelSize, tc.partSize) << tc.text;
        const QRectF ink = UiTextInk(text, UiFont(fit.pixelSize, QFont::DemiBold), box).translated(0, fit.dy);
        EXPECT_TRUE(room.contains(ink)) << tc.text << " at " << fit.pixelSize;
        if (fit.pixelSize < tc.partSize) {
            const QRectF larger = UiTextInk(text, UiFont(fit.pixelSize + 1, QFont::DemiBold), box);
            EXPECT_TRUE(larger.width() > room.width() || larger.height() > room.height() || larger.left() < room.left())
                << tc.text << " would fit at " << fit.pixelSize + 1;
        }
    }
}

// Counts of 1 to 20 digits, drawn by the real view in both languages: every cell's text box
// keeps a clear border (nothing was cut at its edge) and holds ink (something was drawn).
TEST_F(CalendarWindowTest, CellsShowEveryDigitOfCountsOfOneToTwentyDigits)
{
    ASSERT_TRUE(HasCjkFont()) << "a CJK font (fonts-noto-cjk or fonts-wqy-microhei) is needed for this test";
    const QString family = FamilyOfFullWidthParenthesis();
    EXPECT_TRUE(family.contains(QLatin1String("CJK")) || family.contains(QLatin1String("WenQuanYi")))
        << "the Chinese parenthesis is drawn by " << family.toStdString();
    DailyTotals totals;
    const QByteArray digits("12345678901234567890");
    for (int k = 1; k <= 19; ++k)
        totals.insert(CellKey(2025, 12, k), digits.left(k).toLongLong());
    totals.insert(CellKey(2025, 12, 20), -1); // read back as 18446744073709551615, twenty digits
    // Seeded as a saved store would hold them.
    f.prefs.setDailyTotals(PrefKey::dailyTotals, totals);
    c.loadState();
    const QRgb background = MeritCalendarView::backgroundColor().rgb();
    for (const char* language : {"zh", "en"}) {
        EnvGuard lang("ZORBEL_UI_LANGUAGE", QByteArray(language));
        c.showMeritCalendar();
        const QImage image = grabbed(c.calendarView());
        const Month m = Layout(2025, 12, 0, totals, QString(), IsChineseUI());
        for (int k = 1; k <= 20; ++k) {
            const Cell& cell = m.cells[size_t(k - 1)];
            ASSERT_EQ(cell.text.size() - (language[0] == 'z' ? 4 : 5), k) << "the count has " << k << " digits";
            const QRect r = cell.textRect.toRect();
            int inkPixels = 0;
            QString touched;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    if (image.pixel(x, y) == background)
                        continue;
                    ++inkPixels;
                    const bool edge = x == r.left() || x == r.right() || y == r.top() || y == r.bottom();
                    if (edge && touched.isEmpty())
                        touched = QStringLiteral("%1,%2").arg(x - r.left()).arg(y - r.top());
                }
            EXPECT_TRUE(touched.isEmpty()) << language << " " << cell.text.toStdString() << ": ink at the box edge ("
                                           << touched.toStdString() << ")";
            EXPECT_GT(inkPixels, 20) << language << " " << cell.text.toStdString() << ": nothing drawn";
        }
    }
}

// Hovering a day of the month: its merits and, when known, what they were made of, numbers
// grouped, in the interface language; nothing between the days.
TEST_F(CalendarWindowTest, ADaysTooltipGivesItsMeritsAndItsKinds)
{
    f.prefs.setDailyTotals(PrefKey::dailyTotals, {{CellKey(2025, 12, 30), 1368}, {CellKey(2025, 12, 29), 2400}});
    f.prefs.setDailyKinds(PrefKey::dailyKinds, {{CellKey(2025, 12, 30), {1234, 120, 14}}});
    c.loadState();
    for (int i = 0; i < 3; ++i)
        c.count(MeritKind::Key);
    c.count(MeritKind::Click);
    c.count(MeritKind::Scroll);
    c.showMeritCalendar();
    MeritCalendarView* v = c.calendarView();
    const auto tooltipAt = [&](int day) {
        // Each from no tooltip: one still fading out would answer with its old text.
        QToolTip::hideText();
        WaitFor([] { return !QToolTip::isVisible(); }, 2000);
        const auto month = Layout(2025, 12, 0, {}, QString(), false);
        const Cell& cell = month.cells[size_t(day - 1)];
        const QPoint at = cell.box.center().toPoint();
        QHelpEvent help(QEvent::ToolTip, at, v->mapToGlobal(at));
        QCoreApplication::sendEvent(v, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const struct {
        const char* language;
        int day;
        const char* text;
    } cases[] = {
        {"en", 30, "2025-12-30 · 1,368 merits\n1,234 keys · 120 clicks · 14 scrolls"},
        {"zh", 30, "2025-12-30 · 功德 1,368\n按键 1,234 · 点击 120 · 滚动 14"},
        {"en", 31, "2025-12-31 · 5 merits\n3 keys · 1 click · 1 scroll"},
        {"en", 29, "2025-12-29 · 2,400 merits\nkeys · clicks · scrolls not recorded"},
        {"zh", 29, "2025-12-29 · 功德 2,400\n按键 · 点击 · 滚动 未记录"},
        {"en", 1, "2025-12-01 · 0 merits"},
    };
    for (const auto& tc : cases) {
        EnvGuard lang("ZORBEL_UI_LANGUAGE", QByteArray(tc.language));
        EXPECT_EQ(tooltipAt(tc.day), QString::fromUtf8(tc.text)) << tc.language << " " << tc.day;
    }
    QToolTip::hideText();
    const QPoint gap(14 + 74 + 1, 112 + 20); // between the first two columns
    QHelpEvent between(QEvent::ToolTip, gap, v->mapToGlobal(gap));
    QCoreApplication::sendEvent(v, &between);
    EXPECT_FALSE(between.isAccepted()) << "no tooltip between the days";
}
