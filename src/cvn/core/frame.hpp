// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A window's rectangles as the placement code sees them: the visible frame
// ("outer") and the client window inside it, the monitor a window is on, and
// the sizes that the window's size hints allow.  Plain arithmetic; the X11
// backend reads the values it works on.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cvn/core/geometry.hpp"

namespace cvn::model {

// The outer rectangle of a client window at `client` with these frame and
// client-side extents (`csd`: the invisible borders a client-side-decorated
// window draws inside its own X window), and back.
Rect outer_from_client(const Rect& client, const Extents& frame, const Extents& csd);
Rect client_from_outer(const Rect& outer, const Extents& frame, const Extents& csd);

// Intersection of two rectangles; an empty rectangle (w or h 0) when they do not meet.
Rect intersect(const Rect& a, const Rect& b);

// Does `r` lie inside `area`?
bool lies_inside(const Rect& r, const Rect& area);
// `r` moved the least way into `area`, and cut to its width or height
// where it is wider or higher.
Rect moved_inside(const Rect& r, const Rect& area);

// The monitor holding the centre of `outer`, else the one nearest to it.
// Throws ValueError when `monitors` is empty.
const Monitor& monitor_for(const std::vector<Monitor>& monitors, const Rect& outer);

// Where the "center" action puts a window at `current`: unchanged in size
// (at the `granted` size, when there is one), to the centre of the
// monitor's work area.
Rect centre_in_workarea(const Monitor& monitor, const Rect& current, const Extents& extents,
                        const std::optional<Rect>& granted);

// A window's size hints along one axis (ICCCM WM_NORMAL_HINTS): each value
// absent when the window does not set it.
struct AxisHints {
  std::optional<Px> min{}, base{}, max{}, inc{};
  friend bool operator==(const AxisHints&, const AxisHints&) = default;
};

// A width-to-height ratio, x:y.
struct Aspect {
  Px x = 1, y = 1;
  friend bool operator==(const Aspect&, const Aspect&) = default;
};

// The size hints of both axes, and the range of ratios the window keeps
// (ICCCM: of the size less the base size, when there is one).
struct SizeHints {
  AxisHints w{}, h{};
  std::optional<Aspect> min_aspect{}, max_aspect{};
  friend bool operator==(const SizeHints&, const SizeHints&) = default;
};
std::string repr(const AxisHints& a);  // AxisHints(min=10, base=-, max=-, inc=8)
// SizeHints(w=AxisHints(...), h=AxisHints(...), aspect=4:3..16:9), "aspect=-" without ratios
std::string repr(const SizeHints& s);

// The length a window manager grants for a request of `v` along one axis:
// at most the maximum (when positive), at least the minimum, then down to
// the base plus a whole number of increments, never below the minimum nor
// below 1.  The base stands in for a missing minimum and the other way round.
Px granted_length(const AxisHints& hints, Px v);

// The client size granted for a request of w x h: each axis by its own
// hints, then narrower or lower (never larger) to a ratio in the window's
// range, and each axis by its hints again.
std::pair<Px, Px> granted_size(const SizeHints& hints, Px w, Px h);

}  // namespace cvn::model

template <>
struct std::hash<cvn::model::AxisHints> {
  std::size_t operator()(const cvn::model::AxisHints& a) const noexcept;
};
template <>
struct std::hash<cvn::model::SizeHints> {
  std::size_t operator()(const cvn::model::SizeHints& s) const noexcept;
};
