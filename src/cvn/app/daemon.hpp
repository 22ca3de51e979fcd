// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The daemon: owns the configuration, the command server on the GLib main
// loop, the hotkey menu, the tray and the X11 backend.
#include <array>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>
#include <sigc++/connection.h>

#include "cvn/core/cmdlink.hpp"
#include "cvn/core/confirm.hpp"
#include "cvn/app/tray.hpp"
#include "cvn/core/config.hpp"
#include "cvn/core/config_file.hpp"
#include "cvn/core/intent.hpp"

namespace Gtk {
class Dialog;
class Menu;
}
namespace cvn::gui {
class PrefsPanel;
}
namespace cvn::input {
class HotkeyMenu;
}

namespace cvn::app {

class X11Backend;
class PlacementWatch;

// A kill aimed at one of the daemon's own windows: it would end the daemon.
class OwnWindowKill : public std::runtime_error {
 public:
  OwnWindowKill() : std::runtime_error("kill refused: the window is Corvane's own (close it instead)") {}
};

class Daemon {
 public:
  // GTK must be initialised.  Opens the X display; throws std::runtime_error
  // when it cannot.
  // `badge` is the tray badge drawn beforehand (render_badge_in_child), or
  // empty to draw it here.
  Daemon(model::Config config, std::filesystem::path config_path, std::string badge = {});
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Claims the command socket (AlreadyRunning when another daemon has it),
  // watches it on the main loop, honours the general settings (tray, start
  // on login) and runs the main loop until quit.  Returns the exit status.
  int run();

  // One request of the command channel; the reply never waits for a menu
  // or a question.  A placement, a maximize or a minimize is answered once
  // the window manager has carried it out or left the window as it was
  // ("the window manager did not move the window").
  Json handle(const Json& request);

  // Runs a window action or a preset on `win`: a placement starts now and
  // goes on on the main loop (replacing the one in flight for that window);
  // what ends it early is said in the log.
  // Kill asks first unless `force`.  Throws ValueError for an unknown action id, OwnWindowKill for
  // a kill of one of the daemon's own windows.
  void dispatch(const std::string& action, WindowId win, bool force);

  // The hotkey menu on the active window (deferred to an idle callback).
  void show_menu();

  // Quits the main loop (from a request or a signal: never asks); every
  // open question ends as a no.
  void quit();

  const model::Config& config() const { return config_; }

  // What was left out when the configuration was loaded; the configuration
  // window names it until a Save rewrites the file.
  void set_load_problems(std::vector<std::string> problems) { load_problems_ = std::move(problems); }
  // What the file held when it was loaded: a Save will not replace it once
  // another program has changed it.  Unset, a Save replaces whatever is there.
  void set_config_stamp(const model::FileStamp& stamp) { config_stamp_ = stamp; }
  // The hotkey menu as last built (for the configuration in use once it is
  // built again), or null before the first.
  const Gtk::Menu* hotkey_menu() const;

  // Save in the configuration window: writes the file, then uses it (tray,
  // autostart entry, menus).  Nothing changes when the file cannot be written,
  // nor when another program has changed it since it was loaded or last
  // saved (changed_on_disk), unless `replace_changed`: then that file is kept
  // beside it as a copy and replaced.
  model::ApplyResult apply_config(const model::Config& config, bool replace_changed = false);
  // The file read again, in place of the configuration in use (the user chose
  // it over the window's edits); its load problems are the ones shown from
  // now on.  Throws what load_config throws; nothing changes then.
  model::LoadResult reload_config();
  // Test in the configuration window: the preset on its throwaway window;
  // the error text, or nothing when it was applied.
  std::optional<std::string> test_preset(const model::Preset& preset, WindowId xid);

 private:
  // One handler per command of the channel: the request, its reply.
  struct Command {
    std::string_view name;
    Json (Daemon::*handler)(const Json& request);
  };
  static const std::array<Command, 3> COMMANDS;
  Json on_menu_request(const Json& request);
  Json on_quit_request(const Json& request);
  Json on_dispatch_request(const Json& request);

  void on_action(const std::string& id, WindowId win);
  void on_configure();

  void on_quit_clicked();
  // SIGTERM, SIGHUP or SIGINT: the configuration window's unsaved edits are
  // written to a recovery file beside the configuration file, then quit().
  void end_by_signal();
  // Binds the socket again when its file has gone.
  void keep_socket();
  // The kill question about `win`, and the kill on a yes; a question about
  // it already open is brought back instead.  The question belongs to the
  // window: when the window is destroyed while it is up, it is withdrawn,
  // and nothing is killed.  Throws X11Error when the window has gone.
  void ask_then_kill(WindowId win);
  // Throws OwnWindowKill when `intent` kills and `win` is the daemon's own.
  void refuse_own_kill(const model::Intent& intent, WindowId win) const;
  // Carries `intent` out on `win` (asking first when it must, unless
  // `force`); it replaces the placement of `win` still in flight.  Returns
  // true when a request goes on (until `end_by` at the latest): `done`
  // hears how it ends.
  bool carry_out_on(const model::Intent& intent, WindowId win, bool force, std::function<void(const std::exception*)> done,
                    std::optional<std::chrono::steady_clock::time_point> end_by = {});
  Tray::Callbacks tray_callbacks();
  // Brings the autostart entry and the tray icon (with this badge PNG) in
  // line with the general settings; what could not be done, each as the
  // setting and the reason in words for the user.
  std::vector<std::string> take_general_settings(const std::string& badge);
  void report(const std::string& what, const std::exception& e);
  // The file no longer holds what the configuration in use was loaded from
  // or last saved as.
  bool file_changed() const;
  // Runs `work` once the main loop is idle (at this idle priority), unless
  // this daemon is gone by then.
  void later(std::function<void()> work, int priority = G_PRIORITY_DEFAULT_IDLE);
  // Builds the menus at idle, then gives the memory freed while the
  // configuration was read and the menus were built back to the system.
  void prepare_menus_when_idle();

  model::Config config_;
  std::vector<std::string> load_problems_;
  std::filesystem::path config_path_;
  std::optional<model::FileStamp> config_stamp_;
  std::string badge_;
  std::unique_ptr<X11Backend> backend_;
  std::unique_ptr<PlacementWatch> placements_;  // on backend_'s connection
  std::unique_ptr<SocketServer> server_;
  std::unique_ptr<Tray> tray_;
  std::unique_ptr<input::HotkeyMenu> menu_;  // follows config_
  std::unique_ptr<gui::PrefsPanel> prefs_;
  std::map<WindowId, Gtk::Dialog*> kill_questions_;  // open kill questions by target
  unsigned watch_ = 0;
  unsigned socket_check_ = 0;
  std::string socket_trouble_;  // why the socket could not be bound again, last said
  std::vector<unsigned> signal_sources_;
  std::vector<sigc::connection> idles_;  // what later() has yet to run
  bool running_ = false;
  bool quitting_ = false;  // quit() was called: no new question opens
  int exit_status_ = 0;
};

// One-shot mode for the command-line client when no daemon runs: runs
// `action` (a window action or a preset id of `config`, read from
// `config_path`) on the active window.  Returns the exit status; messages go
// to stderr.
int run_one_shot(const model::Config& config, const std::filesystem::path& config_path, const std::string& action,
                 bool force);

// The refusal of an id that is neither a built-in action nor a preset of the
// configuration file at `config_path`.
// `file_changed`: the file has changed since the configuration in use was
// loaded from it (the id may be in it now).
std::string unknown_action_text(std::string_view id, const std::filesystem::path& config_path,
                                bool file_changed = false);

}  // namespace cvn::app
