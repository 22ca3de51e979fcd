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
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "cvn/app/x11/backend.hpp"
#include "cvn/app/x11/error_trap.hpp"
#include "cvn/app/x11/messages.hpp"
#include "cvn/app/x11/monitors.hpp"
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

void check_x_range(const Rect& c, const Rect& target) {
  auto fits16 = [](Px v) { return v >= std::numeric_limits<short>::min() && v <= std::numeric_limits<short>::max(); };
  if (c.w() < 1 || c.h() < 1 || c.w() > 32767 || c.h() > 32767 || !fits16(c.x()) || !fits16(c.y()))
    throw ValueError("window geometry out of range: " + model::repr(target));
}


using Frame = FrameRead;

// The frame now: one round trip (a placement reads it at every step).
std::optional<Frame> frame_of(Display* dpy, WindowId win) {
  PendingFrame reads(dpy, win);
  xcb_flush(XGetXCBConnection(dpy));
  return reads.get();
}

// The window's size hints as WM_NORMAL_HINTS holds them: 18 items, or 15 in
// the oldest form, without the base size and the gravity (read as Xlib's
// XGetWMNormalHints reads them).
struct NormalHints {
  std::optional<model::SizeHints> hints;  // nothing when the window has none
  int gravity = NorthWestGravity;
};

NormalHints normal_hints_from(const std::vector<long>& v) {
  constexpr std::size_t OLD_ITEMS = 15, ITEMS = 18;
  if (v.size() < OLD_ITEMS) return {};
  long flags = v[0] & (USPosition | USSize | PPosition | PSize | PMinSize | PMaxSize | PResizeInc | PAspect);
  if (v.size() >= ITEMS) flags |= v[0] & (PBaseSize | PWinGravity);
  auto given = [&](long flag, std::size_t at) {
    return flags & flag ? std::optional<Px>(static_cast<int>(v[at])) : std::nullopt;
  };
  auto ratio = [&](std::size_t at) {
    return flags & PAspect
               ? std::optional<model::Aspect>(model::Aspect{static_cast<int>(v[at]), static_cast<int>(v[at + 1])})
               : std::nullopt;
  };
  NormalHints out;
  out.hints = model::SizeHints{{given(PMinSize, 5), given(PBaseSize, 15), given(PMaxSize, 7), given(PResizeInc, 9)},
                               {given(PMinSize, 6), given(PBaseSize, 16), given(PMaxSize, 8), given(PResizeInc, 10)},
                               ratio(11),
                               ratio(13)};
  if (flags & PWinGravity) out.gravity = static_cast<int>(v[17]);
  return out;
}

