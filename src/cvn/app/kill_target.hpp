// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The window a kill question is about, watched on GTK's X connection from
// before the question names it until the answer is carried out: the
// question belongs to that window, and a kill only ever ends its client.
#include <functional>

#include "cvn/core/confirm.hpp"

namespace cvn::app {

class KillTarget {
 public:
  // Watches `win` on GDK's default display from now on (GTK must be
  // initialised).  Throws X11Error "no such window: 0x…" when it does not
  // exist (any more).  What is read about the window after this (its name)
  // is read about the window watched.
  explicit KillTarget(WindowId win);
  ~KillTarget();
  KillTarget(const KillTarget&) = delete;
  KillTarget& operator=(const KillTarget&) = delete;

  // Called once, from the main loop, when the window has been destroyed;
  // replaces the one given before.
  void on_gone(std::function<void()> f) { on_gone_ = std::move(f); }
  // Has the window been destroyed since the watch began (as far as the
  // events read so far tell)?
  bool gone() const { return gone_; }
  // Ends the window's client (XKillClient) unless the window has been
  // destroyed since the watch began: once it has, its id may already be
  // another client's.  The X server runs no other client between the last
  // look and the kill.  True when the client was killed.
  bool kill();

 private:
  struct Filter;
  friend struct Filter;
  void take_destroy();

  WindowId win_;
  bool gone_ = false;
  std::function<void()> on_gone_;
  unsigned idle_ = 0;  // the source that calls on_gone_
};

}  // namespace cvn::app
