// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Starting the daemon from the command-line client, and telling the user
// what went wrong where a hotkey's user will see it.
#include <chrono>
#include <filesystem>
#include <string>

namespace cvn::app {

// cvn-daemon beside the running executable (the build tree, or an install
// that keeps both in one directory), else the installed one in the libexec
// directory.
std::filesystem::path daemon_executable();

// A daemon started in the background, detached from this process: a session
// of its own, not this process's child, none of this process's descriptors
// but its start report: standard input and output on /dev/null, standard
// error on /dev/null where a journal takes its messages, else appended to
// paths::daemon_log_file().  It writes why it could not start to its start
// report and closes the report once it serves (or has found another daemon
// serving).
class DaemonStart {
 public:
  // Starts cvn-daemon.  Throws std::system_error when it cannot.
  DaemonStart();
  ~DaemonStart();
  DaemonStart(const DaemonStart&) = delete;
  DaemonStart& operator=(const DaemonStart&) = delete;

  // Waits up to `limit` for more of the report; true once it is complete
  // (the daemon serves, or has said why not: see why()).
  bool wait(std::chrono::milliseconds limit);
  // What the daemon said it failed at; empty when it said nothing.
  const std::string& why() const { return why_; }

 private:
  int report_ = -1;
  std::string why_;
};

// Shows `text` to the user outside any terminal: a desktop notification
// (notify-send) when one can be shown, else a small X window (xmessage).
// Does nothing when neither is at hand.  Never waits for the user.
void tell_user(const std::string& title, const std::string& text);

}  // namespace cvn::app
