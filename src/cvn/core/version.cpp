// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/version.hpp"

#include "cvn/core/build_config.hpp"

namespace cvn {
std::string version_string() { return build::version; }
}  // namespace cvn
