// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
#include <string>

namespace cvn {
// The product's version text, e.g. "0.1.0".
std::string version_string();
}  // namespace cvn
