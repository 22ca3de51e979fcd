// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/prefs_common.hpp"

#include <system_error>

#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "cvn/core/build_config.hpp"

namespace cvn::gui {

void add_screen_css(const std::string& css) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

std::filesystem::path assets_dir() {
  std::error_code ec;
  const std::filesystem::path installed = cvn::build::assets_dir;
  if (std::filesystem::is_directory(installed, ec)) return installed;
  return cvn::build::source_assets_dir;
}

}  // namespace cvn::gui
