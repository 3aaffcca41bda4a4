// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "packs/ZBAppearancePack.h"

// The five values of a layer at a strike phase (phase limited to 0..1).
struct LayerState {
    double x = 0, y = 0, rotation = 0, scale = 1, alpha = 1;
};

LayerState EvaluateLayer(const ZBLayer& layer, double phase);
