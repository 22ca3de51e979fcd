// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Showing a window the user asked for so that it gets the keyboard.
namespace Gtk {
class Window;
}

namespace cvn::gui {

// Shows `window` (mapping it when needed), raises it and asks for the input
// focus, stamped with the X server's current time.  A window manager that
// keeps new windows from taking the focus from the window in use compares
// that stamp with the user's last input there: the time of the last event
// this process happened to see (which is what GTK uses otherwise) may be
// long past and lose, "now" never does.
void present_now(Gtk::Window& window);

}  // namespace cvn::gui
