// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The tray icon: a rounded square in the user's colour with a white window
// glyph.  The pure half (colours, the SVG text) needs no display, toolkit or
// file; render_icon_png (status_badge_raster.cpp, in cvn_gtk) rasterises the
// badge with GdkPixbuf and its SVG loader.
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "cvn/core/value.hpp"

namespace cvn::status_badge {

inline constexpr std::string_view DEFAULT_TRAY_COLOR = "#0068c4";

struct PaletteEntry {
  std::string_view label;
  std::string_view color;  // "#rrggbb", lower case
};

inline constexpr std::array<PaletteEntry, 8> PALETTE{{
    {"Blue", "#0068c4"},
    {"Slate", "#4a5568"},
    {"Graphite", "#343a40"},
    {"Teal", "#0ca678"},
    {"Green", "#2f9e44"},
    {"Amber", "#f68a00"},
    {"Red", "#e03131"},
    {"Purple", "#7048e8"},
}};

// "#rrggbb" in lower case for a colour text: surrounding white space and then
// every leading "#" are dropped; six hex digits stand as they are, three are
// each doubled.  Throws ValueError "not a hex colour: " + the quoted value as
// passed in.
std::string normalize_hex_color(std::string_view value);
// The same for a stored value; a value that is not text throws ValueError
// "colour must be a string: " + its quoted printable form.
std::string normalize_hex_color(const Value& value);
inline std::string normalize_hex_color(const std::string& value) { return normalize_hex_color(std::string_view(value)); }
inline std::string normalize_hex_color(const char* value) { return normalize_hex_color(std::string_view(value)); }

// The badge as SVG text (five lines) in `color`, normalised first.
std::string badge_svg(std::string_view color);

// The badge file name for a colour, normalised first: cvn-tray-rrggbb.png.
std::string badge_file_name(std::string_view color);

// A failure reported by GdkPixbuf or GLib while rasterising or saving.
class RenderError : public std::runtime_error {
 public:
  RenderError(std::string domain, int code, const std::string& message)
      : std::runtime_error(message), domain_(std::move(domain)), code_(code) {}
  const std::string& domain() const { return domain_; }
  int code() const { return code_; }

 private:
  std::string domain_;
  int code_;
};

// Writes the badge in `color` as a `size` x `size` PNG named
// cvn-tray-rrggbb.png into `out_dir` (created when missing) and returns its
// path as text: `out_dir` and the name joined by "/", with redundant
// separators and "." segments dropped.  Every older cvn-tray-*.png there is
// removed first (one that cannot be removed is skipped).
// Throws ValueError for an invalid colour or a size below 1 (nothing on disk
// changes then), std::system_error when the directory cannot be created and
// RenderError when GdkPixbuf cannot decode the SVG or write the PNG.
// Defined in cvn_gtk.
std::string render_icon_png(std::string_view color, const std::filesystem::path& out_dir, int size = 64);

}  // namespace cvn::status_badge
