// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/frame.hpp"

#include <algorithm>
#include <limits>

#include "cvn/core/errors.hpp"
#include "cvn/core/preset.hpp"
#include "cvn/core/resolve.hpp"

namespace cvn::model {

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
  if (r <= x || btm <= y) return Rect(x, y, 0, 0);
  return Rect(x, y, r - x, btm - y);
}

const Monitor& monitor_for(const std::vector<Monitor>& monitors, const Rect& outer) {
  if (monitors.empty()) throw ValueError("no monitors");
  const Px cx = outer.x() + half_floor(outer.w());
  const Px cy = outer.y() + half_floor(outer.h());
  for (const Monitor& m : monitors) {
    const Rect& g = m.geometry();
    if (cx >= g.x() && cx < g.right() && cy >= g.y() && cy < g.bottom()) return m;
  }
  // Off every monitor: the one whose area is nearest to the centre.
  const Monitor* best = &monitors.front();
  long double best_d = std::numeric_limits<long double>::infinity();
  for (const Monitor& m : monitors) {
    const Rect& g = m.geometry();
    long double dx = cx < g.x() ? g.x() - cx : (cx >= g.right() ? cx - (g.right() - 1) : 0);
    long double dy = cy < g.y() ? g.y() - cy : (cy >= g.bottom() ? cy - (g.bottom() - 1) : 0);
    long double d = dx * dx + dy * dy;
    if (d < best_d) {
      best_d = d;
      best = &m;
    }
  }
  return *best;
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

std::string repr(const SizeHints& s) { return "SizeHints(w=" + repr(s.w) + ", h=" + repr(s.h) + ")"; }

Px granted_length(const AxisHints& a, Px v) {
  Px lo = a.min ? *a.min : a.base ? *a.base : 1;
  Px b = a.base ? *a.base : a.min ? *a.min : 0;
  Px step = a.inc && *a.inc > 1 ? *a.inc : 1;
  if (a.max && *a.max > 0) v = std::min<Px>(v, *a.max);
  v = std::max(v, lo);
  if (step > 1 && v > b) v = b + (v - b) / step * step;
  while (v < lo) v += step;
  return std::max<Px>(v, 1);
}

std::pair<Px, Px> granted_size(const SizeHints& hints, Px w, Px h) {
  return {granted_length(hints.w, w), granted_length(hints.h, h)};
}

}  // namespace cvn::model

std::size_t std::hash<cvn::model::AxisHints>::operator()(const cvn::model::AxisHints& a) const noexcept {
  std::size_t h = 0;
  for (const auto& v : {a.min, a.base, a.max, a.inc})
    h = h * 1000003u ^ (v ? std::hash<cvn::model::Px>{}(*v) + 1 : 0);
  return h;
}

std::size_t std::hash<cvn::model::SizeHints>::operator()(const cvn::model::SizeHints& s) const noexcept {
  std::hash<cvn::model::AxisHints> axis;
  return axis(s.w) * 1000003u ^ axis(s.h);
}
