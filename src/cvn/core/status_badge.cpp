// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/status_badge.hpp"

#include "cvn/core/errors.hpp"
#include "cvn/core/text.hpp"

namespace cvn::status_badge {

namespace {

// Turns a colour text into one canonical form, "#rrggbb" in lower case, and builds the badge's SVG
// text and its PNG file name from that form. Both builders pass their argument through
// normalize_hex_color first, so a bad colour throws ValueError before any output exists, and two
// spellings of one colour give the same badge and the same name. The character tests are written
// out for ASCII, so the locale plays no part.
bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Exactly `n` ASCII hex digits, nothing else.
bool is_hex(std::string_view s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string normalize_hex_color(std::string_view value) {
  std::string s = trim(value);
  std::size_t hashes = s.find_first_not_of('#');
  // Text made up of nothing but "#" gives npos and is erased whole; the empty rest then fails both
  // length tests and throws.
  s.erase(0, hashes == std::string::npos ? s.size() : hashes);
  if (is_hex(s, 6)) {
    std::string out = "#";
    for (char c : s) out.push_back(ascii_lower(c));
    return out;
  }
  if (is_hex(s, 3)) {
    std::string out = "#";
    // "#0AF" becomes "#00aaff".
    for (char c : s) out.append(2, ascii_lower(c));
    return out;
  }
  throw ValueError("not a hex colour: " + quote(value));
}

std::string normalize_hex_color(const Value& value) {
  if (!value.is_text()) throw ValueError("colour must be a string: " + repr(value));
  return normalize_hex_color(std::string_view(value.as_text()));
}

std::string badge_svg(std::string_view color) {
  // The markup receives the normalised value, "#" and six hex digits, so the attribute needs no
  // escaping.
  const std::string fill = normalize_hex_color(color);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\" width=\"64\" height=\"64\">\n"
         "  <rect x=\"4\" y=\"4\" width=\"56\" height=\"56\" rx=\"13\" fill=\"" +
         fill +
         "\"/>\n"
         "  <rect x=\"17\" y=\"19\" width=\"30\" height=\"26\" rx=\"3\" fill=\"none\" stroke=\"#ffffff\" "
         "stroke-width=\"4\"/>\n"
         "  <rect x=\"17\" y=\"19\" width=\"30\" height=\"9\" rx=\"0\" fill=\"#ffffff\"/>\n"
         "</svg>\n";
}

std::string badge_file_name(std::string_view color) {
  // substr(1) drops the "#": "#FFF" gives cvn-tray-ffffff.png.
  return "cvn-tray-" + normalize_hex_color(color).substr(1) + ".png";
}

}  // namespace cvn::status_badge
