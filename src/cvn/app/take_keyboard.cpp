// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/app/take_keyboard.hpp"

#include <gtkmm/window.h>
// Xlib's macros clash with gtkmm: after it.
#include <gdk/gdkx.h>

namespace cvn::app {
namespace {

void activate_as_pager(GtkWidget* widget) {
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window == nullptr || !GDK_IS_X11_WINDOW(gdk_window)) return;
  Display* dpy = GDK_WINDOW_XDISPLAY(gdk_window);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = GDK_WINDOW_XID(gdk_window);
  ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;
  ev.xclient.data.l[1] = static_cast<long>(gdk_x11_get_server_time(gdk_window));
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(dpy);
}

gboolean on_mapped(GtkWidget* widget, GdkEvent*, gpointer) {
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&on_mapped), nullptr);
  activate_as_pager(widget);
  return FALSE;
}

}  // namespace

void take_keyboard(Gtk::Window& window) {
  GtkWidget* widget = GTK_WIDGET(window.gobj());
  if (gtk_widget_get_mapped(widget)) return activate_as_pager(widget);
  gtk_widget_add_events(widget, GDK_STRUCTURE_MASK);
  g_signal_connect(widget, "map-event", G_CALLBACK(on_mapped), nullptr);
}

}  // namespace cvn::app
