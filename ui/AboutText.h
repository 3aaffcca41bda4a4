// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// The informative text of the About panel (no project page: that line is left out).
QString AboutInformativeText();
