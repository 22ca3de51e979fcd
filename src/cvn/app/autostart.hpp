// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The XDG autostart entry that starts the daemon at login: written or
// removed (its text: cvn/core/autostart_entry.hpp).
#include <filesystem>

namespace cvn::app {

// Writes the entry (atomically: temporary file, then rename) when `enabled`,
// removes it otherwise; a missing file is fine.  Throws std::system_error.
void set_autostart(bool enabled, const std::filesystem::path& exec);

}  // namespace cvn::app
