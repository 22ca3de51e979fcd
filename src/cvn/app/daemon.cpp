// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/app/daemon.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <glibmm/main.h>
#include <gtkmm/main.h>
#include <gtkmm/messagedialog.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "cvn/app/autostart.hpp"
#include "cvn/app/carry_out.hpp"
#include "cvn/app/kill_target.hpp"
#include "cvn/app/log.hpp"
#include "cvn/core/paths.hpp"
#include "cvn/app/placement_watch.hpp"
#include "cvn/gtk/hotkey_menu.hpp"
#include "cvn/app/server_watch.hpp"
#include "cvn/app/take_keyboard.hpp"
#include "cvn/app/tray.hpp"
#include "cvn/app/x11/backend.hpp"
#include "cvn/gtk/confirm_dialog.hpp"
#include "cvn/core/errors.hpp"
#include "cvn/core/intent.hpp"
#include "cvn/gtk/prefs_common.hpp"
#include "cvn/gtk/prefs_panel.hpp"
#include "cvn/gtk/present.hpp"
#include "cvn/core/config_file.hpp"
#include "cvn/core/menu.hpp"
#include "cvn/gtk/popup_render.hpp"
#include "cvn/core/resolve.hpp"
#include "cvn/core/stock_actions.hpp"
#include "cvn/core/text.hpp"

// Xlib's macros clash with gtkmm: last.
#include <gdk/gdkx.h>

