// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Helpers for the end-to-end tests: child processes, the X server as a test
// sees it (through its own connection), bounded polling, and a fixture
// around a running daemon.
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "cvn/core/geometry.hpp"
#include "cvn/core/preset.hpp"
#include "cvn/core/resolve.hpp"

// Xlib last: its macros clash with other headers.
#include <X11/Xlib.h>

namespace e2e {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using cvn::model::AnchorPos;
using cvn::model::Monitor;
using cvn::model::Percent;
using cvn::model::Pixels;
using cvn::model::Preset;
using cvn::model::Rect;
using cvn::model::Size;

inline std::string show(const Rect& r) { return cvn::model::repr(r); }

// Polls `pred` every 10 ms until it holds or `limit` has passed.
bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit = 5000ms);

// ---- processes

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Runs argv to completion (killed after `limit`) and collects its output.
Result run(const std::vector<std::string>& argv, std::chrono::milliseconds limit = 10000ms,
           const std::vector<std::string>& unset_env = {});

class Child {
 public:
  // Starts argv with stdout on a pipe and stderr into `err_file` (or inherited).
  explicit Child(const std::vector<std::string>& argv, const std::filesystem::path& err_file = {});
  ~Child();  // SIGTERM, then SIGKILL, and reaps
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Reads one line from the child's stdout (without the line feed).
  std::optional<std::string> read_line(std::chrono::milliseconds limit = 5000ms);
  // Waits for the child to end; its status, or nothing when still running.
  std::optional<int> wait(std::chrono::milliseconds limit = 5000ms);
  bool running();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buf_;
  std::optional<int> status_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& text);

// ---- X server

class X {
 public:
  X();
  ~X();
  Display* dpy() const { return dpy_; }
  Window root() const;

  std::optional<Window> active_window();
  std::vector<std::string> net_wm_state(Window w);
  bool has_state(Window w, const char* atom);
  // _NET_FRAME_EXTENTS (left, right, top, bottom), zeros when unset.
  cvn::model::Extents frame_extents(Window w);
  // _GTK_FRAME_EXTENTS: the invisible margins a client-side-decorated window draws.
  cvn::model::Extents gtk_frame_extents(Window w);
  // The client window in root coordinates.
  cvn::model::Rect client_rect(Window w);
  // What the user sees: the frame around the client (window-manager frame
  // added, client-side shadow margins removed).
  cvn::model::Rect visible_rect(Window w);
  cvn::model::Rect workarea();
  // Viewable override-redirect top-level windows (menus, tooltips).
  std::set<Window> popups();
  // Top-level client windows of the window manager's list.
  std::vector<Window> clients();
  std::optional<unsigned long> pid_of(Window w);
  // Is w still a window on the server?
  bool exists(Window w);
  // Is w mapped, and so are all its ancestors?
  bool viewable(Window w);
  // Is w minimized: its WM_STATE IconicState?
  bool iconic(Window w);
  std::string name(Window w);
  // The class half of WM_CLASS (what a desktop entry's StartupWMClass names).
  std::string wm_class(Window w);
  // Asks the window manager to close w, as its close button would.
  void close(Window w);

 private:
  std::vector<long> cardinals(Window w, const char* prop);
  Display* dpy_;
};

// ---- the scenario's paths

struct Env {
  std::filesystem::path tmp;      // the run's private directory
  std::filesystem::path config;   // $XDG_CONFIG_HOME/corvane/config.toml
  std::filesystem::path socket;   // the daemon's socket
  std::filesystem::path bin;      // the build's src/ directory (cvn, cvn-daemon)
  std::filesystem::path window;   // the e2e_window helper
};
// Points XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_STATE_HOME into a fresh
// private directory.
Env make_env();

// ---- presets

// A preset as a test writes it into the configuration file and as the
// resolver sees it.
struct Entry {
  const char* toml;
  Preset preset;
};

inline const Entry LEFT_HALF = {
    "[[presets]]\nid = \"left-half\"\nname = \"Left Half\"\nsize = { w = \"50%\", h = \"100%\" }\n"
    "pos = { anchor = \"top-left\" }\n",
    Preset({.id = "left-half", .name = "Left Half", .size = Size(Percent(0.5), Percent(1.0)),
            .pos = AnchorPos("top-left")})};
inline const Entry BOTTOM_HALF = {
    "[[presets]]\nid = \"bottom-half\"\nname = \"Bottom Half\"\nsize = { w = \"100%\", h = \"50%\" }\n"
    "pos = { anchor = \"bottom-left\" }\n",
    Preset({.id = "bottom-half", .name = "Bottom Half", .size = Size(Percent(1.0), Percent(0.5)),
            .pos = AnchorPos("bottom-left")})};
inline const Entry QUARTER = {
    "[[presets]]\nid = \"quarter\"\nname = \"Bottom Right\"\nsize = { w = \"50%\", h = \"50%\" }\n"
    "pos = { anchor = \"bottom-right\" }\n",
    Preset({.id = "quarter", .name = "Bottom Right", .size = Size(Percent(0.5), Percent(0.5)),
            .pos = AnchorPos("bottom-right")})};

// A configuration with these presets, the tray off and no start on login.
std::string config_of(std::span<const Entry> entries);

// ---- a running daemon

// The test's private paths and X connection, cvn-daemon started on them, and
// the client windows the test opened.
class DaemonTest : public ::testing::Test {
 protected:
  // Makes the private paths and opens the test's X connection.
  void SetUp() override;
  // Closes the windows and panels, quits the daemon and, after a failure,
  // shows what it wrote.
  void TearDown() override;

  std::filesystem::path daemon_err() const { return env_.tmp / "daemon.err"; }
  std::string cvn() const { return (env_.bin / "cvn").string(); }
  // Starts cvn-daemon and waits until it serves its socket.
  void start_daemon();
  // Writes that configuration file, then starts the daemon.
  void start_daemon(const std::string& config);
  // `cvn --action id`, which must succeed.
  void action(const std::string& id);
  // The daemon's own top-level windows the window manager lists.
  std::vector<Window> daemon_windows();

  // Opens a client window of that kind (tests/e2e_window.cpp) and waits
  // until it is the active one and, with `wait_frame`, up to 2 s for the
  // window manager's frame.  Returns its id (0 when it did not map).
  Window open_window(const char* kind, const char* title, bool wait_frame = true);
  // What the test does with a window it opened that is not active after
  // 1.5 s; by default nothing.
  virtual void activate(Window) {}
  // Moves and resizes the window as its application would and waits until
  // it is there: its client area cw x ch, its frame within
  // `position_slack_` of x, y.
  void move_to(Window w, long x, long y, unsigned cw = 400, unsigned ch = 300);
  // A panel along `edge` at that rectangle; returns once it is on the screen
  // and, with `reserves`, once the window manager has taken its band into
  // the work area.
  void add_dock(const char* edge, const Rect& r, bool reserves = true);
  // Where the visible frame of w is once it has stopped moving (unchanged
  // for 300 ms; 5 s at the most).
  Rect settled(Window w);
  // Waits for the visible frame of w to be at `want`.
  void expect_lands(Window w, const Rect& want);

  Env env_;
  std::unique_ptr<X> x_;
  std::unique_ptr<Child> daemon_;
  std::vector<std::unique_ptr<Child>> windows_;
  std::vector<std::unique_ptr<Child>> docks_;
  long position_slack_ = 0;
};

}  // namespace e2e
