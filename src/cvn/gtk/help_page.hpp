// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The Help page: the help text's sections, one heading and one wrapped body
// each, and a link to the full documentation, in a vertical scroller.
#include <array>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/linkbutton.h>
#include <gtkmm/scrolledwindow.h>

#include "cvn/gtk/help_text.hpp"

namespace cvn::gui {

class HelpPage : public Gtk::ScrolledWindow {
 public:
  HelpPage();
  ~HelpPage() override;

  HelpPage(const HelpPage&) = delete;
  HelpPage& operator=(const HelpPage&) = delete;

  // The page was switched to: it opens at its top, also once the focus has
  // moved into it.
  void on_shown();

 private:
  bool scroll_to_top();

  Gtk::Box box_;
  std::array<Gtk::Label, detail::HELP_SECTIONS.size()> headings_;
  std::array<Gtk::Label, detail::HELP_SECTIONS.size()> bodies_;
  Gtk::LinkButton doc_link_;
  std::vector<sigc::connection> connections_;
};

}  // namespace cvn::gui
