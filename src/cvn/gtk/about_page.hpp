// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The About page: the product's logo, name and version, the rights line, the
// maker's link and logo, and the credits.
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/linkbutton.h>

namespace cvn::gui {

class AboutPage : public Gtk::Box {
 public:
  AboutPage();

 private:
  // Loads the asset at this size into `image`; false when it is missing or
  // cannot be read (the image is then left out).
  static bool load_logo(Gtk::Image& image, const std::string& filename, int size);

  Gtk::Image logo_;
  Gtk::Label name_;
  Gtk::Label version_;
  Gtk::Label rights_;
  Gtk::LinkButton maker_link_;
  Gtk::Image maker_logo_;
  Gtk::Label credits_;
};

}  // namespace cvn::gui
