// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Pops up a sample hotkey menu (geometry header, forced underlines, one
// submenu open) on the current X display and captures the screen to a PNG
// with ImageMagick's `import`.
//   menu_screenshot OUT.png
#include <glib.h>
#include <gdkmm/screen.h>
#include <glibmm/main.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cvn/gtk/popup_render.hpp"

namespace {

cvn::model::Preset preset(std::string id, std::string name, std::optional<std::string> group = std::nullopt,
                          std::optional<std::string> mnemonic = std::nullopt) {
  return cvn::model::Preset({.id = std::move(id), .name = std::move(name), .group = std::move(group),
                             .mnemonic = std::move(mnemonic)});
}

// Runs a program found on the search path; true when it exits with 0.
bool run(std::vector<std::string> args) {
  std::vector<gchar*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = -1;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                    &error)) {
    std::fprintf(stderr, "%s: %s\n", args[0].c_str(), error->message);
    g_error_free(error);
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  gtk_init(&argc, &argv);
  Gtk::Main::init_gtkmm_internals();

  cvn::model::Config config;
  config.presets = {
      preset("left", "Left half"),        preset("right", "Right half", std::nullopt, "R"),
      preset("top", "Top", "Halves", "t"), preset("quarter", "Quarter", "Halves/Corners"),
      preset("bottom", "Bottom", "Halves"), preset("center", "Center & shrink"),
      preset("max", "Maximize", std::nullopt, "x"),
  };
  config.group_mnemonics = {{"Halves", "h"}};

  const auto nodes = cvn::input::build_action_menu(config);
  auto menu = cvn::input::build_gtk_menu(
      nodes, {.on_action = [](const std::string&) {},
              .force_underline = true,
              .header = cvn::input::window_size_header(cvn::model::Rect(100, 200, 640, 480), {2, 2, 30, 2})});

  auto root = Gdk::Screen::get_default()->get_root_window();
  menu->popup_at_rect(root, Gdk::Rectangle(24, 24, 1, 1), Gdk::GRAVITY_NORTH_WEST, Gdk::GRAVITY_NORTH_WEST,
                      nullptr);
  // Hover over "Halves" once the menu is up, so its submenu opens too.
  Glib::signal_timeout().connect_once([] { run({"xdotool", "mousemove", "120", "141"}); }, 300);

  int rc = 1;
  Glib::signal_timeout().connect_once(
      [&] {
        rc = run({"import", "-window", "root", out}) ? 0 : 1;
        gtk_main_quit();
      },
      1500);
  gtk_main();
  return rc;
}
