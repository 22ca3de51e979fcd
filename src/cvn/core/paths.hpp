// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Where Corvane keeps its files in the user's session: the one reader of the
// XDG base directories (a variable counts only when it holds an absolute path).
#include <filesystem>

namespace cvn::paths {

// $XDG_RUNTIME_DIR/corvane; when the variable is not set, /run/user/$UID/corvane
// if that runtime directory exists (a directory of this user's alone, not a
// link), else /tmp/corvane-$UID.
std::filesystem::path runtime_dir();
// The same, with /run/user given as `run_user`.
std::filesystem::path runtime_dir_in(const std::filesystem::path& run_user);
// The command channel's socket.
std::filesystem::path socket_path();
// $XDG_CONFIG_HOME/corvane (default ~/.config/corvane).
std::filesystem::path config_dir();
std::filesystem::path config_file();
// $XDG_CACHE_HOME/corvane (default ~/.cache/corvane): tray badges.
std::filesystem::path cache_dir();
// $XDG_STATE_HOME/corvane (default ~/.local/state/corvane).
std::filesystem::path state_dir();
// What a daemon started in the background says, where no journal takes it.
std::filesystem::path daemon_log_file();
// $XDG_CONFIG_HOME/autostart/corvane.desktop: the entry that starts the daemon at login.
std::filesystem::path autostart_file();

// Absolute path of the running executable, or empty when it cannot be told.
std::filesystem::path self_executable();

// The program that the trigger command runs: for the daemon (cvn-daemon) the
// client `cvn` beside it (build tree) or the installed one, empty when
// neither exists; for any other program the running executable itself.
std::filesystem::path client_executable();
// The same, given the running executable's path and the directory the
// client is installed in.
std::filesystem::path client_executable_for(const std::filesystem::path& self_exe,
                                            const std::filesystem::path& installed_bin_dir);

// Where the systemd journal takes native log messages; a daemon started in
// the background logs there when it exists.
inline constexpr const char* JOURNAL_SOCKET = "/run/systemd/journal/socket";

// The environment variable that hands a daemon started in the background
// the descriptor of its start report.
inline constexpr const char* START_REPORT_VARIABLE = "CVN_START_REPORT_FD";

}  // namespace cvn::paths
