// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// X11 window backend.
#include "cvn/app/x11/backend.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>
#include <glib.h>
#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <functional>
#include <limits>
#include <memory>

#include "cvn/core/errors.hpp"
#include "cvn/core/stock_actions.hpp"
#include "cvn/core/workarea.hpp"
#include "cvn/core/text.hpp"

namespace cvn::app {

using model::Extents;
using model::Monitor;
using model::Px;
using model::Rect;

std::string repr(const WindowGeometry& g) {
  return "WindowGeometry(outer=" + model::repr(g.outer) + ", extents=" + model::repr(g.extents) +
         ", csd=" + model::repr(g.csd) + ", client=" + model::repr(g.client) +
         ", monitor=" + model::repr(g.monitor) + ")";
}

namespace detail {

Rect outer_from_client(const Rect& c, const Extents& f, const Extents& g) {
  return Rect(c.x() - f.left + g.left, c.y() - f.top + g.top, c.w() + f.left + f.right - g.left - g.right,
              c.h() + f.top + f.bottom - g.top - g.bottom);
}

Rect client_from_outer(const Rect& o, const Extents& f, const Extents& g) {
  return Rect(o.x() + f.left - g.left, o.y() + f.top - g.top, o.w() - f.left - f.right + g.left + g.right,
              o.h() - f.top - f.bottom + g.top + g.bottom);
}

Rect intersect(const Rect& a, const Rect& b) {
  Px x = std::max(a.x(), b.x());
  Px y = std::max(a.y(), b.y());
  Px r = std::min(a.right(), b.right());
  Px btm = std::min(a.bottom(), b.bottom());
  if (r <= x || btm <= y) return Rect(x, y, 0, 0);
  return Rect(x, y, r - x, btm - y);
}

const Monitor& monitor_for(const std::vector<Monitor>& monitors, const Rect& outer) {
  if (monitors.empty()) throw ValueError("no monitors");
  // Centre by floor division, like the resolver's centring.
  auto floor_half = [](Px v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
  Px cx = outer.x() + floor_half(outer.w());
  Px cy = outer.y() + floor_half(outer.h());
  for (const Monitor& m : monitors) {
    const Rect& g = m.geometry();
    if (cx >= g.x() && cx < g.right() && cy >= g.y() && cy < g.bottom()) return m;
  }
  // Off every monitor: the one whose area is nearest to the centre.
  const Monitor* best = &monitors.front();
  long double best_d = std::numeric_limits<long double>::infinity();
  for (const Monitor& m : monitors) {
    const Rect& g = m.geometry();
    long double dx = cx < g.x() ? g.x() - cx : (cx >= g.right() ? cx - (g.right() - 1) : 0);
    long double dy = cy < g.y() ? g.y() - cy : (cy >= g.bottom() ? cy - (g.bottom() - 1) : 0);
    long double d = dx * dx + dy * dy;
    if (d < best_d) {
      best_d = d;
      best = &m;
    }
  }
  return *best;
}

}  // namespace detail

namespace x11 {
namespace {

using Clock = std::chrono::steady_clock;

std::string hex_id(WindowId win) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", win);
  return buf;
}

[[noreturn]] void window_gone(WindowId win) { throw X11Error("no such window: " + hex_id(win)); }

Atom atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

// Makes sure the server has handled every request sent so far and that its
// errors have reached the error handler.  When the server has already
// answered the last request sent (a reply, or an event or error carrying its
// number), that holds already: the server handles a client's requests in
// order, and Xlib hands each error to the handler as soon as it reads it, so
// the errors of all earlier requests came in before that answer.  Waiting
// then would cost a round trip for nothing.
void sync_requests(Display* dpy) {
  if (LastKnownRequestProcessed(dpy) != NextRequest(dpy) - 1) XSync(dpy, False);
}

// Catches the X errors of one display while it lives (the errors of other
// displays go to the handler that was there before).  Traps nest: the
// outermost one installs and removes the handler, and only it waits for the
// server (before, so that earlier errors go to the previous handler; after,
// so that none of its own arrive once the handler is gone).  An inner trap
// shares the outer one's handler and error slot: waiting there would only
// cost round trips.  Single-threaded.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* dpy) : dpy_(dpy) {
    if (depth_++ == 0) {
      sync_requests(dpy_);
      trapped_display_ = dpy_;
      error_ = 0;
      previous_ = XSetErrorHandler(&ErrorTrap::handler);
    }
  }
  ~ErrorTrap() {
    if (--depth_ == 0) {
      sync_requests(dpy_);
      XSetErrorHandler(previous_);
      trapped_display_ = nullptr;
    }
  }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server to have handled every request so far; the first
  // error code since the last call (0: none).
  int sync() {
    sync_requests(dpy_);
    int e = error_;
    error_ = 0;
    return e;
  }