// Asks for the client window at `want` (root coordinates).
void request_move_resize(Display* dpy, WindowId win, const Rect& want, const Extents& frame, bool moveresize,
                         int gravity) {
  ErrorTrap trap(dpy);
  if (moveresize) {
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
    if (gravity != StaticGravity) {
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

// Of the states in `state` (_NET_WM_STATE's atoms), those a placement leaves.
std::vector<std::string> held_states(Display* dpy, const std::vector<long>& state) {
  std::vector<std::string> held;
  for (const char* s : PLACEMENT_STATES)
    if (std::find(state.begin(), state.end(), static_cast<long>(atom(dpy, s))) != state.end()) held.emplace_back(s);
  return held;
}

std::vector<long> state_atoms(Display* dpy, WindowId win) {
  return get_cardinals(dpy, win, atom(dpy, "_NET_WM_STATE"), XA_ATOM);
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

// Does the window manager of this check window (_NET_SUPPORTING_WM_CHECK)
// answer a move by reconfiguring the client, all in one go: Metacity and
// Marco ("Metacity (Marco)").  Its name is read once per manager.
bool configure_is_answer(Display* dpy, WindowId check) {
  struct Known {
    Display* dpy = nullptr;
    WindowId check = None;
    bool answers = false;
  };
  thread_local Known known;
  if (known.dpy == dpy && known.check == check) return known.answers;
  ErrorTrap trap(dpy);
  auto name = get_property(dpy, check, atom(dpy, "_NET_WM_NAME"), atom(dpy, "UTF8_STRING"));
  std::string text;
  if (name && name->format == 8 && name->data)
    text.assign(reinterpret_cast<const char*>(name->data.get()), name->count);
  trap.sync();
  known = {dpy, check, text == "Metacity" || text.starts_with("Metacity (")};
  return known.answers;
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
  bool answered = false;    // the window manager has answered the last request
  unsigned long request_serial = 0;  // the connection's serial of the last request
  bool answers_by_configure = false;  // the manager's client ConfigureNotify is its answer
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
  // Read once at the start and kept to the end: a window's size hints and
  // the window manager's supported requests do not change under a
  // placement of a fraction of a second.
  NormalHints hints;
  bool moveresize = false;  // the window manager takes _NET_MOVERESIZE_WINDOW
  std::optional<std::vector<long>> first_state;  // _NET_WM_STATE as read at the start
  std::unique_ptr<PendingGeometry> first_geometry;  // sent with the start's reads

  // Selects the window's events and reads, in one batch with the first
  // measure, what the placement needs of it: the frame it sits in (one
  // more round trip only when the frame is nested deeper than one level
  // below the root), its state, size hints and the manager's supported
  // requests.  Where it needs no state left, the first step measures with
  // the replies already in: key to request in two round trips.
  void start() {
    xcb_connection_t* c = XGetXCBConnection(dpy);
    auto xwin = static_cast<xcb_window_t>(win);
    auto root = static_cast<xcb_window_t>(DefaultRootWindow(dpy));
    const std::uint32_t mask = StructureNotifyMask | PropertyChangeMask;
    auto selected = xcb_change_window_attributes_checked(c, xwin, XCB_CW_EVENT_MASK, &mask);
    auto tree = xcb_query_tree(c, xwin);
    auto top_levels = xcb_query_tree(c, root);
    PendingProperty state(c, win, atom(dpy, "_NET_WM_STATE"), XA_ATOM);
    PendingProperty normal_hints(c, win, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS);
    PendingProperty supported(c, DefaultRootWindow(dpy), atom(dpy, "_NET_SUPPORTED"), XA_ATOM);
    PendingProperty check(c, DefaultRootWindow(dpy), atom(dpy, "_NET_SUPPORTING_WM_CHECK"), XA_WINDOW);
    if (aim) first_geometry = std::make_unique<PendingGeometry>(dpy, win);
    xcb_flush(c);

    XcbReply<xcb_query_tree_reply_t> parent(xcb_query_tree_reply(c, tree, nullptr), &std::free);
    XcbReply<xcb_query_tree_reply_t> roots(xcb_query_tree_reply(c, top_levels, nullptr), &std::free);
    first_state = state.cardinals();
    hints = normal_hints_from(normal_hints.cardinals());
    Atom wanted = atom(dpy, "_NET_MOVERESIZE_WINDOW");
    for (long a : supported.cardinals()) moveresize = moveresize || static_cast<Atom>(a) == wanted;
    const std::vector<long> manager = check.cardinals();
    if (XcbReply<xcb_generic_error_t> e(xcb_request_check(c, selected), &std::free); e || !parent) window_gone(win);

    // The frame: the child of the root that holds the window.
    WindowId frame = None;
    if (parent->parent != root) {
      std::vector<xcb_window_t> tops;
      if (roots) {
        const xcb_window_t* kids = xcb_query_tree_children(roots.get());
        tops.assign(kids, kids + xcb_query_tree_children_length(roots.get()));
      }
      if (std::find(tops.begin(), tops.end(), parent->parent) != tops.end())
        frame = parent->parent;
      else
        frame = top_level_of(dpy, parent->parent);
    }
    if (frame != None) {
      const std::uint32_t frame_mask = StructureNotifyMask;
      // Gone meanwhile: the window is then unmapped or going; its own events tell.
      xcb_discard_reply(
          c, xcb_change_window_attributes_checked(c, static_cast<xcb_window_t>(frame), XCB_CW_EVENT_MASK, &frame_mask)
                 .sequence);
    }
    watch.emplace(dpy, win, frame);
    answers_by_configure = !manager.empty() && configure_is_answer(dpy, static_cast<WindowId>(manager[0]));
  }

  void step() {
    ErrorTrap trap(dpy);
    auto now = Clock::now();
    switch (phase) {
      case Phase::leaving: {
        auto held = held_states(dpy, first_state ? *first_state : state_atoms(dpy, win));
        first_state.reset();
        if (!held.empty()) first_geometry.reset();  // measured again once the states are left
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
        if (!held_states(dpy, state_atoms(dpy, win)).empty()) {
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
        if (configured && (answered || now - last_event >= MOVE_QUIET)) {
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
    geo = first_geometry ? first_geometry->get() : window_geometry(dpy, win);
    first_geometry.reset();
    used = Frame{geo->client, geo->extents, geo->csd};
    // A window with size increments (a terminal) or limits gets a size of
    // its own: ask for that one where the aim puts a window of that size.
    Rect first = aim(*geo, std::nullopt);
    Rect c = model::client_from_outer(first, used->frame, used->csd);
    auto [gw, gh] = hints.hints ? model::granted_size(*hints.hints, c.w(), c.h()) : std::pair{c.w(), c.h()};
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
    request_serial = NextRequest(dpy);
    answered = false;
    request_move_resize(dpy, win, want, used->frame, moveresize, hints.gravity);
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
  impl_->start();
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

void Placement::take_event(const WindowEvent& e) {
  Impl& s = *impl_;
  if (s.phase == Impl::Phase::done || !s.watch || !s.watch->watches(e.window)) return;
  if (s.phase != Impl::Phase::moving) {
    s.last_event = Clock::now();
    return;
  }
  // Moving, only a reconfiguration counts (a title that keeps changing
  // says nothing of where the window is).
  if (e.type != ConfigureNotify) return;
  s.last_event = Clock::now();
  s.configured = true;
  // Sent after the last request reached the server, about the client: the
  // manager's word on where it put the window (ICCCM's synthetic notice;
  // Metacity and Marco move the client in one go and send it only for a
  // move without a resize, so their own reconfiguration of the client is
  // the answer too).
  if (e.window == s.win && e.serial >= s.request_serial && (e.synthetic || s.answers_by_configure))
    s.answered = true;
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
    const WindowEvent seen{ev.xany.window, ev.type, ev.xany.serial, ev.xany.send_event != 0};
    for (WindowRequest* r : requests) r->take_event(seen);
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
