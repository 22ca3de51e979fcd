// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Colour normalisation, the palette and the badge SVG text.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "cvn/core/errors.hpp"
#include "cvn/core/status_badge.hpp"
#include "expect_throw_msg.hpp"

namespace sb = cvn::status_badge;

// Each spelling is tried twice, as plain text and wrapped in a Value, and both must give one "#"
// and six lowercase digits. Three digits are doubled one by one, so "F0a" becomes "#ff00aa", and a
// doubled "#" in front is tolerated.
TEST(NormalizeHexColor, AcceptedForms) {
  struct Case {
    const char* value;
    const char* color;
  };
  const Case cases[] = {
      {"#0068C4", "#0068c4"},
      {" \t0068c4\n", "#0068c4"},
      {"#abc", "#aabbcc"},
      {"ABC", "#aabbcc"},
      {"##abc", "#aabbcc"},
      {"F0a", "#ff00aa"},
      {"\xe3\x80\x80#AbCdEf\xc2\xa0", "#abcdef"},  // Unicode white space at the ends
      {"000000", "#000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sb::normalize_hex_color(c.value), c.color) << c.value;
    EXPECT_EQ(sb::normalize_hex_color(cvn::Value(c.value)), c.color) << c.value;
  }
}

// Only the ends are trimmed before the check, so "# abc" and "#ab c" fail on the space inside. The
// message quotes the untrimmed input: "  #12345 " keeps its spaces there.
TEST(NormalizeHexColor, RefusedTextsNameTheValueAsPassedIn) {
  struct Case {
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"#abcd", "not a hex colour: '#abcd'"},
      {"", "not a hex colour: ''"},
      {"# abc", "not a hex colour: '# abc'"},
      {"Blue", "not a hex colour: 'Blue'"},
      {"  #12345 ", "not a hex colour: '  #12345 '"},
      {"#1234567", "not a hex colour: '#1234567'"},
      {"#ab c", "not a hex colour: '#ab c'"},
      {"#", "not a hex colour: '#'"},
      {"#ggg", "not a hex colour: '#ggg'"},
      {"\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93", "not a hex colour: '\xef\xbc\x91\xef\xbc\x92\xef\xbc\x93'"},  // fullwidth digits
  };
  for (const Case& c : cases) {
    try {
      sb::normalize_hex_color(c.value);
      // Reached only when nothing was thrown; without it a wrongly accepted value would pass
      // unnoticed.
      ADD_FAILURE() << c.value;
    } catch (const cvn::ValueError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The message shows the value as repr writes it. A list is refused even when its one item would be
// a valid colour.
TEST(NormalizeHexColor, NonTextValuesAreRefused) {
  struct Case {
    cvn::Value value;
    const char* message;
  };
  const Case cases[] = {
      {cvn::Value(255), "colour must be a string: 255"},
      {cvn::Value(), "colour must be a string: None"},
      {cvn::Value(true), "colour must be a string: True"},
      {cvn::Value(cvn::List{cvn::Value("#abc")}), "colour must be a string: ['#abc']"},
  };
  for (const Case& c : cases) {
    try {
      sb::normalize_hex_color(c.value);
      ADD_FAILURE() << c.message;
    } catch (const cvn::ValueError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// The General page offers these colours and stores the one picked: each must
// be a colour as stored (already normalised, so the page finds a stored
// colour among them), each named and none twice, the default among them.
TEST(Palette, EveryEntryIsAStoredColourOfItsOwn) {
  std::set<std::string_view> labels, colors;
  for (const sb::PaletteEntry& e : sb::PALETTE) {
    SCOPED_TRACE(std::string(e.label));
    EXPECT_FALSE(e.label.empty());
    // An entry such as "#ABC" would fail here, since it normalises to "#aabbcc".
    EXPECT_EQ(sb::normalize_hex_color(e.color), e.color);
    // The second member of the pair insert returns is false when the text was already in the set,
    // so one call both records the label and tests it.
    EXPECT_TRUE(labels.insert(e.label).second) << "label twice";
    EXPECT_TRUE(colors.insert(e.color).second) << "colour twice";
  }
  EXPECT_TRUE(colors.contains(sb::DEFAULT_TRAY_COLOR));
}

// The whole text is compared, so a change to any number or space in the SVG shows here. Two
// spellings of one colour must give identical text, and a value holding a quote and angle brackets
// ends in an error instead of markup.
TEST(BadgeSvg, FixedTextWithTheNormalisedFill) {
  const std::string expected =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\" width=\"64\" height=\"64\">\n"
      "  <rect x=\"4\" y=\"4\" width=\"56\" height=\"56\" rx=\"13\" fill=\"#aabbcc\"/>\n"
      "  <rect x=\"17\" y=\"19\" width=\"30\" height=\"26\" rx=\"3\" fill=\"none\" stroke=\"#ffffff\" "
      "stroke-width=\"4\"/>\n"
      "  <rect x=\"17\" y=\"19\" width=\"30\" height=\"9\" rx=\"0\" fill=\"#ffffff\"/>\n"
      "</svg>\n";
  EXPECT_EQ(sb::badge_svg("#ABC"), expected);
  EXPECT_EQ(sb::badge_svg(" aabbcc "), expected);
  EXPECT_THROW_MSG(sb::badge_svg("red\"/><script"), cvn::ValueError, "not a hex colour: 'red\"/><script'");
}

// The name carries the six normalised digits without the "#", so "ABC" and "#aabbcc" share one
// file. Text with slashes is refused as a colour before it can become part of a name.
TEST(BadgeFileName, NormalisedColourDigits) {
  EXPECT_EQ(sb::badge_file_name("#0068c4"), "cvn-tray-0068c4.png");
  EXPECT_EQ(sb::badge_file_name("ABC"), "cvn-tray-aabbcc.png");
  EXPECT_THROW_MSG(sb::badge_file_name("../../x"), cvn::ValueError, "not a hex colour: '../../x'");
}
