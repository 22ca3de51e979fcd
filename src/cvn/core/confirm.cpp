// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/confirm.hpp"

#include <memory>

#include "cvn/core/text.hpp"

namespace cvn {

std::pair<std::string, std::string> kill_confirm_text(std::optional<std::string_view> name) {
  const std::string label = name ? shown_name(*name) : std::string();
  std::string primary = label.empty() ? std::string("Kill this window?") : "Kill \"" + label + "\"?";
  std::string secondary =
      "This force-closes the application at the X level. Unsaved work will be lost, and other windows "
      "belonging to the same application may also close. This cannot be undone.";
  return {std::move(primary), std::move(secondary)};
}

ConfirmFn make_kill_confirm(WindowNameFn window_name, KillDialogFn dialog) {
  struct Guard {
    WindowNameFn window_name;
    KillDialogFn dialog;
  };
  auto guard = std::make_shared<const Guard>(Guard{std::move(window_name), std::move(dialog)});
  return [guard](std::string_view /*op*/, WindowId win) -> bool {
    // The dialog runs a nested main loop in which the holder of this guard
    // may replace or drop it; keep what the call needs alive on our own
    // stack and touch nothing of the closure after the dialog returns.
    const std::shared_ptr<const Guard> self = guard;
    std::optional<std::string> name = self->window_name(win);
    return self->dialog(std::move(name));
  };
}

}  // namespace cvn