namespace cvn::app {
namespace {

GMainLoop* g_loop = nullptr;      // the daemon's loop, for quit()
SocketServer* g_server = nullptr;  // the running daemon's server, for on_x_connection_lost

// The X server has gone (the session ended without ending us, or the
// server died): nothing on the screen can work any more.  Xlib ends the
// process after this returns; leave no socket behind and say why first.
int on_x_connection_lost(Display* dpy) {
  if (g_server) {
    try {
      g_server->close();
    } catch (...) {
      // Ending all the same.
    }
  }
  say(std::string("lost the connection to the X server ") + DisplayString(dpy) + "; Corvane quits");
  std::_Exit(1);
}

// The printable form of a request member for an error text.
std::string shown(const Json& v) {
  if (v.is_string()) return quote_cut(v.get<std::string>());
  return cut(v.dump(), QUOTE_LIMIT);
}

// The daemon's own path for its autostart entry.
std::filesystem::path own_path() {
  std::filesystem::path self = paths::self_executable();
  return self.empty() ? std::filesystem::path("cvn-daemon") : self;
}

// A window id as the X tools print it: 0x1c00007.
std::string window_id_text(WindowId win) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", win);
  return buf;
}

// When the reply to `request` must go out: a little before its client
// stops waiting (DEADLINE_MEMBER), and within the connection's own time
// limit.
std::chrono::steady_clock::time_point reply_by(const Json& request) {
  using namespace std::chrono;
  // What the reply takes to reach a client on a busy machine.
  constexpr milliseconds MARGIN{150};
  auto left = detail::CONNECTION_TIMEOUT;
  if (auto d = request.find(DEADLINE_MEMBER); d != request.end() && d->is_number())
    left = std::min(left, milliseconds(static_cast<std::int64_t>(d->get<double>()) - monotonic_ms()));
  return steady_clock::now() + std::max(left - MARGIN, milliseconds(0));
}

bool ask_quit() {
  Gtk::MessageDialog dialog("Quit Corvane?", false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
  dialog.set_title("Corvane — Quit");
  gui::set_accessible_name(dialog, dialog.get_title());
  dialog.set_secondary_text("The hotkey menu and the tray icon stop working until Corvane is started again.");
  dialog.add_button("Cancel", Gtk::RESPONSE_CANCEL);
  dialog.add_button("Quit", Gtk::RESPONSE_OK);
  dialog.set_default_response(Gtk::RESPONSE_CANCEL);
  dialog.set_position(Gtk::WIN_POS_MOUSE);
  dialog.set_keep_above(true);
  gui::present_now(dialog);
  return dialog.run() == Gtk::RESPONSE_OK;
}

}  // namespace

Daemon::Daemon(model::Config config, std::filesystem::path config_path, std::string badge)
    : config_(std::move(config)),
      config_path_(std::move(config_path)),
      badge_(std::move(badge)),
      backend_(std::make_unique<X11Backend>()),
      placements_(std::make_unique<PlacementWatch>(backend_->display())) {
  menu_ = std::make_unique<input::HotkeyMenu>(
      config_, input::HotkeyMenu::Callbacks{
                   .on_action = [this](const std::string& id, WindowId win) { on_action(id, win); },
                   .on_configure = [this] { on_configure(); },
                   .on_quit = [this] { on_quit_clicked(); },
                   .header_of =
                       [this](WindowId win) {
                         auto geo = backend_->geometry(win);
                         return input::Header(input::window_size_header(geo.outer, geo.extents));
                       },
                   .report = [this](const std::string& what, const std::exception& e) { report(what, e); },
                   .on_no_keyboard =
                       [] { say("the menu could not take the keyboard; another program holds it"); },
               });
}

Daemon::~Daemon() {
  for (unsigned id : signal_sources_) g_source_remove(id);
  prefs_.reset();
  menu_.reset();
  tray_.reset();
  if (socket_check_) g_source_remove(socket_check_);
  if (watch_) g_source_remove(watch_);
  if (server_) {
    try {
      server_->close();
    } catch (const std::exception& e) {
      report("closing the command socket", e);
    }
  }
  // Taking the window down above queued one more: none may run once the
  // daemon is gone.
  for (auto& c : idles_) c.disconnect();
}

void Daemon::later(std::function<void()> work, int priority) {
  std::erase_if(idles_, [](const sigc::connection& c) { return !c.connected(); });
  idles_.push_back(Glib::signal_idle().connect(
      [work = std::move(work)] {
        work();
        return false;
      },
      priority));
}

void Daemon::prepare_menus_when_idle() {
  menu_->prepare_when_idle();
  // Once the menus are built (at low priority, before this): reading a
  // library of thousands of presets leaves megabytes of small blocks free
  // between kept ones, which malloc would keep.
  later([] { malloc_trim(0); }, G_PRIORITY_LOW + 1);
}

void Daemon::report(const std::string& what, const std::exception& e) {
  say(what + ": " + cvn::describe_error(e));
}

int Daemon::run() {
  // Ended by the session (or Ctrl+C in a terminal): leave like a quit
  // request does, socket removed and lock released.
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    signal_sources_.push_back(g_unix_signal_add(
        sig,
        [](gpointer self) -> gboolean {
          static_cast<Daemon*>(self)->end_by_signal();
          return G_SOURCE_CONTINUE;
        },
        this));

  server_ = std::make_unique<SocketServer>(paths::socket_path(), [this](const Json& r) { return handle(r); });
  watch_ = watch_server(*server_, [this](const std::exception& e) { report("serving a request", e); });
  // A socket file removed under us (a cleaner of the runtime directory, a
  // careless rm) leaves a daemon nobody can reach and nobody can replace:
  // look now and then, and bind it again.
  socket_check_ = g_timeout_add_seconds(
      1,
      [](gpointer self) -> gboolean {
        static_cast<Daemon*>(self)->keep_socket();
        return G_SOURCE_CONTINUE;
      },
      this);

  take_general_settings(badge_);
  prepare_menus_when_idle();
  // The reads of a menu's header and of the active window, once while
  // idle: the first menu then finds their code and Xlib's state warm.
  later(
      [this] {
        try {
          backend_->geometry(DefaultRootWindow(backend_->display()));
          (void)backend_->active_window();
        } catch (const std::exception&) {
          // Only a rehearsal: the real reads report their own trouble.
        }
      },
      G_PRIORITY_LOW);

  g_server = server_.get();
  auto previous_io_handler = XSetIOErrorHandler(on_x_connection_lost);
  g_loop = g_main_loop_new(nullptr, FALSE);
  running_ = true;
  g_main_loop_run(g_loop);
  running_ = false;
  g_main_loop_unref(g_loop);
  g_loop = nullptr;
  XSetIOErrorHandler(previous_io_handler);
  g_server = nullptr;
  return exit_status_;
}

Tray::Callbacks Daemon::tray_callbacks() {
  return {
      .on_action = [this](const std::string& id) { on_action(id, 0); },
      .on_configure = [this] { on_configure(); },
      .on_quit = [this] { on_quit_clicked(); },
  };
}

void Daemon::keep_socket() {
  try {
    if (server_->rebind_if_gone())
      say("the socket " + paths::socket_path().string() + " had been removed; it is there again");
    socket_trouble_.clear();
  } catch (const AlreadyRunning& e) {
    // Another daemon took over the path meanwhile: it serves the user now.
    say(std::string("another Corvane took over (") + e.what() + "); this one quits");
    quit();
  } catch (const std::exception& e) {
    // Tried again every second: say it once.
    std::string why = cvn::describe_error(e);
    if (why != socket_trouble_) report("binding the socket again", e);
    socket_trouble_ = std::move(why);
  }
}

void Daemon::quit() {
  quitting_ = true;
  if (g_loop) g_main_loop_quit(g_loop);
  // Each open question waits in a main loop of its own, nested in this one
  // and deaf to the quit above: answer every one with no.
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) g_object_ref(l->data);
  for (GList* l = windows; l; l = l->next)
    if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_CANCEL);
  g_list_free_full(windows, g_object_unref);
}

