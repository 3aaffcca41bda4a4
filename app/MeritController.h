// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/ControllerState.h"
#include "appearance/AppearanceCatalogue.h"
#include "core/Clock.h"
#include "core/Failure.h"
#include "core/Ledger.h"
#include "core/PreferenceStore.h"
#include "core/StrikeClock.h"
#include "core/WindowOptions.h"
#include "input/InputSource.h"
#include "scene/MeritView.h"

class AppearancePicker;
class QAbstractButton;
class QScrollArea;
class QTimer;
class QWidget;
class EventTap;
class MainWindow;
class CalendarWindow;
class MeritCalendarView;
class MeritYearView;
class YearWindow;
class ModalDialogs;
class PermissionFlow;
class AboutPanel;
struct MenuItemSpec;
struct ContextMenuState;
struct ContextMenuActions;
class StatusIcon;
class SingleInstance;
class KnockSound;
class KnockSwitch;

// The running application: it owns the ledger, the strike clock, the windows, the timers and
// the input source, and carries every command. The commands are short glue in app/ (one file
// per subsystem) over units that know nothing of the controller: the Ledger and StrikeClock in
// core/, and each subsystem's own.
class MeritController : public QObject, public MeritViewSource {
    Q_OBJECT
public:
    // How long a later launch waits for the running instance to take its request.
    static constexpr int kHandOverTimeoutMs = 10000;
    // A dragged window's position is written once it has rested this long.
    static constexpr int kPositionRestMs = 400;
    // While the fish is hidden, how often the app looks whether the tray that brings it back
    // is still there.
    static constexpr int kTrayWatchMs = 2000;

    struct Services {
        Clock* clock = nullptr;
        PreferenceStore* preferences = nullptr;
        ModalDialogs* dialogs = nullptr;
        InputBackend* input = nullptr;
        SingleInstance* instance = nullptr; // may be null: always the first instance
        // Makes the knock when sound is first wanted; may be empty: strikes stay silent.
        std::function<std::unique_ptr<KnockSound>()> makeKnockSound = {};
        // Makes the tray icon when it is wanted; may be empty: no tray icon.
        std::function<std::unique_ptr<StatusIcon>()> makeStatusIcon = {};
        // The program the autostart entry starts; may be empty: the running program (or the
        // AppImage it runs from).
        std::function<QString()> launchProgram = {};
    };

    explicit MeritController(const Services& services, QObject* parent = nullptr);
    ~MeritController() override;

    Clock& clock() const { return *m_services.clock; }
    PreferenceStore& preferences() const { return *m_services.preferences; }
    ModalDialogs& dialogs() const { return *m_services.dialogs; }

    // Ledger.
    void loadState();
    void saveState();
    // The periodic save: saveState, and a notice once per run when saving keeps failing.
    void saveTick();
    // The save that ends a run: the totals, a window position still waiting for the window to
    // come to rest, and every setting whose earlier write failed. The failure, if any, names
    // the file and the reason.
    Status saveBeforeQuitting();
    // The desktop session is ending (the session manager asks for the data): saves, and logs a
    // save that failed; the process may be ended at any moment afterwards.
    void sessionEnding();
    void ensureCurrentDay();
    // The day timer re-reads the time zone before it checks the day.
    void dayTimerFired();

    // Strike cadence and animation clock.
    // One merit of a kind (a key press when no kind is named: what the tests and tools count
    // with).
    void count(MeritKind kind = MeritKind::Key);
    void countScrollGesture();
    void startStrikeWithDuration(double duration);
    void animate();
    void stopAnimation();
    QTimer* animationTimer() const { return m_strikeClock.animationTimer(); }

    // Start-up and shutdown.
    void applicationDidFinishLaunching(const QStringList& arguments);
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    // Exit status the process should end with: a forwarding second launch reports here, and
    // a run whose last save failed ends with 1.
    int exitStatus() const { return m_exitStatus; }
    void windowMoved();

    // Input source and permission flow.
    void installEventTap();
    void removeEventTap();
    void handleEventTapDisabled();
    void showPermissionIntroIfNeeded();
    void requestListenPermission();
    void checkPermission();
    void stopPermissionPoll();
    InputSource* eventTap() const;
    QString eventTapStatusLine(bool listenAllowed) const;

