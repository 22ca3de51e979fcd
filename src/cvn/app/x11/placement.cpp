// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The placement state machine: leaves the maximized, fullscreen and shaded
// states, measures, asks for the aim's rectangle and waits for the window
// manager to settle.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "cvn/app/x11/backend.hpp"
#include "cvn/app/x11/error_trap.hpp"
#include "cvn/app/x11/messages.hpp"
#include "cvn/app/x11/properties.hpp"
#include "cvn/app/x11/windows.hpp"
#include "cvn/core/errors.hpp"
#include "cvn/core/frame.hpp"

namespace cvn::app::x11 {

using model::Extents;
using model::Monitor;
using model::Px;
using model::Rect;

namespace {

using Clock = std::chrono::steady_clock;

int gravity_of(Display* dpy, WindowId win) {
  XSizeHints hints{};
  long supplied = 0;
  if (XGetWMNormalHints(dpy, win, &hints, &supplied) && (hints.flags & PWinGravity)) return hints.win_gravity;
  return NorthWestGravity;
}

void check_x_range(const Rect& c, const Rect& target) {
  auto fits16 = [](Px v) { return v >= std::numeric_limits<short>::min() && v <= std::numeric_limits<short>::max(); };
  if (c.w() < 1 || c.h() < 1 || c.w() > 32767 || c.h() > 32767 || !fits16(c.x()) || !fits16(c.y()))
    throw ValueError("window geometry out of range: " + model::repr(target));
}


// A client window's rectangle with the window manager's frame around it and
// the invisible borders inside it.
struct Frame {
  Rect client;
  Extents frame;
  Extents csd;
};

// The four reads go out together: one round trip, where one after the other
// took four (a placement reads the frame at every step).
std::optional<Frame> frame_of(Display* dpy, WindowId win) {
  xcb_connection_t* c = XGetXCBConnection(dpy);
  auto xwin = static_cast<xcb_window_t>(win);
  auto geometry_cookie = xcb_get_geometry(c, xwin);
  auto translate_cookie =
      xcb_translate_coordinates(c, xwin, static_cast<xcb_window_t>(DefaultRootWindow(dpy)), 0, 0);
  PendingProperty frame(c, win, atom(dpy, "_NET_FRAME_EXTENTS"), XA_CARDINAL);
  PendingProperty csd(c, win, atom(dpy, "_GTK_FRAME_EXTENTS"), XA_CARDINAL);
  xcb_flush(c);
  xcb_generic_error_t* error = nullptr;
  XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometry_cookie, &error), &std::free);
  std::free(std::exchange(error, nullptr));
  XcbReply<xcb_translate_coordinates_reply_t> translated(xcb_translate_coordinates_reply(c, translate_cookie, &error),
                                                         &std::free);
  std::free(std::exchange(error, nullptr));
  auto extents = [](std::vector<long> v) { return v.size() < 4 ? Extents{} : Extents{v[0], v[1], v[2], v[3]}; };
  Extents frame_extents = extents(frame.cardinals());
  Extents csd_extents = extents(csd.cardinals());
  if (!geometry || !translated || !translated->same_screen) return std::nullopt;
  return Frame{Rect(translated->dst_x, translated->dst_y, geometry->width, geometry->height), frame_extents,
               csd_extents};
}

// Asks for the client window at `want` (root coordinates).
void request_move_resize(Display* dpy, WindowId win, const Rect& want, const Extents& frame) {
  ErrorTrap trap(dpy);
  if (wm_supports(dpy, "_NET_MOVERESIZE_WINDOW")) {
    // NorthWest gravity: x and y place the frame's top-left corner.  (With
    // static gravity openbox puts a window back off by its frame when it
    // later leaves fullscreen.)
    long flags = NorthWestGravity | (1L << 8) | (1L << 9) | (1L << 10) | (1L << 11) | (SOURCE_PAGER << 12);
    send_to_root(dpy, win, "_NET_MOVERESIZE_WINDOW",
                 {flags, want.x() - frame.left, want.y() - frame.top, want.w(), want.h()});
  } else {
    // A plain configure request: the position is read per the window's
    // gravity, the frame's top-left corner for the usual NorthWest.
    Px x = want.x(), y = want.y();
    if (gravity_of(dpy, win) != StaticGravity) {
      x -= frame.left;
      y -= frame.top;
    }
    XMoveResizeWindow(dpy, win, static_cast<int>(x), static_cast<int>(y), static_cast<unsigned>(want.w()),
                      static_cast<unsigned>(want.h()));
  }
  if (trap.sync() != 0) window_gone(win);
}


