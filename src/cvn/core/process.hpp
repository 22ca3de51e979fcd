// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Starting other programs: the one way every part of Corvane does it (fork
// and execve, with nothing but async-signal-safe calls between them, so a
// process with threads may use it too).  No GLib: the client links it.
#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::process {

// For Spawn::stdio: keep this process's descriptor, /dev/null, or (for
// run()'s standard output and error) captured.
inline constexpr int INHERIT = -1;
inline constexpr int DEV_NULL = -2;
inline constexpr int CAPTURE = -3;

// A program to start and what it gets besides its arguments.
struct Spawn {
  // argv[0] is the program: a name without "/" is looked up on PATH.
  std::vector<std::string> argv = {};
  // Its standard input, output and error: INHERIT, DEV_NULL, CAPTURE or a
  // descriptor.
  std::array<int, 3> stdio = {INHERIT, INHERIT, INHERIT};
  // A descriptor handed over as descriptor 3, when not -1.
  int pass_fd = -1;
  // Every other descriptor closed; else only those marked close-on-exec go.
  bool close_others = false;
  // In a session of its own (setsid).
  bool new_session = false;
  // "NAME=value" entries set in its environment, over this process's.
  std::vector<std::string> env = {};
};

// The first executable file `name` names on PATH; a name holding "/" is
// taken as it is.  Only absolute entries are searched: an empty or relative
// one would make what runs depend on the current directory.
std::optional<std::string> find_program(std::string_view name);

// Starts the program as a child of this process; its process id.  Throws
// std::system_error "cannot start 'NAME'" with the reason when it cannot be
// run (not found, not executable, ...), and ValueError for an argument that
// holds a NUL character.
pid_t start(const Spawn& spawn);

// Waits for a child started by start() to end; its wait status.
int wait_status(pid_t pid);

// Starts the program as nobody's child: it is handed to init at once, so
// nobody has to wait for it.  Throws as start() does.
void start_detached(const Spawn& spawn);

// What a program run to its end left.
struct Output {
  int status = 0;  // the wait status
  std::string out;
  std::string err;
};

// Runs the program to its end; of its standard output and error, those set
// to CAPTURE are captured (an output not captured is empty).  Throws as
// start() does.
Output run(Spawn spawn);

}  // namespace cvn::process
