// SPDX-License-Identifier: GPL-3.0-or-later
#include "CoreTestSupport.h"

#include "core/UiText.h"

// Tests the choice of interface language from ZORBEL_UI_LANGUAGE and the list of preferred
// languages. Each test sets or unsets the variable through a guard and puts its own list behind
// the source hook. The hook has no guard, so each test clears it by hand as its last step.
TEST(UiText, LanguageChoiceTable)
{
    // ZH and zh-CN in the variable do not force Chinese, and english leaves the list to decide. In
    // the list the first entry counts: en-US before zh-Hans gives English.
    const struct {
        std::optional<QByteArray> forced;
        QStringList preferred;
        bool chinese;
    } cases[] = {
        {QByteArray("zh"), {QStringLiteral("en-US")}, true},
        {QByteArray("en"), {QStringLiteral("zh-Hans-CN")}, false},
        {QByteArray("ZH"), {QStringLiteral("en-GB")}, false},
        {QByteArray(""), {QStringLiteral("en-GB")}, false},
        {QByteArray("zh-CN"), {QStringLiteral("en-GB")}, false},
        {std::nullopt, {QStringLiteral("zh-Hant-TW")}, true},
        {std::nullopt, {QStringLiteral("ZH-Hans")}, true},
        {std::nullopt, {QStringLiteral("en-US"), QStringLiteral("zh-Hans")}, false},
        {std::nullopt, {}, false},
        {QByteArray("english"), {QStringLiteral("zh-CN")}, true},
    };
    for (const auto& tc : cases) {
        EnvGuard env("ZORBEL_UI_LANGUAGE", tc.forced);
        const QStringList langs = tc.preferred;
        SetPreferredLanguagesSourceForTesting([langs] { return langs; });
        EXPECT_EQ(IsChineseUI(), tc.chinese) << (tc.forced ? tc.forced->toStdString() : "unset") << " "
                                              << tc.preferred.join(',').toStdString();
        const QString zh = QStringLiteral("中"), en = QStringLiteral("en");
        EXPECT_EQ(UiText(zh, en), tc.chinese ? zh : en) << "UiText returns one of its arguments unchanged";
    }
    SetPreferredLanguagesSourceForTesting({});
}

TEST(UiText, DecisionIsMadeAfreshAtEveryCall)
{
    EnvGuard env("ZORBEL_UI_LANGUAGE", std::nullopt);
    QStringList langs = {QStringLiteral("en-US")};
    // Captured by reference, so the new list below reaches the second call; an answer kept from
    // the first would fail.
    SetPreferredLanguagesSourceForTesting([&langs] { return langs; });
    EXPECT_FALSE(IsChineseUI());
    langs = {QStringLiteral("zh-CN")};
    EXPECT_TRUE(IsChineseUI());
    SetPreferredLanguagesSourceForTesting({});
}
