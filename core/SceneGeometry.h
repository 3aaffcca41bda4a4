// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QSize>

// The scene's size in points. Everything it shows (the fish, the mallet's whole swing, "+1"
// and the total) fits inside, and the main window has exactly this size.
inline constexpr QSize kSceneSize{120, 125};
