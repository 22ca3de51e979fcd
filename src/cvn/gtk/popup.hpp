// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Popping a menu up at the pointer without a triggering event.
//
// The hotkey menu is opened from a socket request, so there is no event to
// pop it up from: it is placed on the root window at the pointer.  While the
// desktop still holds the keyboard grab it took for the hotkey, GTK cannot
// grab and refuses to show the menu; the popup is then retried on a short
// timer until the grab is free or the deadline passes.
#include <chrono>
#include <functional>

namespace Gtk {
class Menu;
}

namespace cvn::input {

inline constexpr std::chrono::milliseconds POPUP_RETRY_INTERVAL{10};
inline constexpr std::chrono::milliseconds POPUP_DEADLINE{1500};

// Tries once now and again every POPUP_RETRY_INTERVAL until the menu is shown
// or `deadline` has passed; `on_given_up` runs when it never could be shown.
// The menu must outlive the attempts (the caller keeps it until it calls
// cancel_popup or the menu has been shown and closed).
void popup_at_pointer(Gtk::Menu& menu, std::function<void()> on_given_up = {},
                      std::chrono::milliseconds deadline = POPUP_DEADLINE);

// Stops pending attempts for `menu` (before the caller drops it).
void cancel_popup(Gtk::Menu& menu);

}  // namespace cvn::input