 private:
  static int handler(Display* dpy, XErrorEvent* ev) {
    if (dpy == trapped_display_) {
      if (error_ == 0) error_ = ev->error_code;
      return 0;
    }
    return previous_ ? previous_(dpy, ev) : 0;
  }

  Display* dpy_;
  static inline int depth_ = 0;
  static inline Display* trapped_display_ = nullptr;
  static inline int error_ = 0;
  static inline XErrorHandler previous_ = nullptr;
};

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

// A window property: its type, format and items (32-bit items come as longs).
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  std::unique_ptr<unsigned char, XFreeDeleter> data;
};

// Reads up to `max_items` 32-bit units of a property; nothing when it is
// missing or the window does not exist (errors land in the caller's trap,
// if any).
std::optional<Property> get_property(Display* dpy, WindowId win, Atom prop, Atom type = AnyPropertyType,
                                     long max_items = 1L << 16) {
  Property p;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, win, prop, 0, max_items, False, type, &p.type, &p.format, &p.count, &after,
                         &data) != Success)
    return std::nullopt;
  p.data.reset(data);
  if (p.type == None) return std::nullopt;
  return p;
}

std::vector<long> get_cardinals(Display* dpy, WindowId win, Atom prop, Atom type = AnyPropertyType) {
  auto p = get_property(dpy, win, prop, type);
  if (!p || p->format != 32 || !p->data) return {};
  const long* items = reinterpret_cast<const long*>(p->data.get());
  return std::vector<long>(items, items + p->count);
}

std::optional<Extents> get_extents(Display* dpy, WindowId win, const char* name) {
  auto v = get_cardinals(dpy, win, atom(dpy, name), XA_CARDINAL);
  if (v.size() < 4) return std::nullopt;
  return Extents{v[0], v[1], v[2], v[3]};
}

bool window_exists(Display* dpy, WindowId win) {
  if (win == None) return false;
  ErrorTrap trap(dpy);
  XWindowAttributes attrs;
  Status ok = XGetWindowAttributes(dpy, win, &attrs);
  return trap.sync() == 0 && ok != 0;
}

void require_window(Display* dpy, WindowId win) {
  if (!window_exists(dpy, win)) window_gone(win);
}

bool has_wm_state(Display* dpy, WindowId win) {
  return get_property(dpy, win, atom(dpy, "WM_STATE"), AnyPropertyType, 2).has_value();
}

WindowId parent_of(Display* dpy, WindowId win, WindowId* root_out = nullptr) {
  ::Window root = None, parent = None, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, win, &root, &parent, &children, &n)) return None;
  if (children) XFree(children);
  if (root_out) *root_out = root;
  return parent;
}

// Breadth-first search below `top` for a window carrying WM_STATE.
std::optional<WindowId> find_client_below(Display* dpy, WindowId top) {
  std::vector<WindowId> level{top};
  for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
    std::vector<WindowId> next;
    for (WindowId w : level) {
      ::Window root = None, parent = None, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) continue;
      std::unique_ptr<::Window, XFreeDeleter> hold(children);
      for (unsigned int i = 0; i < n; ++i) {
        if (has_wm_state(dpy, children[i])) return children[i];
        next.push_back(children[i]);
      }
    }
    level = std::move(next);
  }
  return std::nullopt;
}