    // Appearance.
    void reloadAppearancePacks();
    ZBAppearancePackPtr appearancePackWithId(const QString& identifier) const;
    void applyAppearanceId(const QString& identifier);
    // The remembered appearance at start: the woodfish at once, and a pack as soon as its images
    // are decoded and its frames rendered on another thread. Merits count and show meanwhile;
    // a pack that cannot be decoded then is logged and the woodfish shown and stored.
    void applyAppearanceAtStart();
    // True while the pack remembered at start is being decoded and is not shown yet.
    bool loadingAppearance() const { return m_loadingAppearance; }
    void selectAppearance(QAbstractButton* sender);
    void selectAppearanceTag(int tag);
    void showAppearancePicker();
    QScrollArea* appearanceGrid();
    // The picker's content while it is open (null otherwise): a new grid replaces the old one
    // in it when the installed packs change under the open picker.
    QWidget* openPicker() const;
    // Imports pack files handed to the application. reply (may be empty) gets 0 when every
    // file was imported (before the picker opens) or 1 after a failure was shown.
    void openFiles(const QStringList& paths, const std::function<void(int)>& reply);
    const std::vector<ZBAppearancePackPtr>& installedAppearancePacks() const { return m_appearanceCatalogue.packs(); }
    // The items and tiles of the picker's grid made last.
    const std::vector<AppearanceItem>& appearanceItems() const;
    const QList<QAbstractButton*>& appearanceButtons() const;

    // Calendar.
    void showMeritCalendar();
    void shiftCalendarMonth(int delta);
    QWidget* calendarWindow() const;
    MeritCalendarView* calendarView() const;
    // Opens the month calendar at a month (a click on a day of the year).
    void showMeritCalendarAt(qint64 year, qint64 month);

    // The year of merit, and the export of every total.
    void showMeritYear();
    void shiftYear(int delta);
    void exportMerits();
    QWidget* yearWindow() const;
    MeritYearView* yearView() const;

    // Start at login.
    QString launchAgentURL() const;
    bool isLaunchAtLoginEnabled() const;
    bool setLaunchAtLoginEnabled(bool enabled, bool showError);
    void configureLaunchAtLogin();
    void toggleLaunchAtLogin();

    // The knock, once per strike when the mallet reaches the fish; off until turned on.
    bool isSoundEnabled() const;
    void toggleSound();
    // Makes the knock if sound is on and it was not made yet (start-up and the toggle).
    void prepareKnockSound();

    // Menu and About.
    // The context menu's items as they are now (checked switches, actions on this controller).
    QList<MenuItemSpec> contextMenuItems();
    void showContextMenu(const QPoint& globalPos);
    void showAbout();
    // Quit in the context menu: saves first; when that fails the person decides between
    // quitting anyway and keeping the app running (the save tick keeps retrying then).
    void quitFromMenu();
    void terminate();

    // How the fish's window is shown: its size and opacity, fading while the pointer is over it,
    // the tray icon, and whether it is hidden (only from the tray's menu, so that it can always
    // be brought back).
    void setWindowScale(double scale);
    void setWindowOpacity(double opacity);
    void toggleFadeOnHover();
    void toggleTrayIcon();
    void showFish();
    void hideFish();
    bool fishShown() const;
    // The tray icon while it is wanted (null otherwise, and without a way to make one).
    StatusIcon* statusIcon() const { return m_statusIcon.get(); }
    // The tray icon's menu as it is now: Show Fish or Hide Fish, then the context menu's items.
    QList<MenuItemSpec> trayMenuItems();

    MeritView* view() const { return m_view; }
    MainWindow* window() const { return m_window; }

    // Ledger.
    qint64 total() const { return m_ledger.total(); }
    qint64 todayTotal() const override { return m_ledger.todayTotal(); }
    const QString& currentDayKey() const { return m_ledger.currentDayKey(); }
    const DailyTotals& dailyTotals() const { return m_ledger.dailyTotals(); }
    const DailyKinds& dailyKinds() const { return m_ledger.dailyKinds(); }
    const PunchCards& punchCards() const { return m_ledger.punchCards(); }
    bool dirty() const { return m_ledger.dirty(); }

    // Strike.
    const StrikeState& strikeState() const override { return m_strikeClock.state(); }
    double monotonicNow() const override { return clock().monotonic(); }
    bool strikeActive() const { return strikeState().strikeActive; }
    double strikeStartTime() const { return strikeState().strikeStartTime; }
    double activeStrikeDuration() const { return strikeState().activeStrikeDuration; }
    double lastInputTime() const { return strikeState().lastInputTime; }
    double lastScrollEventTime() const { return strikeState().lastScrollEventTime; }
    double smoothedInputInterval() const { return strikeState().smoothedInputInterval; }

    // How this process was started.
    bool launchedAutomatically() const { return m_launchedAutomatically; }
    bool diagnostics() const { return m_diagnostics; }

    // Input.
    bool inputMonitoringAuthorized() const { return m_input.inputMonitoringAuthorized; }
    void setInputMonitoringAuthorized(bool authorized) { m_input.inputMonitoringAuthorized = authorized; }
    quint64 receivedEvents() const { return m_input.receivedEvents; }
    quint64 receivedKeys() const { return m_input.receivedKeys; }
    quint64 receivedClicks() const { return m_input.receivedClicks; }
    quint64 receivedScrolls() const { return m_input.receivedScrolls; }
    // One event of a counted kind from the input source: counted, and a merit (a scroll
    // gesture's first event only).
    void receiveInput(InputKind kind);

