// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Window lookup of the X11 backend, shared by its files.
#include "cvn/app/x11/backend.hpp"

namespace cvn::app::x11 {

// Does `win` exist (None does not)?
bool window_exists(Display* dpy, WindowId win);

// Throws X11Error when `win` does not exist.
void require_window(Display* dpy, WindowId win);

// The direct child of the root that holds `win` (the window manager's
// frame, or `win` itself); None when `win` is gone.
WindowId top_level_of(Display* dpy, WindowId win);

// Listens to a window's configure and property events for its lifetime,
// and to its frame's (window managers need not tell a client about a move).
class WatchWindow {
 public:
  // Selects the events.  Throws X11Error when the window does not exist.
  WatchWindow(Display* dpy, WindowId win);
  // Takes over the events selected already on `win` and on `frame` (0: none).
  WatchWindow(Display* dpy, WindowId win, WindowId frame) : dpy_(dpy), win_(win), frame_(frame) {}
  ~WatchWindow();
  WatchWindow(const WatchWindow&) = delete;
  WatchWindow& operator=(const WatchWindow&) = delete;

  bool watches(WindowId w) const { return w == win_ || (w == frame_ && w != 0); }

 private:
  Display* dpy_;
  WindowId win_;
  WindowId frame_ = 0;
};

}  // namespace cvn::app::x11
