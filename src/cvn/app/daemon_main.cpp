// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// cvn-daemon: the GTK/X11 half of Corvane.
//
//   cvn-daemon                       run the daemon (what `cvn` starts)
//   cvn-daemon --action ID [--force] run one action on the active window and
//                                    exit (what `cvn --action` falls back to
//                                    when no daemon runs)
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <optional>
#include <string_view>

#include "cvn/app/daemon.hpp"
#include "cvn/app/log.hpp"
#include "cvn/core/paths.hpp"
#include "cvn/app/tray.hpp"
#include "cvn/app/x11/backend.hpp"
#include "cvn/core/cmdlink.hpp"
#include "cvn/core/errors.hpp"
#include "cvn/core/paths.hpp"
#include "cvn/core/config_file.hpp"
#include "cvn/core/stock_actions.hpp"
#include "cvn/gtk/accessible_state.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "Usage: cvn-daemon [--action ID [--force]]\n");
  return 2;
}

// The start report of a daemon that `cvn --menu` started in the background
// (-1 when none): why it could not start, else closed once it serves.
int g_start_report = -1;

void take_start_report() {
  const char* fd = std::getenv(cvn::paths::START_REPORT_VARIABLE);
  if (!fd) return;
  char* end = nullptr;
  long n = std::strtol(fd, &end, 10);
  ::unsetenv(cvn::paths::START_REPORT_VARIABLE);
  if (end == fd || *end != '\0' || n < 3 || n > 65535 || ::fcntl(static_cast<int>(n), F_SETFD, FD_CLOEXEC) < 0) return;
  g_start_report = static_cast<int>(n);
}

void end_start_report() {
  if (g_start_report < 0) return;
  ::close(g_start_report);
  g_start_report = -1;
}

// A start that fails: said in the log and in the start report.
int start_failed(const std::string& why, int status = 1) {
  cvn::app::say(why);
  if (g_start_report >= 0) (void)!::write(g_start_report, why.data(), why.size());
  end_start_report();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // One malloc arena for the whole process: the few helper threads GLib
  // starts allocate little, and an arena of their own each only adds
  // resident pages that stay.
  mallopt(M_ARENA_MAX, 1);

  // Every window of ours carries WM_CLASS "corvane", "Corvane": the desktop
  // entry's StartupWMClass, so panels group them under Corvane's icon.
  g_set_prgname("corvane");
  gdk_set_program_class("Corvane");

  if (argc == 3 && std::string_view(argv[1]) == cvn::app::RENDER_BADGE_FLAG)
    return cvn::app::render_badge_main(argv[2]);
  take_start_report();
  // A daemon that `cvn` started has no terminal: it says what it has to say
  // in the journal, or in the log file that `cvn` made its standard error.
  cvn::app::set_up_log(g_start_report >= 0);

  // Started in the background, the daemon may outlive the pipe its standard
  // error was: a write there fails instead of ending it.  (A handler, not
  // SIG_IGN: the programs it starts get the default back.)
  struct sigaction pipe_action {};
  pipe_action.sa_handler = [](int) {};
  ::sigaction(SIGPIPE, &pipe_action, nullptr);

  std::string action;
  bool one_shot = false;
  bool force = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--action" && i + 1 < argc) {
      one_shot = true;
      action = argv[++i];
    } else if (a == "--force") {
      force = true;
    } else {
      return usage();
    }
  }
  if (force && !one_shot) return usage();

  // Nothing here draws with OpenGL; without this GTK probes GL visuals at
  // start and keeps the whole GL driver (tens of MB) mapped.
  ::setenv("GDK_GL", "disable", 0);

  // A built-in action needs no presets: it works even when the file is broken.
  const auto path = cvn::paths::config_file();
  if (one_shot && cvn::model::is_builtin(action)) return cvn::app::run_one_shot({}, path, action, force);

  // A file that cannot be read at all stops the start (and stays as it is);
  // entries that cannot be used are reported and left out.
  std::optional<cvn::model::Config> config;
  std::vector<std::string> problems;
  cvn::model::FileStamp stamp;
  try {
    auto loaded = cvn::model::load_config(path);
    problems = loaded.problems;
    stamp = loaded.stamp;
    for (const auto& problem : loaded.problems) cvn::app::say(problem);
    if (loaded.created && !one_shot) cvn::app::say("wrote the starter presets to " + path.string());
    config = std::move(loaded.config);
  } catch (const std::exception& e) {
    // The message names the file (and, for a syntax error, the line and column).
    return start_failed(cvn::describe_error(e));
  }

  if (one_shot) return cvn::app::run_one_shot(*config, path, action, force);

  std::string badge;
  if (config->general.tray_enabled) badge = cvn::app::render_badge_in_child(config->general.status_badge_color);

  if (!gtk_init_check(&argc, &argv))
    return start_failed(cvn::app::cannot_open_display_text(std::getenv("DISPLAY")));
  Gtk::Main::init_gtkmm_internals();
  cvn::gui::mend_defunct_accessibles();
  try {
    cvn::app::Daemon daemon(std::move(*config), path, badge);
    daemon.set_load_problems(std::move(problems));
    daemon.set_config_stamp(stamp);
    // Serving from the first turn of the main loop on.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer) -> gboolean {
          end_start_report();
          return G_SOURCE_REMOVE;
        },
        nullptr, nullptr);
    return daemon.run();
  } catch (const cvn::AlreadyRunning&) {
    // Another daemon serves: nothing to report to whoever started this one.
    end_start_report();
    cvn::app::say("Corvane is already running");
    return 3;
  } catch (const std::exception& e) {
    return start_failed(cvn::describe_error(e));
  }
}