// The states a placement leaves first.
const char* const PLACEMENT_STATES[] = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                                        "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SHADED"};

std::vector<std::string> held_states(const std::vector<std::string>& state) {
  std::vector<std::string> held;
  for (const char* s : PLACEMENT_STATES)
    if (has_state(state, s)) held.emplace_back(s);
  return held;
}

// Once the states are gone: how long the window manager and the client must
// have been quiet (the manager redecorates, the client redraws its borders)
// before the window is measured.
constexpr std::chrono::milliseconds RESTORE_QUIET{120};
// After a move: how long the window must have been quiet after its last
// reconfiguration for the placement to count as settled, whatever the
// window manager made of it (a terminal never reaches a size between two
// of its cells).
constexpr std::chrono::milliseconds MOVE_QUIET{250};
// How often a placement asks again when the frame changes under it.
constexpr int MAX_RESENDS = 3;
// How often a placement asks to leave the states that come back.
constexpr int MAX_LEAVE_ROUNDS = 4;

}  // namespace

Aim rect_aim(const Rect& target) {
  return [target](const WindowGeometry&, const std::optional<Rect>& granted) {
    return granted ? Rect(target.x(), target.y(), granted->w(), granted->h()) : target;
  };
}


namespace {

// The window's size hints (WM_NORMAL_HINTS); nothing when it has none.
std::optional<model::SizeHints> size_hints(Display* dpy, WindowId win) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(dpy, win, &hints, &supplied)) return std::nullopt;
  auto given = [&](long flag, int v) { return hints.flags & flag ? std::optional<Px>(v) : std::nullopt; };
  auto ratio = [&](const auto& a) {
    return hints.flags & PAspect ? std::optional<model::Aspect>(model::Aspect{a.x, a.y}) : std::nullopt;
  };
  return model::SizeHints{
      {given(PMinSize, hints.min_width), given(PBaseSize, hints.base_width), given(PMaxSize, hints.max_width),
       given(PResizeInc, hints.width_inc)},
      {given(PMinSize, hints.min_height), given(PBaseSize, hints.base_height), given(PMaxSize, hints.max_height),
       given(PResizeInc, hints.height_inc)},
      ratio(hints.min_aspect),
      ratio(hints.max_aspect)};
}

// The client size the window manager grants for a request of w x h, after
// the window's size hints.
std::pair<Px, Px> granted_size(Display* dpy, WindowId win, Px w, Px h) {
  auto hints = size_hints(dpy, win);
  if (!hints) return {w, h};
  return model::granted_size(*hints, w, h);
}

}  // namespace

struct Placement::Impl {
  enum class Phase { leaving, restoring, moving, done };

  Impl(Display* d, WindowId w, Aim a, std::chrono::milliseconds t) : dpy(d), win(w), aim(std::move(a)), timeout(t) {}

  Display* dpy;
  WindowId win;
  Aim aim;
  std::chrono::milliseconds timeout;
  std::optional<WatchWindow> watch;
  Phase phase = Phase::leaving;
  Clock::time_point leave_deadline;
  Clock::time_point deadline;
  Clock::time_point last_event;
  bool configured = false;  // the window reconfigured since the last request
  int leave_rounds = 0;
  std::vector<std::string> asked;  // the states last asked to leave
  std::optional<WindowGeometry> geo;  // as measured before the move
  std::optional<Frame> used;       // the frame the last request was computed for
  Rect target, want;
  int resends = 0;
  bool regranted = false;  // placed again for a size the window manager chose
  bool inside_workarea = false;  // the first rectangle asked for lay in the work area
  bool asked_change = false;  // states to leave, or a rectangle other than the window's
  bool left_states = false;   // the window manager took the states away
  std::optional<Clock::time_point> end_by;
  Rect reached;
  std::exception_ptr error;