// The requests of the command channel, by their "cmd".
const std::array<Daemon::Command, 3> Daemon::COMMANDS{{
    {"menu", &Daemon::on_menu_request},
    {"quit", &Daemon::on_quit_request},
    {"dispatch", &Daemon::on_dispatch_request},
}};

Json Daemon::handle(const Json& request) {
  const Json& cmd = request.at("cmd");
  if (cmd.is_string())
    for (const Command& c : COMMANDS)
      if (cmd.get_ref<const std::string&>() == c.name) return (this->*c.handler)(request);
  return err("unknown command: " + shown(cmd));
}

Json Daemon::on_menu_request(const Json&) {
  show_menu();
  return nullptr;
}

Json Daemon::on_quit_request(const Json&) {
  if (prefs_ && !quitting_ && prefs_->has_unsaved_edits()) {
    if (prefs_->asking()) {
      prefs_->settle_before_quit();  // brings the open question forward
      return err("not quitting: the configuration window asks whether to save its edits; answer it there first");
    }
    // The question must not hold the main loop: it is asked from an idle
    // callback, and the reply goes out once it is answered (or, when the
    // client's time is up first, says that it is still asked).
    const std::uint64_t ticket = server_->defer(
        err("the configuration window holds unsaved edits: it asks whether to save them, and Corvane quits once "
            "they are saved or discarded there"));
    // Asked as soon as the reply is held, not when the loop is idle: the
    // client waits only so long, and a screen reader's calls keep the loop
    // busy.
    later([this, ticket] {
      const bool go_on = quitting_ || !prefs_ || prefs_->settle_before_quit() == gui::PrefsPanel::BeforeQuit::go_on;
      // Ended meanwhile (a signal answers every question with no): quitting all the same.
      if (!go_on && !quitting_) {
        server_->answer(ticket, err("quit cancelled: the configuration window keeps its unsaved edits"));
        return;
      }
      server_->answer(ticket, ok());
      if (!quitting_) quit();
    }, G_PRIORITY_DEFAULT);
    return nullptr;
  }
  // Quit after the reply has gone out.
  later([this] { quit(); });
  return nullptr;
}

