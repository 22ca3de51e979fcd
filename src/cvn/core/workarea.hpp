// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Work areas from the screen edges that panels and docks reserve.
//
// A panel reserves a band along one edge of the whole screen (root window),
// over a span of that edge: `top` pixels from the screen's top edge, from
// x `top_start` to x `top_end` (inclusive), and so on for the other edges.
// On a screen of several monitors the band lies on the monitors it covers
// and leaves the others alone.
#include <optional>
#include <span>
#include <vector>

#include "cvn/core/geometry.hpp"

namespace cvn::model {

struct Strut {
  Px left = 0, right = 0, top = 0, bottom = 0;
  Px left_start = 0, left_end = 0;      // y span of the left band
  Px right_start = 0, right_end = 0;    // y span of the right band
  Px top_start = 0, top_end = 0;        // x span of the top band
  Px bottom_start = 0, bottom_end = 0;  // x span of the bottom band
  friend bool operator==(const Strut&, const Strut&) = default;
};

// A window's reservation from its _NET_WM_STRUT_PARTIAL values (12: the
// widths, then the spans), else from its _NET_WM_STRUT values (4 widths,
// each band along the whole edge of `screen`).  Nothing when neither has
// enough values or every width is zero; negative values count as zero.
std::optional<Strut> strut_from_values(std::span<const long> partial, std::span<const long> plain, const Rect& screen);

// The part of `monitor` that no band covers.  A band counts for a monitor
// when it overlaps the monitor and its inner edge lies inside the monitor (a
// panel along the edge between two monitors reserves a band that reaches
// across the whole neighbour: it is that neighbour's band only where it
// ends inside it).
Rect workarea_from_struts(const Rect& monitor, const Rect& screen, const std::vector<Strut>& struts);

// The work area of `monitor` from the panels' bands and the desktop's work
// area over all monitors that the window manager publishes (`desktop`,
// _NET_WORKAREA): the monitor less the bands on it, and less what the
// window manager keeps for its own panels (a toolbar, taskbar or button
// panel that it draws itself, with no band of its own).  That is what the
// desktop's work area leaves out along an edge of the screen beyond the
// deepest band there; it goes off each monitor along that edge.  Without
// a desktop work area, the bands alone.
Rect monitor_workarea(const Rect& monitor, const Rect& screen, const std::vector<Strut>& struts,
                      const std::optional<Rect>& desktop);

}  // namespace cvn::model
