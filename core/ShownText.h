// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Text that came from outside (names inside an archive, values from a manifest) shown to a
// person: a control, line-separator or format character (the bidirectional overrides and
// isolates, zero-width characters, the Arabic letter mark, ...) would make the text around it
// read backwards or make one name look like another, so each is shown as an escape instead.

// Whether `u` is shown as an escape rather than as itself.
bool IsHiddenOrControlCharacter(char32_t u);

// `text` with each such character written as \xNN (below U+0100) or \uNNNN / \U00NNNNNN, and a
// backslash written as two. Line feeds are kept when `keepLineFeeds` is true (multi-line text in
// a dialog), else written as \n, and a tab as \t.
QString EscapedForDisplay(const QString& text, bool keepLineFeeds = false);

// `text` with every run of more than `longest` characters without a space cut in its middle
// (its start, an ellipsis, its end): a label that cannot break a long file name still shows
// how the name ends.
QString WithLongRunsShortened(const QString& text, int longest = 64);
