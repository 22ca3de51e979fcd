// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "cvn/core/paths.hpp"

namespace fs = std::filesystem;
using cvn::paths::client_executable_for;

TEST(ClientExecutable, TheDaemonNamesTheClientBesideIt) {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a pointer
  // to a literal.
  char tmpl[] = "/tmp/cvn-paths-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  fs::path dir(tmpl);
  const fs::path build = dir / "build", bin = dir / "bin";
  fs::create_directories(build);
  fs::create_directories(bin);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // lookup runs. Files made this way carry no execute permission, and the lookup still finds them.
  std::ofstream(build / "cvn-daemon").put('x');
  EXPECT_EQ(client_executable_for(build / "cvn-daemon", bin), fs::path());  // no client anywhere near it
  std::ofstream(bin / "cvn").put('x');
  EXPECT_EQ(client_executable_for(build / "cvn-daemon", bin), bin / "cvn") << "the installed one";
  std::ofstream(build / "cvn").put('x');
  EXPECT_EQ(client_executable_for(build / "cvn-daemon", bin), build / "cvn") << "the one beside it first";
  EXPECT_EQ(client_executable_for(build / "cvn", bin), build / "cvn");
  // A program with another name comes back unchanged, although this test never creates that path.
  EXPECT_EQ(client_executable_for("/opt/x/other-tool", bin), fs::path("/opt/x/other-tool"));
  fs::remove_all(dir);
}

// Without XDG_RUNTIME_DIR: the session's runtime directory under /run/user
// when it is this user's alone, else the fallback under /tmp.
TEST(SessionPaths, RuntimeDirectoryWithoutTheVariable) {
  ::unsetenv("XDG_RUNTIME_DIR");
  // The base directory is passed in, so the real /run/user stays out of the test. The process id
  // keeps parallel runs apart.
  const fs::path run_user = fs::temp_directory_path() / ("cvn-run-user-" + std::to_string(::getpid()));
  const fs::path own = run_user / std::to_string(::getuid());
  const fs::path fallback = fs::path("/tmp") / ("corvane-" + std::to_string(::getuid()));
  fs::create_directories(run_user);
  EXPECT_EQ(cvn::paths::runtime_dir_in(run_user), fallback) << "none there";
  fs::create_directory(own);
  struct {
    const char* what;
    mode_t mode;
    fs::path want;
  } cases[] = {
      {"private", 0700, own / "corvane"},
      {"open to others", 0755, fallback},
  };
  // The mode is set with chmod because the one given at creation depends on the umask.
  for (const auto& c : cases) {
    ::chmod(own.c_str(), c.mode);
    EXPECT_EQ(cvn::paths::runtime_dir_in(run_user), c.want) << c.what;
  }
  // fs::remove throws on a directory that is not empty, so this step also relies on the calls
  // above having created nothing inside own.
  fs::remove(own);
  fs::create_directory(run_user / "elsewhere");
  ::chmod((run_user / "elsewhere").c_str(), 0700);
  // The target is private and belongs to this user, so only the link itself can be the reason for
  // the fallback.
  fs::create_directory_symlink(run_user / "elsewhere", own);
  EXPECT_EQ(cvn::paths::runtime_dir_in(run_user), fallback) << "a link";
  ::setenv("XDG_RUNTIME_DIR", own.c_str(), 1);
  // The variable names the very link that was just refused, and here it is accepted.
  EXPECT_EQ(cvn::paths::runtime_dir_in(run_user), own / "corvane") << "the variable wins";
  fs::remove_all(run_user);
}

TEST(SessionPaths, FollowTheXdgVariables) {
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
  ::setenv("XDG_CONFIG_HOME", "/home/u/.cfg", 1);
  EXPECT_EQ(cvn::paths::socket_path(), fs::path("/run/user/1234/corvane/cvn.sock"));
  EXPECT_EQ(cvn::paths::config_file(), fs::path("/home/u/.cfg/corvane/config.toml"));
  ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  ::setenv("HOME", "/home/u", 1);
  // The fallback is .config under HOME. The autostart file below goes beside the corvane
  // directory, not into it.
  EXPECT_EQ(cvn::paths::config_dir(), fs::path("/home/u/.config/corvane"));
  EXPECT_EQ(cvn::paths::autostart_file(), fs::path("/home/u/.config/autostart/corvane.desktop"));
}
