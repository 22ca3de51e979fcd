// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A window's geometry read in steps, so that a caller can send its own
// reads in the same batch.
#include <memory>

#include "cvn/app/x11/backend.hpp"

namespace cvn::app::x11 {

// The reads of window_geometry: the first of its two rounds goes out at
// construction (unflushed, beside the caller's own requests), get() flushes
// and collects.  Dropped uncollected, the replies are discarded.
class PendingGeometry {
 public:
  PendingGeometry(Display* dpy, WindowId win);
  ~PendingGeometry();
  PendingGeometry(const PendingGeometry&) = delete;
  PendingGeometry& operator=(const PendingGeometry&) = delete;

  // As window_geometry; once only.  Throws X11Error when the window is gone.
  WindowGeometry get();

 private:
  struct Reads;
  Display* dpy_;
  WindowId win_;
  std::unique_ptr<Reads> reads_;
};

}  // namespace cvn::app::x11
