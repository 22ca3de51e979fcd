// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/present.hpp"

#include <gtkmm/window.h>
// Xlib's macros clash with gtkmm: after it.
#include <gdk/gdkx.h>

namespace cvn::gui {

void present_now(Gtk::Window& window) {
  GtkWindow* gtk_window = window.gobj();
  gtk_widget_realize(GTK_WIDGET(gtk_window));
  guint32 stamp = GDK_CURRENT_TIME;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(gtk_window));
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    stamp = gdk_x11_get_server_time(gdk_window);
    // The stamp a window manager reads when the window is mapped.
    gdk_x11_window_set_user_time(gdk_window, stamp);
  }
  gtk_window_present_with_time(gtk_window, stamp);
}

}  // namespace cvn::gui
