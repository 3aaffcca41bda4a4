// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackFixtures.h"
#include "TestSupport.h"

#include "appearance/AppearanceCatalogue.h"
#include "appearance/widgets/AppearancePicker.h"
#include "appearance/PackFileImport.h"
#include "core/PreferenceKeys.h"
#include "packs/ZBAppearancePackStore.h"
#include "scene/MeritView.h"
#include "ui/widgets/QtModalDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>

using namespace Fixtures;

namespace {

// Tests how an appearance is chosen, shown, stored and removed, first through a whole controller
// and then on the catalogue, the picker and the file import alone. A fixture test writes packs
// into the pack directory, starts the controller with startWith(), and queues one scripted answer
// for each dialog it expects. The call that opens the dialogs then runs those answers in order: an
// answer inspects and clicks the live tiles and returns the button to press. Answers must
// therefore be queued before that call, and the view, the preferences and the disk are checked
// once it returns.
struct Appearance : ::testing::Test {
    // Members are built in this order and destroyed in reverse: the home exists before the
    // controller fixture and outlasts it, and c can refer into f only because f comes first.
    TempHome home;
    ControllerFixture f;
    MeritController& c = f.c();
    QTemporaryDir work;

    QString install(const QString& id, const QString& en = QString())
    {
        QJsonObject m = Manifest(id);
        // Without a name the identifier becomes the English title, so tiles can be told apart by
        // their text. archive() leaves the name as Manifest sets it, and such packs show up in the
        // checks as "Test".
        m[QStringLiteral("name_en")] = en.isEmpty() ? id : en;
        return WritePack(home.packsDir() + QLatin1Char('/') + id + QStringLiteral(".zbxpackdata"), m);
    }
    QString archive(const QString& id)
    {
        return MakeArchive(work.path() + QLatin1Char('/') + id + QStringLiteral(".zbxpack"), Manifest(id));
    }
    QString badArchive(const QString& name)
    {
        QJsonObject m = Manifest(QStringLiteral("bad.pack"));
        // This one field makes the import fail; OpeningFilesTable checks the message that results.
        m[QStringLiteral("plus_y")] = 1;
        return MakeArchive(work.path() + QLatin1Char('/') + name, m);
    }
    void startWith(const QString& storedId = QString())
    {
        // The identifier has to be stored before start(), which is where the remembered appearance
        // is read. A failed ASSERT in this helper ends the helper only, and the calling test goes
        // on.
        if (!storedId.isEmpty())
            f.prefs.setString(PrefKey::selectedAppearanceId, storedId);
        f.start();
        // A remembered pack is decoded on another thread and shown once ready.
        ASSERT_TRUE(WaitFor([&] { return !c.loadingAppearance(); }));
    }
    static QList<QToolButton*> tiles(const AlertRequest& r)
    {
        // The tiles are looked up anew on each call, because a pack imported while the picker is
        // open changes the tiles under the same accessory. Sorting by tag gives the order of the
        // items, so index 0 is the woodfish and the packs follow.
        auto list = r.accessory->findChildren<QToolButton*>();
        std::sort(list.begin(), list.end(),
                  [](auto* a, auto* b) { return a->property("tag").toInt() < b->property("tag").toInt(); });
        return list;
    }
    static QStringList checkedTitles(const AlertRequest& r)
    {
        // A list rather than one title, since two tiles that share an identifier can be checked
        // together.
        QStringList out;
        for (auto* t : tiles(r))
            if (t->isChecked())
                out << t->text();
        return out;
    }
};

} // namespace

// Covers both directions: applying a pack stores its identifier and leaves the stored scene as it
// was, while falling back to the woodfish stores the built-in identifier and sets the scene to 0.
TEST_F(Appearance, ApplyingTable)
{
    install(QStringLiteral("shown.pack"));
    startWith();
    EXPECT_EQ(c.selectedAppearanceId(), QStringLiteral("builtin.woodfish"));
    EXPECT_EQ(f.prefs.integerForKey(PrefKey::selectedScene), 0);

    f.prefs.setInteger(PrefKey::selectedScene, 9); // to see that applying a pack leaves it alone
    c.applyAppearanceId(QStringLiteral("shown.pack"));
    EXPECT_EQ(c.view()->appearancePack()->identifier, QStringLiteral("shown.pack"));
    EXPECT_EQ(f.prefs.stringForKey(PrefKey::selectedAppearanceId), QStringLiteral("shown.pack"));
    EXPECT_EQ(f.prefs.integerForKey(PrefKey::selectedScene), 9);

    // Three ways to end at the woodfish: an identifier that differs from an installed one only in
    // case, one that is not installed, and the built-in one itself.
    const QString fallbacks[] = {QStringLiteral("Shown.pack"), QStringLiteral("gone.pack"),
                                 QStringLiteral("builtin.woodfish")};
    for (const QString& id : fallbacks) {
        // The pack is put back before each fallback; otherwise the second and third rounds would
        // begin at the woodfish and pass without anything having changed.
        c.applyAppearanceId(QStringLiteral("shown.pack"));
        c.applyAppearanceId(id);
        EXPECT_EQ(c.view()->appearancePack(), nullptr) << id.toStdString();
        EXPECT_EQ(c.selectedAppearanceId(), QStringLiteral("builtin.woodfish"));
        EXPECT_EQ(f.prefs.stringForKey(PrefKey::selectedAppearanceId), QStringLiteral("builtin.woodfish"));
        EXPECT_EQ(f.prefs.integerForKey(PrefKey::selectedScene), 0);
    }
}

TEST_F(Appearance, StartUpRestoresAnInstalledPackAndDropsAStaleOne)
{
    install(QStringLiteral("kept.pack"));
    startWith(QStringLiteral("kept.pack"));
    ASSERT_NE(c.view()->appearancePack(), nullptr);

    // A second controller with preferences of its own, reading the same pack directory, where
    // deleted.pack was never installed.
    ControllerFixture g;
    g.prefs.setString(PrefKey::selectedAppearanceId, QStringLiteral("deleted.pack"));
    g.start();
    // Checked straight after start() with no wait: a missing pack is settled inside that call,
    // because no decoding is begun for it.
    EXPECT_FALSE(g.c().loadingAppearance()) << "nothing to decode";
    EXPECT_EQ(g.c().view()->appearancePack(), nullptr);
    EXPECT_EQ(g.prefs.stringForKey(PrefKey::selectedAppearanceId), QStringLiteral("builtin.woodfish"));
}

