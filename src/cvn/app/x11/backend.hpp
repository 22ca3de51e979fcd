// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The X11 window backend: finds the active window, reads its title, frame
// and monitor, moves and resizes it, and carries out the window actions
// (EWMH / ICCCM requests to the window manager).
//
// The work is done by plain functions over a Display* (namespace
// cvn::app::x11); X11Backend owns one private connection and forwards to
// them.  The functions live in one file per concern beside this one:
// error_trap (the X error trap), properties (property reads), messages
// (requests to the window manager), windows (window lookup and naming),
// monitors (monitors, work areas and a window's geometry), placement (the
// placement state machine) and actions (the window actions); their shared
// helpers are declared in the private headers of those names.
// All functions assume the Display is a private connection that
// nobody else reads events from (they select and read events on the
// windows they touch).
//
// Rectangles are in root-window pixels.  The "outer" rectangle of a window
// is its visible frame: the client window plus the window manager's frame
// (_NET_FRAME_EXTENTS), minus the invisible borders and shadows that a
// client-side-decorated window draws inside its own X window
// (_GTK_FRAME_EXTENTS).  This is the rectangle a placement aims at.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cvn/core/confirm.hpp"
#include "cvn/core/geometry.hpp"

// Xlib's display type, without pulling <X11/Xlib.h> (and its macros) in.
using Display = struct _XDisplay;

