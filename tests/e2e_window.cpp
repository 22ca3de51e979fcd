// A client window for the end-to-end tests.
//
//   e2e_window x11 TITLE   a plain Xlib window (decorated by the window manager)
//   e2e_window csd TITLE   a GTK window that draws its own titlebar
//
// Prints the X window id (decimal) and a line feed on stdout once the window
// is mapped; exits when the window manager asks it to close.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int run_x11(const char* title) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  int screen = DefaultScreen(dpy);
  Window win = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), 100, 100, 400, 300, 0, BlackPixel(dpy, screen),
                                   WhitePixel(dpy, screen));
  XStoreName(dpy, win, title);
  Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
  XClassHint cls{const_cast<char*>("e2e-window"), const_cast<char*>("E2eWindow")};
  XSetClassHint(dpy, win, &cls);
  XSizeHints hints{};
  hints.flags = PPosition | PSize;
  hints.x = 100;
  hints.y = 100;
  hints.width = 400;
  hints.height = 300;
  XSetWMNormalHints(dpy, win, &hints);
  Atom wm_delete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(dpy, win, &wm_delete, 1);
  XSelectInput(dpy, win, StructureNotifyMask);
  XMapWindow(dpy, win);
  for (;;) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    if (ev.type == MapNotify) {
      std::printf("%lu\n", win);
      std::fflush(stdout);
    } else if (ev.type == ClientMessage && static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete) {
      XCloseDisplay(dpy);
      return 0;
    }
  }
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: e2e_window x11|csd TITLE\n");
    return 2;
  }
  std::string mode = argv[1];
  if (mode == "x11") return run_x11(argv[2]);
  if (mode == "csd") return run_csd(argc, argv, argv[2]);
  return 2;
}
