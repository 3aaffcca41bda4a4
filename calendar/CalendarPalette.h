// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QColor>

// The colours of the month and year views, so that both read as one app.
namespace CalendarPalette {
inline const QColor background = QColor::fromRgbF(0.97f, 0.94f, 0.88f, 1.0f);
inline const QColor text = QColor::fromRgbF(0.24f, 0.18f, 0.12f, 1.0f);
inline const QColor weekday = QColor::fromRgbF(0.49f, 0.42f, 0.34f, 1.0f);
inline const QColor totals = QColor::fromRgbF(0.78f, 0.39f, 0.12f, 1.0f);
inline const QColor highlight = QColor::fromRgbF(0.95f, 0.77f, 0.49f, 0.38f);
} // namespace CalendarPalette
