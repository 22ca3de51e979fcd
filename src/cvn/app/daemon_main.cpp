// cvn-daemon: the GTK/X11 half of Corvane.
//
//   cvn-daemon                       run the daemon (what `cvn` starts)
//   cvn-daemon --action ID [--force] run one action on the active window and
//                                    exit (what `cvn --action` falls back to
//                                    when no daemon runs)
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <optional>
#include <string_view>

#include "cvn/app/daemon.hpp"
#include "cvn/app/tray.hpp"
#include "cvn/app/x11_backend.hpp"
#include "cvn/cmdlink.hpp"
#include "cvn/errors.hpp"
#include "cvn/paths.hpp"
#include "cvn/model/config_file.hpp"
#include "cvn/model/stock_actions.hpp"

namespace {

int usage() {
  std::fprintf(stderr, "Usage: cvn-daemon [--action ID [--force]]\n");
  return 2;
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
  try {
    auto loaded = cvn::model::load_config(path);
    for (const auto& problem : loaded.problems) std::fprintf(stderr, "cvn: %s\n", problem.c_str());
    if (loaded.created && !one_shot)
      std::fprintf(stderr, "cvn: wrote the starter presets to %s\n", path.c_str());
    config = std::move(loaded.config);
  } catch (const std::exception& e) {
    // The message names the file (and, for a syntax error, the line and column).
    std::fprintf(stderr, "cvn: %s\n", cvn::describe_error(e).c_str());
    return 1;
  }

  if (one_shot) return cvn::app::run_one_shot(*config, path, action, force);

  std::string badge;
  if (config->general.tray_enabled) badge = cvn::app::render_badge_in_child(config->general.status_badge_color);

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cvn: %s\n", cvn::app::cannot_open_display_text(std::getenv("DISPLAY")).c_str());
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();
  try {
    cvn::app::Daemon daemon(std::move(*config), cvn::paths::config_file(), badge);
    return daemon.run();
  } catch (const cvn::AlreadyRunning&) {
    std::fprintf(stderr, "cvn: Corvane is already running\n");
    return 3;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cvn: %s\n", cvn::describe_error(e).c_str());
    return 1;
  }
}