std::string latin1_to_utf8(const unsigned char* s, unsigned long n) {
  std::string out;
  for (unsigned long i = 0; i < n; ++i) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string valid_utf8(const char* s, std::size_t n) {
  if (n == 0 || !s) return {};
  gchar* valid = g_utf8_make_valid(s, static_cast<gssize>(n));
  std::string out(valid);
  g_free(valid);
  return out;
}

std::vector<std::string> atom_names(Display* dpy, const std::vector<long>& atoms) {
  std::vector<std::string> names;
  for (long a : atoms) {
    char* name = XGetAtomName(dpy, static_cast<Atom>(a));
    if (name) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

bool wm_supports(Display* dpy, const char* name) {
  Atom wanted = atom(dpy, name);
  for (long a : get_cardinals(dpy, DefaultRootWindow(dpy), atom(dpy, "_NET_SUPPORTED"), XA_ATOM))
    if (static_cast<Atom>(a) == wanted) return true;
  return false;
}

// A client message to the root window, as the window manager expects it.
void send_to_root(Display* dpy, WindowId win, const char* type, std::initializer_list<long> data) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.serial = 0;
  ev.xclient.send_event = True;
  ev.xclient.display = dpy;
  ev.xclient.window = win;
  ev.xclient.message_type = atom(dpy, type);
  ev.xclient.format = 32;
  int i = 0;
  for (long v : data) ev.xclient.data.l[i++] = v;
  XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
}

constexpr long STATE_REMOVE = 0, STATE_ADD = 1;
constexpr long SOURCE_PAGER = 2;  // source indication: a pager / tool acting for the user

void change_state(Display* dpy, WindowId win, long how, const char* a, const char* b = nullptr) {
  send_to_root(dpy, win, "_NET_WM_STATE",
               {how, static_cast<long>(atom(dpy, a)), b ? static_cast<long>(atom(dpy, b)) : 0L, SOURCE_PAGER});
}

bool has_state(const std::vector<std::string>& state, std::string_view name) {
  return std::find(state.begin(), state.end(), name) != state.end();
}

bool is_iconic(Display* dpy, WindowId win) {
  auto v = get_cardinals(dpy, win, atom(dpy, "WM_STATE"));
  return !v.empty() && v[0] == IconicState;
}

// Brings a minimized window back (the first half of restore).
void restore_start(Display* dpy, WindowId win) {
  if (has_state(window_state(dpy, win), "_NET_WM_STATE_HIDDEN") || is_iconic(dpy, win))
    send_to_root(dpy, win, "_NET_ACTIVE_WINDOW", {SOURCE_PAGER, CurrentTime, 0});
}

// The direct child of the root that holds `win` (the window manager's
// frame, or `win` itself); None when `win` is gone.
WindowId top_level_of(Display* dpy, WindowId win) {
  WindowId root = DefaultRootWindow(dpy);
  WindowId w = win;
  for (int guard = 0; guard < 64; ++guard) {
    WindowId parent = parent_of(dpy, w);
    if (parent == None) return None;
    if (parent == root) return w;
    w = parent;
  }
  return w;
}

// Listens to a window's configure and property events for its lifetime,
// and to its frame's (window managers need not tell a client about a move).
class WatchWindow {
 public:
  WatchWindow(Display* dpy, WindowId win) : dpy_(dpy), win_(win) {
    ErrorTrap trap(dpy_);
    XSelectInput(dpy_, win_, StructureNotifyMask | PropertyChangeMask);
    if (trap.sync() != 0) window_gone(win_);
    WindowId top = top_level_of(dpy_, win_);
    if (top != None && top != win_) {
      frame_ = top;
      XSelectInput(dpy_, frame_, StructureNotifyMask);
    }
    trap.sync();
  }
  ~WatchWindow() {
    ErrorTrap trap(dpy_);
    XSelectInput(dpy_, win_, NoEventMask);
    if (frame_ != None) XSelectInput(dpy_, frame_, NoEventMask);
    trap.sync();
  }
  WatchWindow(const WatchWindow&) = delete;
  WatchWindow& operator=(const WatchWindow&) = delete;

  bool watches(WindowId w) const { return w == win_ || (w == frame_ && w != None); }

 private:
  Display* dpy_;
  WindowId win_;
  WindowId frame_ = None;
};

// The client window's own rectangle in root coordinates (inside its border).
std::optional<Rect> client_rect(Display* dpy, WindowId win) {
  ErrorTrap trap(dpy);
  ::Window root = None, child = None;
  int x = 0, y = 0, rx = 0, ry = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  // Both requests have replies: an error comes back as a failed call.
  Status ok = XGetGeometry(dpy, win, &root, &x, &y, &w, &h, &border, &depth);
  if (!ok) return std::nullopt;
  Bool tr = XTranslateCoordinates(dpy, win, root, 0, 0, &rx, &ry, &child);
  if (!tr) return std::nullopt;
  return Rect(rx, ry, w, h);
}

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

std::optional<Frame> frame_of(Display* dpy, WindowId win) {
  auto client = client_rect(dpy, win);
  if (!client) return std::nullopt;
  return Frame{*client, get_extents(dpy, win, "_NET_FRAME_EXTENTS").value_or(Extents{}),
               get_extents(dpy, win, "_GTK_FRAME_EXTENTS").value_or(Extents{})};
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

}  // namespace

WindowId client_window(Display* dpy, WindowId win) {
  ErrorTrap trap(dpy);
  WindowId root = DefaultRootWindow(dpy);
  WindowId w = win;
  WindowId top = win;
  for (int guard = 0; w != None && w != root && guard < 64; ++guard) {
    if (has_wm_state(dpy, w)) return w;
    WindowId parent = parent_of(dpy, w);
    if (trap.sync() != 0 || parent == None) return win;
    top = w;
    if (parent == root) break;
    w = parent;
  }
  if (auto found = find_client_below(dpy, top)) return *found;
  return top;
}

std::optional<WindowId> active_window(Display* dpy) {
  ErrorTrap outer_trap(dpy);
  WindowId root = DefaultRootWindow(dpy);
  if (auto active = get_property(dpy, root, atom(dpy, "_NET_ACTIVE_WINDOW"), XA_WINDOW)) {
    // The window manager keeps track: None means that no window is active.
    if (active->format != 32 || active->count < 1) return std::nullopt;
    WindowId win = static_cast<WindowId>(reinterpret_cast<const long*>(active->data.get())[0]);
    if (win == None || !window_exists(dpy, win)) return std::nullopt;
    return client_window(dpy, win);
  }
  // No window manager telling: the top-level window holding the focus.
  ::Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == root) return std::nullopt;
  if (!window_exists(dpy, focus)) return std::nullopt;
  return client_window(dpy, focus);
}

std::optional<std::string> window_name(Display* dpy, WindowId win) {
  require_window(dpy, win);
  ErrorTrap trap(dpy);
  Atom utf8 = atom(dpy, "UTF8_STRING");
  if (auto p = get_property(dpy, win, atom(dpy, "_NET_WM_NAME"), utf8);
      p && p->type == utf8 && p->format == 8 && trap.sync() == 0)
    return valid_utf8(reinterpret_cast<const char*>(p->data.get()), p->count);
  XTextProperty text{};
  if (!XGetWMName(dpy, win, &text) || trap.sync() != 0) {
    if (!window_exists(dpy, win)) window_gone(win);
    return std::nullopt;
  }
  std::unique_ptr<unsigned char, XFreeDeleter> hold(text.value);
  if (text.format != 8 || !text.value) return std::nullopt;
  if (text.encoding == XA_STRING) return latin1_to_utf8(text.value, text.nitems);
  if (text.encoding == atom(dpy, "UTF8_STRING"))
    return valid_utf8(reinterpret_cast<const char*>(text.value), text.nitems);
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(dpy, &text, &list, &count) >= Success && list) {
    std::string out;
    for (int i = 0; i < count; ++i) out += list[i];
    XFreeStringList(list);
    return valid_utf8(out.data(), out.size());
  }
  return valid_utf8(reinterpret_cast<const char*>(text.value), text.nitems);
}

