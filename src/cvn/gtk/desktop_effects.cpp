// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/desktop_effects.hpp"

#include <vector>

#include "cvn/core/cinnamon.hpp"
#include "cvn/core/process.hpp"

namespace cvn::gui {

// Supplies Cinnamon's versions of the two callables. Nothing runs here: the hotkey is looked up,
// and the settings program started, at each call.
DesktopEffects cinnamon_desktop() {
  return DesktopEffects{
      .current_hotkey = [] { return cinnamon::current_combo(); },
      .open_keyboard_settings =
          [] {
            process::start_detached({.argv = {"cinnamon-settings", "keyboard"}, .close_others = true});
          },
  };
}

}  // namespace cvn::gui
