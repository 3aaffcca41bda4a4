// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ShownText.h"

#include <QChar>
#include <QList>

// Makes text fit to show: one path escapes characters that are invisible or act as controls, using
// this test on each code point, and the other shortens long unbroken runs. The two are
// independent, and each builds a new string.
bool IsHiddenOrControlCharacter(char32_t u)
{
    if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
        return true;
    return QChar::category(u) == QChar::Other_Format;
}

QString EscapedForDisplay(const QString& text, bool keepLineFeeds)
{
    QString out;
    out.reserve(text.size());
    // Whole code points, not UTF-16 halves, so a format character above U+FFFF is recognised and
    // gets a single \U escape.
    const auto ucs4 = text.toUcs4();
    for (const char32_t u : ucs4) {
        // Doubling the backslash keeps a literal \n in the text distinct from an escaped line
        // feed.
        if (u == U'\\')
            out += QStringLiteral("\\\\");
        else if (u == U'\n')
            out += keepLineFeeds ? QStringLiteral("\n") : QStringLiteral("\\n");
        else if (u == U'\t')
            out += QStringLiteral("\\t");
        else if (u == U'\r')
            out += QStringLiteral("\\r");
        else if (!IsHiddenOrControlCharacter(u))
            out += QString::fromUcs4(&u, 1);
        else if (u < 0x100)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (u < 0x10000)
            out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += QStringLiteral("\\U%1").arg(uint(u), 8, 16, QLatin1Char('0'));
    }
    return out;
}

QString WithLongRunsShortened(const QString& text, int longest)
{
    // For longest 64 this is 31, so a cut run has 31 + 1 + 31 = 63 UTF-16 units.
    const int keep = qMax(1, (longest - 1) / 2);
    QString out;
    qsizetype runStart = 0;
    const auto flush = [&](qsizetype end) {
        const qsizetype length = end - runStart;
        if (length > longest)
            out += text.mid(runStart, keep) + QChar(0x2026) + text.mid(end - keep, keep);
        else
            out += text.mid(runStart, length);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            flush(i);
            out += text.at(i);
            runStart = i + 1;
        }
    }
    // The last run has no space after it to flush it.
    flush(text.size());
    return out;
}
