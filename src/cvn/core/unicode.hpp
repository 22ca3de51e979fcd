// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The few Unicode character properties the core asks about, from tables built
// into the program (the client must not load GLib for them).  The tables are
// GLib's, written out at build time: the answers are GLib's for every code
// point.
namespace cvn::unicode {

// The simple (one code point) lower-case mapping; the character itself when
// it has none.
char32_t simple_lower(char32_t cp);

// Whether the character is of a class that shows nothing by itself or
// nothing fixed: control, format, surrogate, private use, unassigned, and
// the line, paragraph and space separators.
bool is_hidden_class(char32_t cp);

// The value 0 to 9 of a decimal digit (general category Nd); -1 for every
// other character.
int decimal_digit_value(char32_t cp);

// Whether the character takes two columns: an East Asian wide or full-width form.
bool is_wide(char32_t cp);

// Whether the character takes no room of its own: a mark, a joiner, another
// format character; it goes with the character before it.
bool is_zero_width(char32_t cp);

}  // namespace cvn::unicode
