// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Placing by preset: the daemon resolves the preset against the geometry
// the backend measures and hands the backend the rectangle; the backend
// knows nothing of presets.
#include "cvn/app/x11/backend.hpp"
#include "cvn/core/preset.hpp"

namespace cvn::app {

// Where `preset` (a placement) puts the window, as a placement's aim.
x11::Aim preset_aim(const model::Preset& preset);

}  // namespace cvn::app
