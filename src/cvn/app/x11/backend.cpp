// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// X11 window backend.
#include "cvn/app/x11/backend.hpp"

#include <X11/Xlib.h>

#include "cvn/core/errors.hpp"
#include "cvn/core/text.hpp"

namespace cvn::app {

std::string repr(const WindowGeometry& g) {
  return "WindowGeometry(outer=" + model::repr(g.outer) + ", extents=" + model::repr(g.extents) +
         ", csd=" + model::repr(g.csd) + ", client=" + model::repr(g.client) +
         ", monitor=" + model::repr(g.monitor) + ")";
}

std::string cannot_open_display_text(const char* display_name) {
  if (!display_name || !*display_name) return "cannot open display: DISPLAY is not set";
  return "cannot open display " + quote(display_name);
}

X11Backend::X11Backend(const char* display_name) : dpy_(XOpenDisplay(display_name)) {
  if (!dpy_) throw X11Error(cannot_open_display_text(display_name ? display_name : XDisplayName(nullptr)));
}

X11Backend::~X11Backend() { XCloseDisplay(dpy_); }

WindowId X11Backend::active_application_window() const {
  auto win = active_window();
  if (!win) throw ValueError("no active window");
  if (auto what = not_an_application(*win)) throw ValueError("the active window is " + *what);
  return *win;
}

}  // namespace cvn::app
