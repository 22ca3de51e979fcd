// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtkmm/window.h>

#include "dialogs_gtk_support.hpp"

// Xlib last: its macros (None, Status, Bool, ...) clash with C++ headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace cvn_test {

namespace {
// Both helpers use GTK's own connection. The window must be realized first, because get_window()
// is null until GTK has made its X window.
Display* xdisplay(Gtk::Window& w) { return gdk_x11_display_get_xdisplay(w.get_display()->gobj()); }
::Window xid(Gtk::Window& w) { return gdk_x11_window_get_xid(w.get_window()->gobj()); }
}  // namespace

std::vector<std::string> net_wm_state(Gtk::Window& w) {
  Display* dpy = xdisplay(w);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  std::vector<std::string> out;
  if (XGetWindowProperty(dpy, xid(w), XInternAtom(dpy, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type,
                         &format, &count, &rest, &data) == Success &&
      data != nullptr) {
    // Xlib hands out format 32 items as an array of C longs, the same width as Atom, so the cast
    // also fits on 64-bit.
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(dpy, atoms[i]);
      out.emplace_back(name);
      XFree(name);
    }
    XFree(data);
  }
  return out;
}

void send_wm_delete(Gtk::Window& w) {
  Display* dpy = xdisplay(w);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xid(w);
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  // GTK takes this as a click on the title bar's close button and emits delete-event, so the
  // window's own handler still decides what happens.
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the X server delivers the event to the client that created the
  // window.
  XSendEvent(dpy, ev.xclient.window, False, NoEventMask, &ev);
  XFlush(dpy);
}

}  // namespace cvn_test
