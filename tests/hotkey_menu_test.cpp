// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The hotkey menu kept between popups: only its header rows change.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>
#include <gtkmm/separatormenuitem.h>

#include <string>
#include <vector>

#include "cvn/core/config_file.hpp"
#include "cvn/core/menu.hpp"
#include "cvn/gtk/hotkey_menu.hpp"
#include "cvn/gtk/popup_render.hpp"

namespace {

// Every label text inside a widget, depth first.
void label_texts(Gtk::Widget& w, std::vector<std::string>& out) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&w)) out.push_back(label->get_text());
  if (auto* container = dynamic_cast<Gtk::Container*>(&w))
    for (Gtk::Widget* child : container->get_children()) label_texts(*child, out);
}

TEST(MenuReuse, HeaderRowsAreSwappedAndTheEntriesKept) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Gtk::Main::init_gtkmm_internals();
  cvn::model::Config config = cvn::model::starter_config();
  auto nodes = cvn::input::build_action_menu(config);
  auto first = cvn::input::window_size_header(cvn::model::Rect(10, 20, 640, 480), cvn::model::Extents{2, 2, 30, 2});
  auto menu = cvn::input::build_gtk_menu(nodes, {.on_action = [](const std::string&) {},
                                                 .on_configure = {},
                                                 .on_quit = {},
                                                 .force_underline = true,
                                                 .header = cvn::input::Header(first)});
  auto before = menu->get_children();
  // A borderless window: its first row has no right-hand text.
  auto second = cvn::input::window_size_header(cvn::model::Rect(-5, 0, 800, 600), cvn::model::Extents{});
  cvn::input::detail::set_menu_header(*menu, cvn::input::Header(second));
  auto after = menu->get_children();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 2; i < after.size(); ++i) EXPECT_EQ(after[i], before[i]) << "entry " << i << " was rebuilt";
  std::vector<std::string> row1, row2;
  label_texts(*after[0], row1);
  label_texts(*after[1], row2);
  EXPECT_EQ(row1, (std::vector<std::string>{"Window 800×600"}));
  EXPECT_EQ(row2, (std::vector<std::string>{"TL -5,0", "BR 795,600"}));
  EXPECT_NE(dynamic_cast<Gtk::SeparatorMenuItem*>(after[2]), nullptr);

  // Rows of the same layout are kept and given the new texts; a change of
  // layout back (a framed window) rebuilds them.
  struct Step {
    cvn::model::Rect outer;
    cvn::model::Extents extents;
    bool same_rows;
    std::vector<std::string> row1, row2;
  } steps[] = {
      {cvn::model::Rect(7, 8, 1024, 700), {}, true, {"Window 1024×700"}, {"TL 7,8", "BR 1031,708"}},
      {cvn::model::Rect(0, 0, 300, 200), {1, 1, 20, 1}, false, {"Window 300×200", "Client 298×179"},
       {"TL 0,0", "BR 300,200"}},
      {cvn::model::Rect(1, 2, 300, 210), {1, 1, 20, 1}, true, {"Window 300×210", "Client 298×189"},
       {"TL 1,2", "BR 301,212"}},
  };
  for (const Step& step : steps) {
    auto prev = menu->get_children();
    cvn::input::detail::set_menu_header(*menu, cvn::input::Header(cvn::input::window_size_header(step.outer, step.extents)));
    auto now = menu->get_children();
    ASSERT_EQ(now.size(), prev.size());
    EXPECT_EQ(now[0] == prev[0] && now[1] == prev[1], step.same_rows) << step.row1[0];
    for (std::size_t i = 2; i < now.size(); ++i) EXPECT_EQ(now[i], before[i]) << "entry " << i << " was rebuilt";
    std::vector<std::string> got1, got2;
    label_texts(*now[0], got1);
    label_texts(*now[1], got2);
    EXPECT_EQ(got1, step.row1);
    EXPECT_EQ(got2, step.row2);
  }
}

}  // namespace
