// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Opens the configuration window on a sample configuration on the current X
// display and saves its Presets and General pages as PNG files.
//   prefs_screenshot PRESETS.png GENERAL.png
#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <glibmm/main.h>
#include <gtkmm/main.h>
#include <gtkmm/notebook.h>
#include <gtkmm/treeselection.h>
#include <gtkmm/treeview.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cvn/gtk/prefs_panel.hpp"

namespace {

namespace m = cvn::model;

// Shorthand for a preset that places a window. It has no action parameter, so sample() builds its
// two action presets directly.
m::Preset geo(std::string id, std::string name, m::Size size, m::Position pos,
              std::optional<std::string> group = std::nullopt, std::optional<std::string> mnemonic = std::nullopt,
              bool is_template = false) {
  return m::Preset({.id = std::move(id), .name = std::move(name), .size = std::move(size), .pos = std::move(pos),
                    .group = std::move(group), .mnemonic = std::move(mnemonic), .is_template = is_template});
}

// The order of the presets matters: "Work" is the fourth distinct group to appear, and main()
// selects a row by position. The two templates have no group.
m::Config sample() {
  const m::Size half_w(m::Percent(0.5), m::Percent(1.0));
  const m::Size third(m::Percent(1.0 / 3), m::Percent(1.0));
  m::Config c;
  c.presets = {
      geo("left", "Left half", half_w, m::AnchorPos("center-left"), "Halves", "l"),
      geo("right", "Right half", half_w, m::AnchorPos("center-right"), "Halves", "r"),
      geo("third-left", "Left third", third, m::AnchorPos("center-left"), "Thirds"),
      geo("third-center", "Center third", third, m::AnchorPos("center"), "Thirds"),
      geo("third-right", "Right third", third, m::AnchorPos("center-right"), "Thirds"),
      geo("hd", "1280 × 720", m::Size(m::Pixels(1280), m::Pixels(720)), m::KEEP_POS, "Resolution"),
      geo("editor", "Editor column", m::Size(m::Percent(0.3), m::Percent(1.0)),
          m::ExplicitPos(m::Pixels(0), m::Pixels(0), "top-right"), "Work/Coding", "e"),
      m::Preset({.id = "max", .name = "Maximize", .group = "Window", .action = "maximize"}),
      m::Preset({.id = "kill", .name = "Kill", .group = "Window", .action = "kill"}),
      geo("tpl-quarter", "Quarter", m::Size(m::Percent(0.5), m::Percent(0.5)), m::AnchorPos("top-left"), {}, {},
          true),
      geo("tpl-center", "Centered 70%", m::Size(m::Percent(0.7), m::Percent(0.7)), m::AnchorPos("center"), {}, {},
          true),
  };
  c.group_mnemonics = {{"Halves", "h"}};
  return c;
}

// The window must already be realized, since its GdkWindow is read without a check. Returns true
// only if the PNG was written.
bool save_window(Gtk::Window& win, const std::string& path) {
  GdkWindow* gdk_win = win.get_window()->gobj();
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(gdk_win, 0, 0, gdk_window_get_width(gdk_win), gdk_window_get_height(gdk_win));
  if (!shot) return false;
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr);
  // GLib sets error only on failure and hands it to the caller, who must free it.
  if (error) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), error->message);
    g_error_free(error);
  }
  // The pixbuf is a new reference owned here, so it is released whether or not the save worked.
  g_object_unref(shot);
  return ok;
}

// Depth-first search that tests the root before its children. It returns the first match, still
// owned by its parent, or nullptr.
template <class W>
W* find(Gtk::Widget& root) {
  if (auto* w = dynamic_cast<W*>(&root)) return w;
  if (auto* c = dynamic_cast<Gtk::Container*>(&root))
    for (auto* child : c->get_children())
      if (W* w = find<W>(*child)) return w;
  return nullptr;
}

// Runs fn once from the main loop, so nothing happens before gtk_main() starts.
void after(unsigned ms, std::function<void()> fn) {
  Glib::signal_timeout().connect_once(std::move(fn), ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PRESETS.png GENERAL.png\n", argv[0]);
    return 2;
  }
  // Copied before gtk_init(), which may remove arguments from argv.
  const std::string presets_png = argv[1];
  const std::string general_png = argv[2];
  gtk_init(&argc, &argv);
  // gtk_init() sets up only the C library; the gtkmm wrappers need this before a widget is built.
  Gtk::Main::init_gtkmm_internals();

  cvn::gui::PrefsPanel panel([] { return sample(); }, [](m::Config&) { return std::nullopt; },
                             cvn::gui::cinnamon_desktop(), {},
                             [](const m::Preset&, unsigned long) { return std::nullopt; });
  panel.show_all();
  // Stays 1 unless the second picture is saved, so an early quit reports failure.
  int rc = 1;
  // Select "Editor column" as a click on its row would, so the editor shows it.
  if (auto* view = find<Gtk::TreeView>(panel)) {
    // Rows under a collapsed parent cannot be selected, so expanding comes first.
    view->expand_all();
    // Indices count from zero: fourth top-level row, its first child, then that row's first child.
    view->get_selection()->select(Gtk::TreeModel::Path("3:0:0"));
  }
  // The delay gives the loop time to draw. Capturing by reference works because main() stays in
  // gtk_main() until the callbacks finish.
  after(600, [&] {
    if (!save_window(panel, presets_png)) {
      gtk_main_quit();
      return;
    }
    // Pages count from zero, so this shows the second one, which again gets time to draw.
    if (auto* notebook = find<Gtk::Notebook>(panel)) notebook->set_current_page(1);
    after(600, [&] {
      rc = save_window(panel, general_png) ? 0 : 1;
      gtk_main_quit();
    });
  });
  gtk_main();
  return rc;
}
