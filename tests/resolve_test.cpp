// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "cvn/core/model.hpp"
#include "expect_throw_msg.hpp"

using namespace cvn;
using namespace cvn::model;

namespace {

// The monitor sits at the origin, so an expected x or y taken from it is a plain offset; rows that
// pass another monitor show its origin being added.
const Monitor kMonitor(Rect(0, 0, 1920, 1080));
const Rect kCurrent(100, 200, 640, 480);
// The order is left, right, top, bottom, so a client basis adds 2 + 2 = 4 to a width and 30 + 2 =
// 32 to a height: 800 by 600 becomes 804 by 632.
const Extents kExtents{2, 2, 30, 2};

// Builds an otherwise minimal preset. The basis defaults to "outer", so the frame extents stay out
// of the result unless a row asks for "client".
Preset make(AxisValue w, AxisValue h, Position pos, std::string basis = "outer") {
  return Preset({.id = "p", .name = "P", .size = Size(std::move(w), std::move(h)), .pos = std::move(pos),
                 .basis = std::move(basis)});
}

AnchorPos anchor(const char* a) { return AnchorPos(a); }

}  // namespace

// When the window manager grants another size than the one asked (a
// terminal's whole cells), the window of that size goes where the preset
// puts it: the anchored edge or centre stays, the size is the granted outer one.
// The one centring rule of the resolver and of the monitor choice: halves
// round toward negative infinity, also at the ends of the pixel range.
TEST(HalfFloor, RoundsTowardNegativeInfinity) {
  // Plain C++ division truncates toward zero and would give -1 for -3, where the table wants -2.
  // The rows at the ends of the range also catch a version that adds or subtracts one before
  // halving, since that would overflow.
  const std::pair<Px, Px> cases[] = {{0, 0},   {1, 0},   {2, 1},   {3, 1},
                                     {-1, -1}, {-2, -1}, {-3, -2}, {INT64_MAX, INT64_MAX / 2},
                                     {INT64_MIN, INT64_MIN / 2}, {INT64_MIN + 1, INT64_MIN / 2}};
  for (const auto& [in, half] : cases) EXPECT_EQ(cvn::model::half_floor(in), half) << in;
}

