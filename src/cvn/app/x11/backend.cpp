// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// X11 window backend.
#include "cvn/app/x11/backend.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <limits>

#include "cvn/core/errors.hpp"
#include "cvn/core/text.hpp"

namespace cvn::app {

using model::Extents;
using model::Monitor;
using model::Px;
using model::Rect;

std::string repr(const WindowGeometry& g) {
  return "WindowGeometry(outer=" + model::repr(g.outer) + ", extents=" + model::repr(g.extents) +
         ", csd=" + model::repr(g.csd) + ", client=" + model::repr(g.client) +
         ", monitor=" + model::repr(g.monitor) + ")";
}

namespace detail {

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
  // Centre by floor division, like the resolver's centring.
  auto floor_half = [](Px v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
  Px cx = outer.x() + floor_half(outer.w());
  Px cy = outer.y() + floor_half(outer.h());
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

}  // namespace detail

std::string cannot_open_display_text(const char* display_name) {
  if (!display_name || !*display_name) return "cannot open display: DISPLAY is not set";
  return "cannot open display " + quote(display_name);
}

X11Backend::X11Backend(const char* display_name) : dpy_(XOpenDisplay(display_name)) {
  if (!dpy_) throw X11Error(cannot_open_display_text(display_name ? display_name : XDisplayName(nullptr)));
}

X11Backend::~X11Backend() { XCloseDisplay(dpy_); }

}  // namespace cvn::app
