// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/desktop_effects.hpp"

#include <vector>

#include <glibmm/spawn.h>

#include "cvn/core/cinnamon.hpp"

namespace cvn::gui {

DesktopEffects cinnamon_desktop() {
  return DesktopEffects{
      .current_hotkey = [] { return cinnamon::current_combo(); },
      .open_keyboard_settings =
          [] {
            Glib::spawn_async("", std::vector<std::string>{"cinnamon-settings", "keyboard"}, Glib::SPAWN_SEARCH_PATH);
          },
  };
}

}  // namespace cvn::gui