// The centred row has 1920 - 901 = 1019 and 1080 - 601 = 479 pixels to share out, which floor to
// 509 and 239. With a bottom-right reference and offsets of 10 and 20, a granted 790 by 590 lands
// at 1920 - 10 - 790 = 1120 and 1080 - 20 - 590 = 470.
TEST(Resolve, GrantedSizeKeepsWhereThePresetPutsTheWindow) {
  struct Case {
    Preset preset;
    // Width and height are what count here: a rectangle granted at 0, 0 still ends at x 970 for a
    // top-right anchor. Without a value the size comes from the preset.
    std::optional<Rect> granted;
    Rect expected;
  } cases[] = {
      {make(Percent(0.5), Percent(0.5), anchor("center")), std::nullopt, Rect(480, 270, 960, 540)},
      {make(Percent(0.5), Percent(1.0), anchor("top-right")), Rect(0, 0, 950, 1080), Rect(970, 0, 950, 1080)},
      {make(Percent(0.5), Percent(0.5), anchor("center")), Rect(480, 270, 901, 601), Rect(509, 239, 901, 601)},
      // the granted size is an outer one: a client basis adds no frame to it
      {make(Pixels(800), Pixels(600), anchor("bottom-right"), "client"), Rect(0, 0, 804, 632),
       Rect(1116, 448, 804, 632)},
      {make(Pixels(800), Pixels(600), ExplicitPos(Pixels(10), Pixels(20), "bottom-right")), Rect(0, 0, 790, 590),
       Rect(1120, 470, 790, 590)},
      {make(Percent(0.5), Percent(0.5), KEEP_POS), Rect(0, 0, 950, 530), Rect(100, 200, 950, 530)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve(c.preset, kMonitor, kCurrent, kExtents, c.granted), c.expected) << repr(c.expected);
}

// Size is settled before position, because an anchor needs the final outer size. For the
// bottom-center client row the width is 1920 + 4 = 1924 and the height 0.4 * 1080 + 32 = 464, so x
// is -4 / 2 = -2 and y is 1080 - 464 = 616. A kept axis is already an outer size and gets no
// extents: width 640 stays 640 under "client", while the 50% height becomes 540 + 32 = 572.
TEST(Resolve, WorkedNumbers) {
  struct Case {
    Preset preset;
    // Percentages are taken of this rectangle's size, and its origin is added afterwards: on the
    // monitor at 1920, 32 a half width is 683, the spare 683 halves down to 341, and x is 1920 +
    // 341 = 2261.
    Monitor monitor;
    Rect expected;
  } cases[] = {
      {make(Percent(0.5), Percent(0.5), anchor("center")), kMonitor, Rect(480, 270, 960, 540)},
      {make(Percent(0.5), Percent(1.0), anchor("top-left"), "client"), kMonitor, Rect(0, 0, 964, 1112)},
      {make(Percent(1.0), Percent(0.4), anchor("bottom-center"), "client"), kMonitor, Rect(-2, 616, 1924, 464)},
      {make(Pixels(800), Pixels(600), anchor("bottom-right")), kMonitor, Rect(1120, 480, 800, 600)},
      {make(Pixels(800), Pixels(600), ExplicitPos(Pixels(10), Pixels(20), "bottom-right")), kMonitor,
       Rect(1110, 460, 800, 600)},
      {make(Pixels(800), Pixels(600), ExplicitPos(KEEP, Pixels(0), "bottom-right")), kMonitor,
       Rect(100, 480, 800, 600)},
      {make(Pixels(640), Pixels(480), ExplicitPos(Percent(0.25), Pixels(-10))), kMonitor, Rect(480, -10, 640, 480)},
      {make(KEEP, Percent(0.5), anchor("center"), "client"), kMonitor, Rect(640, 254, 640, 572)},
      {make(KEEP, KEEP, anchor("top-right")), kMonitor, Rect(1280, 0, 640, 480)},
      {make(Percent(0.5), Percent(0.5), KEEP_POS), kMonitor, Rect(100, 200, 960, 540)},
      {make(Pixels(1921), Pixels(1081), anchor("center")), kMonitor, Rect(-1, -1, 1921, 1081)},
      {make(Percent(0.5), Percent(0.5), anchor("center")), Monitor(Rect(1920, 32, 1366, 736)),
       Rect(2261, 216, 683, 368)},
      // Halves go to even; centring floors.
      {make(Percent(0.5), KEEP, anchor("top-left")), Monitor(Rect(0, 0, 1365, 700)), Rect(0, 0, 682, 480)},
      {make(Percent(0.5), KEEP, anchor("top-left")), Monitor(Rect(0, 0, 1367, 700)), Rect(0, 0, 684, 480)},
      {make(Percent(0.25), Percent(0.75), anchor("top-left")), Monitor(Rect(0, 0, 1366, 1366)),
       Rect(0, 0, 342, 1024)},
      {make(Pixels(1001), KEEP, anchor("center-left")), kMonitor, Rect(0, 300, 1001, 480)},
      {make(Pixels(1001), KEEP, anchor("top-center")), kMonitor, Rect(459, 0, 1001, 480)},
      // Keep x with a right reference holds the current left edge; keep y with a bottom one the top edge.
      {make(Pixels(900), Pixels(900), ExplicitPos(KEEP, KEEP, "bottom-right")), kMonitor, Rect(100, 200, 900, 900)},
      {make(Pixels(300), KEEP, ExplicitPos(KEEP, Pixels(5), "top-right")), kMonitor, Rect(100, 5, 300, 480)},
      // Only exactly "client" adds the extents.
      {make(Pixels(100), Pixels(100), anchor("top-left"), "Client"), kMonitor, Rect(0, 0, 100, 100)},
      {make(Pixels(100), Pixels(100), ExplicitPos(Pixels(-10), Percent(-0.1))), kMonitor, Rect(-10, -108, 100, 100)},
      {make(KEEP, KEEP, KEEP_POS), kMonitor, kCurrent},
      {make(KEEP, KEEP, anchor("center-center")), kMonitor, Rect(640, 300, 640, 480)},
      {make(Pixels(10), Pixels(10), ExplicitPos(Pixels(0), Pixels(0), "bottom-left")),
       Monitor(Rect(100, 50, 800, 600)), Rect(100, 640, 10, 10)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve(c.preset, c.monitor, kCurrent, kExtents), c.expected) << repr(c.preset);
}

// The text is split at its first hyphen into a vertical and a horizontal part, hence 'left-x' for
// "top-left-x". The horizontal part is reported first when both are bad, as "up-down" shows, and
// matching is case-sensitive.
TEST(Resolve, BadAnchors) {
  struct Case {
    const char* anchor;
    const char* msg;  // nullptr: any ValueError
  } cases[] = {
      {"left-top", "bad horizontal anchor part: 'top'"},
      {"Top-Left", "bad horizontal anchor part: 'Left'"},
      {"top-middle", "bad horizontal anchor part: 'middle'"},
      {"up-left", "bad vertical anchor part: 'up'"},
      {"up-down", "bad horizontal anchor part: 'down'"},
      {"top-left-x", "bad horizontal anchor part: 'left-x'"},
      {"Center", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    try {
      // The anchor is built inside the try block, so a ValueError counts whether the constructor
      // or the resolver raises it.
      resolve(make(KEEP, KEEP, AnchorPos(c.anchor)), kMonitor, kCurrent, kExtents);
      ADD_FAILURE() << "no error for " << c.anchor;
    } catch (const ValueError& e) {
      // Rows with a null message accept any text, but the exception type must still be ValueError.
      if (c.msg) {
        EXPECT_STREQ(e.what(), c.msg);
      }
    }
  }
}

TEST(Resolve, ExtentsAsAnySequenceOfFour) {
  // A plain vector must act like Extents: 10 + 2 + 2 = 14 wide and 10 + 30 + 2 = 42 high.
  std::vector<Px> four{2, 2, 30, 2};
  EXPECT_EQ(resolve(make(Pixels(10), Pixels(10), KEEP_POS, "client"), kMonitor, kCurrent, four),
            Rect(100, 200, 14, 42));
  // The length is checked even though this preset has an outer basis and keeps everything, so the
  // extents would not enter the result.
  std::vector<Px> three{1, 2, 3};
  EXPECT_THROW_MSG(resolve(make(KEEP, KEEP, KEEP_POS), kMonitor, kCurrent, three), ValueError, "frame extents must hold exactly four values (left, right, top, bottom), not 3");
}

TEST(Resolve, NumbersNoPixelIntegerHoldsFailCleanly) {
  // A fraction a stored table cannot carry, from a record built directly.
  EXPECT_THROW_MSG(resolve(make(Percent(INFINITY), KEEP, KEEP_POS), kMonitor, kCurrent, kExtents), OverflowError, "cannot convert float infinity to integer");
  EXPECT_THROW_MSG(resolve(make(Percent(NAN), KEEP, KEEP_POS), kMonitor, kCurrent, kExtents), ValueError, "cannot convert float NaN to integer");
  // The product is finite as a double, 1e300 * 1920, but far beyond the pixel type, so the range
  // has to be checked before the conversion to an integer.
  EXPECT_THROW_MSG(resolve(make(Percent(1e300), KEEP, KEEP_POS), kMonitor, kCurrent, kExtents), OverflowError, "pixel value out of range: 1.92e+303");
  // Sums that would wrap a 64-bit integer.
  const Px big = INT64_MAX;
  // Adding the frame's 4 pixels to the largest width overflows.
  EXPECT_THROW_MSG(resolve(make(Pixels(big), KEEP, KEEP_POS, "client"), kMonitor, kCurrent, kExtents), OverflowError, "pixel arithmetic overflow");
  // Right alignment subtracts the width, and 1920 minus a huge negative width overflows upward.
  EXPECT_THROW_MSG(resolve(make(Pixels(-big), KEEP, anchor("top-right")), kMonitor, kCurrent, kExtents), OverflowError, "pixel arithmetic overflow");
  // The monitor's x of 10 is what pushes this offset over the limit; at origin 0 the sum would
  // still fit.
  EXPECT_THROW_MSG(resolve(make(KEEP, KEEP, ExplicitPos(Pixels(big), KEEP)), Monitor(Rect(10, 0, 5, 5)), kCurrent,
                       kExtents),
               OverflowError, "pixel arithmetic overflow");
  // Centring must detect the overflow in 1920 - INT64_MIN before it halves the difference.
  EXPECT_THROW_MSG(resolve(make(Pixels(INT64_MIN), KEEP, anchor("center")), kMonitor, kCurrent, kExtents),
               OverflowError, "pixel arithmetic overflow");
}
