// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The core's built-in Unicode tables answer as GLib does, for every code
// point and beyond the last one.
#include <glib.h>
#include <gtest/gtest.h>

#include "cvn/core/unicode.hpp"

namespace {

// The space separator class includes the ordinary space U+0020, so the core's is_hidden_class must
// answer true for it as well.
bool glib_hidden(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR:
    case G_UNICODE_SPACE_SEPARATOR:
      return true;
    default:
      return false;
  }
}

// Numeric characters that are not decimal digits, such as ½, give -1.
int glib_digit(gunichar c) { return g_unichar_type(c) == G_UNICODE_DECIMAL_NUMBER ? g_unichar_digit_value(c) : -1; }

}  // namespace

TEST(Unicode, EveryCodePointAsGLibAnswers) {
  int wrong = 0;
  auto check = [&](gunichar c) {
    const char32_t cp = c;
    // The comparison stops at the first difference, so a failure names the code point but not
    // which of the five answers was wrong.
    bool ok = cvn::unicode::simple_lower(cp) == g_unichar_tolower(c) &&
              cvn::unicode::is_hidden_class(cp) == glib_hidden(c) &&
              cvn::unicode::decimal_digit_value(cp) == glib_digit(c) &&
              cvn::unicode::is_wide(cp) == static_cast<bool>(g_unichar_iswide(c)) &&
              cvn::unicode::is_zero_width(cp) == static_cast<bool>(g_unichar_iszerowidth(c));
    // The count moves only on a mismatch, and reports stop after ten so that a shifted table does
    // not flood the output.
    if (!ok && ++wrong <= 10) ADD_FAILURE() << "U+" << std::hex << c;
  };
  for (gunichar c = 0; c <= 0x10FFFF; ++c) check(c);
  // Values past U+10FFFF must get GLib's answers too, so the lookups have to cope with any 32-bit
  // input.
  for (gunichar c : {0x110000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) check(c);
  EXPECT_EQ(wrong, 0);
}

// Fixed answers that do not come from the GLib in use. U+0130 lowers to a plain "i" here, one code
// point for one, while the full mapping in lower adds a combining dot.
TEST(Unicode, KnownCharacters) {
  struct Case {
    char32_t cp;
    char32_t lower;
    bool hidden;
    int digit;
  } cases[] = {
      {U'A', U'a', false, -1},       {U'\u00c9', U'\u00e9', false, -1}, {U'\u0130', U'i', false, -1},
      {U'\u03a3', U'\u03c3', false, -1}, {U'7', U'7', false, 7},        {U'\u0669', U'\u0669', false, 9},
      {U'\U0001D7CE', U'\U0001D7CE', false, 0}, {U'\u00bd', U'\u00bd', false, -1},
      {U'\u00a0', U'\u00a0', true, -1}, {U'\u200b', U'\u200b', true, -1}, {U'\u2028', U'\u2028', true, -1},
      {U'\ue000', U'\ue000', true, -1}, {0x0378, 0x0378, true, -1},     {0x1f, 0x1f, true, -1},
      {U'\U0010FFFD', U'\U0010FFFD', true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    EXPECT_EQ(cvn::unicode::simple_lower(c.cp), c.lower);
    EXPECT_EQ(cvn::unicode::is_hidden_class(c.cp), c.hidden);
    EXPECT_EQ(cvn::unicode::decimal_digit_value(c.cp), c.digit);
  }
}
