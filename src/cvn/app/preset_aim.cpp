// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/app/preset_aim.hpp"

#include "cvn/core/resolve.hpp"

namespace cvn::app {

x11::Aim preset_aim(const model::Preset& preset) {
  return [preset](const WindowGeometry& geo, const std::optional<model::Rect>& granted) {
    return model::resolve(preset, geo.monitor, geo.outer, geo.extents, granted);
  };
}

}  // namespace cvn::app
