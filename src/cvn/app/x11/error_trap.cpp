// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The X11 backend's error trap.
#include "cvn/app/x11/error_trap.hpp"

#include <cstdio>

namespace cvn::app::x11 {

std::string hex_id(WindowId win) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", win);
  return buf;
}

[[noreturn]] void window_gone(WindowId win) { throw X11Error("no such window: " + hex_id(win)); }

void sync_requests(Display* dpy) {
  if (LastKnownRequestProcessed(dpy) != NextRequest(dpy) - 1) XSync(dpy, False);
}

}  // namespace cvn::app::x11