Json Daemon::on_dispatch_request(const Json& request) {
  auto action = request.find("action");
  auto rule = request.find("rule");
  if (action == request.end() || !action->is_string()) return err("dispatch needs an action id");
  if (rule == request.end() || !rule->is_string()) return err("dispatch needs a rule");
  if (*rule != "active") return err("unknown rule: " + shown(*rule));
  std::string id = action->get<std::string>();
  const std::optional<model::Intent> intent = model::intent_of(config_, id);
  if (!intent) return err(unknown_action_text(id, config_path_, file_changed()));
  bool force = false;
  if (auto f = request.find("force"); f != request.end()) force = f->is_boolean() && f->get<bool>();
  auto active = backend_->active_window();
  if (!active) return err("no active window");
  if (auto what = backend_->not_an_application(*active)) return err("the active window is " + *what);
  WindowId win = *active;
  refuse_own_kill(*intent, win);
  if (intent->asks() && !force) {
    // The question must not hold the reply (nor the main loop) hostage:
    // ask from an idle callback.
    later([this, id, intent = *intent, win] {
      try {
        carry_out_on(intent, win, false, {});
      } catch (const std::exception& e) {
        report(id, e);
      }
    });
    return nullptr;
  }
  // A placement (or a maximize, a minimize) is answered once the window
  // manager has: whether it left the window as it was is the reply.  It
  // ends before the client stops waiting, judged by where the window is then.
  auto ticket = std::make_shared<std::uint64_t>(0);
  const bool goes_on = carry_out_on(
      *intent, win, force,
      [this, ticket](const std::exception* failure) {
        if (*ticket) server_->answer(*ticket, failure ? err(failure->what()) : ok());
      },
      reply_by(request));
  // (Handled outside the server, as a test does: answered at once.)
  if (goes_on && server_) *ticket = server_->defer(err("the window manager had not answered when the reply was due"));
  return nullptr;
}

void Daemon::refuse_own_kill(const model::Intent& intent, WindowId win) const {
  if (!intent.kills()) return;
  // The daemon's windows come from GTK's connection; the backend's own
  // connection makes none, but it is this process all the same.
  GdkDisplay* display = gdk_display_get_default();
  bool own = backend_->made_by_this_connection(win) ||
             (display && GDK_IS_X11_DISPLAY(display) && x11::made_by(gdk_x11_display_get_xdisplay(display), win));
  if (own) throw OwnWindowKill();
}

void Daemon::dispatch(const std::string& id, WindowId win, bool force) {
  const std::optional<model::Intent> intent = model::intent_of(config_, id);
  if (!intent) throw ValueError("unknown action: " + quote_cut(id));
  refuse_own_kill(*intent, win);
  // Nobody waits for a reply: what goes wrong later is reported.
  carry_out_on(*intent, win, force, [this, id](const std::exception* failure) {
    if (failure) report(id, *failure);
  });
}

bool Daemon::carry_out_on(const model::Intent& intent, WindowId win, bool force, PlacementWatch::Done done,
                          std::optional<std::chrono::steady_clock::time_point> end_by) {
  // Whatever comes now for the window replaces a placement still in flight.
  placements_->cancel(win);
  // Only a kill asks first, and its question kills on a yes.
  if (intent.asks() && !force) {
    ask_then_kill(win);
    return false;
  }
  bool goes_on = false;
  carry_out(backend_->display(), win, intent, [&](const x11::RequestMaker& make) {
    goes_on = placements_->start(win, make, std::move(done), end_by);
  });
  return goes_on;
}

const Gtk::Menu* Daemon::hotkey_menu() const { return menu_->widget(); }

void Daemon::show_menu() {
  menu_->show_on(backend_->active_application_window());
}

void Daemon::on_action(const std::string& id, WindowId win) {
  try {
    if (!win) {
      // From the tray: the window that was active before the tray took focus.
      win = backend_->active_application_window();
    }
    dispatch(id, win, false);
  } catch (const std::exception& e) {
    report(id, e);
  }
}

void Daemon::on_configure() {
  if (prefs_) {
    gui::present_now(*prefs_);
    return;
  }
  prefs_ = std::make_unique<gui::PrefsPanel>(
      [this] { return config_; },
      [this](model::Config& edited) -> std::optional<model::ApplyResult> { return apply_config(edited); },
      gui::cinnamon_desktop(),
      [this] {
        // Not from inside the window's own teardown (which is also where
        // the daemon's own end takes the window down).
        later([this] { prefs_.reset(); });
      },
      [this](const model::Preset& preset, unsigned long xid) { return test_preset(preset, xid); });
  prefs_->on_changed_file(
      [this](model::Config& edited) -> std::optional<model::ApplyResult> { return apply_config(edited, true); },
      [this] { return reload_config(); });
  if (!load_problems_.empty()) prefs_->show_load_problems(load_problems_);
  prefs_->show_recovered(model::recovery_files(config_path_));
  prefs_->show_all();
  gui::present_now(*prefs_);
}

