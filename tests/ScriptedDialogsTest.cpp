// SPDX-License-Identifier: GPL-3.0-or-later
// The scripted dialogs stand in for every modal alert in the controller tests, so they
// must fail loudly when the script and the alerts disagree.
#include "CoreTestSupport.h"

#include <QTimer>
#include <gtest/gtest-spi.h>

TEST(ScriptedDialogs, AnAnswerThatNoAlertTookFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDialogs dialogs;
            dialogs.answer([](const AlertRequest&) {
                ADD_FAILURE() << "never reached";
                return kFirstButton;
            });
        },
        "never taken");
}

TEST(ScriptedDialogs, AnAlertThatNobodyExpectedFailsTheTest)
{
    ScriptedDialogs dialogs;
    EXPECT_NONFATAL_FAILURE(dialogs.runAlert(AlertRequest{QStringLiteral("Surprise"), {}, {}, false, nullptr, {}, {}}),
                            "unexpected alert: Surprise");
}

TEST(ScriptedDialogs, QueuedWorkRunsWhileAnAlertIsOpenAndMayOpenAnother)
{
    ScriptedDialogs dialogs;
    QStringList order;
    // Posted before the first alert opens, as a forwarded launch would be.
    QTimer::singleShot(0, [&] {
        order << QStringLiteral("queued work");
        dialogs.runAlert(AlertRequest{QStringLiteral("inner"), {}, {}, false, nullptr, {}, {}});
    });
    dialogs.answer([&](const AlertRequest& r) {
        order << r.message;
        EXPECT_EQ(dialogs.depth, 2) << "the inner alert opens while the outer one is still open";
        return kSecondButton;
    });
    dialogs.answer([&](const AlertRequest& r) {
        order << r.message;
        return kFirstButton;
    });
    EXPECT_EQ(dialogs.runAlert(AlertRequest{QStringLiteral("outer"), {}, {}, false, nullptr, {}, {}}), kFirstButton);
    EXPECT_EQ(order, (QStringList{QStringLiteral("queued work"), QStringLiteral("inner"), QStringLiteral("outer")}));
    EXPECT_EQ(dialogs.maxDepth, 2);
    EXPECT_EQ(dialogs.depth, 0);
}