// The pack remembered at start shows once decoded on another thread: until then the woodfish
// shows and counts, the pack stays the chosen one, and an appearance applied meanwhile wins.
TEST_F(Appearance, ARememberedPackShowsOnceDecodedAndMeritsCountMeanwhile)
{
    install(QStringLiteral("kept.pack"));
    f.prefs.setString(PrefKey::selectedAppearanceId, QStringLiteral("kept.pack"));
    // start() is called directly here, since startWith() would wait until the state this test
    // looks at had passed.
    f.start();
    EXPECT_TRUE(c.loadingAppearance());
    EXPECT_EQ(c.view()->appearancePack(), nullptr) << "the woodfish while the pack decodes";
    EXPECT_EQ(c.selectedAppearanceId(), QStringLiteral("kept.pack"));
    // These two merits are counted on the woodfish; the total of 2 further down shows that
    // swapping in the decoded pack neither loses nor repeats them.
    c.count();
    c.count();
    ASSERT_TRUE(WaitFor([&] { return !c.loadingAppearance(); }));
    ASSERT_NE(c.view()->appearancePack(), nullptr);
    EXPECT_EQ(c.view()->appearancePack()->identifier, QStringLiteral("kept.pack"));
    EXPECT_TRUE(c.view()->appearancePack()->decoded);
    EXPECT_EQ(c.total(), 2);
    EXPECT_EQ(f.prefs.stringForKey(PrefKey::selectedAppearanceId), QStringLiteral("kept.pack"));

    ControllerFixture g;
    g.prefs.setString(PrefKey::selectedAppearanceId, QStringLiteral("kept.pack"));
    g.start();
    ASSERT_TRUE(g.c().loadingAppearance());
    // Applied while the decoding still runs. The wait that follows lets the decoding finish first,
    // so the checks would catch a late result replacing the newer choice.
    g.c().applyAppearanceId(QStringLiteral("builtin.woodfish"));
    ASSERT_TRUE(WaitFor([&] { return !g.c().loadingAppearance(); }));
    EXPECT_EQ(g.c().view()->appearancePack(), nullptr) << "the later choice stays";
    EXPECT_EQ(g.prefs.stringForKey(PrefKey::selectedAppearanceId), QStringLiteral("builtin.woodfish"));
}

TEST_F(Appearance, APackNamedBuiltinWoodfishIsFoundFirst)
{
    // With nothing stored, the controller starts on the identifier builtin.woodfish. Installed
    // packs are searched before the built-in scene is used, so a pack of that name is what gets
    // shown.
    install(QStringLiteral("builtin.woodfish"));
    startWith();
    EXPECT_NE(c.view()->appearancePack(), nullptr) << "the installed pack wins over the built-in scene";
    f.dialogs.answer([&](const AlertRequest& r) {
        // Highlighting compares identifiers, not positions, so the built-in tile and the pack's
        // tile are both checked.
        EXPECT_EQ(checkedTitles(r).size(), 2) << "both tiles carry the pending identifier";
        return kSecondButton;
    });
    c.showAppearancePicker();
}

TEST_F(Appearance, GridGeometryForOneSixAndSevenItems)
{
    startWith();
    // Tiles are 156 x 154 in two columns, 12 apart across and 8 apart down: the width is 2 * 156 +
    // 12 = 324 and n rows take 162n - 8. One item gives 154, six items give three rows and 478,
    // seven give four rows and 640. The visible height stops at 478, so the scroll bar appears
    // with the seventh item.
    const struct {
        int packs;
        int height;
        int visible;
        bool scroller;
    } cases[] = {{0, 154, 154, false}, {5, 478, 478, false}, {6, 640, 478, true}};
    // Packs add up from case to case: 0, then 5, then 1 more for 6. The woodfish makes the item
    // count one higher.
    int installed = 0;
    for (const auto& tc : cases) {
        while (installed < tc.packs)
            install(QStringLiteral("grid.pack%1").arg(installed++));
        c.reloadAppearancePacks();
        // The pending identifier decides which tile the new grid checks, so it is set before the
        // grid is made.
        c.setPendingAppearanceId(c.selectedAppearanceId());
        // The grid belongs to the caller. appearanceButtons() then answers for this grid, so the
        // buttons are fetched after it is built and used only while it lives.
        std::unique_ptr<QScrollArea> scroll(c.appearanceGrid());
        EXPECT_EQ(int(c.appearanceItems().size()), tc.packs + 1);
        EXPECT_EQ(scroll->widget()->size(), QSize(324, tc.height));
        EXPECT_EQ(scroll->height(), tc.visible);
        EXPECT_EQ(scroll->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, tc.scroller);
        const auto buttons = c.appearanceButtons();
        EXPECT_EQ(buttons[0]->geometry(), QRect(0, 0, 156, 154));
        if (buttons.size() > 1) {
            EXPECT_EQ(buttons[1]->geometry(), QRect(168, 0, 156, 154));
        }
        if (buttons.size() > 6) {
            // Index 6 is the seventh item: row 6 / 2 = 3, column 0, hence y = 3 * 162 = 486.
            EXPECT_EQ(buttons[6]->geometry(), QRect(0, 3 * 162, 156, 154));
        }
        EXPECT_TRUE(buttons[0]->isChecked()) << "the woodfish is shown";
    }
}