namespace {

// The monitors' rectangles from RandR (1.5), else the whole screen.
std::vector<Rect> monitor_rects(Display* dpy) {
  WindowId root = DefaultRootWindow(dpy);
  std::vector<Rect> geometries;
  int ev_base = 0, err_base = 0, major = 0, minor = 0;
  if (XRRQueryExtension(dpy, &ev_base, &err_base) && XRRQueryVersion(dpy, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    XRRMonitorInfo* info = XRRGetMonitors(dpy, root, True, &n);
    if (info) {
      for (int i = 0; i < n; ++i)
        if (info[i].width > 0 && info[i].height > 0)
          geometries.emplace_back(info[i].x, info[i].y, info[i].width, info[i].height);
      XRRFreeMonitors(info);
    }
  }
  if (geometries.empty()) {
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy, root, &attrs);
    geometries.emplace_back(0, 0, attrs.width, attrs.height);
  }
  return geometries;
}

std::string workareas_name(long desktop) { return "_GTK_WORKAREAS_D" + std::to_string(desktop); }

// What the root window and the window manager's clients say about the work
// areas of the current desktop.
struct WorkareaSources {
  Rect screen;                     // the root window
  long desktop = 0;                // _NET_CURRENT_DESKTOP
  std::vector<long> gtk_workareas; // _GTK_WORKAREAS_D<desktop>: the window manager's own per-monitor work areas
  std::vector<long> net_workarea;  // _NET_WORKAREA: one per desktop, over all monitors
  std::vector<model::Strut> struts;  // the reservations of the panels and docks on this desktop
};

// The monitors with their work areas.  Each monitor takes the window
// manager's own work area for it where one is published and lies on that
// monitor (a manager that sees fewer monitors than RandR publishes areas
// that span several); else the monitor less the panels' bands on it; else,
// when no panel reserves anything, its part of the desktop's work area.
std::vector<Monitor> combine_monitors(const std::vector<Rect>& geometries, const WorkareaSources& src) {
  std::vector<Rect> per_monitor;
  {
    const auto& v = src.gtk_workareas;
    for (std::size_t i = 0; i + 3 < v.size(); i += 4) per_monitor.emplace_back(v[i], v[i + 1], v[i + 2], v[i + 3]);
  }
  std::optional<Rect> desktop_area;
  {
    const auto& v = src.net_workarea;
    std::size_t at = static_cast<std::size_t>(std::max(src.desktop, 0L)) * 4;
    if (at + 3 >= v.size()) at = 0;
    if (v.size() >= 4) desktop_area = Rect(v[at], v[at + 1], v[at + 2], v[at + 3]);
  }

  std::vector<Monitor> out;
  for (const Rect& g : geometries) {
    Rect wa = g;
    const Rect* chosen = nullptr;
    for (const Rect& r : per_monitor)
      if (r.w() > 0 && r.h() > 0 && detail::intersect(g, r) == r && (!chosen || r.w() * r.h() > chosen->w() * chosen->h()))
        chosen = &r;
    if (chosen) {
      wa = *chosen;
    } else if (!src.struts.empty()) {
      wa = model::workarea_from_struts(g, src.screen, src.struts);
    } else if (desktop_area) {
      Rect i = detail::intersect(g, *desktop_area);
      if (i.w() > 0 && i.h() > 0) wa = i;
    }
    out.emplace_back(g, wa);
  }
  return out;
}

// A property read sent on the XCB side of an Xlib connection; its reply is
// collected later, so that several reads cost one round trip.
class PendingProperty {
 public:
  PendingProperty(xcb_connection_t* c, WindowId win, Atom prop, Atom type)
      : c_(c), cookie_(xcb_get_property(c, 0, static_cast<xcb_window_t>(win), static_cast<xcb_atom_t>(prop),
                                        static_cast<xcb_atom_t>(type), 0, 1U << 16)) {}
  ~PendingProperty() {
    if (c_) xcb_discard_reply(c_, cookie_.sequence);
  }
  PendingProperty(const PendingProperty&) = delete;
  PendingProperty& operator=(const PendingProperty&) = delete;

