// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The kill confirmation as a modal GTK question (cvn_gtk).
#include <functional>
#include <optional>
#include <string>

#include "cvn/core/confirm.hpp"

namespace Gtk {
class Dialog;
class Window;
}

namespace cvn {

// Shows the warning "Kill …?" with the buttons Cancel (the default) and Kill,
// waits in a nested main loop for the answer and destroys the dialog again.
// True only for Kill; Cancel, Escape, closing the window or any other
// response give false.  Initialises GTK when the caller has not; throws
// std::runtime_error, before anything is shown, when no display can be
// opened.  `parent`, when given, is the window the dialog is transient for.
// The dialog is shown with the keyboard (gui::present_now).  `on_open`, when
// given, is called with the dialog once it is up; the dialog lives until
// this function returns.
bool confirm_kill_dialog(std::optional<std::string> name, Gtk::Window* parent = nullptr,
                         const std::function<void(Gtk::Dialog&)>& on_open = {});

// The guard with confirm_kill_dialog (without a parent) as its dialog.
ConfirmFn make_kill_confirm(WindowNameFn window_name);

}  // namespace cvn
