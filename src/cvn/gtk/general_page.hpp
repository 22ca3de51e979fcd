// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The General page: the tray and login switches, the tray icon's colour, and
// the menu trigger (the command to bind to a hotkey and the hotkey bound now).
#include <array>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/colorbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include "cvn/core/config.hpp"
#include "cvn/core/status_badge.hpp"
#include "cvn/gtk/desktop_effects.hpp"
#include "cvn/gtk/prefs_common.hpp"

namespace cvn::gui {

class GeneralPage : public Gtk::Box {
 public:
  // Shows these settings; asks the desktop through `desktop`.
  GeneralPage(const model::General& general, DesktopEffects desktop);
  ~GeneralPage() override;

  GeneralPage(const GeneralPage&) = delete;
  GeneralPage& operator=(const GeneralPage&) = delete;

  // The page was switched to: the hotkey shown is looked up again.
  void on_shown();

  // Shows these settings in place of the page's (the file was read again).
  void show(const model::General& general);
  // Writes the page's settings into `general` (a colour that is not valid
  // leaves the one there).
  void store_into(model::General& general) const;
  // `general` with the page's settings; its colour changes only when the
  // page's differs from it.
  model::General with_edits(model::General general) const;

 private:
  friend struct PrefsPanelProbe;  // tests reach the widgets through it

  void refresh_trigger_status(const std::string& prefix = "");
  void pick_tray_color(const std::string& hexv);
  void on_swatch_clicked(const std::string& hexv);
  void on_color_btn_color_set();
  void on_copy_btn_clicked();
  void on_open_btn_clicked();
  void on_refresh_btn_clicked();

  DesktopEffects desktop_;
  std::string g_tray_color_;

  Gtk::Box checks_;
  Gtk::CheckButton g_tray_;
  Gtk::CheckButton g_login_;
  Gtk::CheckButton g_confirm_exit_;
  Gtk::Box color_row_;
  LeftLabel color_label_;
  std::array<Gtk::Button, status_badge::PALETTE.size()> swatches_;
  Gtk::ColorButton g_color_btn_;
  Gtk::Box trigger_;
  LeftLabel trigger_label_;
  Gtk::Box cmd_row_;
  Gtk::Entry trigger_cmd_;
  Gtk::Button copy_btn_;
  Gtk::Box btn_row_;
  Gtk::Button open_btn_;
  Gtk::Button refresh_btn_;
  LeftLabel trigger_status_;
  LeftLabel hint_;

  std::vector<sigc::connection> connections_;
};

}  // namespace cvn::gui
