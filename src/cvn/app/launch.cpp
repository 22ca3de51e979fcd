/*
 * Finds the daemon program for the client, trying two places in order.
 */
#include "cvn/app/launch.hpp"

#include <unistd.h>

#include <system_error>

#include "cvn/paths.hpp"
#include "cvn/build_config.hpp"

namespace cvn::app {

std::filesystem::path daemon_executable() {
  std::filesystem::path self = paths::self_executable();
  if (!self.empty()) {
    std::filesystem::path beside = self.parent_path() / "cvn-daemon";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  // Returned without an access check, so the file may not exist.
  return std::filesystem::path(build::libexec_dir) / "cvn-daemon";
}

}  // namespace cvn::app
