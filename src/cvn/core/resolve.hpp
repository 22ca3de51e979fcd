// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The geometry resolver: preset + monitor + current outer rectangle + frame
// extents -> the outer rectangle to apply.  Pure integer arithmetic; nothing
// is clamped to the screen.
#include <span>

#include "cvn/core/geometry.hpp"
#include "cvn/core/preset.hpp"

namespace cvn::model {

// Frame thickness on each side of the client area, in this order.
struct Extents {
  Px left = 0;
  Px right = 0;
  Px top = 0;
  Px bottom = 0;
  friend constexpr bool operator==(const Extents&, const Extents&) = default;
};
std::string repr(const Extents& e);  // Extents(left=2, right=2, top=30, bottom=2)

// Throws ValueError for a bad anchor, OverflowError for a result no pixel
// integer can hold.
Rect resolve(const Preset& preset, const Monitor& monitor, const Rect& current, const Extents& extents);
// Extents as any sequence of exactly four integers (left, right, top, bottom).
Rect resolve(const Preset& preset, const Monitor& monitor, const Rect& current, std::span<const Px> extents);

}  // namespace cvn::model
