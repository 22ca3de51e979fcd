// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Renders one badge in a process of its own, for tests that must change how
// GdkPixbuf finds its loaders before it first loads them.
//   status_badge_render_child COLOR DIR
// Prints the written path (exit 0), or the GdkPixbuf error domain and
// message (exit 3); any other failure exits 4.
#include <cstdio>
#include <exception>

#include "cvn/core/status_badge.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  try {
    std::printf("%s\n", cvn::status_badge::render_icon_png(argv[1], argv[2]).c_str());
    return 0;
  } catch (const cvn::status_badge::RenderError& e) {
    std::printf("%s\n%s\n", e.domain().c_str(), e.what());
    return 3;
  } catch (const std::exception& e) {
    std::printf("%s\n", e.what());
    return 4;
  }
}
