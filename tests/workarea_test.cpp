// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Work areas from the bands that panels and docks reserve along the screen
// edges, on one and on several monitors.
#include "cvn/core/workarea.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace cvn::model {
// Kept in the namespace of Rect because GoogleTest finds PrintTo by argument-dependent lookup;
// anywhere else a failed comparison would not use this text for the rectangle.
void PrintTo(const Rect& r, std::ostream* os) { *os << repr(r); }
}  // namespace cvn::model

namespace {

using cvn::model::Rect;
using cvn::model::Strut;
using cvn::model::strut_from_values;
using cvn::model::monitor_workarea;
using cvn::model::workarea_from_struts;

// A _NET_WM_STRUT_PARTIAL as a panel sets it.
Strut partial(std::vector<long> v) { return *strut_from_values(v, {}, Rect(0, 0, 1, 1)); }

// Strut widths count from the edge of the whole screen, not of the monitor, so the same strut is
// tried against both monitors: the one its span covers shrinks, the other keeps its full
// rectangle.
TEST(Workarea, PanelsOnEachEdgeOfEitherMonitor) {
  // Two monitors side by side, and a smaller one on the right whose bottom
  // is above the screen's.
  const Rect screen(0, 0, 3840, 1080), left(0, 0, 1920, 1080), right(1920, 0, 1920, 1080);
  // The small monitor ends at y 720, 360 px above the bottom of the screen. A 30 px panel there
  // has to reserve 360 + 30 = 390 from the screen's edge, which leaves 720 - 30 = 690 rows.
  const Rect wide(0, 0, 3200, 1080), small(1920, 0, 1280, 720);
  struct Case {
    const char* what;
    Rect screen, monitor;
    std::vector<Strut> struts;
    Rect want;
  };
  // Order of the values: left, right, top and bottom widths, then a start and end pair for the
  // same four edges. Ends are inclusive, so 0 to 1919 is exactly the left monitor's columns.
  // partial() dereferences the parsed result, so a list must have twelve values and reserve
  // something.
  const Strut top_on_left = partial({0, 0, 30, 0, 0, 0, 0, 0, 0, 1919, 0, 0});
  const Strut top_on_right = partial({0, 0, 30, 0, 0, 0, 0, 0, 1920, 3839, 0, 0});
  const Strut bottom_on_right = partial({0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 1920, 3839});
  // In the inner-edge rows 1968 is 1920 + 48: on the right monitor 48 px go, while on the left one
  // the band would swallow the full width and is ignored. In the row that leaves nothing, the left
  // band ends at x 1000 and the right one begins at 3840 - 2920 = 920, so the bands overlap and
  // the whole monitor is expected. Docks on one edge do not add up: 30 and 50 take 50.
  const Case cases[] = {
      {"top dock on the left monitor, left monitor", screen, left, {top_on_left}, Rect(0, 30, 1920, 1050)},
      {"top dock on the left monitor, right monitor", screen, right, {top_on_left}, right},
      {"top dock on the right monitor, left monitor", screen, left, {top_on_right}, left},
      {"top dock on the right monitor, right monitor", screen, right, {top_on_right}, Rect(1920, 30, 1920, 1050)},
      {"bottom panel on the right monitor, right", screen, right, {bottom_on_right}, Rect(1920, 0, 1920, 1040)},
      {"bottom panel on the right monitor, left", screen, left, {bottom_on_right}, left},
      {"left dock on the left monitor", screen, left, {partial({48, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0})},
       Rect(48, 0, 1872, 1080)},
      {"left dock on the left monitor, right monitor", screen, right,
       {partial({48, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0})}, right},
      {"right dock on the right monitor", screen, right, {partial({0, 48, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0})},
       Rect(1920, 0, 1872, 1080)},
      {"right dock on the right monitor, left monitor", screen, left,
       {partial({0, 48, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0})}, left},
      // Along the edge between the monitors: the band reaches over the
      // whole left monitor, but ends inside the right one.
      {"left dock at the inner edge of the right monitor", screen, right,
       {partial({1968, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0})}, Rect(1968, 0, 1872, 1080)},
      {"left dock at the inner edge of the right monitor, left monitor", screen, left,
       {partial({1968, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0})}, left},
      {"right dock at the inner edge of the left monitor", screen, left,
       {partial({0, 1968, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0})}, Rect(0, 0, 1872, 1080)},
      {"bottom panel on a monitor shorter than the screen", wide, small,
       {partial({0, 0, 0, 390, 0, 0, 0, 0, 0, 0, 1920, 3199})}, Rect(1920, 0, 1280, 690)},
      {"bottom panel on a monitor shorter than the screen, tall monitor", wide, left,
       {partial({0, 0, 0, 390, 0, 0, 0, 0, 0, 0, 1920, 3199})}, left},
      {"panels top and bottom of one monitor", screen, left,
       {top_on_left, partial({0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1919})}, Rect(0, 30, 1920, 1010)},
      {"two docks on the same edge: the larger", screen, left,
       {top_on_left, partial({0, 0, 50, 0, 0, 0, 0, 0, 200, 400, 0, 0})}, Rect(0, 50, 1920, 1030)},
      {"whole-edge strut: every monitor on that edge", screen, right,
       {*strut_from_values({}, std::vector<long>{0, 0, 30, 0}, screen)}, Rect(1920, 30, 1920, 1050)},
      {"bands that leave nothing: the monitor", screen, left,
       {partial({1000, 1000, 0, 0, 0, 1079, 0, 1079, 0, 0, 0, 0}), partial({0, 2920, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0})},
       left},
      {"no panels", screen, right, {}, right},
  };
  // The monitor goes first and the screen second, the reverse of their order in Case; both are
  // Rects, so a swap would still compile.
  for (const Case& c : cases) EXPECT_EQ(workarea_from_struts(c.monitor, c.screen, c.struts), c.want) << c.what;
}

TEST(Workarea, StrutFromPropertyValues) {
  const Rect screen(0, 0, 3840, 1080);
  const std::vector<long> twelve = {0, 0, 30, 0, 0, 0, 0, 0, 0, 1919, 0, 0};
  // The top width differs from the 30 of the twelve values, so the result shows which list was
  // used.
  const std::vector<long> four = {0, 0, 25, 0};
  // The partial form wins and keeps its spans.
  EXPECT_EQ(strut_from_values(twelve, four, screen),
            (Strut{.top = 30, .top_start = 0, .top_end = 1919}));
  // The plain form reserves whole edges.
  EXPECT_EQ(strut_from_values({}, four, screen),
            (Strut{.top = 25, .left_start = 0, .left_end = 1079, .right_start = 0, .right_end = 1079,
                   .top_start = 0, .top_end = 3839, .bottom_start = 0, .bottom_end = 3839}));
  // Too short, nothing reserved, or negative widths: no reservation.
  EXPECT_EQ(strut_from_values(std::vector<long>{0, 0, 30}, std::vector<long>{0, 0, 30}, screen), std::nullopt);
  // Twelve zeros are a complete partial form that reserves nothing. It still wins over the plain
  // form: the answer is no strut, not the 25 px of the second list.
  EXPECT_EQ(strut_from_values(std::vector<long>(12, 0), four, screen), std::nullopt);
  EXPECT_EQ(strut_from_values({}, std::vector<long>{-5, 0, 0, 0}, screen), std::nullopt);
}

}  // namespace

