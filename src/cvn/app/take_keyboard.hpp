// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A question that must have the keyboard from the moment it shows.
namespace Gtk {
class Window;
}

namespace cvn::app {

// Asks the window manager, once `window` is on the screen (at once when it
// is already), to make it the active window as a pager would (source
// indication 2: a tool acting for the user).  GTK's own request comes from
// the application, and a window manager that keeps new windows from taking
// the focus from the window in use refuses that one (fvwm3 in its default
// configuration): the keys the user types would go to the window the
// question is about.
void take_keyboard(Gtk::Window& window);

}  // namespace cvn::app