std::vector<std::string> Daemon::take_general_settings(const std::string& badge) {
  std::vector<std::string> problems;
  try {
    set_autostart(config_.general.start_on_login, own_path());
  } catch (const std::exception& e) {
    report("updating the autostart entry", e);
    problems.push_back(std::string(config_.general.start_on_login ? "start on login" : "not starting on login") +
                       " (" + cvn::describe_error(e) + ")");
  }
  if (!config_.general.tray_enabled) {
    tray_.reset();
    return problems;
  }
  try {
    if (!tray_) tray_ = std::make_unique<Tray>(tray_callbacks());
    tray_->update(config_, badge);
  } catch (const std::exception& e) {
    report("tray icon", e);
    problems.push_back("tray icon (" + cvn::describe_error(e) + ")");
    if (!running_) tray_.reset();  // a tray that fails at start is dropped; later it keeps its last state
  }
  return problems;
}

model::ApplyResult Daemon::apply_config(const model::Config& edited, bool replace_changed) {
  model::SaveResult saved;
  try {
    saved = model::save_config(config_path_, edited,
                               {.expected = replace_changed ? std::nullopt : config_stamp_,
                                .keep_replaced = replace_changed});
  } catch (const model::ConfigChangedError& e) {
    model::ApplyResult changed;
    changed.error = e.what();
    changed.changed_on_disk = true;
    return changed;
  } catch (const std::exception& e) {
    report("saving the configuration", e);  // the error names the file
    model::ApplyResult failed;
    failed.error = cvn::describe_error(e);
    return failed;
  }
  config_ = edited;
  config_stamp_ = saved.stamp;
  load_problems_.clear();  // the file now holds what the window showed
  std::vector<std::string> problems = take_general_settings(
      config_.general.tray_enabled ? render_badge_in_child(config_.general.status_badge_color) : std::string());
  prepare_menus_when_idle();
  // The daemon grabs no keys itself (the desktop binds the trigger), so no
  // key combination can be in use.
  const bool ok = problems.empty();
  return {.ok = ok,
          .saved = true,
          .failed = {},
          .error = {},
          .not_applied = std::move(problems),
          .kept_copy = saved.kept ? saved.kept->string() : std::string(),
          .left_out = std::move(saved.left_out)};
}

bool Daemon::file_changed() const {
  if (!config_stamp_) return false;
  try {
    return model::stamp_of_file(config_path_) != *config_stamp_;
  } catch (const std::exception&) {
    return true;  // unreadable now: not what was loaded
  }
}

model::LoadResult Daemon::reload_config() {
  model::LoadResult loaded = model::load_config(config_path_);
  config_ = loaded.config;
  config_stamp_ = loaded.stamp;
  load_problems_ = loaded.problems;
  take_general_settings(config_.general.tray_enabled ? render_badge_in_child(config_.general.status_badge_color)
                                                     : std::string());
  prepare_menus_when_idle();
  return loaded;
}

std::optional<std::string> Daemon::test_preset(const model::Preset& preset, WindowId xid) {
  try {
    const model::Intent intent = model::preset_intent(preset);
    // The test window is the daemon's own: killing it would kill this process.
    if (intent.kills()) return "Kill is not tried on the test window (it would end Corvane itself)";
    // What goes wrong later is reported like any placement's trouble.
    carry_out(backend_->display(), xid, intent, [this, xid](const x11::RequestMaker& make) {
      placements_->start(xid, make, [this](const std::exception* failure) {
        if (failure) report("placing a window", *failure);
      });
    });
    return std::nullopt;
  } catch (const std::exception& e) {
    return cvn::describe_error(e);
  }
}

