// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// A client-side-decorated GTK window (header bar as its title bar) for the
// X11 backend tests.  Prints the window's X id on stdout once it is mapped,
// and exits 0 when the window is closed.
//   x11_backend_gtk_child TITLE
#include <gtkmm.h>
// after gtkmm: Xlib macros clash with its headers
#include <gdk/gdkx.h>

#include <cstdio>

int main(int argc, char** argv) {
  const char* title = argc > 1 ? argv[1] : "cvn gtk child";
  int gtk_argc = 1;
  auto app = Gtk::Application::create(gtk_argc, argv, "org.corvane.test.gtkchild", Gio::APPLICATION_NON_UNIQUE);
  Gtk::Window win;
  Gtk::HeaderBar bar;
  bar.set_title(title);
  bar.set_show_close_button(true);
  win.set_titlebar(bar);
  win.set_title(title);
  win.set_default_size(420, 300);
  Gtk::Label label("client-side decorations");
  win.add(label);
  win.signal_map_event().connect(
      [&win](GdkEventAny*) {
        static bool told = false;
        if (!told) {
          told = true;
          std::printf("%lu\n", static_cast<unsigned long>(gdk_x11_window_get_xid(win.get_window()->gobj())));
          std::fflush(stdout);
        }
        return false;
      },
      false);
  win.show_all();
  return app->run(win);
}
