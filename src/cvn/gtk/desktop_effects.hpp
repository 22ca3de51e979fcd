// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What the configuration window asks of the desktop, as callables: the
// window's caller supplies them (cinnamon_desktop() for the real desktop).
#include <functional>
#include <optional>
#include <string>

namespace cvn::gui {

struct DesktopEffects {
  // The hotkey bound to the menu command now; nothing or "" when none.  May
  // throw when the desktop's settings cannot be read (shown as "not set").
  std::function<std::optional<std::string>()> current_hotkey;
  // Starts the desktop's keyboard settings; throws when they cannot be
  // started (the window then says where to find them).
  std::function<void()> open_keyboard_settings;
};

// Cinnamon's: the custom-shortcut lookup in its settings, and
// `cinnamon-settings keyboard` found on the PATH.
DesktopEffects cinnamon_desktop();

}  // namespace cvn::gui
