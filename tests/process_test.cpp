// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Starting programs: what a started program gets (arguments, environment,
// descriptors, session), what comes back, and why one cannot be started.
#include "cvn/core/process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cvn/core/errors.hpp"
#include "expect_throw_msg.hpp"

namespace fs = std::filesystem;
namespace pr = cvn::process;

namespace {

pr::Output sh(const std::string& script, pr::Spawn spawn = {}) {
  spawn.argv = {"sh", "-c", script};
  if (spawn.stdio[1] == pr::INHERIT) spawn.stdio[1] = pr::CAPTURE;
  if (spawn.stdio[2] == pr::INHERIT) spawn.stdio[2] = pr::CAPTURE;
  return pr::run(spawn);
}

int exit_code(const pr::Output& o) { return WIFEXITED(o.status) ? WEXITSTATUS(o.status) : -1; }

TEST(Run, OutputsApartAndTheExitStatus) {
  const pr::Output o = sh("echo out; echo err >&2; printf '%s' \"$1\"; exit 3");
  EXPECT_EQ(o.out, "out\n");
  EXPECT_EQ(o.err, "err\n");
  EXPECT_EQ(exit_code(o), 3);
  // Much output on both at once: neither pipe may stall the other.
  const pr::Output big = sh("head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2");
  EXPECT_EQ(big.out.size(), 300000u);
  EXPECT_EQ(big.err.size(), 300000u);
  // Only what is asked for is captured.
  const pr::Output half = pr::run({.argv = {"sh", "-c", "echo out; echo err >&2"},
                                   .stdio = {pr::INHERIT, pr::CAPTURE, pr::DEV_NULL}});
  EXPECT_EQ(half.out, "out\n");
  EXPECT_EQ(half.err, "");
}

TEST(Run, ProgramsThatCannotStart) {
  const fs::path dir = fs::temp_directory_path() / ("cvn-process-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path plain = dir / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\n";
  struct Case {
    std::string program;
    std::string message;
  } cases[] = {
      {"cvn-no-such-program-here", "cannot start 'cvn-no-such-program-here': No such file or directory"},
      {(dir / "missing").string(), "cannot start '" + (dir / "missing").string() + "': No such file or directory"},
      {plain.string(), "cannot start '" + plain.string() + "': Permission denied"},
      {dir.string(), "cannot start '" + dir.string() + "': Permission denied"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW_MSG(pr::run({.argv = {c.program}}), std::system_error, c.message);
    EXPECT_THROW_MSG(pr::start_detached({.argv = {c.program}}), std::system_error, c.message);
  }
  EXPECT_THROW_MSG(pr::run({.argv = {"echo", std::string("a\0b", 3)}}), cvn::ValueError,
                   "argument holds a NUL character: 'a\\x00b'");
  EXPECT_THROW_MSG(pr::run({}), cvn::ValueError, "no program to start");
  fs::remove_all(dir);
}

TEST(Run, EnvironmentOverThisProcesses) {
  ::setenv("CVN_PROCESS_TEST_A", "mine", 1);
  ::setenv("CVN_PROCESS_TEST_B", "kept", 1);
  const pr::Output o =
      sh("echo \"$CVN_PROCESS_TEST_A $CVN_PROCESS_TEST_B $CVN_PROCESS_TEST_C\"",
         {.env = {"CVN_PROCESS_TEST_A=given", "CVN_PROCESS_TEST_C=new=value"}});
  EXPECT_EQ(o.out, "given kept new=value\n");
  ::unsetenv("CVN_PROCESS_TEST_A");
  ::unsetenv("CVN_PROCESS_TEST_B");
}

// An open descriptor without close-on-exec reaches the program unless every
// other one is closed; the handed-over one is descriptor 3 either way.
TEST(Run, DescriptorsTheProgramGets) {
  const int opened = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(opened, 0);
  const int leak = ::fcntl(opened, F_DUPFD, 20);  // above 3, without close-on-exec
  ::close(opened);
  ASSERT_GE(leak, 20);
  int passed[2];
  ASSERT_EQ(::pipe2(passed, O_CLOEXEC), 0);
  const std::string script = "[ -e /dev/fd/" + std::to_string(leak) + " ] && echo leak; echo three >&3";
  for (bool close_others : {false, true}) {
    SCOPED_TRACE(close_others ? "others closed" : "others kept");
    const pr::Output o = sh(script, {.pass_fd = passed[1], .close_others = close_others});
    EXPECT_EQ(o.out, close_others ? "" : "leak\n");
    char buf[16] = {};
    ASSERT_EQ(::read(passed[0], buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf), "three\n");
  }
  ::close(leak);
  ::close(passed[0]);
  ::close(passed[1]);
  // Standard input on /dev/null reads nothing.
  EXPECT_EQ(sh("wc -c", {.stdio = {pr::DEV_NULL, pr::INHERIT, pr::INHERIT}}).out, "0\n");
}

// A detached program is nobody's child here, in a session of its own when
// asked; what it writes still reaches the descriptor it was given.
TEST(StartDetached, NobodysChild) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  pr::start_detached({.argv = {"sh", "-c", "echo $PPID; ps -o sid= -p $$"},
                      .stdio = {pr::DEV_NULL, out[1], pr::DEV_NULL},
                      .close_others = true,
                      .new_session = true});
  ::close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  const auto newline = text.find('\n');
  ASSERT_NE(newline, std::string::npos) << text;
  EXPECT_NE(std::stol(text.substr(0, newline)), static_cast<long>(::getpid())) << text;
  EXPECT_NE(std::stol(text.substr(newline + 1)), static_cast<long>(::getsid(0))) << text;
  // No child of this process is left to wait for.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(FindProgram, OnPathOrAsGiven) {
  EXPECT_EQ(pr::find_program("/no/such/dir/x"), "/no/such/dir/x");
  const std::optional<std::string> found = pr::find_program("sh");
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->ends_with("/sh")) << *found;
  EXPECT_EQ(pr::find_program("cvn-no-such-program-here"), std::nullopt);
}

// An empty or relative PATH entry names the current directory, whatever it
// is: a program there is not found.
TEST(FindProgram, OnlyAbsoluteEntriesAreSearched) {
  char templ[] = "/tmp/cvn-path-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::string dir = templ;
  const std::string prog = dir + "/cvn-here-only";
  FILE* f = std::fopen(prog.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("#!/bin/sh\n", f);
  std::fclose(f);
  ASSERT_EQ(::chmod(prog.c_str(), 0755), 0);
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  for (const char* path : {"", ":/usr/bin", ".", "./", "/usr/bin:."}) {
    ::setenv("PATH", path, 1);
    EXPECT_EQ(pr::find_program("cvn-here-only"), std::nullopt) << "PATH=" << path;
  }
  ::setenv("PATH", (saved + ":" + dir).c_str(), 1);
  EXPECT_EQ(pr::find_program("cvn-here-only"), prog);
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_EQ(::chdir(old_cwd), 0);
  std::remove(prog.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
