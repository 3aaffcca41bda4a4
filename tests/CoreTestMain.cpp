// SPDX-License-Identifier: GPL-3.0-or-later
// The entry of the display-free tests: a GUI application (images, fonts) without widgets.
#include <QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ZORBEL_RESOURCE_DIR", ZM_TEST_SOURCE_DIR "/resources");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const int rc = RUN_ALL_TESTS();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return rc;
}
