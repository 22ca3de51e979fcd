// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Window lookup of the X11 backend, shared by its files.
#include "cvn/app/x11/backend.hpp"

namespace cvn::app::x11 {

// Does `win` exist (None does not)?
bool window_exists(Display* dpy, WindowId win);

// Throws X11Error when `win` does not exist.
void require_window(Display* dpy, WindowId win);

// The direct child of the root that holds `win` (the window manager's
// frame, or `win` itself); None when `win` is gone.
WindowId top_level_of(Display* dpy, WindowId win);

}  // namespace cvn::app::x11