TEST_F(Appearance, TileClicksMoveTheHighlightAndOutOfRangeTagsDoNothing)
{
    install(QStringLiteral("a.pack"));
    startWith();
    c.reloadAppearancePacks();
    std::unique_ptr<QScrollArea> scroll(c.appearanceGrid());
    const auto buttons = c.appearanceButtons();
    buttons[1]->click();
    EXPECT_EQ(c.pendingAppearanceId(), QStringLiteral("a.pack"));
    // A click on a checked checkable button would normally switch it off, so the selection has to
    // check it again even though the pending identifier does not change.
    buttons[1]->click(); // clicking the highlighted tile keeps it on
    EXPECT_TRUE(buttons[1]->isChecked());
    EXPECT_FALSE(buttons[0]->isChecked());
    // With two items the valid tags are 0 and 1; -1 and 2 are the nearest values outside on either
    // side.
    c.selectAppearanceTag(-1);
    c.selectAppearanceTag(2);
    EXPECT_EQ(c.pendingAppearanceId(), QStringLiteral("a.pack"));
    EXPECT_TRUE(buttons[1]->isChecked());
}

// Confirm is the first of the picker's three buttons. It applies the highlighted pack and starts a
// strike to show it off, and the total staying at 0 proves that this strike bypasses counting.
TEST_F(Appearance, ConfirmAppliesAndPlaysTheDemonstrationStrikeWithoutAMerit)
{
    install(QStringLiteral("a.pack"));
    startWith();
    f.dialogs.answer([&](const AlertRequest& r) {
        EXPECT_EQ(r.buttons.size(), 3);
        tiles(r)[1]->click();
        return kFirstButton;
    });
    c.showAppearancePicker();
    EXPECT_EQ(c.selectedAppearanceId(), QStringLiteral("a.pack"));
    EXPECT_TRUE(c.strikeActive());
    EXPECT_DOUBLE_EQ(c.activeStrikeDuration(), 0.8);
    EXPECT_EQ(c.total(), 0);
}

// A pack removed on disk while the picker was open (by the pack tool or by hand) is never
// applied from the stale grid: Confirm beeps and the picker comes back as the disk now has it.
TEST_F(Appearance, ConfirmOfAPackRemovedOnDiskWhileThePickerWasOpenAppliesNothing)
{
    install(QStringLiteral("a.pack"));
    startWith();
    f.dialogs.answer([&](const AlertRequest& r) {
        tiles(r)[1]->click();
        // The directory goes after the tile was clicked and before Confirm is returned, so the
        // picker holds a pending identifier that the disk no longer has.
        EXPECT_TRUE(QDir(home.packsDir() + QStringLiteral("/a.pack.zbxpackdata")).removeRecursively());
        return kFirstButton;
    });
    // This second answer exists because a refused Confirm shows the picker again; its Cancel is
    // what ends the loop.
    f.dialogs.answer([&](const AlertRequest& r) {
        EXPECT_EQ(tiles(r).size(), 1) << "only the woodfish is left";
        EXPECT_TRUE(tiles(r)[0]->isChecked());
        return kSecondButton;
    });
    c.showAppearancePicker();
    EXPECT_EQ(f.dialogs.beeps, 1);
    EXPECT_EQ(c.selectedAppearanceId(), QStringLiteral("builtin.woodfish"));
    EXPECT_EQ(c.view()->appearancePack(), nullptr);
    // Compared as "not a.pack", so a preference that was never written passes as well as one that
    // holds the woodfish.
    EXPECT_NE(f.prefs.stringForKey(PrefKey::selectedAppearanceId), std::optional<QString>(QStringLiteral("a.pack")));
}