void Daemon::ask_then_kill(WindowId win) {
  if (quitting_) return;
  if (auto open = kill_questions_.find(win); open != kill_questions_.end()) {
    gui::present_now(*open->second);
    take_keyboard(*open->second);
    return;
  }
  // Watched before its name is read: the question is about the window
  // watched, whoever gets its id once it has gone.
  KillTarget target(win);
  std::optional<std::string> name = backend_->window_name(win);
  // The question runs a nested main loop; forget it on every way out.
  struct Forget {
    std::map<WindowId, Gtk::Dialog*>& questions;
    WindowId win;
    ~Forget() { questions.erase(win); }
  } forget{kill_questions_, win};
  target.on_gone([this, win] {
    if (auto open = kill_questions_.find(win); open != kill_questions_.end())
      open->second->response(Gtk::RESPONSE_CANCEL);
  });
  const bool yes =
      confirm_kill_dialog(std::move(name), nullptr, [this, win](Gtk::Dialog& d) {
        kill_questions_[win] = &d;
        take_keyboard(d);
      });
  if ((yes && !target.kill()) || target.gone())
    say("the window " + window_id_text(win) + " closed while the kill question was up; nothing was killed");
}

void Daemon::on_quit_clicked() {
  if (quitting_) return;
  if (prefs_ && prefs_->has_unsaved_edits()) {
    // Whether to save them is the question, and answering it is the
    // confirmation.
    if (prefs_->settle_before_quit() == gui::PrefsPanel::BeforeQuit::go_on) quit();
    return;
  }
  if (config_.general.confirm_before_exit && !ask_quit()) return;
  quit();
}

void Daemon::end_by_signal() {
  // Nobody can be asked now: what the window holds goes beside the file.
  if (prefs_ && !quitting_ && prefs_->has_unsaved_edits()) {
    try {
      const std::filesystem::path kept = model::save_recovery(config_path_, prefs_->held_config());
      say("the configuration window held unsaved edits: they are kept in " + kept.string() + " (" +
          config_path_.string() + " is left as it was)");
    } catch (const std::exception& e) {
      report("keeping the configuration window's unsaved edits", e);
    }
  }
  quit();
}

}  // namespace cvn::app

namespace cvn::app {

std::string unknown_action_text(std::string_view id, const std::filesystem::path& config_path, bool file_changed) {
  return "unknown action: " + quote_cut(id) + " (not a window action, and no preset in " + config_path.string() +
         " has this id" +
         (file_changed ? "; the file has changed since Corvane loaded it: restart Corvane (cvn --quit) to use it" : "") +
         ")";
}

int run_one_shot(const model::Config& config, const std::filesystem::path& config_path, const std::string& action,
                 bool force) {
  const std::optional<model::Intent> intent = model::intent_of(config, action);
  if (!intent) {
    say(unknown_action_text(action, config_path));
    return 1;
  }
  bool ask = intent->asks() && !force;
  if (ask && !gtk_init_check(nullptr, nullptr)) {
    say("kill asks for confirmation, and no dialog can be shown without a display; "
        "use --force to kill without asking");
    return 1;
  }
  try {
    X11Backend backend;
    WindowId win = backend.active_application_window();
    if (ask) {
      // The question and the kill, as the daemon has them: a window that
      // goes while asked about withdraws the question.
      Gtk::Main::init_gtkmm_internals();
      KillTarget target(win);
      std::optional<std::string> name = backend.window_name(win);
      Gtk::Dialog* open = nullptr;
      target.on_gone([&open] {
        if (open) open->response(Gtk::RESPONSE_CANCEL);
      });
      const bool yes = confirm_kill_dialog(std::move(name), nullptr, [&open](Gtk::Dialog& d) {
        open = &d;
        take_keyboard(d);
      });
      if ((yes && !target.kill()) || target.gone()) {
        say("the window " + window_id_text(win) + " closed while the kill question was up; nothing was killed");
        return 1;
      }
      return 0;
    }
    // Nothing asks now (--force, or not a kill).
    run_to_end(backend, win, *intent, [](std::string_view, WindowId) { return true; });
    return 0;
  } catch (const std::exception& e) {
    say(cvn::describe_error(e));
    return 1;
  }
}

}  // namespace cvn::app
