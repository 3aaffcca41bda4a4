// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QJsonValue>
#include <QList>
#include <QSize>
#include <QString>

#include "core/SceneGeometry.h"

class PreferenceStore;

// How the fish's window is shown, as the preferences hold it. Every option starts at the value
// that leaves the window as it always was: 120 x 125 points, opaque, taking every click.
struct WindowOptions {
    double scale = 1; // size as a factor of 120 x 125 points: one of kWindowScales
    double opacity = 1; // over a compositing manager: one of kWindowOpacities
    bool fadeOnHover = false; // fades and lets clicks through while the pointer is over it
    bool showTrayIcon = true;
    bool fishHidden = false; // hidden from the tray's menu

    bool operator==(const WindowOptions&) const = default;
};

// The steps the menu offers, in its order.
inline const QList<double> kWindowScales{0.75, 1.0, 1.5, 2.0};
inline const QList<double> kWindowOpacities{1.0, 0.8, 0.6, 0.4};

// A stored number that may only be one of its key's choices: that choice, else the key's default
// (a number in between, text, a switch or nothing at all).
double ChoiceValue(const QString& key, const QJsonValue& stored);
// A stored switch: true or false as stored, else the key's default. Unlike the store's
// boolForKey, a number or a text is not taken for a switch.
bool SwitchValue(const QString& key, const QJsonValue& stored);

WindowOptions ReadWindowOptions(const PreferenceStore& store);

// The window's size in points at a scale: round(120 s) x round(125 s).
QSize ScaledWindowSize(double scale);

// "75%" for 0.75: the percentage a menu shows for a step.
QString PercentText(double factor);