TEST_F(Appearance, CancelChangesNothing)
{
    install(QStringLiteral("a.pack"));
    startWith();
    // Counting writes is stricter than comparing values: it would also catch a highlight that was
    // stored and then put back.
    const int writes = f.prefs.writes();
    f.dialogs.answer([&](const AlertRequest& r) {
        tiles(r)[1]->click();
        return kSecondButton;
    });
    c.showAppearancePicker();
    EXPECT_EQ(c.selectedAppearanceId(), QStringLiteral("builtin.woodfish"));
    EXPECT_EQ(f.prefs.writes(), writes);
    f.dialogs.answer([&](const AlertRequest& r) {
        EXPECT_EQ(checkedTitles(r), QStringList{QStringLiteral("Woodfish")}) << "reopens on the shown appearance";
        return kSecondButton;
    });
    // The title "Woodfish" is the English one, so the language is set before the second picker is
    // built. The first answer reads no titles and needs no guard.
    EnvGuard en("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    c.showAppearancePicker();
}

// Three passes of one picker call, with the woodfish at tile 0, a.pack at 1 and b.pack at 2.
// Removing the woodfish beeps and changes nothing, removing a.pack drops the list from three tiles
// to two, and Cancel ends the loop.
TEST_F(Appearance, RemoveBeepsForTheWoodfishAndRemovesTheShownPack)
{
    install(QStringLiteral("a.pack"));
    install(QStringLiteral("b.pack"));
    startWith(QStringLiteral("a.pack"));
    ASSERT_NE(c.view()->appearancePack(), nullptr);
    f.dialogs.answer([&](const AlertRequest& r) {
        tiles(r)[0]->click(); // the woodfish
        return kThirdButton;
    });
    f.dialogs.answer([&](const AlertRequest& r) {
        EXPECT_EQ(tiles(r).size(), 3);
        tiles(r)[1]->click(); // a.pack, the one shown
        return kThirdButton;
    });
    f.dialogs.answer([&](const AlertRequest& r) {
        EXPECT_EQ(tiles(r).size(), 2);
        EXPECT_TRUE(tiles(r)[0]->isChecked()) << "the woodfish, now shown, is highlighted";
        // Checked from inside the open picker: the view has left the removed pack before the
        // dialogs end, not after the person closes them.
        EXPECT_EQ(c.view()->appearancePack(), nullptr) << "the main window switched at once";
        return kSecondButton;
    });
    c.showAppearancePicker();
    EXPECT_EQ(f.dialogs.beeps, 1);
    EXPECT_FALSE(QFileInfo::exists(home.packsDir() + QStringLiteral("/a.pack.zbxpackdata")));
    EXPECT_TRUE(QFileInfo::exists(home.packsDir() + QStringLiteral("/b.pack.zbxpackdata")));
    EXPECT_EQ(f.prefs.stringForKey(PrefKey::selectedAppearanceId), QStringLiteral("builtin.woodfish"));
}

TEST_F(Appearance, AFailedRemovalShowsItsAlertAndKeepsThePendingId)
{
    const QString dir = install(QStringLiteral("a.pack"));
    startWith();
    // The pack root is a variable of the whole process. It is changed once the picker has listed
    // a.pack and put back in the next answer, so that the pass after the alert finds the pack
    // again.
    const QByteArray packsRoot = qgetenv("ZORBEL_PACK_ROOT");
    f.dialogs.answer([&](const AlertRequest& r) {
        tiles(r)[1]->click();
        // The store now looks elsewhere, so it refuses to delete the listed pack (code 50).
        qputenv("ZORBEL_PACK_ROOT", QFile::encodeName(work.path()));
        return kThirdButton;
    });
    // The failure alert comes between two passes of the picker. It has a single button, and the
    // pass after it still has a.pack pending, so the person does not lose the selection.
    f.dialogs.answer([&](const AlertRequest& r) {
        qputenv("ZORBEL_PACK_ROOT", packsRoot);
        EXPECT_EQ(r.informative, QStringLiteral("拒绝删除形象包目录之外的文件"));
        EXPECT_EQ(r.buttons.size(), 1);
        return kFirstButton;
    });
    f.dialogs.answer([&](const AlertRequest&) {
        EXPECT_EQ(c.pendingAppearanceId(), QStringLiteral("a.pack"));
        return kSecondButton;
    });
    c.showAppearancePicker();
    EXPECT_TRUE(QFileInfo::exists(dir));
    EXPECT_EQ(f.dialogs.shown.size(), 3u);
}

TEST_F(Appearance, OpeningFilesTable)
{
    startWith();
    // One valid archive: installed, the picker opens with it highlighted; Cancel keeps the shown appearance.
    int replies = -1;
    // This answer runs while openFiles() is still on the stack, so what it sees in replies proves
    // the order: a reply sent after the picker closed would still read -1 here.
    f.dialogs.answer([&](const AlertRequest& r) {
        EXPECT_EQ(replies, 0) << "success is replied before the picker opens";
        EXPECT_EQ(checkedTitles(r), QStringList{QStringLiteral("Test")});
        return kSecondButton;
    });
    c.openFiles({archive(QStringLiteral("one.pack"))}, [&](int s) { replies = s; });
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(c.selectedAppearanceId(), QStringLiteral("builtin.woodfish"));
    EXPECT_FALSE(c.suggestedAppearanceId().has_value());

    // Two valid: one picker, the second highlighted.
    f.dialogs.answer([&](const AlertRequest&) {
        // With several files the last one imported is highlighted, and a single answer suffices
        // because the picker opens once for the whole list.
        EXPECT_EQ(c.pendingAppearanceId(), QStringLiteral("three.pack"));
        return kSecondButton;
    });
    c.openFiles({archive(QStringLiteral("two.pack")), archive(QStringLiteral("three.pack"))}, {});

    // Valid then invalid: the alert, no picker, the first stays installed. The failure is
    // replied before the alert waits for the person.
    f.dialogs.answer([&](const AlertRequest& r) {
        EXPECT_EQ(replies, 1) << "the failure is replied before the alert is dismissed";
        EXPECT_TRUE(r.warning);
        EXPECT_EQ(r.informative, QStringLiteral("形象包基础字段无效"));
        return kFirstButton;
    });
    replies = -1;
    // Files are imported one after another with no undoing: four.pack is already installed when
    // the bad archive fails, and it stays. The reply is 1 for the list as a whole.
    c.openFiles({archive(QStringLiteral("four.pack")), badArchive(QStringLiteral("bad.zbxpack"))},
                [&](int s) { replies = s; });
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(QFileInfo::exists(home.packsDir() + QStringLiteral("/four.pack.zbxpackdata")));

    // Invalid then valid: the second is not imported.
    f.dialogs.answer(kFirstButton);
    // The same pair in the other order. The import stops at the first failure, so the valid
    // five.pack behind it is never reached.
    c.openFiles({badArchive(QStringLiteral("bad2.zbxpack")), archive(QStringLiteral("five.pack"))}, {});
    EXPECT_FALSE(QFileInfo::exists(home.packsDir() + QStringLiteral("/five.pack.zbxpackdata")));

    // An empty list: success, a reload, no picker.
    const size_t alerts = f.dialogs.shown.size();
    replies = -1;
    // An empty list still sends a reply. The unchanged number of dialogs shows that neither a
    // picker nor an alert was opened.
    c.openFiles({}, [&](int s) { replies = s; });
    EXPECT_EQ(replies, 0);
    EXPECT_EQ(f.dialogs.shown.size(), alerts);
    // one, two, three and four: the two bad archives and the skipped five.pack add nothing.
    EXPECT_EQ(c.installedAppearancePacks().size(), 4u);
}

// Uses the real Qt dialogs instead of scripted ones, because what is tested is the nested event
// loop that runs while a dialog is open.
TEST_F(Appearance, TheModalPickerKeepsTheEventLoopRunning)
{
    startWith();
    QtModalDialogs real;
    // runAlert() does not return while the dialog is up, so the timers have to find it themselves,
    // among the top-level windows by its object name.
    const auto visibleDialog = []() -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("alertDialog") && w->isVisible())
                return w;
        return nullptr;
    };
    // alertButton1 is counted from zero: it is the second button, Cancel, which is why
    // kSecondButton is expected below.
    const auto cancel = [](QWidget* dialog) {
        if (auto* b = dialog->findChild<QAbstractButton*>(QStringLiteral("alertButton1")))
            b->click();
    };
    // A timer counts its ticks while the dialog is up and closes it after five: the dialog only
    // ends if timers keep firing during its modal loop (a safety timer ends it otherwise).
    int ticksWhileModal = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // The counter moves only when a visible dialog was found, so ticks before or after the
        // dialog do not count. Comparing with == 5 clicks Cancel once, about 100 ms after the
        // dialog appears.
        if (QWidget* d = visibleDialog(); d && ++ticksWhileModal == 5)
            cancel(d);
    });
    tick.start(20);
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        if (QWidget* d = visibleDialog())
            cancel(d);
    });
    // Ends the dialog after 20 s if the ticks did not, so the test fails on the tick count instead
    // of hanging.
    safety.start(20000);
    AlertRequest r;
    r.message = QStringLiteral("Change Appearance");
    r.buttons = {QStringLiteral("Confirm"), QStringLiteral("Cancel"), QStringLiteral("Remove Selected Pack")};
    r.accessory = c.appearanceGrid();
    EXPECT_EQ(real.runAlert(r), kSecondButton);
    // The grid stays the test's own after the dialog has ended, so it is deleted here.
    delete r.accessory;
    EXPECT_GE(ticksWhileModal, 5) << "timers fire while the dialog is modal";
}

