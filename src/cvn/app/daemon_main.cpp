// cvn-daemon: the GTK/X11 half of Corvane.
//
//   cvn-daemon                       run the daemon (what `cvn` starts)
//   cvn-daemon --action ID [--force] run one action on the active window and
//                                    exit (what `cvn --action` falls back to
//                                    when no daemon runs)
#include <gtk/gtk.h>
#include <gtkmm/main.h>

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "cvn/app/config_file.hpp"
#include "cvn/app/daemon.hpp"
#include "cvn/app/paths.hpp"
#include "cvn/cmdlink.hpp"
#include "cvn/errors.hpp"

namespace {

std::string describe(const std::exception& e) {
  std::string out;
  for (const auto& m : cvn::error_chain(e)) {
    if (!out.empty()) out += ": ";
    out += m;
  }
  return out;
}

int usage() {
  std::fprintf(stderr, "usage: cvn-daemon [--action ID [--force]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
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

  std::optional<cvn::model::Config> config;
  try {
    config = cvn::app::load_config_for_daemon(cvn::app::config_file());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cvn: %s\n", describe(e).c_str());
    return 1;
  }

  if (one_shot) return cvn::app::run_one_shot(*config, action, force);

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "cvn: cannot open the display (is DISPLAY set?)\n");
    return 1;
  }
  Gtk::Main::init_gtkmm_internals();
  try {
    cvn::app::Daemon daemon(std::move(*config), cvn::app::config_file());
    return daemon.run();
  } catch (const cvn::AlreadyRunning& e) {
    std::fprintf(stderr, "cvn: Corvane is already running (%s)\n", e.what());
    return 3;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cvn: %s\n", describe(e).c_str());
    return 1;
  }
}
