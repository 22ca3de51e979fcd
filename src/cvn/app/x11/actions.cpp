// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The window actions: maximize, restore, minimize, the toggles, close and
// kill, the wait for the window manager to maximize or minimize, and the aim
// of centring.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "cvn/app/x11/backend.hpp"
#include "cvn/app/x11/error_trap.hpp"
#include "cvn/app/x11/messages.hpp"
#include "cvn/app/x11/properties.hpp"
#include "cvn/app/x11/windows.hpp"
#include "cvn/core/errors.hpp"
#include "cvn/core/frame.hpp"
#include "cvn/core/stock_actions.hpp"
#include "cvn/core/text.hpp"

namespace cvn::app::x11 {

void unminimize(Display* dpy, WindowId win) {
  require_window(dpy, win);
  ErrorTrap trap(dpy);
  if (has_state(window_state(dpy, win), "_NET_WM_STATE_HIDDEN") || is_iconic(dpy, win))
    send_to_root(dpy, win, "_NET_ACTIVE_WINDOW", {SOURCE_PAGER, CurrentTime, 0});
  if (trap.sync() != 0) window_gone(win);
}

Aim centre_aim() {
  return [](const WindowGeometry& geo, const std::optional<model::Rect>& granted) {
    return model::centre_in_workarea(geo.monitor, geo.outer, geo.extents, granted);
  };
}

bool waits_for_state(std::string_view action) { return action == "maximize" || action == "minimize"; }

struct StateChange::Impl {
  Impl(Display* d, WindowId w, bool max, Clock::time_point until) : dpy(d), win(w), maximize(max), deadline(until) {}

  Display* dpy;
  WindowId win;
  bool maximize;
  Clock::time_point deadline;
  std::optional<WatchWindow> watch;
  bool changed = false;  // a property of the window changed since the last look
  bool done = false;
  std::exception_ptr error;

  // Does the window manager list the window in the state asked for?
  // Minimized is ICCCM's iconic state (openbox lists _NET_WM_STATE_HIDDEN a
  // moment before it).
  bool there() const {
    if (!maximize) return is_iconic(dpy, win);
    const std::vector<long> atoms = get_cardinals(dpy, win, atom(dpy, "_NET_WM_STATE"), XA_ATOM);
    auto listed = [&](const char* name) {
      return std::find(atoms.begin(), atoms.end(), static_cast<long>(atom(dpy, name))) != atoms.end();
    };
    return listed("_NET_WM_STATE_MAXIMIZED_VERT") && listed("_NET_WM_STATE_MAXIMIZED_HORZ");
  }

  void end(std::exception_ptr e = nullptr) {
    done = true;
    error = std::move(e);
    try {
      watch.reset();
    } catch (...) {
    }
  }
};

StateChange::StateChange(Display* dpy, WindowId win, std::string_view action, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>(dpy, win, action == "maximize", Clock::now() + timeout)) {
  if (!waits_for_state(action)) throw ValueError("not a state to wait for: " + quote(action));
  ErrorTrap trap(dpy);
  // Selected before the first look: no change can come between the two.
  XSelectInput(dpy, win, PropertyChangeMask);
  impl_->watch.emplace(dpy, win, None);
  if (impl_->there()) {
    impl_->end();
  } else if (impl_->maximize) {
    change_state(dpy, win, STATE_ADD, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
  } else {
    XIconifyWindow(dpy, win, DefaultScreen(dpy));
  }
  if (trap.sync() != 0) {
    impl_->end();
    window_gone(win);
  }
}

StateChange::~StateChange() = default;

WindowId StateChange::window() const { return impl_->win; }

void StateChange::take_event(const WindowEvent& event) {
  if (!impl_->done && impl_->watch && impl_->watch->watches(event.window)) impl_->changed = true;
}

void StateChange::step() {
  Impl& s = *impl_;
  if (s.done) return;
  try {
    // Looked at only when the window changed, and once more at the end.
    const bool late = Clock::now() >= s.deadline;
    if (!s.changed && !late) return;
    s.changed = false;
    if (s.there()) return s.end();
    require_window(s.dpy, s.win);
    if (late)
      throw NotCarriedOut(s.maximize ? "the window manager did not maximize the window"
                                     : "the window manager did not minimize the window");
  } catch (...) {
    s.end(std::current_exception());
  }
}

bool StateChange::finished() const { return impl_->done; }

std::optional<WindowRequest::Clock::time_point> StateChange::wake_at() const {
  if (impl_->done) return std::nullopt;
  return impl_->deadline;
}

void StateChange::end_by(Clock::time_point at) { impl_->deadline = std::min(impl_->deadline, at); }

void StateChange::check() const {
  if (impl_->error) std::rethrow_exception(impl_->error);
}

void window_action(Display* dpy, WindowId win, std::string_view action) {
  if (!model::is_window_action(action)) throw ValueError("unknown window action: " + quote(action));
  require_window(dpy, win);
  if (waits_for_state(action)) {
    StateChange change(dpy, win, action);
    return finish(dpy, change);
  }
  ErrorTrap trap(dpy);
  if (action == "restore") {
    unminimize(dpy, win);
    Placement leave(dpy, win, Aim{});
    finish(dpy, leave);
  } else if (action == "always-on-top" || action == "fullscreen") {
    // Toggled here, by an explicit add or remove: some window managers
    // (muffin) do not take a toggle of the above state back.
    const char* name = action == "fullscreen" ? "_NET_WM_STATE_FULLSCREEN" : "_NET_WM_STATE_ABOVE";
    change_state(dpy, win, has_state(window_state(dpy, win), name) ? STATE_REMOVE : STATE_ADD, name);
  } else if (action == "close") {
    if (wm_supports(dpy, "_NET_CLOSE_WINDOW")) {
      send_to_root(dpy, win, "_NET_CLOSE_WINDOW", {CurrentTime, SOURCE_PAGER});
    } else {
      Atom* protocols = nullptr;
      int n = 0;
      bool deletable = false;
      Atom del = atom(dpy, "WM_DELETE_WINDOW");
      if (XGetWMProtocols(dpy, win, &protocols, &n)) {
        deletable = std::find(protocols, protocols + n, del) != protocols + n;
        XFree(protocols);
      }
      if (!deletable) throw X11Error("window " + hex_id(win) + " cannot be closed by request");
      XEvent ev{};
      ev.xclient.type = ClientMessage;
      ev.xclient.window = win;
      ev.xclient.message_type = atom(dpy, "WM_PROTOCOLS");
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = static_cast<long>(del);
      ev.xclient.data.l[1] = CurrentTime;
      XSendEvent(dpy, win, False, NoEventMask, &ev);
    }
  } else if (action == "kill") {
    XKillClient(dpy, win);
  }
  if (trap.sync() != 0) window_gone(win);
}

}  // namespace cvn::app::x11
