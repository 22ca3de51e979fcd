// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Locale-independent text handling shared by every part of Corvane.
//
// GTK calls setlocale(), so nothing here may depend on the C locale: no
// strtod, iostreams, printf-style %g, isspace or tolower.  Texts are UTF-8;
// lengths and positions are in code points.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cvn {

// ---- code points
std::u32string to_u32(std::string_view utf8);           // invalid bytes become U+FFFD
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t cp);
std::size_t length(std::string_view utf8);               // in code points

// ---- whitespace, case
// The 29 code points this system trims.
bool is_trim_space(char32_t cp);
std::string trim(std::string_view text);
bool is_blank(std::string_view text);
// Full Unicode lower-case mapping of each character (U+0130 becomes two code
// points), the same in every locale.
std::u32string lower(std::u32string_view text);
std::string lower(std::string_view text);
std::u32string lower_char(char32_t cp);

// ---- printable forms
// The quoted printable form of a text: 'abc', "it's", '\n', '\x00', '\u200b'.
std::string quote(std::string_view text);
// `text` with its control characters (C0, DEL, C1) shown as escapes
// (\n, \t, \r, \x1b, ...), fit to print to a terminal; ill-formed bytes
// become U+FFFD.
std::string escape_controls(std::string_view text);
// How much of an outside value an error text quotes.
inline constexpr std::size_t QUOTE_LIMIT = 40;
// The quoted form of at most the first `limit` characters of `text`; a
// longer text is cut there and says so: 'abcd'… (cut, 70000 characters in all).
std::string quote_cut(std::string_view text, std::size_t limit = QUOTE_LIMIT);
// `text` itself when it has at most `limit` characters, else cut there the
// same way: abcd… (cut, 70000 characters in all).
std::string cut(std::string_view text, std::size_t limit);
// How wide a window's name may be where the user is shown it (the kill
// question, a menu row), in columns: a character of an East Asian wide or
// full-width form takes two, any other one.
inline constexpr std::size_t NAME_COLUMNS = 60;
// A window's name as one line fit to lay out: control characters and line
// separators become spaces, blanks at both ends go, and a name wider than
// `columns` keeps what fits in front of a closing "…".  The cut falls
// between two code points and never between a character and the marks or
// joined characters that go with it.  Bytes that are not UTF-8 become
// U+FFFD.  A name of any length costs time in proportion to its length only.
std::string shown_name(std::string_view name, std::size_t columns = NAME_COLUMNS);
// Is this character shown as itself inside a quoted form?
bool is_printable(char32_t cp);
// Shortest round-trip form of a binary64: 1280.0, 0.5, 1e-05, 1e+16, inf, nan.
std::string repr_double(double v);
// C's %g (six significant digits, trailing zeros removed).
std::string format_g(double v);
inline std::string repr_bool(bool b) { return b ? "True" : "False"; }

// ---- number texts
// Optional whitespace, optional sign, Unicode decimal digits with single
// underscores between digits, optional whitespace.  Throws ValueError when the
// text is not of that form, OverflowError when it does not fit an int64.
std::int64_t parse_int_text(std::string_view text);
// Decimal number text: optional whitespace and sign, digits[.digits][e[sign]digits]
// or inf / infinity / nan (any case); underscores as above.  Out-of-range
// exponents give infinity or zero.  Throws ValueError when not of that form.
double parse_decimal_text(std::string_view text);

// Rounds to the nearest integer, halves to even.  Throws OverflowError for an
// infinite or out-of-range value and ValueError for not-a-number.
std::int64_t round_half_even(double v);

}  // namespace cvn
