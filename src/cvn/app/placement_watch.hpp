// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Placements and the other requests that wait for the window manager, on
// the GLib main loop.
#include <glib.h>

#include <exception>
#include <functional>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

#include "cvn/app/x11/backend.hpp"

namespace cvn::app {

// The placements (and the other x11::WindowRequest) in flight on one X
// connection, carried out by the default main context: one source waits on
// the connection and wakes for the first request whose time is up, so that
// nothing else waits for a window manager in the meantime.  At most one
// request per window: a new one replaces the one in flight.  The
// connection's events are read here and nowhere else.
class PlacementWatch {
 public:
  using Clock = std::chrono::steady_clock;
  // How a request ended: no failure (null) when it was carried out or
  // replaced by a newer one for its window; else what ended it
  // (x11::NotCarriedOut when the window manager left the window as it was).
  using Done = std::function<void(const std::exception* failure)>;

  explicit PlacementWatch(Display* dpy);
  ~PlacementWatch();
  PlacementWatch(const PlacementWatch&) = delete;
  PlacementWatch& operator=(const PlacementWatch&) = delete;

  // Starts the request `make` builds for `win`, in place of the one in
  // flight for it; it ends by `end_by` at the latest.  Returns true when it
  // goes on: `done` hears how it ends.  One that ends at once throws what
  // ended it (X11Error when the window does not exist, ValueError for a
  // rectangle that cannot be asked for, NotCarriedOut), or returns false;
  // `done` hears nothing of it then.
  bool start(WindowId win, const x11::RequestMaker& make, Done done, std::optional<Clock::time_point> end_by = {});
  // Drops the request for `win` in flight, if any.
  void cancel(WindowId win);

 private:
  friend struct PlacementSource;
  void run();
  std::optional<gint> timeout() const;
  bool ready() const;

  struct Running {
    std::unique_ptr<x11::WindowRequest> request;
    Done done;
  };

  Display* dpy_;
  std::map<WindowId, Running> running_;
  GSource* source_ = nullptr;
  gpointer fd_tag_ = nullptr;
};

}  // namespace cvn::app
