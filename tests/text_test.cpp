// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "cvn/core/errors.hpp"
#include "cvn/core/text.hpp"
#include "cvn/core/value.hpp"
#include "expect_throw_msg.hpp"

using namespace cvn;

TEST(Quote, ChoosesQuotesAndEscapes) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"abc", "'abc'"},
      {"", "''"},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "'both \\' and \"'"},
      {"back\\slash", "'back\\\\slash'"},
      {"t\tn\nr\r", "'t\\tn\\nr\\r'"},
      {"\x01\x7f", "'\\x01\\x7f'"},
      {"\xc2\xa0", "'\\xa0'"},                 // no-break space: a separator
      {"\xe2\x80\x8b", "'\\u200b'"},           // zero width space: format
      {"\xf3\xa0\x80\x81", "'\\U000e0001'"},   // language tag: format
      {"\xc3\x89t\xc3\xa9", "'\xc3\x89t\xc3\xa9'"},
      {" ", "' '"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.out) << c.in;
  // The length is given because a string built from the bare literal would stop at the zero byte.
  EXPECT_EQ(quote(std::string("a\0b", 3)), "'a\\x00b'");
}

// Outside values in error texts: a short prefix at most, and a note of the cut.
TEST(Quote, LongValuesAreCutAndSaySo) {
  // One character in two bytes: 10000 copies are 20000 bytes but must be counted as 10000, and a
  // cut may not fall between the two.
  const std::string e9 = "\xc3\xa9";
  std::string many_e;
  for (int i = 0; i < 10000; ++i) many_e += e9;
  // The limit counts characters of the input, not of the escaped output: with limit 4 the newline,
  // the escape, "[" and "2" are kept, though quoted they take eight. Each ill-formed \xff counts
  // as one character.
  struct {
    std::string in;
    std::size_t limit;
    std::string quoted, plain;
  } cases[] = {
      {"abc", 3, "'abc'", "abc"},
      {"abcd", 3, "'abc'\u2026 (cut, 4 characters in all)", "abc\u2026 (cut, 4 characters in all)"},
      {std::string(70000, '\xff'), 2, "'\ufffd\ufffd'\u2026 (cut, 70000 characters in all)",
       "\ufffd\ufffd\u2026 (cut, 70000 characters in all)"},
      {many_e, 1, "'" + e9 + "'\u2026 (cut, 10000 characters in all)", e9 + "\u2026 (cut, 10000 characters in all)"},
      {"\n\x1b[2J" + std::string(50, 'x'), 4, "'\\n\\x1b[2'\u2026 (cut, 55 characters in all)",
       "\n\x1b[2\u2026 (cut, 55 characters in all)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote_cut(c.in, c.limit), c.quoted) << quote(c.in.substr(0, 10));
    EXPECT_EQ(cut(c.in, c.limit), c.plain) << quote(c.in.substr(0, 10));
  }
  // The limit is inclusive: a text of exactly QUOTE_LIMIT characters is not cut under the default.
  EXPECT_EQ(quote_cut(std::string(QUOTE_LIMIT, 'q')), quote(std::string(QUOTE_LIMIT, 'q')));
}

// Texts from outside printed to a terminal: no control character gets through.
TEST(Quote, ControlCharactersEscapedForTheTerminal) {
  // A hex escape in C++ runs on for as long as hex digits follow, so "\x9b" and "31m" must stay
  // separate literals.
  struct {
    std::string in, out;
  } cases[] = {
      {"plain \xc3\xa9 text", "plain \xc3\xa9 text"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
      {"a\nb\tc\rd\x7f", "a\\nb\\tc\\rd\\x7f"},
      {"\xc2\x9b" "31m", "\\x9b" "31m"},  // C1 CSI
      {"\xff", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << quote(c.in);
}

// A window's name as the kill question shows it: one line, at most
// NAME_COLUMNS wide, cut between whole characters.
TEST(ShownName, OneLineCutToTheColumnsBetweenWholeCharacters) {
  auto times = [](std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  // Thirty of these fill the 60 columns exactly. Thirty-one need 62, and with one column given to
  // the ellipsis the 59 left hold twenty-nine.
  const std::string wide = "\u6f22";             // takes two columns
  // The expected cut counts both code points of the pair: forty pairs come to 80, and the 59 left
  // beside the ellipsis hold 29 whole pairs.
  const std::string accented = "e\u0301";        // e and a combining acute accent
  // The joined sequence is kept or dropped as a whole. After 55 letters it does not fit, so the
  // cut falls before it and not at one of the joiners.
  const std::string family = "\U0001F468\u200d\U0001F469\u200d\U0001F467";  // joined by ZWJ
  const std::string more = "\u2026";
  // Runs of white space and control characters shrink to one space and vanish at the ends. Spaces
  // left just before the cut go too: 57 letters and three spaces end in the letters and the
  // ellipsis.
  struct {
    std::string in, out;
  } cases[] = {
      {"Firefox", "Firefox"},
      {" \t Text\nEditor\r\n", "Text Editor"},
      {"a\x1b]0;b\x07" "c\xc2\x9b" "d\u2028e", "a ]0;b c d e"},
      {"", ""},
      {"\u3000\n", ""},
      {"ab\xff", "ab\ufffd"},
      {std::string(60, 'w'), std::string(60, 'w')},
      {std::string(61, 'w'), std::string(59, 'w') + more},
      {std::string(1 << 20, 'A'), std::string(59, 'A') + more},
      {times(wide, 30), times(wide, 30)},
      {times(wide, 31), times(wide, 29) + more},
      {"a" + times(wide, 30), "a" + times(wide, 29) + more},
      {times(accented, 40), times(accented, 29) + more},
      {std::string(55, 'a') + family + "bbbbbb", std::string(55, 'a') + more},
      {std::string(57, 'a') + "   " + std::string(9, 'b'), std::string(57, 'a') + more},
  };
  for (const auto& c : cases) EXPECT_EQ(shown_name(c.in), c.out) << quote(c.in.substr(0, 80));
  // The ellipsis is part of the limit, so four columns leave room for three letters.
  EXPECT_EQ(shown_name("abcdef", 4), "abc" + more);
}

// The digits are the fewest that read back as the same double, which for 0.1 + 0.2 takes
// seventeen. Plain notation runs from 0.0001 up to below 1e16, and whole numbers keep ".0" there.
TEST(ReprDouble, ShortestRoundTripLayout) {
  struct Case {
    double v;
    const char* out;
  } cases[] = {
      {1280.0, "1280.0"}, {0.5, "0.5"},     {0.0001, "0.0001"},      {1e-05, "1e-05"},
      {1e16, "1e+16"},    {1.5e300, "1.5e+300"}, {1e15, "1000000000000000.0"}, {-0.0, "-0.0"},
      {0.1 + 0.2, "0.30000000000000004"}, {-12.25, "-12.25"}, {123456789.125, "123456789.125"},
      {INFINITY, "inf"},  {-INFINITY, "-inf"}, {NAN, "nan"}, {5e-324, "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(repr_double(c.v), c.out);
}

// Trailing zeros are dropped after rounding, so 7.000000000000001 gives "7". A number with more
// than six digits before the point turns to an exponent: 123456 stays, 1e6 does not.
TEST(FormatG, SixSignificantDigits) {
  struct Case {
    double v;
    const char* out;
  } cases[] = {{50, "50"},       {100.0 / 3, "33.3333"}, {12.5, "12.5"},       {0, "0"},
               {-5, "-5"},       {7.000000000000001, "7"}, {0.0001, "0.0001"}, {1e-07, "1e-07"},
               {1e6, "1e+06"},   {123456, "123456"},     {1234567, "1.23457e+06"}, {0.00001, "1e-05"}};
  for (const auto& c : cases) EXPECT_EQ(format_g(c.v), c.out) << c.v;
}

TEST(Trim, ExactlyTheTwentyNineCodePoints) {
  std::u32string spaces = U"\t\n\v\f\r\x1c\x1d\x1e\x1f \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004"
                          U"\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000";
  // Guards the list itself: a code point lost or added in an edit stops the test before the loops
  // run.
  ASSERT_EQ(spaces.size(), 29u);
  for (char32_t c : spaces) EXPECT_TRUE(is_trim_space(c)) << static_cast<unsigned>(c);
  // Near misses that must stay: the zero width space, the byte order mark and U+180E look empty
  // but are not trimmed.
  for (char32_t c : {U'\u200b', U'\ufeff', U'a', U'\0', U'\u180e'}) EXPECT_FALSE(is_trim_space(c));
  EXPECT_EQ(trim(to_utf8(spaces) + "a b" + to_utf8(spaces)), "a b");
  EXPECT_TRUE(is_blank(to_utf8(spaces)));
  EXPECT_TRUE(is_blank(""));
  EXPECT_FALSE(is_blank("\xe2\x80\x8b"));
}

TEST(Lower, FullMappingIndependentOfLocale) {
  // In the "C" locale the C library lowers ASCII letters only, so the accented results below must
  // come from lower's own mapping. The setting is process-wide and is not put back here.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(lower("KEEP"), "keep");
  EXPECT_EQ(lower("\xc3\x89"), "\xc3\xa9");          // É -> é
  // One code point becomes two, so lowering can lengthen a text; positions in the original need
  // not fit the result.
  EXPECT_EQ(lower("\xc4\xb0"), "i\xcc\x87");          // İ -> i + combining dot
  EXPECT_EQ(length(lower("\xc4\xb0")), 2u);
  EXPECT_EQ(lower("\xce\xa3"), "\xcf\x83");          // Σ -> σ
  EXPECT_EQ(lower("50 PX"), "50 px");
}

TEST(Utf8, CodePointsAndIllFormedBytes) {
  EXPECT_EQ(length("\xc3\x89"), 1u);
  EXPECT_EQ(length("\xf0\x9f\x98\x80"), 1u);
  // One U+FFFD per maximal ill-formed subpart.
  struct Case {
    // "\xe2\x82" is a good start of a three-byte sequence, so both bytes give one U+FFFD and a
    // following "a" survives. "\xc0" can start nothing and "\xa0" cannot follow "\xed", so in
    // those rows each byte gives its own.
    std::string in;
    std::u32string out;
  } cases[] = {
      {"\xff", U"\ufffd"},
      {"\xc3", U"\ufffd"},
      {"\xe2\x82", U"\ufffd"},
      {"\xe2\x82" "a", U"\ufffda"},
      {"\xc0\xaf", U"\ufffd\ufffd"},
      {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd"},
      {"\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd"},
      {"\xf0\x9f\x98", U"\ufffd"},
      {"a\x80" "b", U"a\ufffdb"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_u32(c.in), c.out) << quote(c.in);
}

// Leading zeros do not mean octal: "010" is ten. Single underscores between digits, white space at
// the ends and decimal digits of other scripts are accepted.
TEST(IntText, Grammar) {
  struct Ok {
    const char* in;
    std::int64_t v;
  } ok[] = {{"1280", 1280}, {"+5", 5},        {"-10", -10}, {"010", 10},
            {"1_280", 1280}, {" 7 ", 7},      {"\xd9\xa3", 3} /* Arabic-Indic three */,
            {"9223372036854775807", INT64_MAX}, {"-9223372036854775808", INT64_MIN}};
  for (const auto& c : ok) EXPECT_EQ(parse_int_text(c.in), c.v) << c.in;
  for (const char* bad : {"", " ", "+", "12.5", "1e3", "0x10", "_1", "1_", "1__0", "- 1", "1 2", "١_", "½"})
    EXPECT_THROW_MSG(parse_int_text(bad), ValueError, "invalid integer text: " + quote(bad)) << bad;
  // One above INT64_MAX is well formed but too large, and the different exception type lets a
  // caller tell that from bad text.
  EXPECT_THROW_MSG(parse_int_text("9223372036854775808"), OverflowError, "integer text too large: '9223372036854775808'");
}

TEST(DecimalText, GrammarAndRange) {
  // Out of range is no error here: "1e999" gives infinity and "1e-999" zero. A zero mantissa stays
  // zero whatever the exponent.
  struct Ok {
    const char* in;
    double v;
  } ok[] = {{"50", 50},   {"50.", 50},      {".5", 0.5},  {"12.5", 12.5},    {"1e2", 100},
            {"5e-1", 0.5}, {"+1_0.2_5", 10.25}, {" -3 ", -3}, {"1E+2", 100},     {"1e999", INFINITY},
            {"-1e999", -INFINITY}, {"1e-999", 0.0}, {"InF", INFINITY}, {"-infinity", -INFINITY},
            {"0e99999999999", 0.0}, {"\xd9\xa5\xd9\xa0", 50}};
  for (const auto& c : ok) EXPECT_EQ(parse_decimal_text(c.in), c.v) << c.in;
  // NaN equals nothing, itself included, so it cannot be a row of the table above.
  EXPECT_TRUE(std::isnan(parse_decimal_text("NaN")));
  // An underscore must have a digit on both sides, so "1_.5" and "1e_5" fail. Hex floats and
  // "nan(1)", which strtod takes, are refused too.
  for (const char* bad : {"", ".", "e5", "1e", "1e+", "_1", "1_.5", "1._5", "1_e5", "1e_5", "0x1p3", "nan(1)",
                          "1.2.3", "5px", "--1", "in f"})
    EXPECT_THROW_MSG(parse_decimal_text(bad), ValueError, "invalid number text: " + quote(bad)) << bad;
}

// 682.5 and 683.5 both lie halfway, and each goes to its even neighbour, 682 and 684. Infinity,
// NaN and finite values too large for a pixel each have an error text of their own.
TEST(RoundHalfEven, HalvesGoToEven) {
  EXPECT_EQ(round_half_even(682.5), 682);
  EXPECT_EQ(round_half_even(683.5), 684);
  EXPECT_EQ(round_half_even(-0.5), 0);
  EXPECT_EQ(round_half_even(-1.5), -2);
  EXPECT_EQ(round_half_even(2.4999), 2);
  EXPECT_THROW_MSG(round_half_even(INFINITY), OverflowError, "cannot convert float infinity to integer");
  EXPECT_THROW_MSG(round_half_even(1e300), OverflowError, "pixel value out of range: 1e+300");
  EXPECT_THROW_MSG(round_half_even(NAN), ValueError, "cannot convert float NaN to integer");
}

TEST(Value, ReprTextFormTruth) {
  // The keys are out of alphabetical order on purpose of the check: repr must list them in the
  // order given.
  Value table(Table{{"x", "10px"}, {"a", 1}, {"n", Value()}, {"l", List{1, 2.5, true}}});
  EXPECT_EQ(repr(table), "{'x': '10px', 'a': 1, 'n': None, 'l': [1, 2.5, True]}");
  EXPECT_EQ(text_form(Value("t")), "t");
  EXPECT_EQ(text_form(Value(7)), "7");
  EXPECT_EQ(text_form(Value(true)), "True");
  EXPECT_EQ(text_form(Value(1.5)), "1.5");
  // Zero, empty and None are false. The text "false" is true because it is not empty, and NaN
  // because it is not zero.
  struct Case {
    Value v;
    bool truth;
  } cases[] = {{Value(false), false}, {Value(0), false}, {Value(0.0), false}, {Value(""), false},
               {Value(List{}), false}, {Value(Table{}), false}, {Value(), false}, {Value("false"), true},
               {Value(NAN), true},     {Value(-1), true},       {Value(Datetime{"1979-05-27"}), true}};
  for (const auto& c : cases) EXPECT_EQ(truth(c.v), c.truth) << repr(c.v);
}

TEST(Errors, CauseChainIsKept) {
  try {
    try {
      throw ValueError("inner");
    } catch (...) {
      // Must run inside the catch block: it stores the exception being handled, which error_chain
      // then lists after the outer one.
      std::throw_with_nested(ValueError("outer"));
    }
  } catch (const std::exception& e) {
    EXPECT_EQ(error_chain(e), (std::vector<std::string>{"outer", "inner"}));
  }
}

// The inner text is added after ": " only when the outer one does not already contain it, and an
// empty inner text adds no colon. Control characters come out escaped, which keeps the result on
// one line.
TEST(Errors, DescribedOnOneLineEachTextOnce) {
  struct {
    const char* outer;
    const char* inner;
    const char* described;
  } cases[] = {
      {"cannot read f", "Permission denied", "cannot read f: Permission denied"},
      {"f:2:19: invalid TOML: saw 'x'", "saw 'x'", "f:2:19: invalid TOML: saw 'x'"},
      {"f:2:19: invalid TOML: saw 'tru\n'", "saw 'tru\n'", "f:2:19: invalid TOML: saw 'tru\\n'"},
      {"bad\tvalue \x01", "", "bad\\tvalue \\x01"},
  };
  for (const auto& c : cases) {
    try {
      try {
        throw ValueError(c.inner);
      } catch (...) {
        std::throw_with_nested(ValueError(c.outer));
      }
    } catch (const std::exception& e) {
      EXPECT_EQ(describe_error(e), c.described) << c.outer;
    }
  }
}
