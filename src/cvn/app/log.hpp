// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What the daemon says while it runs goes through GLib's structured log
// (domain "corvane"): to the systemd journal when it was started in the
// background and a journal is there, else to standard error.
#include <string_view>

namespace cvn::app {

// The log domain and the journal's SYSLOG_IDENTIFIER of Corvane's own messages.
inline constexpr const char* LOG_DOMAIN = "corvane";

// Routes every message of this process (Corvane's, GLib's, GTK's) from now
// on.  `background`: started by `cvn` without a terminal, standard error
// being the log file or /dev/null.  Messages go to the journal when
// standard error is the journal, or when `background` and a journal runs;
// else to standard error, Corvane's own as "cvn: TEXT" lines (with the
// date and time in front when `background`).  GLib's rules of which debug
// and info messages are dropped stay as they are.  A later call only
// changes where they go.
void set_up_log(bool background);

// One message of the daemon's (level "message": never fatal).  Before
// set_up_log, the log is set up as for a daemon not in the background.
void say(std::string_view text);

}  // namespace cvn::app
