#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "cvn/paths.hpp"

namespace fs = std::filesystem;
using cvn::paths::client_executable_for;

TEST(ClientExecutable, TheDaemonNamesTheClientBesideIt) {
  char tmpl[] = "/tmp/cvn-paths-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path dir(tmpl);
  std::ofstream(dir / "cvn-daemon").put('x');
  EXPECT_EQ(client_executable_for(dir / "cvn-daemon"), fs::path());  // no client anywhere near it
  std::ofstream(dir / "cvn").put('x');
  EXPECT_EQ(client_executable_for(dir / "cvn-daemon"), dir / "cvn");
  EXPECT_EQ(client_executable_for(dir / "cvn"), dir / "cvn");
  EXPECT_EQ(client_executable_for("/opt/x/other-tool"), fs::path("/opt/x/other-tool"));
  fs::remove_all(dir);
}

TEST(SessionPaths, FollowTheXdgVariables) {
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  ::setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
  EXPECT_EQ(cvn::paths::socket_path(), fs::path("/run/user/1234/corvane/cvn.sock"));
  EXPECT_EQ(cvn::paths::config_file(), fs::path("/home/u/.cfg/corvane/config.toml"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(cvn::paths::config_dir(), fs::path("/home/u/.config/corvane"));
  EXPECT_EQ(cvn::paths::autostart_file(), fs::path("/home/u/.config/autostart/corvane.desktop"));
}
