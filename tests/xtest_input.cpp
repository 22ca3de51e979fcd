// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Input sent from the test's own X connection through XTest: it reaches the
// server at once, with no helper program to start first.
#include <gtkmm/window.h>


// Xlib last: its macros (None, Status, Bool, ...) clash with C++ headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace cvn_test {

void xtest_click(int x, int y) {
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeMotionEvent(dpy, -1, x, y, 0);
  XTestFakeButtonEvent(dpy, 1, True, 0);
  XTestFakeButtonEvent(dpy, 1, False, 0);
  XFlush(dpy);
}

bool has_wm_icon(Gtk::Window& w) {
  Display* dpy = gdk_x11_display_get_xdisplay(w.get_display()->gobj());
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, rest = 0;
  unsigned char* data = nullptr;
  const bool got = XGetWindowProperty(dpy, gdk_x11_window_get_xid(w.get_window()->gobj()),
                                      XInternAtom(dpy, "_NET_WM_ICON", False), 0, 4, False, XA_CARDINAL, &type,
                                      &format, &count, &rest, &data) == Success &&
                   data != nullptr && count >= 2;
  if (data) XFree(data);
  return got;
}

}  // namespace cvn_test
