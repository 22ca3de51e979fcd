// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// X11 window backend.
#include "cvn/app/x11/backend.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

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

namespace {

// The atoms the backend asks about.  Xlib keeps each atom it has interned;
// interned together at the start, they cost one round trip instead of one
// each at the first menu and the first placement.
const char* const KNOWN_ATOMS[] = {
    "UTF8_STRING", "WM_DELETE_WINDOW", "WM_PROTOCOLS", "WM_STATE", "_GTK_FRAME_EXTENTS", "_NET_ACTIVE_WINDOW",
    "_NET_CLIENT_LIST", "_NET_CURRENT_DESKTOP", "_NET_FRAME_EXTENTS", "_NET_MOVERESIZE_WINDOW", "_NET_SUPPORTED",
    "_NET_WM_NAME", "_NET_WM_STATE", "_NET_WM_STRUT", "_NET_WM_STRUT_PARTIAL", "_NET_WM_WINDOW_TYPE", "_NET_WORKAREA",
    "_NET_WM_DESKTOP", "_GTK_WORKAREAS_D0", "_NET_CLOSE_WINDOW", "_NET_WM_STATE_MAXIMIZED_VERT",
    "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SHADED", "_NET_WM_STATE_HIDDEN",
    "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_DND",
    "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU"};

}  // namespace

X11Backend::X11Backend(const char* display_name) : dpy_(XOpenDisplay(display_name)) {
  if (!dpy_) throw X11Error(cannot_open_display_text(display_name ? display_name : XDisplayName(nullptr)));
  constexpr int N = sizeof KNOWN_ATOMS / sizeof KNOWN_ATOMS[0];
  Atom atoms[N];
  XInternAtoms(dpy_, const_cast<char**>(KNOWN_ATOMS), N, False, atoms);
  // RandR's version, kept by Xlib too (monitors are read at every placement).
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (XRRQueryExtension(dpy_, &event_base, &error_base)) XRRQueryVersion(dpy_, &major, &minor);
}

X11Backend::~X11Backend() { XCloseDisplay(dpy_); }

WindowId X11Backend::active_application_window() const { return x11::active_application_window(dpy_); }

}  // namespace cvn::app
