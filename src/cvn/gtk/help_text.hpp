// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The Help page's text, section by section.
#include <array>
#include <string_view>

namespace cvn::gui::detail {

struct HelpSection {
  std::string_view title;
  std::string_view body;
};
extern const std::array<HelpSection, 9> HELP_SECTIONS;

}  // namespace cvn::gui::detail
