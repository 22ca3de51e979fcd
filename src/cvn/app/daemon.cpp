// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/app/daemon.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <glibmm/main.h>
#include <gtkmm/main.h>
#include <gtkmm/menu.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/messagedialog.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "cvn/app/autostart.hpp"
#include "cvn/core/paths.hpp"
#include "cvn/app/placement_watch.hpp"
#include "cvn/app/popup.hpp"
#include "cvn/app/server_watch.hpp"
#include "cvn/app/tray.hpp"
#include "cvn/app/x11/backend.hpp"
#include "cvn/gtk/confirm_dialog.hpp"
#include "cvn/core/errors.hpp"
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
  std::fprintf(stderr, "cvn: lost the connection to the X server %s; Corvane quits\n", DisplayString(dpy));
  std::_Exit(1);
}

const model::Preset* find_preset(const model::Config& config, std::string_view id) {
  for (const auto& p : config.presets)
    if (p.id() == id) return &p;
  return nullptr;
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

bool ask_quit() {
  Gtk::MessageDialog dialog("Quit Corvane?", false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
  dialog.set_secondary_text("The hotkey menu and the tray icon stop working until Corvane is started again.");
  dialog.add_button("Cancel", Gtk::RESPONSE_CANCEL);
  dialog.add_button("Quit", Gtk::RESPONSE_OK);
  dialog.set_default_response(Gtk::RESPONSE_CANCEL);
  dialog.set_position(Gtk::WIN_POS_MOUSE);
  dialog.set_keep_above(true);
  gui::present_now(dialog);
  return dialog.run() == Gtk::RESPONSE_OK;
}

// How a placement is carried out: started on the daemon's main loop, or
// (without one) run to its end here.
using PlaceFn = std::function<void(WindowId, x11::Aim)>;

// Runs a preset or a window action on `win`.  An action that needs
// confirmation asks `confirm`; an empty `confirm` means go ahead (--force).
void carry_out(X11Backend& backend, const model::Config& config, const std::string& id, WindowId win,
               const ConfirmFn& confirm, const PlaceFn& place = {}) {
  auto placed = [&](x11::Aim aim) {
    if (place) return place(win, std::move(aim));
    x11::Placement p(backend.display(), win, std::move(aim));
    x11::finish(backend.display(), p);
  };
  std::string action;
  if (model::is_builtin(id)) {
    action = id;
  } else {
    const model::Preset* preset = find_preset(config, id);
    if (!preset) throw ValueError("unknown action: " + quote_cut(id));
    if (!preset->is_action()) return placed(x11::preset_aim(*preset));
    action = *preset->action();
  }
  if (auto aim = x11::placement_action(backend.display(), win, action)) return placed(std::move(*aim));
  backend.dispatch_action(win, action, confirm ? confirm : ConfirmFn([](std::string_view, WindowId) { return true; }));
}

// Counts the menu item handlers running (they may run a nested main loop).
struct InMenuCallback {
  explicit InMenuCallback(int& n) : n_(n) { ++n_; }
  ~InMenuCallback() { --n_; }
  InMenuCallback(const InMenuCallback&) = delete;
  InMenuCallback& operator=(const InMenuCallback&) = delete;
  int& n_;
};

// The window action `id` stands for: itself, or what its action preset runs.
std::optional<std::string> window_action_of(const model::Config& config, const std::string& id) {
  if (model::is_window_action(id)) return id;
  const model::Preset* preset = find_preset(config, id);
  if (preset && preset->is_action()) return *preset->action();
  return std::nullopt;
}

bool needs_confirmation(const model::Config& config, const std::string& id) {
  auto action = window_action_of(config, id);
  return action && model::requires_confirmation(*action);
}

bool kills(const model::Config& config, const std::string& id) { return window_action_of(config, id) == "kill"; }

bool is_known_action(const model::Config& config, const std::string& id) {
  return model::is_builtin(id) || find_preset(config, id) != nullptr;
}

}  // namespace

Daemon::Daemon(model::Config config, std::filesystem::path config_path, std::string badge)
    : config_(std::move(config)),
      config_path_(std::move(config_path)),
      badge_(std::move(badge)),
      backend_(std::make_unique<X11Backend>()),
      placements_(std::make_unique<PlacementWatch>(backend_->display(), [this](WindowId, const std::exception& e) {
        report("placing a window", e);
      })) {
  confirm_kill_ = [this](std::string_view, WindowId win) { return ask_kill(win); };
}

Daemon::~Daemon() {
  for (unsigned id : signal_sources_) g_source_remove(id);
  for (unsigned id : {menu_idle_, menu_prepare_idle_})
    if (id) g_source_remove(id);
  prefs_.reset();
  drop_menu();
  retired_.clear();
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
}

void Daemon::report(const std::string& what, const std::exception& e) {
  std::fprintf(stderr, "cvn: %s: %s\n", what.c_str(), cvn::describe_error(e).c_str());
}

int Daemon::run() {
  // Ended by the session (or Ctrl+C in a terminal): leave like a quit
  // request does, socket removed and lock released.
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    signal_sources_.push_back(g_unix_signal_add(
        sig,
        [](gpointer self) -> gboolean {
          static_cast<Daemon*>(self)->quit();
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
  prepare_menu_when_idle();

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
      std::fprintf(stderr, "cvn: the socket %s had been removed; it is there again\n", paths::socket_path().c_str());
    socket_trouble_.clear();
  } catch (const AlreadyRunning& e) {
    // Another daemon took over the path meanwhile: it serves the user now.
    std::fprintf(stderr, "cvn: another Corvane took over (%s); this one quits\n", e.what());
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

Json Daemon::handle(const Json& request) {
  const Json& cmd = request.at("cmd");
  if (cmd == "menu") {
    show_menu();
    return nullptr;
  }
  if (cmd == "quit") {
    // Quit after the reply has gone out.
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<Daemon*>(self)->quit();
          return G_SOURCE_REMOVE;
        },
        this);
    return nullptr;
  }
  if (cmd == "dispatch") {
    auto action = request.find("action");
    auto rule = request.find("rule");
    if (action == request.end() || !action->is_string()) return err("dispatch needs an action id");
    if (rule == request.end() || !rule->is_string()) return err("dispatch needs a rule");
    if (*rule != "active") return err("unknown rule: " + shown(*rule));
    std::string id = action->get<std::string>();
    if (!is_known_action(config_, id)) return err(unknown_action_text(id, config_path_));
    bool force = false;
    if (auto f = request.find("force"); f != request.end()) force = f->is_boolean() && f->get<bool>();
    auto win = backend_->active_window();
    if (!win) return err("no active window");
    refuse_own_kill(id, *win);
    if (needs_confirmation(config_, id) && !force) {
      // The question must not hold the reply (nor the main loop) hostage:
      // ask from an idle callback.
      struct Pending {
        Daemon* daemon;
        std::string id;
        WindowId win;
      };
      g_idle_add_full(
          G_PRIORITY_DEFAULT_IDLE,
          [](gpointer data) -> gboolean {
            auto* p = static_cast<Pending*>(data);
            try {
              p->daemon->dispatch(p->id, p->win, false);
            } catch (const std::exception& e) {
              p->daemon->report(p->id, e);
            }
            return G_SOURCE_REMOVE;
          },
          new Pending{this, id, *win}, [](gpointer data) { delete static_cast<Pending*>(data); });
      return nullptr;
    }
    dispatch(id, *win, force);
    return nullptr;
  }
  return err("unknown command: " + shown(cmd));
}

void Daemon::refuse_own_kill(const std::string& action, WindowId win) const {
  if (!kills(config_, action)) return;
  // The daemon's windows come from GTK's connection; the backend's own
  // connection makes none, but it is this process all the same.
  GdkDisplay* display = gdk_display_get_default();
  bool own = backend_->made_by_this_connection(win) ||
             (display && GDK_IS_X11_DISPLAY(display) && x11::made_by(gdk_x11_display_get_xdisplay(display), win));
  if (own) throw OwnWindowKill();
}

void Daemon::dispatch(const std::string& action, WindowId win, bool force) {
  refuse_own_kill(action, win);
  // Whatever comes now for the window replaces a placement still in flight.
  placements_->cancel(win);
  carry_out(*backend_, config_, action, win, force ? ConfirmFn() : confirm_kill_,
            [this](WindowId w, x11::Aim aim) { placements_->start(w, std::move(aim)); });
}

void Daemon::show_menu() {
  auto win = backend_->active_window();
  if (!win) throw ValueError("no active window");
  // Deferred: the request's reply goes out first.  One popup at most waits;
  // a newer request only changes its window.
  menu_wanted_for_ = *win;
  if (menu_idle_) return;
  menu_idle_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer self) -> gboolean {
        auto* d = static_cast<Daemon*>(self);
        d->menu_idle_ = 0;
        try {
          d->popup_menu(d->menu_wanted_for_);
        } catch (const std::exception& e) {
          d->report("menu", e);
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void Daemon::prepare_menu_when_idle() {
  if (menu_prepare_idle_) return;
  menu_prepare_idle_ = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer self) -> gboolean {
        auto* d = static_cast<Daemon*>(self);
        d->menu_prepare_idle_ = 0;
        // A menu on screen stays as it is; the next request rebuilds it.
        if (d->menu_ && d->menu_->get_visible()) return G_SOURCE_REMOVE;
        try {
          // Rows of a framed window, the usual kind: the first popup then
          // only has to put its texts in.
          d->build_menu(input::Header(input::window_size_header(model::Rect(0, 0, 1, 1), model::Extents{1, 1, 1, 1})));
          // Styled, sized and given its X window now, not at the first popup.
          gtk_widget_realize(GTK_WIDGET(d->menu_->gobj()));
          GtkRequisition natural;
          gtk_widget_get_preferred_size(GTK_WIDGET(d->menu_->gobj()), nullptr, &natural);
        } catch (const std::exception& e) {
          d->report("menu", e);
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

// The menu is built once per configuration and kept: popping up a menu that
// GTK has realised and styled before costs a fraction of a new one.  Each
// popup only swaps the header rows (they are the items before the first
// separator) for the target window's.
void Daemon::build_menu(const input::Header& header) {
  if (menu_ && menu_config_ == config_) {
    detail::set_menu_header(*menu_, header);
    return;
  }
  retire_menu();
  menu_ = input::build_gtk_menu(input::build_action_menu(config_),
                                {
                                    .on_action =
                                        [this](const std::string& id) {
                                          InMenuCallback busy(menu_callbacks_);
                                          on_action(id, menu_target_);
                                        },
                                    .on_configure =
                                        [this] {
                                          InMenuCallback busy(menu_callbacks_);
                                          on_configure();
                                        },
                                    .on_quit =
                                        [this] {
                                          InMenuCallback busy(menu_callbacks_);
                                          on_quit_clicked();
                                        },
                                    .force_underline = true,
                                    .header = header,
                                });
  menu_config_ = config_;
}

void Daemon::popup_menu(WindowId win) {
  // Already up on that window (a repeated hotkey): it stays as it is.
  if (menu_ && menu_->get_visible() && win == menu_target_ && menu_config_ == config_) return;
  auto geo = backend_->geometry(win);
  auto header = input::window_size_header(geo.outer, geo.extents);
  if (menu_) {
    cancel_popup(*menu_);
    menu_->popdown();
  }
  build_menu(input::Header(header));
  menu_target_ = win;
  popup_at_pointer(*menu_, [] {
    std::fprintf(stderr, "cvn: the menu could not take the keyboard; another program holds it\n");
  });
}

namespace {

void set_label_text(Gtk::Widget* w, const std::string& text) {
  auto* label = dynamic_cast<Gtk::Label*>(w);
  if (label && label->get_text() != text) label->set_text(text);
}

// Puts `header`'s texts into the menu's header rows when they have the same
// layout (rows of the same kinds, right-hand texts in the same rows): GTK
// then only lays the changed labels out again, where new rows would have to
// be styled and sized from nothing on every popup.  False when the layouts
// differ (nothing is changed then).
bool retext_header(const std::vector<Gtk::Widget*>& rows, const input::Header& header) {
  const auto& wanted = header.rows();
  if (rows.size() != wanted.size()) return false;
  std::vector<std::vector<Gtk::Widget*>> parts;  // per pair row: its box's children
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(rows[i]);
    if (!item) return false;
    Gtk::Widget* child = item->get_child();
    if (std::holds_alternative<std::string>(wanted[i])) {
      if (!dynamic_cast<Gtk::Label*>(child)) return false;
      parts.emplace_back();
      continue;
    }
    auto* box = dynamic_cast<Gtk::Box*>(child);
    if (!box) return false;
    const auto& pair = std::get<input::HeaderPair>(wanted[i]);
    auto children = box->get_children();
    if (children.size() != (pair.second.empty() ? 1u : 3u) || !dynamic_cast<Gtk::Label*>(children.front()) ||
        !dynamic_cast<Gtk::Label*>(children.back()))
      return false;
    parts.push_back(std::move(children));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (const auto* text = std::get_if<std::string>(&wanted[i])) {
      set_label_text(static_cast<Gtk::MenuItem*>(rows[i])->get_child(), *text);
      continue;
    }
    const auto& pair = std::get<input::HeaderPair>(wanted[i]);
    set_label_text(parts[i].front(), pair.first);
    if (!pair.second.empty()) set_label_text(parts[i].back(), pair.second);
  }
  return true;
}

}  // namespace

void detail::set_menu_header(Gtk::Menu& menu, const input::Header& header) {
  std::vector<Gtk::Widget*> rows;
  for (Gtk::Widget* w : menu.get_children()) {
    if (dynamic_cast<Gtk::SeparatorMenuItem*>(w)) break;
    rows.push_back(w);
  }
  if (retext_header(rows, header)) return;
  // The renderer's own header rows, moved over from a menu of nothing else.
  auto fresh = input::build_gtk_menu({}, {
                                             .on_action = [](const std::string&) {},
                                             .on_configure = {},
                                             .on_quit = {},
                                             .force_underline = true,
                                             .header = header,
                                         });
  for (Gtk::Widget* old : menu.get_children()) {
    if (dynamic_cast<Gtk::SeparatorMenuItem*>(old)) break;
    menu.remove(*old);
    delete old;  // a managed widget outlives its removal otherwise
  }
  int pos = 0;
  for (Gtk::Widget* row : fresh->get_children()) {
    if (dynamic_cast<Gtk::SeparatorMenuItem*>(row)) break;
    auto* item = dynamic_cast<Gtk::MenuItem*>(row);
    if (!item) continue;
    item->reference();
    fresh->remove(*item);
    menu.insert(*item, pos++);
    item->unreference();
  }
}

void Daemon::drop_menu() {
  if (!menu_) return;
  cancel_popup(*menu_);
  menu_->popdown();
  menu_.reset();
}

void Daemon::retire_menu() {
  if (!menu_) return;
  cancel_popup(*menu_);
  menu_->popdown();
  retired_.push_back(std::move(menu_));
  // A menu whose item handler is still running (a nested question) must
  // outlive it: free old menus only once no handler runs.
  Glib::signal_idle().connect([this] {
    if (menu_callbacks_ > 0) return true;
    retired_.clear();
    return false;
  });
}

void Daemon::on_action(const std::string& id, WindowId win) {
  try {
    if (!win) {
      // From the tray: the window that was active before the tray took focus.
      auto active = backend_->active_window();
      if (!active) throw ValueError("no active window");
      win = *active;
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
      [this] {
        // Not from inside the window's own teardown.
        Glib::signal_idle().connect_once([this] { prefs_.reset(); });
      },
      [this](const model::Preset& preset, unsigned long xid) { return test_preset(preset, xid); });
  if (!load_problems_.empty()) prefs_->show_load_problems(load_problems_);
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

model::ApplyResult Daemon::apply_config(const model::Config& edited) {
  try {
    model::save_config(config_path_, edited);
  } catch (const std::exception& e) {
    report("saving the configuration", e);  // the error names the file
    return {.ok = false, .saved = false, .failed = {}, .error = cvn::describe_error(e), .not_applied = {}};
  }
  config_ = edited;
  load_problems_.clear();  // the file now holds what the window showed
  std::vector<std::string> problems = take_general_settings(
      config_.general.tray_enabled ? render_badge_in_child(config_.general.status_badge_color) : std::string());
  prepare_menu_when_idle();
  // The daemon grabs no keys itself (the desktop binds the trigger), so no
  // key combination can be in use.
  const bool ok = problems.empty();
  return {.ok = ok, .saved = true, .failed = {}, .error = {}, .not_applied = std::move(problems)};
}

std::optional<std::string> Daemon::test_preset(const model::Preset& preset, WindowId xid) {
  try {
    if (preset.is_action()) {
      // Killing the test window would kill its X client: this daemon.
      if (model::requires_confirmation(*preset.action()))
        return "Kill is not tried on the test window (it would end Corvane itself)";
      if (auto aim = x11::placement_action(backend_->display(), xid, *preset.action()))
        placements_->start(xid, std::move(*aim));
      else
        backend_->dispatch_action(xid, *preset.action(), confirm_kill_);
      return std::nullopt;
    }
    // What goes wrong later is reported like any placement's trouble.
    placements_->start(xid, x11::preset_aim(preset));
    return std::nullopt;
  } catch (const std::exception& e) {
    return cvn::describe_error(e);
  }
}

bool Daemon::ask_kill(WindowId win) {
  if (quitting_) return false;
  if (auto open = kill_questions_.find(win); open != kill_questions_.end()) {
    gui::present_now(*open->second);
    return false;
  }
  std::optional<std::string> name = backend_->window_name(win);
  // The question runs a nested main loop; forget it on every way out.
  struct Forget {
    std::map<WindowId, Gtk::Dialog*>& questions;
    WindowId win;
    ~Forget() { questions.erase(win); }
  } forget{kill_questions_, win};
  return confirm_kill_dialog(std::move(name), nullptr, [this, win](Gtk::Dialog& d) { kill_questions_[win] = &d; });
}

void Daemon::on_quit_clicked() {
  if (quitting_) return;
  if (config_.general.confirm_before_exit && !ask_quit()) return;
  quit();
}

}  // namespace cvn::app

namespace cvn::app {

std::string unknown_action_text(std::string_view id, const std::filesystem::path& config_path) {
  return "unknown action: " + quote_cut(id) + " (not a window action, and no preset in " + config_path.string() +
         " has this id)";
}

int run_one_shot(const model::Config& config, const std::filesystem::path& config_path, const std::string& action,
                 bool force) {
  if (!is_known_action(config, action)) {
    std::fprintf(stderr, "cvn: %s\n", unknown_action_text(action, config_path).c_str());
    return 1;
  }
  bool ask = needs_confirmation(config, action) && !force;
  if (ask && !gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr,
                 "cvn: kill asks for confirmation, and no dialog can be shown without a display; "
                 "use --force to kill without asking\n");
    return 1;
  }
  try {
    X11Backend backend;
    auto win = backend.active_window();
    if (!win) throw ValueError("no active window");
    ConfirmFn confirm;
    if (ask) {
      Gtk::Main::init_gtkmm_internals();
      confirm = make_kill_confirm([&backend](WindowId w) { return backend.window_name(w); });
    }
    carry_out(backend, config, action, *win, confirm);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cvn: %s\n", cvn::describe_error(e).c_str());
    return 1;
  }
}

}  // namespace cvn::app
