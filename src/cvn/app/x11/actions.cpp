// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The window actions: maximize, restore, minimize, the toggles, close and
// kill, and the aim of centring.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <utility>

#include "cvn/app/x11/backend.hpp"
#include "cvn/app/x11/error_trap.hpp"
#include "cvn/app/x11/messages.hpp"
#include "cvn/app/x11/properties.hpp"
#include "cvn/app/x11/windows.hpp"
#include "cvn/core/errors.hpp"
#include "cvn/core/frame.hpp"
#include "cvn/core/stock_actions.hpp"
#include "cvn/core/text.hpp"

namespace cvn::app::x11 {

void unminimize(Display* dpy, WindowId win) {
  require_window(dpy, win);
  ErrorTrap trap(dpy);
  if (has_state(window_state(dpy, win), "_NET_WM_STATE_HIDDEN") || is_iconic(dpy, win))
    send_to_root(dpy, win, "_NET_ACTIVE_WINDOW", {SOURCE_PAGER, CurrentTime, 0});
  if (trap.sync() != 0) window_gone(win);
}

Aim centre_aim() {
  return [](const WindowGeometry& geo, const std::optional<model::Rect>& granted) {
    return model::centre_in_workarea(geo.monitor, geo.outer, geo.extents, granted);
  };
}

void window_action(Display* dpy, WindowId win, std::string_view action) {
  if (!model::is_window_action(action)) throw ValueError("unknown window action: " + quote(action));
  require_window(dpy, win);
  ErrorTrap trap(dpy);
  if (action == "maximize") {
    change_state(dpy, win, STATE_ADD, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
  } else if (action == "restore") {
    unminimize(dpy, win);
    Placement leave(dpy, win, Aim{});
    finish(dpy, leave);
  } else if (action == "minimize") {
    XIconifyWindow(dpy, win, DefaultScreen(dpy));
  } else if (action == "always-on-top" || action == "fullscreen") {
    // Toggled here, by an explicit add or remove: some window managers
    // (muffin) do not take a toggle of the above state back.
    const char* name = action == "fullscreen" ? "_NET_WM_STATE_FULLSCREEN" : "_NET_WM_STATE_ABOVE";
    change_state(dpy, win, has_state(window_state(dpy, win), name) ? STATE_REMOVE : STATE_ADD, name);
  } else if (action == "close") {
    if (wm_supports(dpy, "_NET_CLOSE_WINDOW")) {
      send_to_root(dpy, win, "_NET_CLOSE_WINDOW", {CurrentTime, SOURCE_PAGER});
    } else {
      Atom* protocols = nullptr;
      int n = 0;
      bool deletable = false;
      Atom del = atom(dpy, "WM_DELETE_WINDOW");
      if (XGetWMProtocols(dpy, win, &protocols, &n)) {
        deletable = std::find(protocols, protocols + n, del) != protocols + n;
        XFree(protocols);
      }
      if (!deletable) throw X11Error("window " + hex_id(win) + " cannot be closed by request");
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = win;
      ev.xclient.message_type = atom(dpy, "WM_PROTOCOLS");
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = static_cast<long>(del);
      ev.xclient.data.l[1] = CurrentTime;
      XSendEvent(dpy, win, False, NoEventMask, &ev);
    }
  } else if (action == "kill") {
    XKillClient(dpy, win);
  }
  if (trap.sync() != 0) window_gone(win);
}

}  // namespace cvn::app::x11
