// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The built-in window actions: their identifiers, which a preset may carry,
// their labels, and which must be confirmed before they run.
#include <array>
#include <string_view>
#include <utility>

namespace cvn::model {

// Every built-in action (no order of meaning).
inline constexpr std::array<std::string_view, 8> STOCK_ACTIONS = {
    "maximize", "restore", "minimize", "always-on-top", "fullscreen", "close", "kill", "center"};
// The actions a preset may carry: STOCK_ACTIONS without "center", in
// ascending code-point order.
inline constexpr std::array<std::string_view, 7> WINDOW_STATE_ACTIONS = {
    "always-on-top", "close", "fullscreen", "kill", "maximize", "minimize", "restore"};
// (identifier, label), in the order the configuration window lists them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 7> WINDOW_ACTION_LABELS = {{
    {"maximize", "Maximize"},
    {"restore", "Restore"},
    {"minimize", "Minimize"},
    {"always-on-top", "Always on Top"},
    {"fullscreen", "Fullscreen"},
    {"close", "Close"},
    {"kill", "Kill"},
}};
inline constexpr std::array<std::string_view, 1> CONFIRM_ACTIONS = {"kill"};

// Exact, case-sensitive membership tests.
bool is_builtin(std::string_view action);
bool is_window_action(std::string_view action);
bool requires_confirmation(std::string_view action);

}  // namespace cvn::model
