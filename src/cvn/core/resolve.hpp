// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The geometry resolver: preset + monitor + current outer rectangle + frame
// extents -> the outer rectangle to apply.  Pure integer arithmetic; nothing
// is clamped to the screen.
#include <optional>
#include <span>

#include "cvn/core/geometry.hpp"
#include "cvn/core/preset.hpp"

namespace cvn::model {

// Throws ValueError for a bad anchor, OverflowError for a result no pixel
// integer can hold.
Rect resolve(const Preset& preset, const Monitor& monitor, const Rect& current, const Extents& extents);
// Extents as any sequence of exactly four integers (left, right, top, bottom).
Rect resolve(const Preset& preset, const Monitor& monitor, const Rect& current, std::span<const Px> extents);

// Where `preset` puts a window at `current` when the window manager has
// granted another size than the one asked (`granted`, an outer rectangle):
// a window of the granted size, its anchored edge or centre where the
// preset puts it.  Without `granted`, where the preset puts the window.
Rect resolve(const Preset& preset, const Monitor& monitor, const Rect& current, const Extents& extents,
             const std::optional<Rect>& granted);

// The centring rule: half of `a` by floor division (toward negative
// infinity: -1 gives -1), for the offset that centres one extent in another
// and for the centre point a window's monitor is chosen by.
Px half_floor(Px a);

}  // namespace cvn::model
