// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/app/carry_out.hpp"

#include <utility>

#include "cvn/app/preset_aim.hpp"

namespace cvn::app {

void carry_out(Display* dpy, WindowId win, const model::Intent& intent, const PlaceFn& place) {
  switch (intent.kind()) {
    case model::Intent::Kind::place:
      return place(preset_aim(*intent.preset()));
    case model::Intent::Kind::center:
      return place(x11::centre_aim());
    case model::Intent::Kind::restore:
      x11::unminimize(dpy, win);
      return place(x11::Aim{});
    case model::Intent::Kind::act:
      return x11::window_action(dpy, win, intent.action());
  }
}

bool run_to_end(const X11Backend& backend, WindowId win, const model::Intent& intent, const ConfirmFn& confirm) {
  if (intent.asks() && (!confirm || !confirm(intent.action(), win))) return false;
  carry_out(backend.display(), win, intent, [&](x11::Aim aim) { backend.place(win, std::move(aim)); });
  return true;
}

}  // namespace cvn::app
