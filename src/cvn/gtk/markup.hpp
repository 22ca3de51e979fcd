// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Pango markup helpers shared by the GTK widgets.
#include <string>
#include <string_view>

namespace cvn::gui {
// The text with &, <, >, ' and " escaped for Pango markup.
std::string escape_markup(std::string_view text);
}  // namespace cvn::gui
