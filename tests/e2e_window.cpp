// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// A client window for the end-to-end tests.
//
//   e2e_window x11 TITLE   a plain Xlib window (decorated by the window manager)
//   e2e_window csd TITLE   a GTK window that draws its own titlebar
//   e2e_window term TITLE  a plain window sized like a terminal: 7x13 size
//                          increments over a base of 5x4, at least 10x5 cells
//   e2e_window aspect TITLE
//                          a plain window that keeps an aspect ratio of 4:3
//   e2e_window busy TITLE  the aspect window, its title changing every 20 ms
//                          (as a terminal's or a browser's may)
//   e2e_window desktop TITLE
//                          a desktop window (_NET_WM_WINDOW_TYPE_DESKTOP)
//                          over the whole screen, as a file manager draws one
//   e2e_window dock EDGE X Y W H
//                          a panel (_NET_WM_WINDOW_TYPE_DOCK) at that rectangle,
//                          reserving its EDGE (top, bottom, left, right) of the
//                          screen over its own span (_NET_WM_STRUT_PARTIAL,
//                          and _NET_WM_STRUT)
//
// Prints the X window id (decimal) and a line feed on stdout once the window
// is mapped; exits when the window manager asks it to close.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <poll.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class Kind { plain, term, aspect, busy, desktop };

// Maps `win`, prints its id at each map, and returns once the window manager
// asks it to close through `wm_delete` (never, for None).
int map_and_serve(Display* dpy, Window win, Atom wm_delete, bool busy = false) {
  XSelectInput(dpy, win, StructureNotifyMask);
  XMapWindow(dpy, win);
  Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False), utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  unsigned long tick = 0;
  for (;;) {
    if (busy) {
      // A new title whenever 20 ms pass without an event.
      pollfd p{ConnectionNumber(dpy), POLLIN, 0};
      while (!XPending(dpy) && poll(&p, 1, 20) == 0) {
        std::string title = "Busy " + std::to_string(++tick);
        XChangeProperty(dpy, win, net_wm_name, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        XFlush(dpy);
      }
    }
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == MapNotify) {
      std::printf("%lu\n", win);
      std::fflush(stdout);
    } else if (wm_delete != None && ev.type == ClientMessage &&
               static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete) {
      XCloseDisplay(dpy);
      return 0;
    }
  }
}

int run_x11(const char* title, Kind kind) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  int screen = DefaultScreen(dpy);
  bool desktop = kind == Kind::desktop;
  int x = desktop ? 0 : 100, y = desktop ? 0 : 100;
  int w = desktop ? DisplayWidth(dpy, screen) : kind == Kind::term ? 5 + 7 * 60 : 400;
  int h = desktop ? DisplayHeight(dpy, screen) : kind == Kind::term ? 4 + 13 * 20 : 300;
  Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), x, y, static_cast<unsigned>(w),
                                   static_cast<unsigned>(h), 0, BlackPixel(dpy, screen), WhitePixel(dpy, screen));
  if (desktop) {
    Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&type), 1);
  }
  XStoreName(dpy, win, title);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
  XClassHint cls{const_cast<char*>("e2e-window"), const_cast<char*>("E2eWindow")};
  XSetClassHint(dpy, win, &cls);
  XSizeHints hints{};
  hints.flags = PPosition | PSize;
  hints.x = x;
  hints.y = y;
  hints.width = w;
  hints.height = h;
  if (kind == Kind::term) {
    hints.flags |= PResizeInc | PBaseSize | PMinSize;
    hints.width_inc = 7;
    hints.height_inc = 13;
    hints.base_width = 5;
    hints.base_height = 4;
    hints.min_width = 5 + 7 * 10;
    hints.min_height = 4 + 13 * 5;
    hints.width = 5 + 7 * 60;
    hints.height = 4 + 13 * 20;
  }
  if (kind == Kind::aspect || kind == Kind::busy) {
    hints.flags |= PAspect;
    hints.min_aspect.x = hints.max_aspect.x = 4;
    hints.min_aspect.y = hints.max_aspect.y = 3;
  }
  XSetWMNormalHints(dpy, win, &hints);
  Atom wm_delete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, win, &wm_delete, 1);
  return map_and_serve(dpy, win, wm_delete, kind == Kind::busy);
}

int run_dock(const std::string& edge, int x, int y, int w, int h) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  int screen = DefaultScreen(dpy);
  long sw = DisplayWidth(dpy, screen), sh = DisplayHeight(dpy, screen);
  Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), x, y, static_cast<unsigned>(w),
                                   static_cast<unsigned>(h), 0, 0, BlackPixel(dpy, screen));
  XStoreName(dpy, win, "e2e dock");
  Atom dock = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dock), 1);
  long s[12] = {};
  if (edge == "left") s[0] = x + w, s[4] = y, s[5] = y + h - 1;
  if (edge == "right") s[1] = sw - x, s[6] = y, s[7] = y + h - 1;
  if (edge == "top") s[2] = y + h, s[8] = x, s[9] = x + w - 1;
  if (edge == "bottom") s[3] = sh - y, s[10] = x, s[11] = x + w - 1;
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(s), 12);
  // The widths alone too, as panels set them for window managers that know
  // no spans (fluxbox).
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(s), 4);
  XSizeHints hints{};
  hints.flags = PPosition | PSize;
  hints.x = x, hints.y = y, hints.width = w, hints.height = h;
  XSetWMNormalHints(dpy, win, &hints);
  return map_and_serve(dpy, win, None);
}

gboolean on_map(GtkWidget* w, GdkEvent*, gpointer) {
  std::printf("%lu\n", static_cast<unsigned long>(gdk_x11_window_get_xid(gtk_widget_get_window(w))));
  std::fflush(stdout);
  return FALSE;
}

int run_csd(int argc, char** argv, const char* title) {
  gtk_init(&argc, &argv);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(bar), title);
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_window_set_titlebar(GTK_WINDOW(win), bar);
  gtk_window_set_title(GTK_WINDOW(win), title);
  gtk_window_set_default_size(GTK_WINDOW(win), 420, 320);
  gtk_window_move(GTK_WINDOW(win), 150, 120);
  g_signal_connect(win, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "dock" && argc == 7)
    return run_dock(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  if (argc != 3) {
    std::fprintf(stderr, "usage: e2e_window x11|csd|term|aspect|busy|desktop TITLE, or e2e_window dock EDGE X Y W H\n");
    return 2;
  }
  if (mode == "x11") return run_x11(argv[2], Kind::plain);
  if (mode == "term") return run_x11(argv[2], Kind::term);
  if (mode == "aspect") return run_x11(argv[2], Kind::aspect);
  if (mode == "busy") return run_x11(argv[2], Kind::busy);
  if (mode == "desktop") return run_x11(argv[2], Kind::desktop);
  if (mode == "csd") return run_csd(argc, argv, argv[2]);
  return 2;
}
