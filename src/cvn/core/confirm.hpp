// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The guard in front of the kill window action: its wording and the confirm
// function handed to the window backend's dispatcher.
//
// This half needs no display and no GTK.  The modal question itself,
// confirm_kill_dialog, lives in "cvn/confirm_dialog.hpp" (cvn_gtk).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace cvn {

// An X window id.  The guard never looks into it; it only hands it back to
// the backend's window_name.
using WindowId = unsigned long;

// Takes the operation name and the target window; true means go ahead.
using ConfirmFn = std::function<bool(std::string_view op, WindowId win)>;

// The backend's name for a window: the window's or application's name, or
// nothing (or a blank text) when no name is known.
using WindowNameFn = std::function<std::optional<std::string>(WindowId win)>;

// Asks about killing the named window (or an unnamed one); true means Kill.
// The name is passed by value: the question may run a nested main loop,
// during which anything the caller points at may change.
using KillDialogFn = std::function<bool(std::optional<std::string> name)>;

// The question's (primary, secondary) texts, both plain text.  The name is
// shown as shown_name makes it (one line, trimmed, cut to what the question
// can lay out); a missing or blank name asks about "this window".
std::pair<std::string, std::string> kill_confirm_text(std::optional<std::string_view> name);

// The guard: each call asks window_name(win) once and returns dialog(name)
// unchanged.  `op` is not consulted: the question always asks about killing.
// Making the guard calls neither function.  Either may be empty only if the
// guard is never called (calling it then throws std::bad_function_call).
ConfirmFn make_kill_confirm(WindowNameFn window_name, KillDialogFn dialog);

}  // namespace cvn