// A pack opened while the picker is open (the import runs inside the picker's modal loop, as
// a forwarded second launch does): the one open picker shows it highlighted, no second picker
// opens, and Remove then Confirm act only on what that picker shows.
TEST_F(Appearance, APackOpenedWhileThePickerIsOpenIsShownByTheOpenPicker)
{
    install(QStringLiteral("a.pack"));
    startWith();
    EnvGuard en("ZORBEL_UI_LANGUAGE", QByteArray("en"));
    // Both archives are made before the picker opens, so the answers do nothing but open them.
    const QString late = archive(QStringLiteral("late.pack"));
    const QString later = archive(QStringLiteral("later.pack"));
    f.dialogs.answer([&](const AlertRequest& r) {
        EXPECT_EQ(checkedTitles(r), QStringList{QStringLiteral("Woodfish")});
        int replied = -1;
        // Called from within the answer, while the picker's own dialog call is still running. The
        // reply and the new tile must both be there when openFiles() returns, since the next lines
        // check them at once.
        c.openFiles({late}, [&](int s) { replied = s; });
        EXPECT_EQ(replied, 0);
        EXPECT_EQ(tiles(r).size(), 3) << "the open picker lists the new pack";
        EXPECT_EQ(checkedTitles(r), QStringList{QStringLiteral("Test")});
        EXPECT_EQ(c.pendingAppearanceId(), QStringLiteral("late.pack"));
        return kThirdButton; // removes the pack it highlights, late.pack
    });
    // With late.pack removed, the highlight is back on the woodfish. Opening later.pack moves it
    // once more, and Confirm applies what is highlighted now, not what was highlighted when this
    // pass began.
    f.dialogs.answer([&](const AlertRequest& r) {
        EXPECT_EQ(tiles(r).size(), 2);
        EXPECT_EQ(checkedTitles(r), QStringList{QStringLiteral("Woodfish")});
        c.openFiles({later}, {});
        EXPECT_EQ(checkedTitles(r), QStringList{QStringLiteral("Test")});
        return kFirstButton;
    });
    c.showAppearancePicker();
    // A picker opened inside the first one's answer would have raised the depth to 2.
    EXPECT_EQ(f.dialogs.maxDepth, 1) << "no picker was stacked on the open one";
    EXPECT_FALSE(QFileInfo::exists(home.packsDir() + QStringLiteral("/late.pack.zbxpackdata")));
    EXPECT_TRUE(QFileInfo::exists(home.packsDir() + QStringLiteral("/a.pack.zbxpackdata")));
    EXPECT_EQ(c.selectedAppearanceId(), QStringLiteral("later.pack"));
    // The controller forgets the picker once it closes; a stale pointer here would send the next
    // opened pack to a picker that is gone.
    EXPECT_EQ(c.openPicker(), nullptr);
    // Closed, the picker opens again as a picker of its own.
    f.dialogs.answer(kSecondButton);
    c.showAppearancePicker();
}

// A failed removal's alert runs inside the picker; a pack opened meanwhile is highlighted by
// the next pass instead of a picker of its own.
TEST_F(Appearance, APackOpenedWhileThePickersOwnAlertIsOpenWaitsForTheNextPass)
{
    install(QStringLiteral("a.pack"));
    startWith();
    const QByteArray packsRoot = qgetenv("ZORBEL_PACK_ROOT");
    const QString late = archive(QStringLiteral("late.pack"));
    f.dialogs.answer([&](const AlertRequest& r) {
        tiles(r)[1]->click();
        qputenv("ZORBEL_PACK_ROOT", QFile::encodeName(work.path())); // the removal is refused
        return kThirdButton;
    });
    f.dialogs.answer([&](const AlertRequest&) {
        // The root is restored before the import, so that late.pack lands in the directory the
        // next pass lists.
        qputenv("ZORBEL_PACK_ROOT", packsRoot);
        c.openFiles({late}, {});
        return kFirstButton;
    });
    f.dialogs.answer([&](const AlertRequest& r) {
        // The woodfish, a.pack and late.pack. The import has replaced the pending a.pack, which a
        // failed removal would otherwise keep.
        EXPECT_EQ(tiles(r).size(), 3);
        EXPECT_EQ(c.pendingAppearanceId(), QStringLiteral("late.pack"));
        EXPECT_TRUE(tiles(r)[2]->isChecked());
        return kSecondButton;
    });
    c.showAppearancePicker();
    EXPECT_EQ(f.dialogs.maxDepth, 1) << "no picker opened over the failure alert";
    ASSERT_EQ(f.dialogs.shown.size(), 3u);
    // The number of buttons tells the dialogs apart: the picker has three and the failure alert
    // one.
    EXPECT_EQ(f.dialogs.shown[2].buttons.size(), 3) << "the third alert is the picker's next pass";
}

