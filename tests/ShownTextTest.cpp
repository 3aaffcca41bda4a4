// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ShownText.h"

#include <gtest/gtest.h>

// Names from archives and manifests, as a person or a terminal is shown them.
TEST(ShownText, HiddenAndControlCharactersAreEscaped)
{
    const struct {
        // The flag spares only the line feed: the same a, line feed, b stays as it is with true,
        // while false turns the line feed into a backslash and n.
        QString in;
        bool keepLineFeeds;
        QString out;
    } cases[] = {
        {QStringLiteral("bell.png"), false, QStringLiteral("bell.png")},
        {QStringLiteral("木鱼 🐟.png"), false, QStringLiteral("木鱼 🐟.png")},
        {QStringLiteral("a\\b"), false, QStringLiteral("a\\\\b")},
        {QStringLiteral("a\nb\tc\rd"), false, QStringLiteral("a\\nb\\tc\\rd")},
        {QStringLiteral("a\nb"), true, QStringLiteral("a\nb")},
        {QStringLiteral("\x1b]0;x\x07"), false, QStringLiteral("\\x1b]0;x\\x07")},
        {QStringLiteral("a") + QChar(0x85) + QStringLiteral("b"), false, QStringLiteral("a\\x85b")},
        // Bidirectional overrides, isolates and marks, the Arabic letter mark, zero-width
        // characters, a byte order mark, a soft hyphen, a tag character beyond the first plane.
        {QStringLiteral("READ\u202eME.txt"), false, QStringLiteral("READ\\u202eME.txt")},
        {QStringLiteral("x\u2067y\u2069"), false, QStringLiteral("x\\u2067y\\u2069")},
        {QStringLiteral("a\u061ctxt.png"), false, QStringLiteral("a\\u061ctxt.png")},
        {QStringLiteral("bell\u200b.png"), false, QStringLiteral("bell\\u200b.png")},
        {QStringLiteral("\ufeffa"), false, QStringLiteral("\\ufeffa")},
        {QStringLiteral("\u2028"), false, QStringLiteral("\\u2028")},
        {QStringLiteral("a\u00adb"), false, QStringLiteral("a\\xadb")},
        {QString::fromUcs4(U"x\U000E0001"), false, QStringLiteral("x\\U000e0001")},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(EscapedForDisplay(tc.in, tc.keepLineFeeds), tc.out) << tc.in.toStdString();
}

// The limit applies to each run, not to the whole text: "short words stay" has 16 characters but
// no run above 5, so it passes at 10. A line feed ends a run as a space does.
TEST(ShownText, RunsWithoutASpaceLongerThanTheLimitAreCutInTheirMiddle)
{
    const QString x = QStringLiteral("x");
    const struct {
        QString in;
        // Inclusive: 10 characters stay whole, while 11 become 4, an ellipsis and 4. Punctuation
        // counts towards the run, so "png:" is the kept tail of the 25-character run in the fifth
        // case.
        int longest;
        QString out;
    } cases[] = {
        {QString(), 10, QString()},
        {QStringLiteral("short words stay"), 10, QStringLiteral("short words stay")},
        {x.repeated(10), 10, x.repeated(10)},
        {x.repeated(11), 10, x.repeated(4) + QChar(0x2026) + x.repeated(4)},
        {QStringLiteral("in ") + x.repeated(20) + QStringLiteral(".png: gone"), 10,
         QStringLiteral("in xxxx") + QChar(0x2026) + QStringLiteral("png: gone")},
        {x.repeated(30) + QStringLiteral("\n") + x.repeated(3), 10, x.repeated(4) + QChar(0x2026) + x.repeated(4) + QStringLiteral("\nxxx")},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(WithLongRunsShortened(tc.in, tc.longest), tc.out) << tc.in.toStdString();
}
