// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/app/carry_out.hpp"

#include <memory>
#include <string>
#include <utility>

#include "cvn/app/preset_aim.hpp"

namespace cvn::app {

void carry_out(Display* dpy, WindowId win, const model::Intent& intent, const RunFn& run) {
  // The maker owns its aim because `run` may keep it and call it after carry_out has returned.
  auto place = [&](x11::Aim aim) {
    run([dpy, win, aim = std::move(aim)] { return std::make_unique<x11::Placement>(dpy, win, aim); });
  };
  switch (intent.kind()) {
    case model::Intent::Kind::place:
      return place(preset_aim(*intent.preset()));
    case model::Intent::Kind::center:
      return place(x11::centre_aim());
    case model::Intent::Kind::restore:
      x11::unminimize(dpy, win);
      return place(x11::Aim{});
    case model::Intent::Kind::act:
      if (x11::waits_for_state(intent.action())) {
        // Copied for the same reason: the intent may be gone by the time the maker runs.
        std::string action(intent.action());
        return run([dpy, win, action] { return std::make_unique<x11::StateChange>(dpy, win, action); });
      }
      return x11::window_action(dpy, win, intent.action());
  }
}

bool run_to_end(const X11Backend& backend, WindowId win, const model::Intent& intent, const ConfirmFn& confirm) {
  // The order keeps an empty `confirm` from being called, which would throw
  // std::bad_function_call.
  if (intent.asks() && (!confirm || !confirm(intent.action(), win))) return false;
  Display* dpy = backend.display();
  // The request is made and finished inside the callback, so it is over when carry_out returns;
  // actions done at once never reach this lambda.
  carry_out(dpy, win, intent, [dpy](const x11::RequestMaker& make) { x11::finish(dpy, *make()); });
  return true;
}

}  // namespace cvn::app
