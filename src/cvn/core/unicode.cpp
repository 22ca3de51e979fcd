// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/unicode.hpp"

#include <algorithm>
#include <iterator>

namespace cvn::unicode {

namespace {

// Answers character queries by binary search in the constant tables of the included file. Ranges
// must be sorted and must not overlap, and the lower-case pairs must be sorted by `from`.
struct LowerPair {
  char32_t from, to;
};
struct Range {
  char32_t first, last;
};
struct DigitRange {
  char32_t first, last;
  int value;
};

#include "cvn/core/unicode_tables.inc"

// The range of `table` holding cp, or null.
template <class T, std::size_t N>
const T* range_of(const T (&table)[N], char32_t cp) {
  // Finds the first range that starts after cp, so only the one before it can hold cp. With ranges
  // 10-20 and 30-40, 25 stops at the second, steps back to the first and fails its upper bound.
  auto it = std::upper_bound(std::begin(table), std::end(table), cp, [](char32_t c, const T& r) { return c < r.first; });
  if (it == std::begin(table)) return nullptr;
  --it;
  return cp <= it->last ? &*it : nullptr;
}

}  // namespace

char32_t simple_lower(char32_t cp) {
  auto it = std::lower_bound(std::begin(lower_map), std::end(lower_map), cp,
                             [](const LowerPair& p, char32_t c) { return p.from < c; });
  return it != std::end(lower_map) && it->from == cp ? it->to : cp;
}

bool is_hidden_class(char32_t cp) {
  // Beyond the last code point: unassigned, as GLib answers.
  return cp > 0x10FFFF || range_of(hidden_ranges, cp) != nullptr;
}

int decimal_digit_value(char32_t cp) {
  const DigitRange* r = range_of(digit_ranges, cp);
  // `value` belongs to the first character of the range: three places after a 0 is 3.
  return r ? r->value + static_cast<int>(cp - r->first) : -1;
}

bool is_wide(char32_t cp) { return range_of(wide_ranges, cp) != nullptr; }

bool is_zero_width(char32_t cp) { return range_of(zero_width_ranges, cp) != nullptr; }

}  // namespace cvn::unicode
