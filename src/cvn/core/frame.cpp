// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/frame.hpp"

#include <algorithm>
#include <limits>

#include "cvn/core/errors.hpp"
#include "cvn/core/preset.hpp"
#include "cvn/core/resolve.hpp"

namespace cvn::model {

// Each side of the frame moves out by f and back in by g, so a position changes by left or top
// alone and a length by both sides. With f of 2 left, 2 right, 30 top, 2 bottom and g all zero, a
// client at 100,100 of 800x600 gives 98,70 of 804x632. client_from_outer has the same terms with
// opposite signs; change both together.
Rect outer_from_client(const Rect& c, const Extents& f, const Extents& g) {
  return Rect(c.x() - f.left + g.left, c.y() - f.top + g.top, c.w() + f.left + f.right - g.left - g.right,
              c.h() + f.top + f.bottom - g.top - g.bottom);
}

Rect client_from_outer(const Rect& o, const Extents& f, const Extents& g) {
  return Rect(o.x() + f.left - g.left, o.y() + f.top - g.top, o.w() - f.left - f.right + g.left + g.right,
              o.h() - f.top - f.bottom + g.top + g.bottom);
}

Rect intersect(const Rect& a, const Rect& b) {
  Px x = std::max(a.x(), b.x());
  Px y = std::max(a.y(), b.y());
  Px r = std::min(a.right(), b.right());
  Px btm = std::min(a.bottom(), b.bottom());
  // Tested before subtracting, so no negative length reaches Rect. Rectangles that only share an
  // edge count as empty.
  if (r <= x || btm <= y) return Rect(x, y, 0, 0);
  return Rect(x, y, r - x, btm - y);
}

// The result refers into monitors, so it is valid only while that vector lives unchanged. Where
// monitors overlap, the first in the list that holds the centre wins.
const Monitor& monitor_for(const std::vector<Monitor>& monitors, const Rect& outer) {
  if (monitors.empty()) throw ValueError("no monitors");
  const Px cx = outer.x() + half_floor(outer.w());
  const Px cy = outer.y() + half_floor(outer.h());
  for (const Monitor& m : monitors) {
    const Rect& g = m.geometry();
    // The right and bottom edges are excluded: a centre at x 1920 belongs to the monitor starting
    // there, not to the one ending there.
    if (cx >= g.x() && cx < g.right() && cy >= g.y() && cy < g.bottom()) return m;
  }
  // Off every monitor: the one whose area is nearest to the centre.
  const Monitor* best = &monitors.front();
  long double best_d = std::numeric_limits<long double>::infinity();
  for (const Monitor& m : monitors) {
    const Rect& g = m.geometry();
    // Distance to the nearest pixel inside, the last being right() - 1. It is squared as long
    // double, which has far more range than an integer.
    long double dx = cx < g.x() ? g.x() - cx : (cx >= g.right() ? cx - (g.right() - 1) : 0);
    long double dy = cy < g.y() ? g.y() - cy : (cy >= g.bottom() ? cy - (g.bottom() - 1) : 0);
    long double d = dx * dx + dy * dy;
    // Strictly less, so the earlier monitor wins a tie.
    if (d < best_d) {
      best_d = d;
      best = &m;
    }
  }
  return *best;
}

bool lies_inside(const Rect& r, const Rect& area) {
  return r.x() >= area.x() && r.y() >= area.y() && r.right() <= area.right() && r.bottom() <= area.bottom();
}

// The size is cut first: with w no larger than the area, the upper bound of clamp cannot fall
// below the lower one, which clamp requires. In an area spanning 0 to 1920, a width of 400 at x
// 1800 moves to 1520.
Rect moved_inside(const Rect& r, const Rect& area) {
  Px w = std::min(r.w(), area.w()), h = std::min(r.h(), area.h());
  Px x = std::clamp(r.x(), area.x(), area.right() - w), y = std::clamp(r.y(), area.y(), area.bottom() - h);
  return Rect(x, y, w, h);
}

Rect centre_in_workarea(const Monitor& monitor, const Rect& current, const Extents& extents,
                        const std::optional<Rect>& granted) {
  static const Preset centre({.id = "center", .name = "Center", .size = Size(KEEP, KEEP), .pos = AnchorPos("center")});
  return resolve(centre, monitor, current, extents, granted);
}

namespace {

std::string repr(const std::optional<Px>& v) { return v ? std::to_string(*v) : "-"; }

}  // namespace

std::string repr(const AxisHints& a) {
  return "AxisHints(min=" + repr(a.min) + ", base=" + repr(a.base) + ", max=" + repr(a.max) + ", inc=" + repr(a.inc) +
         ")";
}

std::string repr(const SizeHints& s) {
  auto ratio = [](const std::optional<Aspect>& a) {
    return a ? std::to_string(a->x) + ":" + std::to_string(a->y) : std::string("-");
  };
  std::string aspect = s.min_aspect || s.max_aspect ? ratio(s.min_aspect) + ".." + ratio(s.max_aspect) : "-";
  return "SizeHints(w=" + repr(s.w) + ", h=" + repr(s.h) + ", aspect=" + aspect + ")";
}

// A missing minimum falls back to the base and a missing base to the minimum. The maximum is
// applied before the minimum, so the minimum wins if they conflict.
Px granted_length(const AxisHints& a, Px v) {
  Px lo = a.min ? *a.min : a.base ? *a.base : 1;
  Px b = a.base ? *a.base : a.min ? *a.min : 0;
  Px step = a.inc && *a.inc > 1 ? *a.inc : 1;
  if (a.max && *a.max > 0) v = std::min<Px>(v, *a.max);
  v = std::max(v, lo);
  // Rounds down to whole steps above the base: base 4, step 10 and 97 give 94. This can drop below
  // the minimum, hence the loop after it: base 0, minimum 15, step 10 turn 17 into 10, then 20.
  if (step > 1 && v > b) v = b + (v - b) / step * step;
  while (v < lo) v += step;
  return std::max<Px>(v, 1);
}

std::pair<Px, Px> granted_size(const SizeHints& hints, Px w, Px h) {
  w = granted_length(hints.w, w);
  h = granted_length(hints.h, h);
  auto usable = [](const std::optional<Aspect>& a) { return a && a->x > 0 && a->y > 0; };
  if (!usable(hints.min_aspect) && !usable(hints.max_aspect)) return {w, h};
  // Ratios are compared on the size less the base, and here a missing base counts as 0, not as the
  // minimum.
  Px bw = hints.w.base.value_or(0), bh = hints.h.base.value_or(0);
  Px aw = std::max<Px>(w - bw, 1), ah = std::max<Px>(h - bh, 1);
  // Too wide for the largest ratio: narrower; too tall for the smallest: lower.
  if (usable(hints.max_aspect) && aw * hints.max_aspect->y > ah * hints.max_aspect->x)
    aw = std::max<Px>(ah * hints.max_aspect->x / hints.max_aspect->y, 1);
  if (usable(hints.min_aspect) && aw * hints.min_aspect->y < ah * hints.min_aspect->x)
    ah = std::max<Px>(aw * hints.min_aspect->y / hints.min_aspect->x, 1);
  // Fitted again because the ratio may have broken the steps or limits, which thus take precedence
  // over it. With a largest ratio of 2:1 and steps of 10, 1000x333 becomes 1000x330, then 660x330.
  return {granted_length(hints.w, aw + bw), granted_length(hints.h, ah + bh)};
}

}  // namespace cvn::model

std::size_t std::hash<cvn::model::AxisHints>::operator()(const cvn::model::AxisHints& a) const noexcept {
  std::size_t h = 0;
  // The added 1 keeps an unset hint apart from one whose hash is 0; multiplying at each round
  // makes the order of the fields count.
  for (const auto& v : {a.min, a.base, a.max, a.inc})
    h = h * 1000003u ^ (v ? std::hash<cvn::model::Px>{}(*v) + 1 : 0);
  return h;
}

std::size_t std::hash<cvn::model::SizeHints>::operator()(const cvn::model::SizeHints& s) const noexcept {
  std::hash<cvn::model::AxisHints> axis;
  std::hash<cvn::model::Px> px;
  std::size_t h = axis(s.w) * 1000003u ^ axis(s.h);
  for (const auto& a : {s.min_aspect, s.max_aspect}) h = h * 1000003u ^ (a ? px(a->x) * 31u + px(a->y) + 1 : 0);
  return h;
}