  // The 32-bit items (as get_cardinals reads them: signed, nothing when the
  // property is missing, of another type or format, or on an error).
  std::vector<long> cardinals() {
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c_, cookie_, &error), &std::free);
    c_ = nullptr;
    std::free(error);
    if (!reply || reply->type == XCB_NONE || reply->format != 32) return {};
    const auto* items = static_cast<const std::int32_t*>(xcb_get_property_value(reply.get()));
    int n = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<long>(items, items + std::max(n, 0));
  }

 private:
  xcb_connection_t* c_;
  xcb_get_property_cookie_t cookie_;
};

template <class Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

}  // namespace

namespace {

// The root window's reads for the work areas, sent on `c` with the caller's
// own: call send(), flush, then collect() (two round trips in all).
class PendingWorkareas {
 public:
  PendingWorkareas(Display* dpy, xcb_connection_t* c)
      : dpy_(dpy),
        c_(c),
        root_(DefaultRootWindow(dpy)),
        root_geometry_(xcb_get_geometry(c, static_cast<xcb_window_t>(root_))),
        current_desktop_(c, root_, atom(dpy, "_NET_CURRENT_DESKTOP"), XA_CARDINAL),
        net_workarea_(c, root_, atom(dpy, "_NET_WORKAREA"), XA_CARDINAL),
        clients_(c, root_, atom(dpy, "_NET_CLIENT_LIST"), XA_WINDOW) {}
  ~PendingWorkareas() {
    if (root_geometry_pending_) xcb_discard_reply(c_, root_geometry_.sequence);
  }
  PendingWorkareas(const PendingWorkareas&) = delete;
  PendingWorkareas& operator=(const PendingWorkareas&) = delete;

