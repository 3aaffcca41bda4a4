// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

// Builds a controller on the fixture's own fakes, which it reaches through plain pointers and so
// must not outlive, and leaves it unstarted so that a test can fill the preferences before calling
// start.
ControllerFixture::ControllerFixture(const InputFactory& makeInput)
{
    if (makeInput)
        ownInput = makeInput(*this);
    MeritController::Services s;
    s.clock = &clock;
    s.preferences = &prefs;
    s.dialogs = &dialogs;
    s.input = ownInput ? ownInput.get() : &input;
    s.makeStatusIcon = [this]() -> std::unique_ptr<StatusIcon> {
        auto icon = std::make_unique<FakeStatusIcon>(trayAvailable);
        statusIcon = icon.get();
        return icon;
    };
    // Read at each call, so a test may still set launchProgram after construction.
    s.launchProgram = [this] { return launchProgram; };
    controller = std::make_unique<MeritController>(s);
}

void ControllerFixture::start(bool autostart, bool diagnostics)
{
    QStringList args = {QStringLiteral("zorbel-merit")};
    if (autostart)
        args << QStringLiteral("--autostart");
    if (diagnostics)
        args << QStringLiteral("--diagnostics");
    controller->applicationDidFinishLaunching(args);
}
