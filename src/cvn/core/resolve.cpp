// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/resolve.hpp"

#include <utility>

#include "cvn/core/text.hpp"

namespace cvn::model {

namespace {

// Pixel sums that no 64-bit integer holds fail instead of wrapping.
Px add(Px a, Px b) {
  Px r;
  if (__builtin_add_overflow(a, b, &r)) throw OverflowError("pixel arithmetic overflow");
  return r;
}
Px sub(Px a, Px b) {
  Px r;
  if (__builtin_sub_overflow(a, b, &r)) throw OverflowError("pixel arithmetic overflow");
  return r;
}

// 33.3333% of 1920 is 639.99936 and becomes 640; of 1366 it is about 455.33 and becomes 455.
Px scale(double frac, Px extent) { return round_half_even(frac * static_cast<double>(extent)); }

// Keep gives back `current`, an outer size whatever the basis; resolve() counts on that when it
// adds the frame.
Px axis_px(const AxisValue& axis, Px extent, Px current) {
  if (std::holds_alternative<Keep>(axis)) return current;
  if (const auto* p = std::get_if<Percent>(&axis)) return scale(p->frac(), extent);
  return std::get<Pixels>(axis).px();
}

// Keep throws here: resolve_explicit() handles it first, as it means the current position and not
// a distance.
Px coord_px(const Coord& coord, Px extent) {
  if (const auto* p = std::get_if<Percent>(&coord)) return scale(p->frac(), extent);
  if (const auto* p = std::get_if<Pixels>(&coord)) return p->px();
  throw TypeError("unhandled coordinate: " + repr(coord));
}

// The vertical part comes first: "bottom-right" gives {"bottom", "right"}. The parts are not
// checked here; anchor_x() and anchor_y() throw for one they do not know.
std::pair<std::string, std::string> split_anchor(const std::string& anchor) {
  if (anchor == "center") return {"center", "center"};
  auto dash = anchor.find('-');
  if (dash == std::string::npos)
    throw ValueError("anchor is neither 'center' nor 'vertical-horizontal': " + quote(anchor));
  return {anchor.substr(0, dash), anchor.substr(dash + 1)};
}

// In a work area 1920 wide at x 0, a window 800 wide lands at 0, 560 or 1120. One 2000 wide is
// centred at -40 and overhangs both sides alike.
Px anchor_x(const std::string& hpart, const Rect& wa, Px w) {
  if (hpart == "left") return wa.x();
  if (hpart == "center") return add(wa.x(), half_floor(sub(wa.w(), w)));
  if (hpart == "right") return sub(add(wa.x(), wa.w()), w);
  throw ValueError("bad horizontal anchor part: " + quote(hpart));
}

Px anchor_y(const std::string& vpart, const Rect& wa, Px h) {
  if (vpart == "top") return wa.y();
  if (vpart == "center") return add(wa.y(), half_floor(sub(wa.h(), h)));
  if (vpart == "bottom") return sub(add(wa.y(), wa.h()), h);
  throw ValueError("bad vertical anchor part: " + quote(vpart));
}

std::pair<Px, Px> resolve_explicit(const ExplicitPos& pos, const Rect& wa, Px w, Px h, const Rect& current) {
  const std::string& ref = pos.ref();
  bool x_from_right = ref.ends_with("right");
  bool y_from_bottom = ref.starts_with("bottom");
  Px x, y;
  if (std::holds_alternative<Keep>(pos.x())) {
    x = current.x();
  } else {
    Px c = coord_px(pos.x(), wa.w());
    // From the right, the distance lies between the two right edges, so the width comes off too:
    // 5% of 1920 is 96, and a window 768 wide starts at 1920 - 96 - 768 = 1056.
    x = x_from_right ? sub(sub(add(wa.x(), wa.w()), c), w) : add(wa.x(), c);
  }
  if (std::holds_alternative<Keep>(pos.y())) {
    y = current.y();
  } else {
    Px c = coord_px(pos.y(), wa.h());
    y = y_from_bottom ? sub(sub(add(wa.y(), wa.h()), c), h) : add(wa.y(), c);
  }
  return {x, y};
}

std::pair<Px, Px> resolve_pos(const Position& pos, const Rect& wa, Px w, Px h, const Rect& current) {
  if (std::holds_alternative<KeepPos>(pos)) return {current.x(), current.y()};
  if (const auto* e = std::get_if<ExplicitPos>(&pos)) return resolve_explicit(*e, wa, w, h, current);
  const auto& anchor = std::get<AnchorPos>(pos);
  auto [vpart, hpart] = split_anchor(anchor.anchor());
  Px x = anchor_x(hpart, wa, w);
  Px y = anchor_y(vpart, wa, h);
  return {x, y};
}

}  // namespace

Rect resolve(const Preset& preset, const Monitor& monitor, const Rect& current, const Extents& extents) {
  const Rect& wa = monitor.workarea();
  Px w = axis_px(preset.size().w(), wa.w(), current.w());
  Px h = axis_px(preset.size().h(), wa.h(), current.h());
  if (preset.basis() == "client") {
    // A kept size already includes the frame, so only sizes the preset sets grow: 1920 with 4 on
    // either side becomes 1928. This has to come before resolve_pos(), which places the framed
    // window.
    if (!std::holds_alternative<Keep>(preset.size().w())) w = add(w, add(extents.left, extents.right));
    if (!std::holds_alternative<Keep>(preset.size().h())) h = add(h, add(extents.top, extents.bottom));
  }
  auto [x, y] = resolve_pos(preset.pos(), wa, w, h, current);
  return Rect(x, y, w, h);
}

Rect resolve(const Preset& preset, const Monitor& monitor, const Rect& current, std::span<const Px> extents) {
  return resolve(preset, monitor, current, extents_from(extents));
}

Rect resolve(const Preset& preset, const Monitor& monitor, const Rect& current, const Extents& extents,
             const std::optional<Rect>& granted) {
  if (!granted) return resolve(preset, monitor, current, extents);
  // The same position for a window of the granted size: its anchored
  // edge or centre stays where the preset puts it.
  PresetFields f = preset.fields();
  f.size = Size(Pixels(granted->w()), Pixels(granted->h()));
  // The granted size is an outer one; under "client" the extents would be added to it again. With
  // a right anchor in a work area 1920 wide, 780 granted instead of 800 gives x 1140 instead of
  // 1120.
  f.basis = "outer";
  return resolve(Preset(std::move(f)), monitor, current, extents);
}

// Integer division truncates toward zero, so a negative odd number needs one less: -3 / 2 is -1
// and becomes -2, while 3 gives 1.
Px half_floor(Px a) { return a / 2 - ((a % 2 != 0 && a < 0) ? 1 : 0); }

}  // namespace cvn::model