  // Collects the first round's replies and sends the second round (the
  // desktop's per-monitor work areas, every client's reservation).
  void next_round() {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c_, root_geometry_, &error), &std::free);
    root_geometry_pending_ = false;
    std::free(error);
    if (root) src_.screen = Rect(0, 0, root->width, root->height);
    if (auto cur = current_desktop_.cardinals(); !cur.empty()) src_.desktop = cur[0];
    src_.net_workarea = net_workarea_.cardinals();
    gtk_workareas_.emplace(c_, root_, atom(dpy_, workareas_name(src_.desktop).c_str()), XA_CARDINAL);
    Atom partial = atom(dpy_, "_NET_WM_STRUT_PARTIAL"), plain = atom(dpy_, "_NET_WM_STRUT"),
         desktop = atom(dpy_, "_NET_WM_DESKTOP");
    for (long w : clients_.cardinals()) {
      auto win = static_cast<WindowId>(static_cast<std::uint32_t>(w));
      struts_.emplace_back(c_, win, partial, XA_CARDINAL);
      struts_.emplace_back(c_, win, plain, XA_CARDINAL);
      struts_.emplace_back(c_, win, desktop, XA_CARDINAL);
    }
    xcb_flush(c_);
  }

  // The second round's replies.
  WorkareaSources collect() {
    src_.gtk_workareas = gtk_workareas_ ? gtk_workareas_->cardinals() : std::vector<long>{};
    for (std::size_t i = 0; i + 2 < struts_.size(); i += 3) {
      auto partial = struts_[i].cardinals();
      auto plain = struts_[i + 1].cardinals();
      auto on = struts_[i + 2].cardinals();
      // -1 (0xFFFFFFFF): on every desktop.
      if (!on.empty() && on[0] != src_.desktop && on[0] != -1) continue;
      if (auto s = model::strut_from_values(partial, plain, src_.screen)) src_.struts.push_back(*s);
    }
    return std::move(src_);
  }

 private:
  Display* dpy_;
  xcb_connection_t* c_;
  WindowId root_;
  xcb_get_geometry_cookie_t root_geometry_;
  bool root_geometry_pending_ = true;
  PendingProperty current_desktop_, net_workarea_, clients_;
  std::optional<PendingProperty> gtk_workareas_;
  std::deque<PendingProperty> struts_;
  WorkareaSources src_;
};

}  // namespace

std::vector<Monitor> monitors(Display* dpy) {
  ErrorTrap outer_trap(dpy);
  xcb_connection_t* c = XGetXCBConnection(dpy);
  PendingWorkareas reads(dpy, c);
  xcb_flush(c);
  reads.next_round();
  auto geometries = monitor_rects(dpy);
  return combine_monitors(geometries, reads.collect());
}

// The same reads as frame_of and monitors, but sent together: the requests
// that do not depend on one another go out at once and their replies are
// collected afterwards (two round trips in all, where one request after the
// other took eight and more).
WindowGeometry window_geometry(Display* dpy, WindowId win) {
  ErrorTrap outer_trap(dpy);
  xcb_connection_t* c = XGetXCBConnection(dpy);
  WindowId root = DefaultRootWindow(dpy);
  auto xwin = static_cast<xcb_window_t>(win);
  auto geometry_cookie = xcb_get_geometry(c, xwin);
  auto translate_cookie = xcb_translate_coordinates(c, xwin, static_cast<xcb_window_t>(root), 0, 0);
  PendingProperty frame(c, win, atom(dpy, "_NET_FRAME_EXTENTS"), XA_CARDINAL);
  PendingProperty csd(c, win, atom(dpy, "_GTK_FRAME_EXTENTS"), XA_CARDINAL);
  PendingWorkareas workareas(dpy, c);
  xcb_flush(c);

  xcb_generic_error_t* error = nullptr;
  XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometry_cookie, &error), &std::free);
  std::free(std::exchange(error, nullptr));
  XcbReply<xcb_translate_coordinates_reply_t> translated(xcb_translate_coordinates_reply(c, translate_cookie, &error),
                                                         &std::free);
  std::free(std::exchange(error, nullptr));
  auto ext = [](std::vector<long> v) { return v.size() < 4 ? Extents{} : Extents{v[0], v[1], v[2], v[3]}; };
  Extents frame_extents = ext(frame.cardinals());
  Extents csd_extents = ext(csd.cardinals());
  workareas.next_round();
  if (!geometry || !translated || !translated->same_screen) window_gone(win);

  auto geometries = monitor_rects(dpy);  // Xlib: its reply comes after the ones above
  auto all = combine_monitors(geometries, workareas.collect());

  Rect client(translated->dst_x, translated->dst_y, geometry->width, geometry->height);
  Rect outer = detail::outer_from_client(client, frame_extents, csd_extents);
  return WindowGeometry{outer, frame_extents, csd_extents, client, detail::monitor_for(all, outer)};
}

