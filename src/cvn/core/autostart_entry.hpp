// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The text of the XDG autostart entry that starts the daemon at login.
#include <filesystem>
#include <string>
#include <string_view>

namespace cvn::autostart {

// One argument of a desktop entry's Exec key, quoted when it needs it.
std::string desktop_exec_quote(std::string_view arg);

// A value of a desktop entry's string key (TryExec, ...), escaped.
std::string desktop_string_escape(std::string_view value);

// The entry's text, running `exec` (an absolute path) with no arguments, and
// skipped by the session once `exec` is gone.
std::string entry_text(const std::filesystem::path& exec);

}  // namespace cvn::autostart
