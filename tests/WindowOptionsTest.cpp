// SPDX-License-Identifier: GPL-3.0-or-later
// How the window's options read from the store: the size and opacity steps, the switches, and
// what every other stored value reads as.
#include "CoreTestSupport.h"

#include "core/PreferenceKeys.h"
#include "core/PreferenceStore.h"
#include "core/WindowOptions.h"

#include <QJsonArray>
#include <QJsonObject>

// Tests the reading of window options at two levels that must agree: single values through
// ChoiceValue and SwitchValue, and a whole store through ReadWindowOptions. A size or opacity
// counts only when it is a number equal to an offered step, and a switch only when it is a real
// boolean; other values give the key's default. Each table case gets a fresh store in memory, so
// nothing carries over to the next. The last test covers the window sizes and percent texts made
// from a scale and needs no store.
TEST(WindowOptions, AStoreWithoutThemReadsAsTheWindowAlwaysWas)
{
    MemoryPreferenceStore empty;
    const WindowOptions o = ReadWindowOptions(empty);
    // Ties the struct's own initial values to the defaults used for a store without the keys.
    EXPECT_EQ(o, WindowOptions{});
    EXPECT_EQ(o.scale, 1.0);
    EXPECT_EQ(o.opacity, 1.0);
    EXPECT_FALSE(o.fadeOnHover);
    EXPECT_TRUE(o.showTrayIcon);
    EXPECT_FALSE(o.fishHidden);
    EXPECT_EQ(empty.writes(), 0) << "reading writes nothing";
    // The table holds each default, and the steps hold it too.
    for (const auto& [key, steps] : {std::pair{PrefKey::windowScale, kWindowScales},
                                     std::pair{PrefKey::windowOpacity, kWindowOpacities}}) {
        // The assertion ends the test on a null row, since the lines after it read through the
        // pointer.
        const PreferenceOption* row = PreferenceOptionFor(key);
        ASSERT_NE(row, nullptr) << key.toStdString();
        EXPECT_EQ(row->choices, steps) << key.toStdString();
        EXPECT_TRUE(steps.contains(row->missingValue.toDouble())) << key.toStdString();
    }
}

TEST(WindowOptions, OnlyTheOfferedStepsAreReadAnythingElseIsTheDefault)
{
    // Each value is tried under both keys, so a step of one is a wrong value for the other: 0.6
    // reads as opacity 0.6 but scale 1. Near misses are not snapped to a step.
    const struct {
        const char* what;
        QJsonValue stored;
        double scale, opacity;
    } cases[] = {
        {"missing", QJsonValue(QJsonValue::Undefined), 1, 1},
        {"small / 80 %", 0.75, 0.75, 1}, // 0.75 is no opacity step
        {"largest / 40 %", 2, 2, 1},
        {"large", 1.5, 1.5, 1},
        {"60 %", 0.6, 1, 0.6},
        {"80 %", 0.8, 1, 0.8},
        {"40 %", 0.4, 1, 0.4},
        {"a near miss of a step", 1.5000000004, 1, 1},
        {"a near miss of an opacity step", 0.4000001, 1, 1},
        {"between steps", 1.2, 1, 1},
        {"zero", 0, 1, 1},
        {"negative", -2, 1, 1},
        {"huge", 1e300, 1, 1},
        {"text of a step", QStringLiteral("1.5"), 1, 1},
        {"a switch", true, 1, 1},
        {"null", QJsonValue(QJsonValue::Null), 1, 1},
        {"a list", QJsonArray{1.5}, 1, 1},
        {"an object", QJsonObject{{QStringLiteral("scale"), 1.5}}, 1, 1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        EXPECT_EQ(ChoiceValue(PrefKey::windowScale, tc.stored), tc.scale);
        EXPECT_EQ(ChoiceValue(PrefKey::windowOpacity, tc.stored), tc.opacity);
        MemoryPreferenceStore s;
        // Undefined stands for a key that was never written, so the store is left empty.
        if (!tc.stored.isUndefined()) {
            s.setObject(PrefKey::windowScale, tc.stored);
            s.setObject(PrefKey::windowOpacity, tc.stored);
        }
        const WindowOptions o = ReadWindowOptions(s);
        EXPECT_EQ(o.scale, tc.scale);
        EXPECT_EQ(o.opacity, tc.opacity);
    }
}

TEST(WindowOptions, SwitchesAreTrueOrFalseAnythingElseIsTheDefault)
{
    // The same index k picks from keys, defaults and read below, so the three must keep one order.
    const QString keys[] = {PrefKey::fadeOnHover, PrefKey::showTrayIcon, PrefKey::fishHidden};
    const bool defaults[] = {false, true, false};
    const struct {
        const char* what;
        QJsonValue stored;
        int expected; // 0, 1, or -1 for the key's default
    } cases[] = {
        {"true", true, 1},
        {"false", false, 0},
        {"missing", QJsonValue(QJsonValue::Undefined), -1},
        {"one", 1, -1},
        {"zero", 0, -1},
        {"text", QStringLiteral("true"), -1},
        {"null", QJsonValue(QJsonValue::Null), -1},
    };
    for (size_t k = 0; k < 3; ++k) {
        for (const auto& tc : cases) {
            SCOPED_TRACE(testing::Message() << keys[k].toStdString() << ": " << tc.what);
            // A stored number 0 under showTrayIcon has -1 here, so defaults[1] applies and the
            // switch reads true, not false.
            const bool expected = tc.expected < 0 ? defaults[k] : tc.expected == 1;
            EXPECT_EQ(SwitchValue(keys[k], tc.stored), expected);
            MemoryPreferenceStore s;
            if (!tc.stored.isUndefined())
                s.setObject(keys[k], tc.stored);
            const WindowOptions o = ReadWindowOptions(s);
            const bool read[] = {o.fadeOnHover, o.showTrayIcon, o.fishHidden};
            EXPECT_EQ(read[k], expected);
        }
    }
}

TEST(WindowOptions, SizesAreRoundedPointsOfTheScene)
{
    // Halves round up: 125 high at 1.5 is 187.5, giving 188, and at 0.75 it is 93.75, giving 94.
    const struct {
        double scale;
        QSize size;
    } cases[] = {{0.75, {90, 94}}, {1, {120, 125}}, {1.5, {180, 188}}, {2, {240, 250}}};
    for (const auto& tc : cases) {
        EXPECT_EQ(ScaledWindowSize(tc.scale), tc.size) << tc.scale;
        // These scales are exact in binary, so the cast to int drops nothing: 0.75 gives 75.
        EXPECT_EQ(PercentText(tc.scale), QString::number(int(tc.scale * 100)) + QLatin1Char('%'));
    }
    EXPECT_EQ(PercentText(0.4), QStringLiteral("40%"));
}
