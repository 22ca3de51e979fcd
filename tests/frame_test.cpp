// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// A window's rectangles without a display: frame conversions, the monitor a
// window is on, and the sizes that size hints allow.
#include "cvn/core/frame.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <unordered_set>
#include <vector>

#include "cvn/core/errors.hpp"
#include "expect_throw_msg.hpp"

namespace cvn::model {
// Readable failures.
void PrintTo(const Rect& r, std::ostream* os) { *os << repr(r); }
void PrintTo(const Monitor& m, std::ostream* os) { *os << repr(m); }
void PrintTo(const SizeHints& s, std::ostream* os) { *os << repr(s); }
}  // namespace cvn::model

namespace {

using cvn::model::AxisHints;
using cvn::model::Extents;
using cvn::model::Monitor;
using cvn::model::Px;
using cvn::model::Rect;
using cvn::model::SizeHints;

TEST(FrameConversions, OuterAndClientRoundTrip) {
  struct Case {
    Rect client;
    Extents frame, csd;
    Rect outer;
  };
  const Case cases[] = {
      {Rect(100, 200, 640, 480), {}, {}, Rect(100, 200, 640, 480)},
      {Rect(102, 230, 640, 480), {2, 2, 30, 2}, {}, Rect(100, 200, 644, 512)},
      // invisible borders inside the X window: the visible frame is smaller
      {Rect(90, 180, 660, 510), {}, {10, 10, 8, 22}, Rect(100, 188, 640, 480)},
      {Rect(-50, -20, 10, 10), {1, 3, 5, 7}, {}, Rect(-51, -25, 14, 22)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cvn::model::outer_from_client(c.client, c.frame, c.csd), c.outer) << cvn::model::repr(c.client);
    EXPECT_EQ(cvn::model::client_from_outer(c.outer, c.frame, c.csd), c.client) << cvn::model::repr(c.outer);
  }
}

TEST(FrameConversions, MonitorHoldingTheCentreElseNearest) {
  const std::vector<Monitor> mons = {
      Monitor(Rect(0, 0, 1920, 1080), Rect(0, 32, 1920, 1048)),
      Monitor(Rect(1920, 0, 1366, 768), Rect(1920, 0, 1366, 736)),
  };
  struct Case {
    Rect outer;
    std::size_t want;
  };
  const Case cases[] = {
      {Rect(100, 100, 640, 480), 0},
      {Rect(1800, 100, 640, 480), 1},     // centre 2120: on the right monitor
      {Rect(1600, 100, 640, 480), 1},     // centre exactly on the right monitor's left edge
      {Rect(2900, 800, 200, 200), 1},     // below the right monitor, far right: nearest is the right one
      {Rect(2000, 900, 200, 200), 0},     // below the right monitor, but nearer the left one
      {Rect(-900, 500, 200, 200), 0},     // left of everything
      {Rect(1919, 0, 1, 1), 0},           // centre 1919 (floor of a half)
  };
  for (const Case& c : cases)
    EXPECT_EQ(cvn::model::monitor_for(mons, c.outer), mons[c.want]) << cvn::model::repr(c.outer);
  EXPECT_THROW_MSG(cvn::model::monitor_for({}, Rect(0, 0, 1, 1)), cvn::ValueError, "no monitors");
}

TEST(FrameConversions, Intersect) {
  struct Case {
    Rect a, b, want;
  };
  const Case cases[] = {
      {Rect(0, 0, 1920, 1080), Rect(0, 32, 3286, 1048), Rect(0, 32, 1920, 1048)},
      {Rect(1920, 0, 1366, 768), Rect(0, 32, 3286, 1048), Rect(1920, 32, 1366, 736)},
      {Rect(0, 0, 10, 10), Rect(20, 20, 5, 5), Rect(20, 20, 0, 0)},  // apart
      {Rect(0, 0, 10, 10), Rect(10, 0, 5, 5), Rect(10, 0, 0, 0)},    // edges touch: empty
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cvn::model::intersect(c.a, c.b), c.want) << cvn::model::repr(c.a) << " " << cvn::model::repr(c.b);
    EXPECT_EQ(cvn::model::intersect(c.b, c.a), c.want) << cvn::model::repr(c.b) << " " << cvn::model::repr(c.a);
  }
}

TEST(FrameConversions, CentreInTheWorkAreaAtTheWindowsOwnOrTheGrantedSize) {
  const Monitor mon(Rect(0, 0, 1920, 1080), Rect(0, 32, 1920, 1048));
  struct Case {
    Rect current;
    std::optional<Rect> granted;
    Rect want;
  };
  const Case cases[] = {
      {Rect(10, 10, 400, 300), std::nullopt, Rect(760, 406, 400, 300)},
      {Rect(10, 10, 401, 301), std::nullopt, Rect(759, 405, 401, 301)},  // centring floors
      {Rect(10, 10, 400, 300), Rect(760, 406, 410, 310), Rect(755, 401, 410, 310)},
      {Rect(3000, -50, 400, 300), std::nullopt, Rect(760, 406, 400, 300)},  // from off the monitor
  };
  for (const Case& c : cases)
    EXPECT_EQ(cvn::model::centre_in_workarea(mon, c.current, Extents{2, 2, 30, 2}, c.granted), c.want)
        << cvn::model::repr(c.current);
}

