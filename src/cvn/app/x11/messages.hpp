// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Requests to the window manager: the client messages of EWMH, sent to the
// root window.  Private to the backend's files.
#include <initializer_list>

#include "cvn/app/x11/backend.hpp"

namespace cvn::app::x11 {

// A client message to the root window, as the window manager expects it.
void send_to_root(Display* dpy, WindowId win, const char* type, std::initializer_list<long> data);

constexpr long STATE_REMOVE = 0, STATE_ADD = 1;
constexpr long SOURCE_PAGER = 2;  // source indication: a pager / tool acting for the user

// Asks the window manager to add or remove (`how`) one or two _NET_WM_STATE states.
void change_state(Display* dpy, WindowId win, long how, const char* a, const char* b = nullptr);

}  // namespace cvn::app::x11
