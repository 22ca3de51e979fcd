// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/confirm_dialog.hpp"

#include <stdexcept>
#include <utility>

#include <gtk/gtk.h>
#include <gtkmm/button.h>
#include <gtkmm/main.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include "cvn/gtk/prefs_common.hpp"
#include "cvn/gtk/present.hpp"

namespace cvn {

namespace {

// Brings GTK and gtkmm up unless the process already did.  Never lets GTK
// touch a missing display: gtk_init() would end the process there.
void require_gtk() {
  if (!gtk_init_check(nullptr, nullptr) || gdk_display_get_default() == nullptr) {
    throw std::runtime_error("cannot open a display to ask for confirmation");
  }
  Gtk::Main::init_gtkmm_internals();
}

}  // namespace

bool confirm_kill_dialog(std::optional<std::string> name, Gtk::Window* parent,
                         const std::function<void(Gtk::Dialog&)>& on_open) {
  require_gtk();
  const auto [primary, secondary] = kill_confirm_text(name);

  Gtk::MessageDialog dialog(primary, /*use_markup=*/false, Gtk::MESSAGE_WARNING, Gtk::BUTTONS_NONE,
                            /*modal=*/true);
  if (parent != nullptr) dialog.set_transient_for(*parent);
  dialog.set_title("Corvane — Kill Window");
  gui::set_accessible_name(dialog, dialog.get_title());
  dialog.set_secondary_text(secondary, /*use_markup=*/false);
  dialog.add_button("Cancel", Gtk::RESPONSE_CANCEL);
  Gtk::Button* kill = dialog.add_button("Kill", Gtk::RESPONSE_OK);
  kill->get_style_context()->add_class("destructive-action");
  dialog.set_default_response(Gtk::RESPONSE_CANCEL);
  dialog.set_position(Gtk::WIN_POS_MOUSE);
  dialog.set_keep_above(true);
  gui::present_now(dialog);
  if (on_open) on_open(dialog);

  // run() spins a nested main loop; the dialog is a local, so it is
  // destroyed on the way out whether run() returns or throws.
  const int response = dialog.run();
  return response == Gtk::RESPONSE_OK;
}

ConfirmFn make_kill_confirm(WindowNameFn window_name) {
  return make_kill_confirm(std::move(window_name),
                           [](std::optional<std::string> name) { return confirm_kill_dialog(std::move(name)); });
}

}  // namespace cvn
