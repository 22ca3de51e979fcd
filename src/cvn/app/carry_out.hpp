// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Carrying out what a request means (model::intent_of) with the X11
// backend: the one place that turns an intent into placements and window
// actions.
#include <functional>

#include "cvn/app/x11/backend.hpp"
#include "cvn/core/confirm.hpp"
#include "cvn/core/intent.hpp"

namespace cvn::app {

// How a request that waits for the window manager (a placement, a maximize)
// is carried out: started on the daemon's main loop, or run to its end.
using RunFn = std::function<void(const x11::RequestMaker& make)>;

// Carries out `intent` on `win`: a preset's placement and centring go to
// `run` as placements with their aim; restore shows a minimized window again
// and hands `run` a placement with an empty aim (which only leaves the
// maximized, fullscreen and shaded states); maximize and minimize go to
// `run` as state changes; any other window action is done at once.  Asks
// nothing: confirming is the caller's.  Throws X11Error when the window does
// not exist.
void carry_out(Display* dpy, WindowId win, const model::Intent& intent, const RunFn& run);

// Carries out `intent` on `win` to its end (a placement is waited for).  An
// intent that asks runs only when confirm(action, win) says yes; an empty
// `confirm` counts as no.  Returns whether it was carried out; throws what
// x11::finish throws.
bool run_to_end(const X11Backend& backend, WindowId win, const model::Intent& intent, const ConfirmFn& confirm);

}  // namespace cvn::app