// With more rows than fit, the picker opens scrolled so that the highlighted tile is in view.
TEST_F(Appearance, TheHighlightedTileIsInViewWhenThePickerOpens)
{
    // Eight packs and the woodfish make nine tiles in five rows, 5 * 162 - 8 = 802 high, of which
    // 478 show at a time.
    for (int i = 0; i < 8; ++i)
        install(QStringLiteral("grid.pack%1").arg(i));
    startWith();
    c.reloadAppearancePacks();
    // Tiles in rows 0, 1, 3 and 4. The first two fit without scrolling; row 3 starts at 486 and
    // row 4 at 648, both below the visible 478, so they pass only if the grid was scrolled. Tile n
    // shows pack n - 1, as the woodfish takes index 0.
    for (int index : {0, 3, 6, 8}) {
        c.setPendingAppearanceId(c.appearanceItems().empty() || index == 0
                                     ? QStringLiteral("builtin.woodfish")
                                     : QStringLiteral("grid.pack%1").arg(index - 1));
        std::unique_ptr<QScrollArea> scroll(c.appearanceGrid());
        // Shown and given a round of events first, so that the positions read below are those of a
        // laid-out, scrolled widget.
        scroll->show();
        QCoreApplication::processEvents();
        QAbstractButton* tile = c.appearanceButtons()[index];
        ASSERT_TRUE(tile->isChecked()) << index;
        // The tile's rectangle in the viewport's coordinates, which already include the scroll
        // offset; contains() then asks for the whole tile, not just an edge.
        const QRect inView = QRect(tile->mapTo(scroll->viewport(), QPoint(0, 0)), tile->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(inView)) << "tile " << index << " at " << inView.y();
    }
}

// The tile shows its image at its natural size up to the image area, draws every title on the
// same line, and marks the highlighted tile with the accent colour.
TEST_F(Appearance, TilesShowImagesAtNaturalSizeAlignedTitlesAndAnAccentedSelection)
{
    QJsonObject big = Manifest(QStringLiteral("big.pack"));
    WritePack(home.packsDir() + QStringLiteral("/big.pack.zbxpackdata"), big,
              {{QStringLiteral("preview.png"), Png(300, 200)}});
    install(QStringLiteral("small.pack"), QStringLiteral("Test")); // the same title as big.pack
    startWith();
    c.reloadAppearancePacks();
    c.setPendingAppearanceId(QStringLiteral("builtin.woodfish"));
    std::unique_ptr<QScrollArea> scroll(c.appearanceGrid());
    const auto buttons = c.appearanceButtons();
    ASSERT_EQ(buttons.size(), 3);
    const QRect woodfish = buttons[0]->property("imageRect").toRect();
    EXPECT_EQ(woodfish.size(), QSize(120, 125)) << "the woodfish is not scaled";
    // The two packs share a title, so the test does not count on their order and finds big.pack by
    // identifier. The other pack is at 3 - bigIndex, which turns 1 into 2 and 2 into 1.
    const int bigIndex = c.appearanceItems()[1].id == QStringLiteral("big.pack") ? 1 : 2;
    // The 300 x 200 preview is limited by its width: at 148 wide the height is 148 * 200 / 300 =
    // 98.67, cut to 98.
    EXPECT_EQ(buttons[bigIndex]->property("imageRect").toRect().size(), QSize(148, 98)) << "scaled down to fit";
    EXPECT_EQ(buttons[3 - bigIndex]->property("imageRect").toRect().size(), QSize(32, 32)) << "never scaled up";

    scroll->show();
    QCoreApplication::processEvents();
    const QColor accent = buttons[0]->palette().color(QPalette::Highlight);
    // Finds where a title begins by drawing the tile and scanning down from y = 128, below the
    // image. The first row with a pixel about as dark as the text colour is the answer, or -1 when
    // there is none. Leaving out 20 pixels at each side keeps the frame from being taken for text.
    const auto titleRows = [](QAbstractButton* b) {
        const QImage img = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRgb text = b->palette().color(QPalette::Text).rgb();
        int top = -1;
        for (int y = 128; y < img.height() && top < 0; ++y)
            for (int x = 20; x < img.width() - 20; ++x)
                if (qGray(img.pixel(x, y)) < qGray(text) + 60) {
                    top = y;
                    break;
                }
        return top;
    };
    // Both tiles carry the same title, so their letters have the same tops and a difference can
    // come only from where the title is placed; the previews above them differ in height.
    const int firstTitle = titleRows(buttons[1]);
    EXPECT_GT(firstTitle, 0);
    EXPECT_EQ(titleRows(buttons[2]), firstTitle) << "titles on one line";
    const QImage on = buttons[0]->grab().toImage();
    const QImage off = buttons[1]->grab().toImage();
    // x = 1 lies in the left frame and y = 77 is half of the 154 high tile, away from corners and
    // title. The same pixel on an unselected tile must differ, or the frame would tell nothing.
    EXPECT_EQ(QColor(on.pixel(1, 77)).rgb(), accent.rgb()) << "the highlighted tile has an accent frame";
    EXPECT_NE(QColor(off.pixel(1, 77)).rgb(), accent.rgb());
}

// The appearance units on their own, without the controller.
TEST(AppearanceUnits, CatalogueFindsExactIdentifiersAndListsTheWoodfishFirst)
{
    TempHome home;
    QJsonObject m = Manifest(QStringLiteral("unit.pack"));
    m[QStringLiteral("name_en")] = QStringLiteral("Unit Pack");
    WritePack(home.packsDir() + QStringLiteral("/unit.pack.zbxpackdata"), m);
    AppearanceCatalogue catalogue;
    // The woodfish is listed even by a catalogue that has not read the disk, so a picker always
    // has one item.
    EXPECT_TRUE(catalogue.items().size() == 1 && catalogue.packs().empty()) << "nothing read before reload";
    catalogue.reload();
    ASSERT_EQ(catalogue.packs().size(), 1u);
    const std::vector<AppearanceItem> items = catalogue.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, QStringLiteral("builtin.woodfish"));
    EXPECT_EQ(items[0].scene, std::optional<qint64>(0));
    EXPECT_EQ(items[0].pack, nullptr);
    EXPECT_EQ(items[1].id, QStringLiteral("unit.pack"));
    EXPECT_EQ(items[1].title, QStringLiteral("Unit Pack"));
    EXPECT_FALSE(items[1].scene.has_value());
    // The lookup returns the very pack that the list holds, so the pointers can be compared
    // directly.
    EXPECT_EQ(catalogue.packWithId(QStringLiteral("unit.pack")), items[1].pack);
    // Only the exact identifier matches: not another case, not a leading part, not a null string.
    for (const QString& other : {QStringLiteral("Unit.pack"), QStringLiteral("unit"), QString()})
        EXPECT_EQ(catalogue.packWithId(other), nullptr) << other.toStdString();

    ZBErrorInfo error;
    // remove() is static and works on the disk alone, so a catalogue that listed the pack keeps
    // its entry until it is reloaded.
    ASSERT_TRUE(AppearanceCatalogue::remove(*items[1].pack, &error)) << error.description.toStdString();
    EXPECT_EQ(catalogue.packs().size(), 1u) << "the list changes on reload only";
    catalogue.reload();
    EXPECT_TRUE(catalogue.packs().empty());
}

