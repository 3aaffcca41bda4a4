// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <algorithm>

// A sans-serif with equal-width digits first (DejaVu Sans ships with Debian), then fonts
// that carry Chinese, then whatever the system offers.
inline QFont UiFont(int pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC"),
                   QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("sans-serif")});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(std::max(1, pixelSize));
    f.setWeight(weight);
    return f;
}

// Where the ink of a one-line text lands when it is drawn centred across a box of the given
// size and from the box's top, in the box's coordinates. The glyphs of every font that the
// line falls back to are measured (a Chinese full-width parenthesis is often wider and taller
// than the digits beside it).
QRectF UiTextInk(const QString& text, const QFont& font, const QSizeF& box);

// How a one-line text fits a box: the largest pixel size from the requested one down whose ink
// is no wider and no taller than the box less `margin` on every side (1 when none is), and how
// far to move the text down from the box's top (up when negative) so that its ink clears the
// top and bottom edges. Numbers are shrunk rather than clipped, because a clipped number reads
// as another number.
struct UiTextFit {
    int pixelSize = 1;
    qreal dy = 0;
};
UiTextFit UiFitText(const QString& text, int pixelSize, QFont::Weight weight, const QSizeF& box, qreal margin = 1.0);