TEST(SizeHints, GrantedLengthFollowsTheHints) {
  struct Case {
    AxisHints hints;
    Px asked, granted;
  };
  const Case cases[] = {
      {{}, 640, 640},
      {{}, 0, 1},                                        // never below 1
      {{.base = 4, .inc = 9}, 645, 643},                 // a terminal: base plus whole cells
      {{.base = 4, .inc = 9}, 643, 643},
      {{.min = 200, .inc = 10}, 255, 250},               // the minimum stands in for the base
      {{.base = 50}, 20, 50},                            // the base stands in for the minimum
      {{.min = 300}, 100, 300},
      {{.min = 100, .base = 4, .inc = 9}, 100, 103},     // rounding down would go below the minimum
      {{.max = 500}, 800, 500},
      {{.max = 0}, 800, 800},                            // a zero maximum sets no limit
      {{.min = 10, .inc = 1}, 33, 33},
      {{.min = 10, .inc = 0}, 33, 33},
      {{.min = 300, .max = 200}, 250, 300},              // contradictory: the minimum wins
  };
  for (const Case& c : cases)
    EXPECT_EQ(cvn::model::granted_length(c.hints, c.asked), c.granted)
        << cvn::model::repr(c.hints) << " asked " << c.asked;
}

TEST(SizeHints, EachAxisByItsOwnHints) {
  const SizeHints terminal{{.base = 4, .inc = 9}, {.base = 6, .inc = 17}};
  EXPECT_EQ(cvn::model::granted_size(terminal, 645, 500), std::make_pair(Px{643}, Px{499}));
  EXPECT_EQ(cvn::model::granted_size(SizeHints{}, 640, 480), std::make_pair(Px{640}, Px{480}));
}

// A window that keeps a ratio gets the largest size of a ratio in its range
// inside the one asked for (of the size less the base size, when it has one).
TEST(SizeHints, AnAspectRatioNarrowsOrLowersTheSize) {
  using cvn::model::Aspect;
  const SizeHints four_three{.min_aspect = Aspect{4, 3}, .max_aspect = Aspect{4, 3}};
  const SizeHints wide_range{.min_aspect = Aspect{1, 1}, .max_aspect = Aspect{16, 9}};
  const SizeHints based{{.base = 20}, {.base = 10}, Aspect{2, 1}, Aspect{2, 1}};
  struct Case {
    const char* what;
    SizeHints hints;
    Px w, h, want_w, want_h;
  };
  const Case cases[] = {
      {"a wide rectangle: narrower", four_three, 1920, 540, 720, 540},
      {"a tall rectangle: lower", four_three, 960, 1080, 960, 720},
      {"the ratio already", four_three, 800, 600, 800, 600},
      {"inside the range: as asked", wide_range, 1000, 800, 1000, 800},
      {"wider than the range", wide_range, 1920, 540, 960, 540},
      {"taller than the range", wide_range, 500, 900, 500, 500},
      {"the base size stays out of the ratio", based, 1020, 1010, 1020, 510},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cvn::model::granted_size(c.hints, c.w, c.h), std::make_pair(c.want_w, c.want_h));
  }
}

TEST(SizeHints, ValuesCompareHashAndPrint) {
  const SizeHints a{{.min = 10, .inc = 8}, {}};
  const SizeHints b{{.min = 10, .inc = 8}, {}};
  const SizeHints c{{}, {.min = 10, .inc = 8}};
  const SizeHints d{{.min = 10, .inc = 8}, {}, cvn::model::Aspect{4, 3}, cvn::model::Aspect{16, 9}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(std::hash<SizeHints>{}(a), std::hash<SizeHints>{}(b));
  EXPECT_NE(a, d);
  EXPECT_EQ(std::unordered_set<SizeHints>({a, b, c, d}).size(), 3u);
  EXPECT_EQ(cvn::model::repr(a),
            "SizeHints(w=AxisHints(min=10, base=-, max=-, inc=8), h=AxisHints(min=-, base=-, max=-, inc=-), aspect=-)");
  EXPECT_EQ(cvn::model::repr(d).substr(cvn::model::repr(d).find("aspect")), "aspect=4:3..16:9)");
}

// A rectangle that leaves the work area is moved back the least way, and
// cut where it is larger than the area.
TEST(Frame, MovedInsideTheWorkArea) {
  const Rect area(0, 28, 1920, 1052);
  struct Case {
    const char* what;
    Rect r, want;
  };
  const Case cases[] = {
      {"inside: as it is", Rect(100, 100, 800, 600), Rect(100, 100, 800, 600)},
      {"above the area", Rect(48, -347, 1872, 700), Rect(48, 28, 1872, 700)},
      {"off the right and the bottom", Rect(1500, 900, 800, 600), Rect(1120, 480, 800, 600)},
      {"higher than the area", Rect(48, -347, 1872, 1427), Rect(48, 28, 1872, 1052)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(cvn::model::moved_inside(c.r, area), c.want);
    EXPECT_TRUE(cvn::model::lies_inside(c.want, area));
  }
  EXPECT_FALSE(cvn::model::lies_inside(Rect(48, -347, 1872, 700), area));
}

}  // namespace