TEST(AppearanceUnits, PickerReportsChoicesAndTheButtonThatClosedIt)
{
    ScriptedDialogs dialogs;
    AppearancePicker picker(dialogs);
    QStringList chosen;
    QObject::connect(&picker, &AppearancePicker::chosen, [&](const QString& id) { chosen << id; });
    // Items made by hand with no pack behind them: the picker needs only the identifier, the title
    // and the scene to lay out and report its tiles.
    const std::vector<AppearanceItem> items = {
        {QStringLiteral("builtin.woodfish"), QStringLiteral("Woodfish"), 0, nullptr, {}},
        {QStringLiteral("x.pack"), QStringLiteral("X"), std::nullopt, nullptr, {}}};
    // The owner moves the highlight when a tile is clicked (the controller, through selectAppearance).
    int clicks = 0;
    QObject::connect(&picker, &AppearancePicker::tileClicked, [&](QAbstractButton* tile) {
        ++clicks;
        picker.selectTag(tile->property("tag").toInt());
    });

    // Whatever is not Confirm or Remove counts as Cancel, including the 0 that comes back when the
    // window is closed without a button.
    const struct {
        int button;
        AppearancePicker::Choice choice;
    } cases[] = {
        {kFirstButton, AppearancePicker::Choice::Confirm},
        {kSecondButton, AppearancePicker::Choice::Cancel},
        {kThirdButton, AppearancePicker::Choice::RemoveSelected},
        {0, AppearancePicker::Choice::Cancel}, // the window was closed
    };
    for (const auto& tc : cases) {
        dialogs.answer([&](const AlertRequest& r) {
            EXPECT_EQ(r.accessory, picker.content());
            EXPECT_EQ(r.buttons.size(), 3);
            EXPECT_EQ(picker.buttons().size(), 2);
            EXPECT_TRUE(picker.buttons()[1]->isChecked()) << "the pending item is on";
            EXPECT_FALSE(picker.buttons()[0]->isChecked());
            return tc.button;
        });
        // The answer above runs inside this call, which is when content() is the dialog's
        // accessory. After it returns the grid is gone and content() is null again.
        EXPECT_EQ(picker.run(items, QStringLiteral("x.pack")), tc.choice) << tc.button;
        EXPECT_EQ(picker.content(), nullptr) << "only while open";
    }

    std::unique_ptr<QScrollArea> grid(picker.makeGrid(items, QStringLiteral("builtin.woodfish")));
    EXPECT_TRUE(picker.shows(QStringLiteral("x.pack")));
    EXPECT_FALSE(picker.shows(QStringLiteral("y.pack")));
    // The click goes out as tileClicked, the handler above calls selectTag(1), and that reports
    // x.pack. Tags 5 and -1 are ignored, and selectTag(0) reports the woodfish without a click:
    // one click, two choices. The four runs before added nothing to the list, so highlighting an
    // item at opening is not reported as a choice.
    picker.buttons()[1]->click();
    picker.selectTag(5);
    picker.selectTag(-1);
    picker.selectTag(0);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(chosen, (QStringList{QStringLiteral("x.pack"), QStringLiteral("builtin.woodfish")}));
    EXPECT_TRUE(picker.buttons()[0]->isChecked());
    EXPECT_FALSE(picker.buttons()[1]->isChecked());

    // Closed: nothing to replace or raise.
    picker.replaceGrid(items, QString());
    picker.raise();
    // The four dialogs are those of the table above, so calling replaceGrid() and raise() on a
    // closed picker neither opens a dialog nor beeps.
    EXPECT_TRUE(dialogs.shown.size() == 4u && dialogs.beeps == 0);

    dialogs.answer(kFirstButton);
    picker.showRemoveFailure(QStringLiteral("disk says no"));
    EXPECT_EQ(dialogs.shown.back().informative, QStringLiteral("disk says no"));
}

TEST(AppearanceUnits, FileImportStopsAtTheFirstFailureAndAnswersTheLastPack)
{
    TempHome home;
    QTemporaryDir work;
    const auto archive = [&](const QString& id) {
        return MakeArchive(work.path() + QLatin1Char('/') + id + QStringLiteral(".zbxpack"), Manifest(id));
    };
    ScriptedDialogs dialogs;
    PackFileImport import(dialogs);
    // The result has three forms: an empty identifier when there was nothing to import, the last
    // pack's identifier on success, and no value at all on failure.
    EXPECT_EQ(import.importFiles({}), std::optional<QString>(QString()));
    EXPECT_EQ(import.importFiles({archive(QStringLiteral("one.pack")), archive(QStringLiteral("two.pack"))}),
              std::optional<QString>(QStringLiteral("two.pack")));
    EXPECT_TRUE(dialogs.shown.empty());

    dialogs.answer(kFirstButton);
    // The first path does not exist and the second is a valid archive. two.pack, from the call
    // before, stays installed, because a failure does not reach back to earlier imports.
    EXPECT_EQ(import.importFiles({work.path() + QStringLiteral("/missing.zbxpack"), archive(QStringLiteral("three.pack"))}),
              std::nullopt);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].warning);
    EXPECT_FALSE(QDir(home.packsDir() + QStringLiteral("/three.pack.zbxpackdata")).exists()) << "stops at the failure";
    EXPECT_TRUE(QDir(home.packsDir() + QStringLiteral("/two.pack.zbxpackdata")).exists());
}