  void step() {
    ErrorTrap trap(dpy);
    auto now = Clock::now();
    switch (phase) {
      case Phase::leaving: {
        auto held = held_states(window_state(dpy, win));
        if (held.empty()) {
          if (leave_rounds == 0) return measure();
          left_states = true;
          phase = Phase::restoring;
          last_event = now;
          return;
        }
        if (now >= leave_deadline || leave_rounds > MAX_LEAVE_ROUNDS) return measure();
        if (held != asked) {
          // Asked again only for what the window manager lists now.
          for (const auto& st : held) change_state(dpy, win, STATE_REMOVE, st.c_str());
          asked = std::move(held);
          ++leave_rounds;
          asked_change = true;
        }
        return;
      }
      case Phase::restoring:
        if (!held_states(window_state(dpy, win)).empty()) {
          phase = Phase::leaving;
          asked.clear();
          return step();
        }
        if (now - last_event >= RESTORE_QUIET || now >= leave_deadline) return measure();
        return;
      case Phase::moving: {
        auto now_frame = frame_of(dpy, win);
        if (!now_frame) window_gone(win);
        if ((now_frame->frame != used->frame || now_frame->csd != used->csd) && resends < MAX_RESENDS) {
          // The frame changed while the window manager catches up: ask again for it.
          used = now_frame;
          request(target);
          ++resends;
          return;
        }
        if (now_frame->client == want || now >= deadline) return done(*now_frame);
        if (configured && now - last_event >= MOVE_QUIET) {
          // Settled elsewhere.  When the window manager chose another size
          // than the one asked, the granted size goes where the aim puts
          // a window of that size (once).
          const Rect& c = now_frame->client;
          if (!regranted && (c.w() != want.w() || c.h() != want.h())) {
            regranted = true;
            Rect granted = model::outer_from_client(c, now_frame->frame, now_frame->csd);
            Rect again = aim(*geo, granted);
            // A size the window manager chose may not fit where the aim
            // puts it (a window that keeps its ratio, grown): it never
            // leaves the work area that the first rectangle lay in.
            if (inside_workarea) again = model::moved_inside(again, geo->monitor.workarea());
            if (again != granted) {
              used = now_frame;
              request(again);
              return;
            }
          }
          return done(*now_frame);
        }
        return;
      }
      case Phase::done:
        return;
    }
  }

  void measure() {
    if (!aim || (end_by && Clock::now() >= *end_by)) {
      // Nothing to move, or no time left to see a move through.
      auto now_frame = frame_of(dpy, win);
      if (!now_frame) window_gone(win);
      if (aim) asked_change = true;
      return done(*now_frame);
    }
    geo = window_geometry(dpy, win);
    used = Frame{geo->client, geo->extents, geo->csd};
    // A window with size increments (a terminal) or limits gets a size of
    // its own: ask for that one where the aim puts a window of that size.
    Rect first = aim(*geo, std::nullopt);
    Rect c = model::client_from_outer(first, used->frame, used->csd);
    auto [gw, gh] = granted_size(dpy, win, c.w(), c.h());
    if (gw != c.w() || gh != c.h())
      first = aim(*geo, Rect(first.x(), first.y(), first.w() + gw - c.w(), first.h() + gh - c.h()));
    inside_workarea = model::lies_inside(first, geo->monitor.workarea());
    if (first != geo->outer) asked_change = true;
    request(first);
    phase = Phase::moving;
    deadline = Clock::now() + timeout;
    if (end_by) deadline = std::min(deadline, *end_by);
  }