    // Appearance.
    const QString& selectedAppearanceId() const { return m_appearance.selectedAppearanceId; }
    void setSelectedAppearanceId(const QString& id) { m_appearance.selectedAppearanceId = id; }
    qint64 selectedScene() const { return m_appearance.selectedScene; }
    void setSelectedScene(qint64 scene) { m_appearance.selectedScene = scene; }
    const QString& pendingAppearanceId() const { return m_appearance.pendingAppearanceId; }
    void setPendingAppearanceId(const QString& id) { m_appearance.pendingAppearanceId = id; }
    const std::optional<QString>& suggestedAppearanceId() const { return m_appearance.suggestedAppearanceId; }
    void setSuggestedAppearanceId(const std::optional<QString>& id) { m_appearance.suggestedAppearanceId = id; }

    QTimer* saveTimer() const { return m_saveTimer.get(); }
    QTimer* dayTimer() const { return m_dayTimer.get(); }
    QTimer* permissionPollTimer() const { return m_permissionPollTimer.get(); }
    QTimer* trayWatchTimer() const { return m_trayWatchTimer.get(); }

private:
    void redrawViews();
    void writeDiagnosticLine(const QByteArray& line) const;
    void placeWindow();
    ContextMenuState contextMenuState() const;
    ContextMenuActions contextMenuActions();
    // Makes or drops the tray icon as the options want it, and gives it the current menu.
    void updateStatusIcon();
    void refreshTrayMenu();
    // The fish can be hidden only while a tray shows the icon that brings it back.
    bool canHideFish() const;
    void setFishHiddenPreference(bool hidden);
    // The usable area of every screen, and of the primary one.
    static void usableScreenAreas(QList<QRect>* available, QRect* primaryArea);
    // Screens removed, added or changed while the window is shown: the start-up placement rule
    // is applied again to a window that is no longer visible by it.
    void watchScreens();
    void keepWindowOnScreen();
    // A later launch: hands its request to the running instance and ends.
    void handOver(const QStringList& packFiles);
    // No lock keeps a second instance off the store: says why and ends with status 1.
    void refuseToStart(const Failure& why);
    void saveWindowPosition();
    void storeWindowPosition();
    void startHousekeepingTimers();
    void strikeContact(double now);
    void connectStrikeClock();
    // Writes a changed setting now. A failure is logged; the value stays pending in the store
    // and is written by the next save that succeeds (the ledger's, or the one at quit).
    void syncSettings(const char* what);

    Services m_services;
    Ledger m_ledger;
    StrikeClock m_strikeClock;
    InputCounters m_input;
    AppearanceSelection m_appearance;
    bool m_launchedAutomatically = false;
    bool m_diagnostics = false;
    int m_exitStatus = 0;
    bool m_started = false;
    // Where the window was moved when its screen went away (not a place to remember).
    std::optional<QPoint> m_automaticPosition;

    std::unique_ptr<KnockSwitch> m_knock;
    WindowOptions m_windowOptions;
    std::unique_ptr<StatusIcon> m_statusIcon;
    // Every timer is owned here as a unique_ptr, made when first needed; reset() stops and
    // deletes one that is no longer wanted.
    std::unique_ptr<QTimer> m_saveTimer;
    std::unique_ptr<QTimer> m_dayTimer;
    std::unique_ptr<QTimer> m_permissionPollTimer;
    std::unique_ptr<QTimer> m_positionSaveTimer;
    std::unique_ptr<QTimer> m_trayWatchTimer; // only while the fish is hidden

    std::unique_ptr<EventTap> m_eventTap;
    std::unique_ptr<PermissionFlow> m_permissionFlow;

    // Owned: the window (and the view inside it), the calendar window (and its view).
    MeritView* m_view = nullptr;
    MainWindow* m_window = nullptr;
    CalendarWindow* m_calendarWindow = nullptr;
    YearWindow* m_yearWindow = nullptr;

    // One picker at a time: set for the whole run of the picker (also while its own alerts
    // are open), so that a request to open it again updates the open one instead.
    bool m_pickerRunning = false;
    std::unique_ptr<AppearancePicker> m_appearancePicker;
    // Made when first shown; one About panel at a time.
    std::unique_ptr<AboutPanel> m_about;

    AppearanceCatalogue m_appearanceCatalogue;
    // Counts the appearances applied: a pack still loading when another one is applied (from
    // the picker, or a removal) is not shown when it is ready.
    quint64 m_appearanceChanges = 0;
    bool m_loadingAppearance = false;
};

// The input source's report of one event.
void EventTapCallback(MeritController* controller, InputKind kind);