// The import alert keeps the store's description as its informative text in both languages,
// under the bilingual title, and adds the detail that names what failed in the interface language.
TEST(AppearanceUnits, TheImportAlertAddsWhatFailedBesideTheDescription)
{
    TempHome home;
    QTemporaryDir work;
    QFile notes(work.path() + QStringLiteral("/notes.txt"));
    // An empty file is enough: it exists, so what the alert reports is its name, not a missing
    // file.
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.close();
    // The times run 0, 0.4, 0.2, so the third keyframe goes back. Counted from zero it is
    // keyframes[2] of layers[0], which is the place the detail names.
    QJsonObject backwards = Manifest(QStringLiteral("backwards.pack"));
    backwards[QStringLiteral("layers")] =
        QJsonArray{Layer(QStringLiteral("layer.png"), {0, 0, 10, 10}, {Keyframe(0), Keyframe(0.4), Keyframe(0.2)})};
    const QString backwardsArchive = MakeArchive(work.path() + QStringLiteral("/backwards.zbxpack"), backwards);
    // The informative text is the same Chinese sentence for "en" and "zh", while title and detail
    // follow the language. The third row shows the detail reaching into the manifest instead of
    // naming the file.
    const struct {
        QByteArray language;
        QString path;
        QString title;
        QString informative;
        QString detail;
    } cases[] = {
        {"en", notes.fileName(), QStringLiteral("Unable to Import Appearance Pack"),
         QStringLiteral("请选择不超过 50MB 的 .zbxpack 文件"),
         QStringLiteral("notes.txt: the name must end in .zbxpack")},
        {"zh", notes.fileName(), QStringLiteral("无法导入形象包"), QStringLiteral("请选择不超过 50MB 的 .zbxpack 文件"),
         QStringLiteral("notes.txt：文件名必须以 .zbxpack 结尾")},
        {"en", backwardsArchive, QStringLiteral("Unable to Import Appearance Pack"),
         QStringLiteral("形象包图层或关键帧字段无效"),
         QStringLiteral(
             "layers[0].keyframes[2].t is 0.2; less than the t of the keyframe before it (0.4); t may not go "
             "back")},
    };
    for (const auto& tc : cases) {
        // Guard and dialogs are made anew in each round, so the language does not leak into the
        // next case and the count of shown dialogs starts from zero.
        EnvGuard language("ZORBEL_UI_LANGUAGE", tc.language);
        ScriptedDialogs dialogs;
        PackFileImport import(dialogs);
        dialogs.answer(kFirstButton);
        EXPECT_EQ(import.importFiles({tc.path}), std::nullopt);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].message, tc.title);
        EXPECT_EQ(dialogs.shown[0].informative, tc.informative);
        EXPECT_EQ(dialogs.shown[0].detail, tc.detail);
        EXPECT_EQ(dialogs.shown[0].buttons.size(), 1) << "the platform's single default button";
    }
}

// Images are decoded when a pack is shown. A pack whose layer image does not decode is listed,
// but applying it at start-up shows the woodfish and stores it; confirming it in the picker
// beeps and shows the picker again without it. A pack whose preview does not decode gets no tile.
TEST_F(Appearance, APackWhoseImagesDoNotDecodeIsNotShown)
{
    // Headers of 16 x 16 images over data that inflates to a byte too many.
    const QByteArray broken = HandPng(16, 16, 8, 6, Deflate(QByteArray(16 * (16 * 4 + 1) + 1, 0)));
    const auto manifest = [](const QString& id) {
        QJsonObject m = Manifest(id);
        // The identifier doubles as the title, which lets the answers below find a pack by its
        // tile's text.
        m[QStringLiteral("name_en")] = id;
        return m;
    };
    const QString layerBroken = install(QStringLiteral("layer.broken"));
    // Written over the intact pack that install() has just made, to swap in the broken image.
    // Sixteen rows of 1 + 16 * 4 bytes make 1040, and the data holds 1041.
    WritePack(layerBroken, manifest(QStringLiteral("layer.broken")), {{QStringLiteral("layer.png"), broken}});
    const QString previewBroken = install(QStringLiteral("preview.broken"));
    WritePack(previewBroken, manifest(QStringLiteral("preview.broken")), {{QStringLiteral("preview.png"), broken}});
    install(QStringLiteral("good.pack"));

    // Waits until decoding has been tried and has failed, so the checks below see the fallback and
    // not the woodfish that stands in during loading.
    startWith(QStringLiteral("layer.broken"));
    EXPECT_EQ(c.view()->appearancePack(), nullptr);
    EXPECT_EQ(c.selectedAppearanceId(), QStringLiteral("builtin.woodfish"));
    EXPECT_EQ(f.prefs.stringForKey(PrefKey::selectedAppearanceId),
              std::optional<QString>(QStringLiteral("builtin.woodfish")));

    // Its image rewritten, still broken: listed again, shown in the picker, and Confirm cannot apply it.
    WritePack(layerBroken, manifest(QStringLiteral("layer.broken")), {{QStringLiteral("layer.png"), broken + "x"}});
    // Three tiles: the woodfish, good.pack and layer.broken. A broken preview is noticed when the
    // tiles are made, a broken layer only when the pack is applied, so layer.broken can still be
    // clicked.
    f.dialogs.answer([&](const AlertRequest& r) {
        QStringList titles;
        for (auto* t : tiles(r))
            titles << t->text();
        EXPECT_EQ(titles.size(), 3) << titles.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(titles.contains(QStringLiteral("preview.broken")));
        EXPECT_TRUE(titles.contains(QStringLiteral("layer.broken")));
        for (auto* t : tiles(r))
            if (t->text() == QStringLiteral("layer.broken"))
                t->click();
        return kFirstButton;
    });
    // The failed Confirm has beeped and taken layer.broken off the list, and the highlight is back
    // on the woodfish, which is still the one shown.
    f.dialogs.answer([&](const AlertRequest& r) {
        EXPECT_EQ(tiles(r).size(), 2) << "the woodfish and good.pack";
        EXPECT_TRUE(tiles(r)[0]->isChecked());
        return kSecondButton;
    });
    c.showAppearancePicker();
    EXPECT_EQ(f.dialogs.beeps, 1);
    EXPECT_EQ(c.view()->appearancePack(), nullptr);
    EXPECT_EQ(c.selectedAppearanceId(), QStringLiteral("builtin.woodfish"));
    // A pack that cannot be shown is left out of the list but not deleted; its files stay on the
    // disk.
    EXPECT_TRUE(QFileInfo(layerBroken).isDir()) << "left where it is";
}
