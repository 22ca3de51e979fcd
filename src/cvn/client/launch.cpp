// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/client/launch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "cvn/core/build_config.hpp"
#include "cvn/core/errors.hpp"
#include "cvn/core/paths.hpp"

extern char** environ;

namespace cvn::app {
namespace {

using Clock = std::chrono::steady_clock;

// The first executable `name` on PATH.
std::optional<std::string> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = std::string(dir) + "/" + std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

void quiet_standard_streams(bool keep_stderr) {
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  ::dup2(null, 0);
  ::dup2(null, 1);
  if (!keep_stderr) ::dup2(null, 2);
  if (null > 2) ::close(null);
}

std::vector<char*> c_argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs `args` in a session of its own, not as a child of this process (so
// nobody has to wait for it).  `in_grandchild` runs just before the exec;
// when the exec fails, `on_exec_failure` gets its errno.
template <typename Before, typename OnFailure>
void spawn_detached(std::vector<std::string> args, Before in_grandchild, OnFailure on_exec_failure) {
  auto argv = c_argv(args);
  pid_t child = ::fork();
  if (child < 0) throw_os_error(errno, "cannot start " + args.front());
  if (child == 0) {
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    in_grandchild();
    ::execv(argv[0], argv.data());
    on_exec_failure(errno);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw_os_error(EAGAIN, "cannot start " + args.front());
}

}  // namespace

std::filesystem::path daemon_executable() {
  std::filesystem::path self = paths::self_executable();
  if (!self.empty()) {
    std::filesystem::path beside = self.parent_path() / "cvn-daemon";
    if (::access(beside.c_str(), X_OK) == 0) return beside;
  }
  return std::filesystem::path(build::libexec_dir) / "cvn-daemon";
}

DaemonStart::DaemonStart() {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) < 0) throw_os_error(errno, "cannot start the daemon");
  report_ = report[0];
  const std::string exe = daemon_executable().string();
  const std::string fd_text = std::to_string(report[1]);
  try {
    spawn_detached(
        {exe},
        [&] {
          quiet_standard_streams(true);
          ::fcntl(report[1], F_SETFD, 0);  // the daemon keeps it across the exec
          ::setenv(paths::START_REPORT_VARIABLE, fd_text.c_str(), 1);
        },
        [&](int e) {
          std::string why = "cannot start " + exe + ": " + std::strerror(e);
          (void)!::write(report[1], why.data(), why.size());
          why = "cvn: " + why + "\n";
          (void)!::write(2, why.data(), why.size());
        });
  } catch (...) {
    ::close(report[1]);
    throw;
  }
  ::close(report[1]);
}

DaemonStart::~DaemonStart() {
  if (report_ >= 0) ::close(report_);
}

bool DaemonStart::wait(std::chrono::milliseconds limit) {
  if (report_ < 0) return true;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{report_, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count())));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    char buf[1024];
    ssize_t got = ::read(report_, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(report_);
      report_ = -1;
      return true;
    }
    if (why_.size() < 4096) why_.append(buf, static_cast<std::size_t>(got));
  }
}

void tell_user(const std::string& title, const std::string& text) {
  // A notification, when a notification server shows it (notify-send says so
  // by its exit status).
  if (auto notify = find_program("notify-send")) {
    std::vector<std::string> args = {*notify, "--app-name=Corvane", "--urgency=critical", "--icon=dialog-error",
                                     title, text};
    auto argv = c_argv(args);
    pid_t pid = ::fork();
    if (pid == 0) {
      quiet_standard_streams(false);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    if (pid > 0) {
      const auto deadline = Clock::now() + std::chrono::seconds(3);
      int status = 0;
      pid_t done = 0;
      while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) ::usleep(10000);
      if (done == 0) return;  // still busy with it: taken as shown
      if (done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    }
  }
  // Else a plain X window the user closes.
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return;
  if (auto xmessage = find_program("xmessage")) {
    try {
      spawn_detached({*xmessage, "-center", "-title", "Corvane", "-buttons", "OK:0", "-default", "OK",
                      title + "\n\n" + text},
                     [] { quiet_standard_streams(false); }, [](int) {});
    } catch (const std::system_error&) {
    }
  }
}

}  // namespace cvn::app
