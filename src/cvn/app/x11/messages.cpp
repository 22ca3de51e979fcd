// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Requests to the window manager.
#include "cvn/app/x11/messages.hpp"

#include <X11/Xlib.h>

#include "cvn/app/x11/properties.hpp"

namespace cvn::app::x11 {

void send_to_root(Display* dpy, WindowId win, const char* type, std::initializer_list<long> data) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.serial = 0;
  ev.xclient.send_event = True;
  ev.xclient.display = dpy;
  ev.xclient.window = win;
  ev.xclient.message_type = atom(dpy, type);
  ev.xclient.format = 32;
  int i = 0;
  // Format 32 gives five long slots, so `data` may hold at most five values; those not given stay
  // 0 from `ev{}`.
  for (long v : data) ev.xclient.data.l[i++] = v;
  // The event goes to the clients that selected either mask on the root, the window manager among
  // them; `win` travels only inside the message.
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

void change_state(Display* dpy, WindowId win, long how, const char* a, const char* b) {
  // Without `b` the third value is 0, which names no second state.
  send_to_root(dpy, win, "_NET_WM_STATE",
               {how, static_cast<long>(atom(dpy, a)), b ? static_cast<long>(atom(dpy, b)) : 0L, SOURCE_PAGER});
}

}  // namespace cvn::app::x11
