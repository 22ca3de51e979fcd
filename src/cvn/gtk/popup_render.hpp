// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Turns a tree of menu nodes into a shown (not yet popped up) GTK menu:
// mnemonic labels, optional header rows above the entries, and activation
// callbacks on every action item.
//
// Ownership: build_gtk_menu returns the top-level menu as a unique_ptr; the
// caller owns it.  Every item and every submenu inside belongs to that menu
// (Gtk::manage) and dies with it.  Keep the menu alive for as long as it may
// be popped up: GTK deactivates the menu before it emits "activate" on the
// chosen item, so do not destroy it from a deactivate handler or from one of
// the callbacks; release it later (from an idle handler, or when the next
// menu replaces it).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtkmm/menu.h>
#include <gtkmm/menuitem.h>

#include "cvn/core/menu.hpp"

namespace cvn::input {

struct MenuOptions {
  // Called with the action id of an activated action item.  Required.
  std::function<void(const std::string& action_id)> on_action{};
  // When given, the CONFIGURE_ID / QUIT_ID items call these instead of
  // on_action (decided when the menu is built).
  std::function<void()> on_configure{};
  std::function<void()> on_quit{};
  // Draw each mnemonic underline as explicit markup as well, so it shows
  // even while GTK hides mnemonics (a menu popped up at the pointer).
  bool force_underline = false;
  Header header{};
  // Give each submenu its items only when it first opens (GTK shows it, or
  // its entry is activated, as a D-Bus menu host asks before showing one):
  // a large library then costs the entries of its top level, not all.
  bool submenus_when_opened = false;
};

// build_gtk_menu(nodes, {.on_action = ..., .force_underline = true,
//                        .header = window_size_header(outer, extents)})
// Throws cvn::TypeError when on_action is missing.
std::unique_ptr<Gtk::Menu> build_gtk_menu(const std::vector<Node>& nodes, const MenuOptions& options);

// The style class of header rows.
inline constexpr const char* HEADER_STYLE_CLASS = "cvn-header";

namespace detail {
// Pango markup of a label with its mnemonic (mark_mnemonic) marked by "_" and
// wrapped in <u>.
std::string underline_markup(std::string_view label, std::string_view mnemonic);
// The style sheet of header rows.
extern const std::string_view HEADER_CSS;
// Whether the header style has been added for a screen in this process.
bool header_css_installed();
}  // namespace detail

}  // namespace cvn::input