namespace cvn::app {

// The display cannot be opened, or the window asked about does not exist
// (any more).
class X11Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The window manager left a window as it was when asked to change it (a
// tiling window manager keeps a tiled window in its tile; a request it
// refuses): "the window manager did not move the window" (maximize,
// minimize, restore).  A window already where it was to go is no such case.
class NotCarriedOut : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one text for a display that cannot be opened: "cannot open display ':1'",
// or, with no display name at all, "cannot open display: DISPLAY is not set".
std::string cannot_open_display_text(const char* display_name);

// What the placement code knows about one window.
struct WindowGeometry {
  model::Rect outer;       // the visible frame
  model::Extents extents;  // window-manager frame around the client area (outer minus client)
  model::Extents csd;      // invisible borders inside the X window (_GTK_FRAME_EXTENTS), else zero
  model::Rect client;      // the client X window itself
  model::Monitor monitor;  // the monitor holding the window's centre (else the nearest), with its work area
  friend bool operator==(const WindowGeometry&, const WindowGeometry&) = default;
};
std::string repr(const WindowGeometry& g);

// How long a placement waits for the window manager to carry out a move.
inline constexpr std::chrono::milliseconds SETTLE_TIMEOUT{1500};
// How long a placement waits for the window manager to leave the maximized
// and fullscreen states (it then places the window as it is).
inline constexpr std::chrono::milliseconds LEAVE_TIMEOUT{800};
// How long a maximize or a minimize waits for the window manager to show
// the window in that state.
inline constexpr std::chrono::milliseconds STATE_TIMEOUT{1000};

namespace x11 {

// The active window as the window manager publishes it
// (_NET_ACTIVE_WINDOW; nothing when it says none is active); without that
// property, the top-level window holding the input focus; nothing when
// the focus is on no window.
std::optional<WindowId> active_window(Display* dpy);

// The client window (the one carrying WM_STATE) that `win` belongs to:
// `win` itself, an ancestor, or, for a window-manager frame, the client
// inside it.  When no window carries WM_STATE (no window manager), the
// top-level window (child of the root) holding `win`.
WindowId client_window(Display* dpy, WindowId win);

// _NET_WM_NAME (UTF-8), else WM_NAME; nothing when the window has neither.
// Throws X11Error when the window does not exist.
std::optional<std::string> window_name(Display* dpy, WindowId win);

// Every monitor (RandR), each with its work area: the window manager's own
// per-monitor work area where it publishes one that lies on the monitor
// (_GTK_WORKAREAS_D<n> of the current desktop); else the monitor less the
// bands that the managed panels and docks on it reserve
// (_NET_WM_STRUT_PARTIAL, else _NET_WM_STRUT); else, when no window reserves
// anything, the monitor's part of the desktop's _NET_WORKAREA.  One monitor
// covering the root window when RandR knows none.
std::vector<model::Monitor> monitors(Display* dpy);

// Geometry of `win` (a client window).  Throws X11Error when it does not exist.
WindowGeometry window_geometry(Display* dpy, WindowId win);

// Where a placement puts a window: the outer rectangle for the window's
// geometry (measured once it is out of the maximized, fullscreen and shaded
// states), and, when the window manager has granted another size than the
// one asked (`granted`, an outer rectangle), the outer rectangle for a
// window of that size.
using Aim = std::function<model::Rect(const WindowGeometry& geo, const std::optional<model::Rect>& granted)>;

// Always `target` (a granted size keeps its top-left corner).
Aim rect_aim(const model::Rect& target);

// An event read from the connection, as much of it as a request looks at.
struct WindowEvent {
  WindowId window;        // the window it is about
  int type;               // ConfigureNotify, PropertyNotify, ...
  unsigned long serial;   // the last of our requests the server had processed
  bool synthetic;         // sent by a client (the window manager), not by the server
};

// Something asked of the window manager about one window that ends when
// the window manager has shown its answer: carried out as the X server's
// events come in, it never waits itself.  Whoever reads the connection's
// events hands them to take_event() and calls step() afterwards and at
// wake_at() (see pump and finish).
class WindowRequest {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~WindowRequest() = default;

  virtual WindowId window() const = 0;
  // An event read from the connection; events about other windows are ignored.
  virtual void take_event(const WindowEvent& event) = 0;
  // Moves on with what the window manager says now.
  virtual void step() = 0;
  virtual bool finished() const = 0;
  // When step() is due at the latest, even without events (nothing once finished).
  virtual std::optional<Clock::time_point> wake_at() const = 0;
  // Ends by `at` at the latest, judged then as at its own time limit.
  virtual void end_by(Clock::time_point at) = 0;
  // Once finished: rethrows what ended the request early, or NotCarriedOut
  // when the window manager left the window as it was.
  virtual void check() const = 0;
};

// Builds a request (it starts when built).
using RequestMaker = std::function<std::unique_ptr<WindowRequest>()>;

// One placement of one window.  It asks the window manager to leave the
// maximized, fullscreen and shaded states, waits until the window manager
// has restored the window (and leaves what comes back: openbox brings the
// maximize back once the fullscreen is gone), measures the window, asks for
// the aim's rectangle (_NET_MOVERESIZE_WINDOW, else a plain configure
// request), and waits, at most `timeout`, until the window manager has
// answered: the window is where it was asked to go, or the manager has said
// where it put it instead (a synthetic ConfigureNotify, or on Metacity and
// Marco the client's ConfigureNotify), or, where no answer can be told, the
// window's geometry has not changed for a while.  A size the manager chose
// itself is aimed at once more.  It fails with NotCarriedOut ("the window manager did not move
// the window") when the window was asked to move or to leave a state and
// ends with its rectangle and states as they were.
class Placement : public WindowRequest {
 public:
  // Starts.  An empty `aim` only leaves the states.  Throws X11Error when
  // the window does not exist.
  Placement(Display* dpy, WindowId win, Aim aim, std::chrono::milliseconds timeout = SETTLE_TIMEOUT);
  ~Placement() override;
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;

  WindowId window() const override;
  void take_event(const WindowEvent& event) override;
  void step() override;
  bool finished() const override;
  std::optional<Clock::time_point> wake_at() const override;
  void end_by(Clock::time_point at) override;
  void check() const override;
  // The outer rectangle the window has at the end (the window manager may
  // have constrained it).  Rethrows what check() throws: X11Error when the
  // window went, ValueError for a rectangle that X cannot express,
  // NotCarriedOut.
  model::Rect result() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Maximize or minimize (see waits_for_state), finished once the window
// manager lists the window in that state; NotCarriedOut ("the window
// manager did not maximize the window") when it does not within `timeout`.
// A window in that state already is left alone.
class StateChange : public WindowRequest {
 public:
  // Starts.  Throws X11Error when the window does not exist.
  StateChange(Display* dpy, WindowId win, std::string_view action, std::chrono::milliseconds timeout = STATE_TIMEOUT);
  ~StateChange() override;
  StateChange(const StateChange&) = delete;
  StateChange& operator=(const StateChange&) = delete;

  WindowId window() const override;
  void take_event(const WindowEvent& event) override;
  void step() override;
  bool finished() const override;
  std::optional<Clock::time_point> wake_at() const override;
  void end_by(Clock::time_point at) override;
  void check() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Is `action` a window action carried out as a StateChange (maximize, minimize)?
bool waits_for_state(std::string_view action);

// Reads the events the connection has (without waiting), hands each to
// `requests`, then steps every unfinished one.
void pump(Display* dpy, const std::vector<WindowRequest*>& requests);

// Runs `request` to its end, waiting on the connection; then its check().
void finish(Display* dpy, WindowRequest& request);

// A placement of `win` at `target`, run to its end: the outer rectangle reached.
model::Rect apply(Display* dpy, WindowId win, const model::Rect& target,
                  std::chrono::milliseconds timeout = SETTLE_TIMEOUT);

// A placement of `win` at `aim`, run to its end: the outer rectangle reached.
model::Rect place(Display* dpy, WindowId win, Aim aim, std::chrono::milliseconds timeout = SETTLE_TIMEOUT);

// One of the window actions (WINDOW_STATE_ACTIONS), run to its end:
// "maximize" and "minimize" (as a StateChange), "restore" (leaves
// minimized, then maximized, fullscreen and shaded, as a placement does),
// "always-on-top" (toggle), "fullscreen" (toggle), "close" (the
// application's own close: _NET_CLOSE_WINDOW, else WM_DELETE_WINDOW),
// "kill" (XKillClient, without asking).  Throws ValueError for any other
// action, X11Error when the window does not exist or cannot be closed,
// NotCarriedOut when the window manager did not maximize, minimize or
// restore it.
void window_action(Display* dpy, WindowId win, std::string_view action);

// Shows `win` again when it is minimized (the first half of restore).
// Throws X11Error when the window does not exist.
void unminimize(Display* dpy, WindowId win);

// The window, unchanged in size, to the centre of its work area.
Aim centre_aim();

// Was `win` made by the X client of connection `dpy`: does its id lie in
// the range of ids the server handed that connection?  Killing such a
// window ends that client.
bool made_by(Display* dpy, WindowId win);

// What `win` is when it is no application's own window ("the desktop", "a
// dock", "a menu", ...; from its _NET_WM_WINDOW_TYPE); nothing for an
// application's window.  Presets and window actions leave such windows alone.
std::optional<std::string> not_an_application(Display* dpy, WindowId win);

// The active window when it is an application's own (active_window, then
// not_an_application, its reads sent together); throws ValueError "no
// active window", or "the active window is the desktop" (a dock, ...).
WindowId active_application_window(Display* dpy);

// The window's _NET_WM_STATE, as atom names ("_NET_WM_STATE_ABOVE", ...).
std::vector<std::string> window_state(Display* dpy, WindowId win);

}  // namespace x11

// One private connection to the X server, closed on destruction.
class X11Backend {
 public:
  // Opens `display_name` (nothing: $DISPLAY).  Throws X11Error on failure.
  explicit X11Backend(const char* display_name = nullptr);
  ~X11Backend();
  X11Backend(const X11Backend&) = delete;
  X11Backend& operator=(const X11Backend&) = delete;

  Display* display() const { return dpy_; }

  std::optional<WindowId> active_window() const { return x11::active_window(dpy_); }
  std::optional<std::string> window_name(WindowId win) const { return x11::window_name(dpy_, win); }
  WindowGeometry geometry(WindowId win) const { return x11::window_geometry(dpy_, win); }
  std::vector<model::Monitor> monitors() const { return x11::monitors(dpy_); }
  model::Rect apply(WindowId win, const model::Rect& target,
                    std::chrono::milliseconds timeout = SETTLE_TIMEOUT) const {
    return x11::apply(dpy_, win, target, timeout);
  }
  model::Rect place(WindowId win, x11::Aim aim, std::chrono::milliseconds timeout = SETTLE_TIMEOUT) const {
    return x11::place(dpy_, win, std::move(aim), timeout);
  }
  void window_action(WindowId win, std::string_view action) const { x11::window_action(dpy_, win, action); }
  std::vector<std::string> window_state(WindowId win) const { return x11::window_state(dpy_, win); }
  bool made_by_this_connection(WindowId win) const { return x11::made_by(dpy_, win); }
  std::optional<std::string> not_an_application(WindowId win) const { return x11::not_an_application(dpy_, win); }
  // The active window when it is an application's own; throws ValueError
  // "no active window", or "the active window is the desktop" (a dock, ...).
  WindowId active_application_window() const;

 private:
  Display* dpy_;
};

}  // namespace cvn::app
