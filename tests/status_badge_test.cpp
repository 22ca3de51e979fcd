// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Colour normalisation, the palette and the badge SVG text.
#include <gtest/gtest.h>

#include <string>

#include "cvn/core/errors.hpp"
#include "cvn/core/status_badge.hpp"

namespace sb = cvn::status_badge;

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
      ADD_FAILURE() << c.value;
    } catch (const cvn::ValueError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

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

TEST(Palette, EntriesInOrderAndAlreadyNormalised) {
  const std::pair<const char*, const char*> expected[] = {
      {"Blue", "#0068c4"},  {"Slate", "#4a5568"}, {"Graphite", "#343a40"}, {"Teal", "#0ca678"},
      {"Green", "#2f9e44"}, {"Amber", "#f68a00"}, {"Red", "#e03131"},      {"Purple", "#7048e8"},
  };
  ASSERT_EQ(sb::PALETTE.size(), 8u);
  for (std::size_t i = 0; i < sb::PALETTE.size(); ++i) {
    EXPECT_EQ(sb::PALETTE[i].label, expected[i].first);
    EXPECT_EQ(sb::PALETTE[i].color, expected[i].second);
    EXPECT_EQ(sb::normalize_hex_color(sb::PALETTE[i].color), sb::PALETTE[i].color);
  }
  EXPECT_EQ(sb::DEFAULT_TRAY_COLOR, sb::PALETTE[0].color);
}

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
  EXPECT_THROW(sb::badge_svg("red\"/><script"), cvn::ValueError);
}

TEST(BadgeFileName, NormalisedColourDigits) {
  EXPECT_EQ(sb::badge_file_name("#0068c4"), "cvn-tray-0068c4.png");
  EXPECT_EQ(sb::badge_file_name("ABC"), "cvn-tray-aabbcc.png");
  EXPECT_THROW(sb::badge_file_name("../../x"), cvn::ValueError);
}
