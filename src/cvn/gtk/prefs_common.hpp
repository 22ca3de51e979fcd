// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Small pieces the configuration window's pages share.
#include <filesystem>
#include <string>

#include <glibmm/ustring.h>
#include <gtkmm/label.h>

namespace cvn::gui {

// A label whose text starts at its left edge.
class LeftLabel : public Gtk::Label {
 public:
  explicit LeftLabel(const Glib::ustring& text = {}) : Gtk::Label(text) { set_xalign(0.0); }
};

// Style rules for every widget on the default screen.
void add_screen_css(const std::string& css);

// The assets directory: the installed one when it exists, else the source tree's.
std::filesystem::path assets_dir();

}  // namespace cvn::gui
