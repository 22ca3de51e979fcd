// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/stock_actions.hpp"

#include <algorithm>

namespace cvn::model {
namespace {
// Answers membership questions about action ids by a linear, exact search of the constant tables,
// one table for each question.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view id) {
  return std::find(set.begin(), set.end(), id) != set.end();
}
}  // namespace

bool is_builtin(std::string_view action) { return contains(STOCK_ACTIONS, action); }
// "center" passes is_builtin but fails here, because WINDOW_STATE_ACTIONS leaves it out.
bool is_window_action(std::string_view action) { return contains(WINDOW_STATE_ACTIONS, action); }
bool requires_confirmation(std::string_view action) { return contains(CONFIRM_ACTIONS, action); }

}  // namespace cvn::model
