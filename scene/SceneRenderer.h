// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <list>

#include "core/StrikeState.h"

class QPainter;
class ZBAppearancePack;

struct StrikePose {
    bool striking = false;
    double phase = 0; // linear progress 0..1
    double swing = 0; // eased mallet excursion, 0 at rest, 1 at phase 0.42
};

// The pose of the strike at a moment (seconds on the strike's clock): at rest outside the strike.
StrikePose ComputeStrikePose(const StrikeState& strike, double now);
// The pose of a strike at a phase (0..1): smoothstep swing up to 1 at the contact, back to 0 at 1.
StrikePose StrikePoseAtPhase(double phase);

// Draws the 120 x 125-point scene: the woodfish scene or a pack, "+1" and the total.
// Keeps copies of its artwork scaled to the device, so a frame only composites.
class SceneRenderer {
public:
    SceneRenderer(); // loads "woodfish.png" and "mallet.png" from the resources
    SceneRenderer(QImage woodfish, QImage mallet);

    const QImage& woodfishImage() const { return m_woodfish; }
    const QImage& malletImage() const { return m_mallet; }

    struct Frame {
        StrikePose pose;
        qint64 todayTotal = 0;
        bool previewOnly = false;
        const ZBAppearancePack* pack = nullptr;
        qint64 scene = 0;
    };
    // The parts of the picture, bottom to top. The built-in scene's base is the ground shadow and
    // the woodfish, its moving part the mallet; a pack has no base and moves as a whole.
    enum Part { Base = 1, Moving = 2, PlusOne = 4, Total = 8, AllParts = 15 };
    // The painter is in view points (120 x 125, y down). Draws the parts asked for, each exactly
    // where the whole picture has it.
    void paint(QPainter& painter, const Frame& frame, int parts = AllParts);

    // Font of "+1" and the total: bold, equal-width digits.
    static QFont numberFont(double pixelSize);
    // Point size of the total's font for a text of that many characters (in canvas units).
    static int totalFontSize(qsizetype characters) { return characters <= 18 ? 30 : 24; }

    static const QColor kPlusOneColor;
    static const QColor kTotalColor;

private:
    void paintWoodfishScene(QPainter& p, double swing, double deviceScale, int parts);
    void drawCenteredText(QPainter& p, const QString& text, const QRectF& rect, double fontSize,
                          const QColor& color, double deviceScale);
    // The part of source scaled to deviceSize, kept in the slot while the size stays the same.
    const QImage& scaledCopy(int slot, const QImage& source, const QRect& part, QSizeF deviceSize);

    QImage m_woodfish;
    QImage m_mallet;
    QRect m_malletHead; // parts of m_mallet
    QRect m_malletHandle;

    struct Scaled {
        QSize size;
        QImage image;
    };
    Scaled m_scaled[3];

    struct TextEntry {
        QString text;
        double fontSize;
        QRgb color;
        double deviceScale;
        QImage image; // text with its shadow, device pixels
        QPointF origin; // canvas position of the image's top-left (y up)
    };
    std::list<TextEntry> m_textCache;
};