std::vector<std::string> window_state(Display* dpy, WindowId win) {
  ErrorTrap outer_trap(dpy);
  return atom_names(dpy, get_cardinals(dpy, win, atom(dpy, "_NET_WM_STATE"), XA_ATOM));
}

namespace {

// The states a placement leaves first.
const char* const PLACEMENT_STATES[] = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                                        "_NET_WM_STATE_FULLSCREEN"};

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

Aim preset_aim(const model::Preset& preset) {
  return [preset](const WindowGeometry& geo, const std::optional<Rect>& granted) {
    if (!granted) return model::resolve(preset, geo.monitor, geo.outer, geo.extents);
    // The same position for a window of the granted size: its anchored
    // edge or centre stays where the preset puts it.
    model::PresetFields f = preset.fields();
    f.size = model::Size(model::Pixels(granted->w()), model::Pixels(granted->h()));
    f.basis = "outer";
    return model::resolve(model::Preset(std::move(f)), geo.monitor, geo.outer, geo.extents);
  };
}

namespace {

// The client size the window manager grants for a request of w x h, after
// the window's size hints (ICCCM: minimum, maximum, base and increments,
// the base standing in for a missing minimum and the other way round).
std::pair<Px, Px> granted_size(Display* dpy, WindowId win, Px w, Px h) {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(dpy, win, &hints, &supplied)) return {w, h};
  auto axis = [&](Px v, bool has_min, int min, bool has_base, int base, bool has_max, int max, bool has_inc, int inc) {
    Px lo = has_min ? min : has_base ? base : 1;
    Px b = has_base ? base : has_min ? min : 0;
    Px step = has_inc && inc > 1 ? inc : 1;
    if (has_max && max > 0) v = std::min<Px>(v, max);
    v = std::max(v, lo);
    if (step > 1 && v > b) v = b + (v - b) / step * step;
    while (v < lo) v += step;
    return std::max<Px>(v, 1);
  };
  bool min = hints.flags & PMinSize, base = hints.flags & PBaseSize, max = hints.flags & PMaxSize,
       inc = hints.flags & PResizeInc;
  return {axis(w, min, hints.min_width, base, hints.base_width, max, hints.max_width, inc, hints.width_inc),
          axis(h, min, hints.min_height, base, hints.base_height, max, hints.max_height, inc, hints.height_inc)};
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
          // than the one asked, the granted size goes where the preset puts
          // a window of that size (once).
          const Rect& c = now_frame->client;
          if (!regranted && (c.w() != want.w() || c.h() != want.h())) {
            regranted = true;
            Rect granted = detail::outer_from_client(c, now_frame->frame, now_frame->csd);
            Rect again = aim(*geo, granted);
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
    if (!aim) {
      auto now_frame = frame_of(dpy, win);
      if (!now_frame) window_gone(win);
      return done(*now_frame);
    }
    geo = window_geometry(dpy, win);
    used = Frame{geo->client, geo->extents, geo->csd};
    // A window with size increments (a terminal) or limits gets a size of
    // its own: ask for that one where the preset puts a window of that size.
    Rect first = aim(*geo, std::nullopt);
    Rect c = detail::client_from_outer(first, used->frame, used->csd);
    auto [gw, gh] = granted_size(dpy, win, c.w(), c.h());
    if (gw != c.w() || gh != c.h())
      first = aim(*geo, Rect(first.x(), first.y(), first.w() + gw - c.w(), first.h() + gh - c.h()));
    request(first);
    phase = Phase::moving;
    deadline = Clock::now() + timeout;
  }

