// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/workarea.hpp"

#include <algorithm>

#include "cvn/core/frame.hpp"

namespace cvn::model {

// Turns window reservations into bands and cuts them off monitor rectangles. strut_from_values
// builds the bands, and workarea_from_struts moves a monitor's edges inwards past them.
// monitor_workarea runs that once for the monitor and once for the whole screen, to tell what the
// window manager keeps beyond the bands. Band spans include their last pixel, while right() and
// bottom() lie one past it.
std::optional<Strut> strut_from_values(std::span<const long> partial, std::span<const long> plain, const Rect& screen) {
  auto v = [](long x) { return std::max<Px>(x, 0); };
  Strut s;
  if (partial.size() >= 12) {
    s = Strut{v(partial[0]), v(partial[1]), v(partial[2]), v(partial[3]),  v(partial[4]),  v(partial[5]),
              v(partial[6]), v(partial[7]), v(partial[8]), v(partial[9]), v(partial[10]), v(partial[11])};
  } else if (plain.size() >= 4) {
    // Spans are inclusive: a screen from x 0 to right() 1920 ends at 1919.
    Px last_x = screen.right() - 1, last_y = screen.bottom() - 1;
    s = Strut{v(plain[0]), v(plain[1]), v(plain[2]), v(plain[3]), screen.y(), last_y, screen.y(), last_y,
              screen.x(), last_x, screen.x(), last_x};
  } else {
    return std::nullopt;
  }
  // Tested after clamping, so widths that were all negative also count as no reservation.
  if (s.left == 0 && s.right == 0 && s.top == 0 && s.bottom == 0) return std::nullopt;
  return s;
}

Rect workarea_from_struts(const Rect& monitor, const Rect& screen, const std::vector<Strut>& struts) {
  Px x0 = monitor.x(), y0 = monitor.y(), x1 = monitor.right(), y1 = monitor.bottom();
  // Does the span [start, end] (inclusive) meet [lo, hi)?
  auto spans = [](Px start, Px end, Px lo, Px hi) { return start < hi && end >= lo && start <= end; };
  for (const Strut& s : struts) {
    if (s.left > 0 && spans(s.left_start, s.left_end, monitor.y(), monitor.bottom())) {
      // Depth counts from the screen's edge, not the monitor's. With monitors at 0-1920 and
      // 1920-3840, a left band of 1960 has its edge at 1960: it takes 40 pixels from the second
      // and leaves the first alone.
      Px edge = screen.x() + s.left;
      // Bands on one edge do not add up; the deepest wins, so 30 and 50 take 50.
      if (edge > monitor.x() && edge < monitor.right()) x0 = std::max(x0, edge);
    }
    if (s.right > 0 && spans(s.right_start, s.right_end, monitor.y(), monitor.bottom())) {
      Px edge = screen.right() - s.right;
      if (edge > monitor.x() && edge < monitor.right()) x1 = std::min(x1, edge);
    }
    if (s.top > 0 && spans(s.top_start, s.top_end, monitor.x(), monitor.right())) {
      Px edge = screen.y() + s.top;
      if (edge > monitor.y() && edge < monitor.bottom()) y0 = std::max(y0, edge);
    }
    if (s.bottom > 0 && spans(s.bottom_start, s.bottom_end, monitor.x(), monitor.right())) {
      Px edge = screen.bottom() - s.bottom;
      if (edge > monitor.y() && edge < monitor.bottom()) y1 = std::min(y1, edge);
    }
  }
  // Bands from opposite edges that meet leave nothing: keep the monitor then.
  if (x1 <= x0 || y1 <= y0) return monitor;
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Rect monitor_workarea(const Rect& monitor, const Rect& screen, const std::vector<Strut>& struts,
                      const std::optional<Rect>& desktop) {
  Rect area = workarea_from_struts(monitor, screen, struts);
  // An empty desktop rectangle is treated like a missing one.
  if (!desktop || desktop->w() <= 0 || desktop->h() <= 0) return area;
  // The screen less the deepest band along each edge: what the desktop's
  // work area would be if the window manager kept nothing for itself.
  Rect banded = workarea_from_struts(screen, screen, struts);
  // With a band of 24 at the top and a desktop starting at y 54, the window manager keeps 30. A
  // desktop that reaches into the band gives a negative difference, which counts as zero.
  Px left = std::max<Px>(desktop->x() - banded.x(), 0), top = std::max<Px>(desktop->y() - banded.y(), 0);
  Px right = std::max<Px>(banded.right() - desktop->right(), 0);
  Px bottom = std::max<Px>(banded.bottom() - desktop->bottom(), 0);
  Rect own(screen.x() + left, screen.y() + top, screen.w() - left - right, screen.h() - top - bottom);
  Rect both = intersect(area, own);
  // When the two areas do not overlap, the bands alone decide, so the result is not an empty
  // rectangle.
  return both.w() > 0 && both.h() > 0 ? both : area;
}

}  // namespace cvn::model
