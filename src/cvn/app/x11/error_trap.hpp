// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The X11 backend's error trap, and the error of a window that is gone.
// Private to the backend's files.
#include <X11/Xlib.h>

#include <string>

#include "cvn/app/x11/backend.hpp"

namespace cvn::app::x11 {

// The window's id as X tools print it ("0x1a00007").
std::string hex_id(WindowId win);

[[noreturn]] void window_gone(WindowId win);

// Makes sure the server has handled every request sent so far and that its
// errors have reached the error handler.  When the server has already
// answered the last request sent (a reply, or an event or error carrying its
// number), that holds already: the server handles a client's requests in
// order, and Xlib hands each error to the handler as soon as it reads it, so
// the errors of all earlier requests came in before that answer.  Waiting
// then would cost a round trip for nothing.
void sync_requests(Display* dpy);

// Catches the X errors of one display while it lives (the errors of other
// displays go to the handler that was there before).  Traps nest: the
// outermost one installs and removes the handler, and only it waits for the
// server (before, so that earlier errors go to the previous handler; after,
// so that none of its own arrive once the handler is gone).  An inner trap
// shares the outer one's handler and error slot: waiting there would only
// cost round trips.  Single-threaded.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* dpy) : dpy_(dpy) {
    if (depth_++ == 0) {
      sync_requests(dpy_);
      trapped_display_ = dpy_;
      error_ = 0;
      previous_ = XSetErrorHandler(&ErrorTrap::handler);
    }
  }
  ~ErrorTrap() {
    if (--depth_ == 0) {
      sync_requests(dpy_);
      XSetErrorHandler(previous_);
      trapped_display_ = nullptr;
    }
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server to have handled every request so far; the first
  // error code since the last call (0: none).
  int sync() {
    sync_requests(dpy_);
    int e = error_;
    error_ = 0;
    return e;
  }

 private:
  static int handler(Display* dpy, XErrorEvent* ev) {
    if (dpy == trapped_display_) {
      if (error_ == 0) error_ = ev->error_code;
      return 0;
    }
    return previous_ ? previous_(dpy, ev) : 0;
  }

  Display* dpy_;
  static inline int depth_ = 0;
  static inline Display* trapped_display_ = nullptr;
  static inline int error_ = 0;
  static inline XErrorHandler previous_ = nullptr;
};

}  // namespace cvn::app::x11
