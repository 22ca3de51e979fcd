/*
 * Works out from the environment where the socket, configuration and cache belong, with fixed
 * fallbacks; it only builds paths and creates nothing.
 */
#include "cvn/app/paths.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace cvn::app {
namespace {
std::filesystem::path home() {
  const char* h = std::getenv("HOME");
  return (h && *h) ? std::filesystem::path(h) : std::filesystem::path("/");
}
std::filesystem::path xdg(const char* var, const char* fallback) {
  const char* v = std::getenv(var);
  // A relative value counts as unset: XDG_CACHE_HOME=tmp with HOME=/home/u gives /home/u/.cache.
  if (v && *v == '/') return v;
  return home() / fallback;
}
}  // namespace

std::filesystem::path runtime_dir() {
  const char* r = std::getenv("XDG_RUNTIME_DIR");
  if (r && *r == '/') return std::filesystem::path(r) / "corvane";
  // The user id keeps users apart in the shared /tmp: id 1000 gives /tmp/corvane-1000.
  return std::filesystem::path("/tmp") / ("corvane-" + std::to_string(::getuid()));
}

std::filesystem::path socket_path() { return runtime_dir() / "cvn.sock"; }
std::filesystem::path config_dir() { return xdg("XDG_CONFIG_HOME", ".config") / "corvane"; }
std::filesystem::path config_file() { return config_dir() / "config.toml"; }
std::filesystem::path cache_dir() { return xdg("XDG_CACHE_HOME", ".cache") / "corvane"; }

}  // namespace cvn::app
