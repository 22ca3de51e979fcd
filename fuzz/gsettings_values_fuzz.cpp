// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Printed gsettings values, accelerators and colour texts from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cvn/core/cinnamon.hpp"
#include "cvn/core/errors.hpp"
#include "cvn/core/status_badge.hpp"

// Splits the input as a printed string list, tries each element as an accelerator, then gives the
// whole input to unquote and badge_svg. ValueError is caught only around the accelerator and badge
// calls.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& element : cvn::cinnamon::parse_str_list(text)) {
    try {
      cvn::cinnamon::combo_for_accel(element);
    } catch (const cvn::ValueError&) {
    }
  }
  cvn::cinnamon::detail::unquote(text);
  try {
    cvn::status_badge::badge_svg(text);
  } catch (const cvn::ValueError&) {
  }
  return 0;
}
