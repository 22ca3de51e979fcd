// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The depth check run on configuration text before the TOML parser sees it.
#include <string_view>

namespace cvn::model::detail {

// Refuses (ConfigError) text larger than MAX_CONFIG_BYTES, and text whose
// tables, inline tables and arrays nest deeper than MAX_CONFIG_NESTING.
void check_nesting(std::string_view text, std::string_view source_name);

}  // namespace cvn::model::detail