  void request(const Rect& outer) {
    target = outer;
    want = model::client_from_outer(target, used->frame, used->csd);
    check_x_range(want, target);
    request_move_resize(dpy, win, want, used->frame);
    configured = false;
  }

  // Ends with the window where `last`, just measured, says it is.
  void done(const Frame& last) {
    phase = Phase::done;
    reached = model::outer_from_client(last.client, last.frame, last.csd);
    watch.reset();
    const bool moved = geo && reached != geo->outer;
    if (asked_change && !moved && !left_states) {
      try {
        throw NotCarriedOut(aim ? "the window manager did not move the window"
                                : "the window manager did not restore the window");
      } catch (...) {
        error = std::current_exception();
      }
    }
  }

  void fail() {
    error = std::current_exception();
    phase = Phase::done;
    try {
      watch.reset();
    } catch (...) {
    }
  }
};

Placement::Placement(Display* dpy, WindowId win, Aim aim, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>(dpy, win, std::move(aim), timeout)) {
  ErrorTrap trap(dpy);
  impl_->watch.emplace(dpy, win);
  impl_->last_event = Clock::now();
  impl_->leave_deadline = impl_->last_event + LEAVE_TIMEOUT;
  step();
}

Placement::~Placement() = default;

void Placement::end_by(Clock::time_point at) {
  Impl& s = *impl_;
  s.end_by = at;
  s.leave_deadline = std::min(s.leave_deadline, at);
  if (s.phase == Impl::Phase::moving) s.deadline = std::min(s.deadline, at);
}

WindowId Placement::window() const { return impl_->win; }

void Placement::take_event(WindowId about, int type) {
  if (impl_->phase == Impl::Phase::done || !impl_->watch || !impl_->watch->watches(about)) return;
  impl_->last_event = Clock::now();
  if (type == ConfigureNotify) impl_->configured = true;
}

void Placement::step() {
  try {
    impl_->step();
  } catch (...) {
    impl_->fail();
  }
}

bool Placement::finished() const { return impl_->phase == Impl::Phase::done; }

std::optional<Clock::time_point> Placement::wake_at() const {
  const Impl& s = *impl_;
  switch (s.phase) {
    case Impl::Phase::leaving:
      return s.leave_deadline;
    case Impl::Phase::restoring:
      return std::min(s.last_event + RESTORE_QUIET, s.leave_deadline);
    case Impl::Phase::moving:
      return s.configured ? std::min(s.last_event + MOVE_QUIET, s.deadline) : s.deadline;
    case Impl::Phase::done:
      break;
  }
  return std::nullopt;
}

void Placement::check() const {
  if (impl_->error) std::rethrow_exception(impl_->error);
}

Rect Placement::result() const {
  check();
  return impl_->reached;
}

void pump(Display* dpy, const std::vector<WindowRequest*>& requests) {
  while (XEventsQueued(dpy, QueuedAfterReading) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    for (WindowRequest* r : requests) r->take_event(ev.xany.window, ev.type);
  }
  for (WindowRequest* r : requests)
    if (!r->finished()) r->step();
  XFlush(dpy);
}

void finish(Display* dpy, WindowRequest& request) {
  for (;;) {
    pump(dpy, {&request});
    if (request.finished()) break;
    if (XEventsQueued(dpy, QueuedAlready) > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*request.wake_at() - Clock::now());
    pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
    int r = poll(&pfd, 1, static_cast<int>(std::max<long>(left.count(), 0) + 1));
    if (r < 0 && errno != EINTR) throw_os_error(errno, "poll on the X connection");
  }
  request.check();
}

Rect apply(Display* dpy, WindowId win, const Rect& target, std::chrono::milliseconds timeout) {
  Placement p(dpy, win, rect_aim(target), timeout);
  finish(dpy, p);
  return p.result();
}

Rect place(Display* dpy, WindowId win, Aim aim, std::chrono::milliseconds timeout) {
  Placement p(dpy, win, std::move(aim), timeout);
  finish(dpy, p);
  return p.result();
}

}  // namespace cvn::app::x11
