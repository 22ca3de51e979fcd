// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Placements on the GLib main loop.
#include <glib.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>

#include "cvn/app/x11/backend.hpp"

namespace cvn::app {

// The placements in flight on one X connection, carried out by the default
// main context: one source waits on the connection and wakes for the first
// placement whose time is up, so that nothing else waits for a window
// manager in the meantime.  At most one placement per window: a new one
// replaces the one in flight.  The connection's events are read here and
// nowhere else.
class PlacementWatch {
 public:
  // `on_error` gets the window and what ended its placement early.
  PlacementWatch(Display* dpy, std::function<void(WindowId, const std::exception&)> on_error);
  ~PlacementWatch();
  PlacementWatch(const PlacementWatch&) = delete;
  PlacementWatch& operator=(const PlacementWatch&) = delete;

  // Starts placing `win` (see x11::Placement); throws X11Error when the
  // window does not exist, ValueError when the first rectangle cannot be
  // asked for.
  void start(WindowId win, x11::Aim aim);
  // Drops the placement of `win` in flight, if any.
  void cancel(WindowId win);

 private:
  friend struct PlacementSource;
  void run();
  std::optional<gint> timeout() const;
  bool ready() const;

  Display* dpy_;
  std::function<void(WindowId, const std::exception&)> on_error_;
  std::map<WindowId, std::unique_ptr<x11::Placement>> running_;
  GSource* source_ = nullptr;
  gpointer fd_tag_ = nullptr;
};

}  // namespace cvn::app