// The window manager's own panels have no band: what the desktop's work
// area leaves out beyond the panels' bands is theirs, on each monitor
// along that edge.
TEST(Workarea, TheWindowManagersOwnPanelsAndThePanelsBands) {
  const Rect screen(0, 0, 1920, 1080), wide(0, 0, 3840, 1080), left(0, 0, 1920, 1080), right(1920, 0, 1920, 1080);
  const Strut top_dock = partial({0, 0, 28, 0, 0, 0, 0, 0, 0, 1919, 0, 0});
  const Strut top_on_left = partial({0, 0, 30, 0, 0, 0, 0, 0, 0, 1919, 0, 0});
  struct Case {
    const char* what;
    Rect screen, monitor;
    std::vector<Strut> struts;
    // Empty when the window manager publishes no desktop work area; then the bands alone decide.
    std::optional<Rect> desktop;
    Rect want;
  };
  // With the dock on the left monitor, the desktop area starts at y 30 across both. That gap is
  // explained by the dock's band, so the right monitor keeps its top. An area ending at 30 + 1026
  // = 1056 leaves out 24 rows that no band covers, and those come off the right monitor too. A
  // desktop area larger than the bands leave gives nothing back.
  const Case cases[] = {
      {"a toolbar of 20 px at the bottom (fluxbox) and a dock", screen, screen, {top_dock}, Rect(0, 28, 1920, 1032),
       Rect(0, 28, 1920, 1032)},
      {"a button panel of 120 px on the right (fvwm3) and a dock", screen, screen, {top_dock},
       Rect(0, 28, 1800, 1052), Rect(0, 28, 1800, 1052)},
      {"the manager's panel alone", screen, screen, {}, Rect(0, 0, 1920, 1054), Rect(0, 0, 1920, 1054)},
      {"no desktop work area (i3)", screen, screen, {top_dock}, std::nullopt, Rect(0, 28, 1920, 1052)},
      {"a desktop work area that leaves out only the dock", screen, screen, {top_dock}, Rect(0, 28, 1920, 1052),
       Rect(0, 28, 1920, 1052)},
      {"a dock on the left monitor: the desktop area loses its band all along", wide, right, {top_on_left},
       Rect(0, 30, 3840, 1050), right},
      {"... and on the left monitor itself", wide, left, {top_on_left}, Rect(0, 30, 3840, 1050),
       Rect(0, 30, 1920, 1050)},
      {"the manager's bottom panel goes off both monitors along the bottom", wide, right, {top_on_left},
       Rect(0, 30, 3840, 1026), Rect(1920, 0, 1920, 1056)},
      {"a desktop work area larger than the bands leave", screen, screen, {top_dock}, Rect(0, 0, 1920, 1080),
       Rect(0, 28, 1920, 1052)},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; the trace ends with the loop pass.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(monitor_workarea(c.monitor, c.screen, c.struts, c.desktop), c.want);
  }
}
