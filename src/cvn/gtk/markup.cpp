// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/markup.hpp"

#include <glib.h>

namespace cvn::gui {
std::string escape_markup(std::string_view text) {
  char* e = g_markup_escape_text(text.data(), static_cast<gssize>(text.size()));
  std::string out(e);
  g_free(e);
  return out;
}
}  // namespace cvn::gui
