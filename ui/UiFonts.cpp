// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/UiFonts.h"

#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

QRectF UiTextInk(const QString& text, const QFont& font, const QSizeF& box)
{
    // Laid out the way the painter lays out a one-line text in a rectangle: on a line of
    // unlimited width, then shifted so that its natural width is centred in the box (which
    // puts a line wider than the box over both of its edges).
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return {};
    }
    line.setLineWidth(0x01000000);
    line.setPosition(QPointF(0, 0));
    layout.endLayout();

    QRectF ink;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
            const QRectF glyph = raw.boundingRect(glyphs[i]).translated(positions[i]);
            if (!glyph.isEmpty())
                ink = ink.united(glyph);
        }
    }
    return ink.translated((box.width() - line.naturalTextWidth()) / 2, 0);
}

UiTextFit UiFitText(const QString& text, int pixelSize, QFont::Weight weight, const QSizeF& box, qreal margin)
{
    const qreal height = box.height() - 2 * margin;
    for (int size = std::max(1, pixelSize); size >= 1; --size) {
        const QRectF ink = UiTextInk(text, UiFont(size, weight), box);
        if (ink.isEmpty())
            return {size, 0};
        const bool fits = ink.left() >= margin && ink.right() <= box.width() - margin && ink.height() <= height;
        if (!fits && size > 1)
            continue;
        // Drawn from the top; moved only as far as needed to keep the ink off an edge.
        qreal dy = 0;
        if (ink.top() < margin)
            dy = margin - ink.top();
        else if (ink.bottom() > box.height() - margin)
            dy = box.height() - margin - ink.bottom();
        return {size, dy};
    }
    return {1, 0};
}
