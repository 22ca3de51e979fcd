// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The hotkey menu: the presets and window actions of the configuration in
// use, under header rows that describe the window it pops up on.
//
// The menu is built once per configuration and kept: popping up a menu that
// GTK has realised and styled before costs a fraction of a new one.  Each
// popup only swaps the header rows (the items before the first separator)
// for the target window's.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/connection.h>

#include "cvn/core/config.hpp"
#include "cvn/core/confirm.hpp"
#include "cvn/gtk/popup_render.hpp"

namespace Gtk {
class Menu;
}
using GtkWindowGroup = struct _GtkWindowGroup;

namespace cvn::input {

class HotkeyMenu {
 public:
  struct Callbacks {
    // An entry was chosen for the window the menu popped up on.
    std::function<void(const std::string& id, WindowId win)> on_action;
    std::function<void()> on_configure;
    std::function<void()> on_quit;
    // The header rows for a window; may throw (the popup is then dropped
    // and the error reported).
    std::function<Header(WindowId win)> header_of;
    // Trouble met on the main loop, with what was being done.
    std::function<void(const std::string& what, const std::exception& e)> report;
    // The menu could not be shown: another program holds the keyboard.
    std::function<void()> on_no_keyboard;
  };

  // `config` is the configuration in use; the menu must not outlive it.
  // After each change of it call prepare_when_idle(): the menu is built
  // anew at the next popup or preparation.  (No copy of the configuration
  // is kept to compare with: at thousands of presets it costs megabytes.)
  HotkeyMenu(const model::Config& config, Callbacks callbacks);
  ~HotkeyMenu();
  HotkeyMenu(const HotkeyMenu&) = delete;
  HotkeyMenu& operator=(const HotkeyMenu&) = delete;

  // Pops the menu up on `win` from an idle callback (the request that asked
  // for it is answered first).  One popup at most waits; a newer request
  // only changes its window.
  void show_on(WindowId win);

  // The configuration has changed (or the daemon has just started): builds
  // the menu anew once nothing else is to be done, unless it is on screen
  // (then the next popup does).
  void prepare_when_idle();

  // The menu as last built, or null before the first.
  const Gtk::Menu* widget() const { return menu_.get(); }

 private:
  void popup(WindowId win);
  // Builds the menu for the configuration now in use, or only puts `header`
  // into the one already built for it.
  void build(const Header& header);
  void prepare();
  void retire();

  const model::Config& config_;
  Callbacks callbacks_;
  std::unique_ptr<Gtk::Menu> menu_;
  bool stale_ = true;             // menu_ was built from an earlier configuration
  WindowId target_ = 0;           // the window the shown menu acts on
  WindowId wanted_for_ = 0;       // the window of the popup waiting to be shown
  unsigned popup_idle_ = 0;       // the idle source of that popup
  unsigned prepare_idle_ = 0;
  unsigned warm_idle_ = 0;        // the idle source of the first popup's work done ahead
  std::vector<std::unique_ptr<Gtk::Menu>> retired_;  // replaced menus, freed when idle
  sigc::connection free_retired_;
  GtkWindowGroup* group_ = nullptr;  // the menus' own window group
  int callbacks_running_ = 0;  // menu item handlers running (they may run a nested main loop)
};

namespace detail {
// Replaces the header rows of a menu that build_gtk_menu made (the items
// before its first separator) with the rows `header` makes; every other
// item stays as it is.
void set_menu_header(Gtk::Menu& menu, const Header& header);
}  // namespace detail

}  // namespace cvn::input
