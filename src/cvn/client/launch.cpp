// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/client/launch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "cvn/core/build_config.hpp"
#include "cvn/core/errors.hpp"
#include "cvn/core/paths.hpp"
#include "cvn/core/process.hpp"


namespace cvn::app {
namespace {

using Clock = std::chrono::steady_clock;

// The descriptor the start report is handed over on in a started daemon.
constexpr int REPORT_FD = 3;

// Runs `args` in a session of its own, not as a child of this process (so
// nobody has to wait for it): standard input and output on /dev/null,
// standard error on `log` (or /dev/null), `report` (when given) as
// REPORT_FD, and nothing else of this process's descriptors: whatever reads
// the caller's output must not wait for a program that outlives it.
void spawn_detached(std::vector<std::string> args, int log = -1, int report = -1) {
  process::Spawn spawn{.argv = std::move(args),
                       .stdio = {process::DEV_NULL, process::DEV_NULL, log >= 0 ? log : process::DEV_NULL},
                       .pass_fd = report,
                       .close_others = true,
                       .new_session = true};
  if (report >= 0) spawn.env.push_back(std::string(paths::START_REPORT_VARIABLE) + "=" + std::to_string(REPORT_FD));
  process::start_detached(spawn);
}

// How large the daemon's log file may grow before a start moves it aside
// (to daemon.log.old, replacing the one before).
constexpr std::uintmax_t LOG_LIMIT = 1 << 20;

// The standard error of a daemon started in the background: nothing
// (/dev/null) where a journal takes its messages, else its log file,
// appended to.  -1 for /dev/null.
int open_daemon_log() {
  if (::access(paths::JOURNAL_SOCKET, W_OK) == 0) return -1;
  const std::filesystem::path file = paths::daemon_log_file();
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (std::filesystem::file_size(file, ec) > LOG_LIMIT && !ec)
    std::filesystem::rename(file, std::filesystem::path(file).concat(".old"), ec);
  return ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
  const int log = open_daemon_log();
  try {
    spawn_detached({daemon_executable().string()}, log, report[1]);
  } catch (...) {
    ::close(report[1]);
    if (log >= 0) ::close(log);
    throw;
  }
  ::close(report[1]);
  if (log >= 0) ::close(log);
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
  if (auto notify = process::find_program("notify-send")) {
    pid_t pid = -1;
    try {
      pid = process::start({.argv = {*notify, "--app-name=Corvane", "--urgency=critical", "--icon=dialog-error", title,
                                     text},
                            .stdio = {process::DEV_NULL, process::DEV_NULL, process::DEV_NULL},
                            .close_others = true});
    } catch (const std::exception&) {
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
  if (auto xmessage = process::find_program("xmessage")) {
    try {
      spawn_detached({*xmessage, "-center", "-title", "Corvane", "-buttons", "OK:0", "-default", "OK",
                      title + "\n\n" + text});
    } catch (const std::system_error&) {
    }
  }
}

}  // namespace cvn::app
