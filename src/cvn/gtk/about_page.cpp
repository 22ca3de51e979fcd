// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/about_page.hpp"

#include <filesystem>
#include <system_error>

#include <gdkmm/pixbuf.h>

#include "cvn/core/version.hpp"
#include "cvn/gtk/prefs_common.hpp"

namespace cvn::gui {

namespace {

// Builds the About page in its constructor as one column, packed from top to bottom. The wording
// comes from the constants here and from version_string(). load_logo reads the two pictures from
// the assets directory and reports failure as false, so the page also opens without them.
constexpr const char* RIGHTS_LINE = "© 2026 Ostrel. Free software, without any warranty.";
constexpr const char* MAKER_URL = "https://ostrel.example.org/";
constexpr const char* MAKER_LINK_LABEL = "ostrel.example.org";
constexpr const char* CREDITS_MARKUP =
    "<small>Built with GTK, gtkmm, GLib and GdkPixbuf.\n"
    "Thanks to everyone who tried the presets and reported back.</small>";

}  // namespace

AboutPage::AboutPage()
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      version_("Version " + cvn::version_string()),
      rights_(RIGHTS_LINE),
      maker_link_(MAKER_URL, MAKER_LINK_LABEL) {
  set_border_width(18);
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_START);
  // An image that failed to load is not packed, so it leaves no gap.
  if (load_logo(logo_, "cvn-logo.png", 96)) pack_start(logo_, false, false, 4);
  name_.set_markup("<span size=\"x-large\" weight=\"bold\">Corvane</span>");
  pack_start(name_, false, false, 0);
  pack_start(version_, false, false, 0);
  pack_start(rights_, false, false, 0);
  pack_start(maker_link_, false, false, 4);
  if (load_logo(maker_logo_, "ostrel-logo.svg", 48)) pack_start(maker_logo_, false, false, 4);
  credits_.set_markup(CREDITS_MARKUP);
  credits_.set_justify(Gtk::JUSTIFY_CENTER);
  pack_start(credits_, false, false, 6);
}

bool AboutPage::load_logo(Gtk::Image& image, const std::string& filename, int size) {
  const std::filesystem::path path = assets_dir() / filename;
  std::error_code ec;
  // With the error code, a failed lookup gives false instead of throwing.
  if (!std::filesystem::exists(path, ec)) return false;
  try {
    // Fits the picture into a square of `size` and keeps its proportions: 200 by 100 at size 96
    // becomes 96 by 48.
    image.set(Gdk::Pixbuf::create_from_file(path.string(), size, size, true));
    return true;
  } catch (...) {
    // Reached for an unreadable file as well as for a format without an installed loader, which
    // can happen with SVG.
    return false;
  }
}

}  // namespace cvn::gui