  void request(const Rect& outer) {
    target = outer;
    want = detail::client_from_outer(target, used->frame, used->csd);
    check_x_range(want, target);
    request_move_resize(dpy, win, want, used->frame);
    configured = false;
  }

  // Ends with the window where `last`, just measured, says it is.
  void done(const Frame& last) {
    phase = Phase::done;
    reached = detail::outer_from_client(last.client, last.frame, last.csd);
    watch.reset();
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

Rect Placement::result() const {
  if (impl_->error) std::rethrow_exception(impl_->error);
  return impl_->reached;
}

void pump(Display* dpy, const std::vector<Placement*>& placements) {
  while (XEventsQueued(dpy, QueuedAfterReading) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    for (Placement* p : placements) p->take_event(ev.xany.window, ev.type);
  }
  for (Placement* p : placements)
    if (!p->finished()) p->step();
  XFlush(dpy);
}

Rect finish(Display* dpy, Placement& placement) {
  for (;;) {
    pump(dpy, {&placement});
    if (placement.finished()) break;
    if (XEventsQueued(dpy, QueuedAlready) > 0) continue;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*placement.wake_at() - Clock::now());
    pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
    int r = poll(&pfd, 1, static_cast<int>(std::max<long>(left.count(), 0) + 1));
    if (r < 0 && errno != EINTR) throw_os_error(errno, "poll on the X connection");
  }
  return placement.result();
}

Rect apply(Display* dpy, WindowId win, const Rect& target, std::chrono::milliseconds timeout) {
  Placement p(dpy, win, rect_aim(target), timeout);
  return finish(dpy, p);
}

Rect apply_preset(Display* dpy, WindowId win, const model::Preset& preset, std::chrono::milliseconds timeout) {
  Placement p(dpy, win, preset_aim(preset), timeout);
  return finish(dpy, p);
}

std::optional<Aim> placement_action(Display* dpy, WindowId win, std::string_view action) {
  if (action == "center") {
    return preset_aim(model::Preset({.id = "center", .name = "Center", .size = model::Size(model::KEEP, model::KEEP),
                                     .pos = model::AnchorPos("center")}));
  }
  if (action == "restore") {
    require_window(dpy, win);
    ErrorTrap trap(dpy);
    restore_start(dpy, win);
    if (trap.sync() != 0) window_gone(win);
    return Aim{};
  }
  return std::nullopt;
}

void window_action(Display* dpy, WindowId win, std::string_view action) {
  if (!model::is_window_action(action)) throw ValueError("unknown window action: " + quote(action));
  require_window(dpy, win);
  ErrorTrap trap(dpy);
  if (action == "maximize") {
    change_state(dpy, win, STATE_ADD, "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ");
  } else if (action == "restore") {
    Placement leave(dpy, win, *placement_action(dpy, win, action));
    finish(dpy, leave);
  } else if (action == "minimize") {
    XIconifyWindow(dpy, win, DefaultScreen(dpy));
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

bool dispatch_action(Display* dpy, WindowId win, std::string_view action, const ConfirmFn& confirm) {
  if (model::requires_confirmation(action)) {
    if (!confirm || !confirm(action, win)) return false;
  }
  if (auto aim = placement_action(dpy, win, action)) {
    Placement p(dpy, win, std::move(*aim));
    finish(dpy, p);
    return true;
  }
  window_action(dpy, win, action);
  return true;
}

bool made_by(Display* dpy, WindowId win) {
  const xcb_setup_t* setup = xcb_get_setup(XGetXCBConnection(dpy));
  return (win & ~static_cast<WindowId>(setup->resource_id_mask)) == setup->resource_id_base;
}

}  // namespace x11

std::string cannot_open_display_text(const char* display_name) {
  if (!display_name || !*display_name) return "cannot open display: DISPLAY is not set";
  return "cannot open display " + quote(display_name);
}

X11Backend::X11Backend(const char* display_name) : dpy_(XOpenDisplay(display_name)) {
  if (!dpy_) throw X11Error(cannot_open_display_text(display_name ? display_name : XDisplayName(nullptr)));
}

X11Backend::~X11Backend() { XCloseDisplay(dpy_); }

}  // namespace cvn::app
