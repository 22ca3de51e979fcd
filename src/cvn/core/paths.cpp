// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <system_error>

#include "cvn/core/build_config.hpp"

namespace cvn::paths {
namespace {
// HOME unset or empty gives "/", so the paths that xdg builds from it stay absolute: with neither
// HOME nor XDG_CONFIG_HOME set, config_dir() is /.config/corvane.
std::filesystem::path home() {
  const char* h = std::getenv("HOME");
  return (h && *h) ? std::filesystem::path(h) : std::filesystem::path("/");
}
std::filesystem::path xdg(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  // A relative value such as "cache" is dropped just like an unset one, so the result does not
  // depend on the working directory.
  if (v && *v == '/') return v;
  return home() / fallback;
}
}  // namespace

std::filesystem::path runtime_dir_in(const std::filesystem::path& run_user) {
  const char* r = std::getenv("XDG_RUNTIME_DIR");
  if (r && *r == '/') return std::filesystem::path(r) / "corvane";
  // The session's runtime directory where the session did not name it
  // (su, ssh, a bare X session): only one that is this user's alone.
  const std::string uid = std::to_string(::getuid());
  const std::filesystem::path session = run_user / uid;
  struct stat st {};
  // lstat does not follow links, so a symlink fails S_ISDIR even when it points to a directory.
  // The mask 077 refuses any group or other permission bit: mode 0700 passes, 0750 does not. `st`
  // is read only after lstat has succeeded.
  if (::lstat(session.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
    return session / "corvane";
  // /tmp is shared between users, so the uid in the name keeps their directories apart: uid 1000
  // gets /tmp/corvane-1000.
  return std::filesystem::path("/tmp") / ("corvane-" + uid);
}

std::filesystem::path runtime_dir() { return runtime_dir_in("/run/user"); }

std::filesystem::path socket_path() { return runtime_dir() / "cvn.sock"; }
std::filesystem::path config_dir() { return xdg("XDG_CONFIG_HOME", ".config") / "corvane"; }
std::filesystem::path config_file() { return config_dir() / "config.toml"; }
std::filesystem::path cache_dir() { return xdg("XDG_CACHE_HOME", ".cache") / "corvane"; }
std::filesystem::path state_dir() { return xdg("XDG_STATE_HOME", ".local/state") / "corvane"; }
std::filesystem::path daemon_log_file() { return state_dir() / "daemon.log"; }
std::filesystem::path autostart_file() { return xdg("XDG_CONFIG_HOME", ".config") / "autostart" / "corvane.desktop"; }

std::filesystem::path client_executable_for(const std::filesystem::path& self_exe,
                                            const std::filesystem::path& installed_bin_dir) {
  // The whole file name is compared. An empty path from self_executable() also leaves here
  // unchanged, so client_executable() is then empty too.
  if (self_exe.filename() != "cvn-daemon") return self_exe;
  std::error_code ec;
  std::filesystem::path beside = self_exe.parent_path() / "cvn";
  // The overload with `ec` answers false when the look-up fails instead of throwing, so the search
  // moves on to the installed client.
  if (std::filesystem::is_regular_file(beside, ec)) return beside;
  std::filesystem::path installed = installed_bin_dir / "cvn";
  if (std::filesystem::is_regular_file(installed, ec)) return installed;
  return {};
}

std::filesystem::path self_executable() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self;
}

std::filesystem::path client_executable() { return client_executable_for(self_executable(), build::bin_dir); }

}  // namespace cvn::paths
