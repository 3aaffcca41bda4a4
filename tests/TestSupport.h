// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <functional>
#include <memory>

#include "CoreTestSupport.h"
#include "app/MeritController.h"
#include "core/Clock.h"
#include "core/PreferenceStore.h"
#include "input/InputSource.h"
#include "ui/StatusIcon.h"

class FakeInputSource : public InputSource {
public:
    bool valid = true;
    bool enabled = false;
    bool refuseEnable = false;
    bool isValid() const override { return valid; }
    bool isEnabled() const override { return enabled && valid; }
    QByteArray sourceName() const override { return QByteArrayLiteral("test"); }
    void setEnabled(bool e) override { enabled = e && !refuseEnable; }
    void report(InputKind k) { emit inputOccurred(k); }
    void switchOff()
    {
        enabled = false;
        emit disabledBySystem();
    }
};

class FakeInputBackend : public InputBackend {
public:
    bool access = false; // device level readable
    bool deviceAvailable = true; // a device-level source can be made when access is there
    bool sessionAvailable = false;
    bool grantOnRequest = false;
    bool wayland = false;
    int created = 0;
    int requests = 0;
    FakeInputSource* last = nullptr;
    InputLocation lastLocation = InputLocation::Device;

    std::unique_ptr<InputSource> createSource(InputLocation location) override
    {
        const bool ok = location == InputLocation::Device ? access && deviceAvailable : sessionAvailable;
        if (!ok)
            return nullptr;
        auto s = std::make_unique<FakeInputSource>();
        last = s.get();
        lastLocation = location;
        ++created;
        return s;
    }
    bool preflightAccess() override { return access; }
    bool requestAccess() override
    {
        ++requests;
        if (grantOnRequest)
            access = true;
        return access;
    }
    QUrl accessHelpUrl() override { return QUrl(QStringLiteral("file:///help/input-access.html")); }
    bool isWaylandSession() const override { return wayland; }
};

// The tray icon: whether the desktop has a tray is the test's to say (none by default). As with
// the real icon, one that was clicked counts as shown in a tray until a fresh look finds none.
class FakeStatusIcon : public StatusIcon {
public:
    explicit FakeStatusIcon(const bool& trayAvailable) : m_trayAvailable(trayAvailable) { }
    bool trayAvailable() const override { return used || m_trayAvailable; }
    bool trayStillThere() override
    {
        if (!m_trayAvailable)
            used = false;
        return m_trayAvailable;
    }
    // A click on the icon in the tray.
    void click()
    {
        used = true;
        activated();
    }
    void setVisible(bool v) override { visible = v; }
    bool isVisible() const override { return visible; }
    void setMenu(const QList<MenuItemSpec>& items) override
    {
        menu = items;
        ++menusSet;
    }
    // The item with that title, from the top level of the menu (null when there is none).
    const MenuItemSpec* item(const QString& title) const
    {
        for (const MenuItemSpec& i : menu)
            if (i.title == title)
                return &i;
        return nullptr;
    }
    bool visible = false;
    bool used = false;
    QList<MenuItemSpec> menu;
    int menusSet = 0;

private:
    const bool& m_trayAvailable;
};

// A controller wired to fakes, not started.
struct ControllerFixture {
    ManualClock clock{1.75e9};
    MemoryPreferenceStore prefs;
    ScriptedDialogs dialogs;
    FakeInputBackend input;
    bool trayAvailable = false;
    QString launchProgram; // what the autostart entry starts; empty: the test program
    FakeStatusIcon* statusIcon = nullptr; // the last one made, while the controller keeps it
    // A backend of the test's own in place of the fake one (made with the fixture's clock and
    // preferences at hand).
    std::unique_ptr<InputBackend> ownInput;
    std::unique_ptr<MeritController> controller;

    using InputFactory = std::function<std::unique_ptr<InputBackend>(ControllerFixture&)>;
    explicit ControllerFixture(const InputFactory& makeInput = {});
    MeritController& c() { return *controller; }
    // Runs start-up as a manual (or automatic) launch, without a single-instance check.
    void start(bool autostart = true, bool diagnostics = false);
};
