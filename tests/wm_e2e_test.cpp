// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The daemon under the window managers users run (scripts/with-x.sh --wm
// NAME; CVN_TEST_WM names it): the same cases under each, on one 1920x1080
// monitor.  Everything is measured through the test's own X connection: the
// windows' rectangles and states, the work area the window manager
// publishes, and the rectangles of the panels on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "cvn/core/preset.hpp"
#include "cvn/core/resolve.hpp"
#include "e2e_support.hpp"

// Xlib last: its macros clash with other headers.
#include <X11/Xatom.h>

using namespace e2e;

namespace {

const Rect SCREEN(0, 0, 1920, 1080);

const Entry ENTRIES[] = {LEFT_HALF, BOTTOM_HALF, QUARTER};
// Left Half once more, for the menu (its key "l").
const char* const MENU_LEFT_ID = "menu-left";
const char* const MENU_LEFT_KEY = "l";
const char* const MENU_LEFT =
    "[[presets]]\nid = \"menu-left\"\nname = \"Left\"\nmnemonic = \"l\"\nsize = { w = \"50%\", h = \"100%\" }\n"
    "pos = { anchor = \"top-left\" }\n";

std::string wm() {
  const char* name = std::getenv("CVN_TEST_WM");
  return name ? name : "";
}

bool inside(const Rect& r, const Rect& area) {
  return r.x() >= area.x() && r.y() >= area.y() && r.right() <= area.right() && r.bottom() <= area.bottom();
}

class Wm : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    ASSERT_FALSE(wm().empty()) << "run under scripts/with-x.sh --wm NAME";
    // Window managers read the position of an application's own move in
    // their own ways.
    position_slack_ = 40;
    start_daemon(config_of(ENTRIES) + MENU_LEFT);
  }

  bool supports(const char* name) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    Atom wanted = XInternAtom(x_->dpy(), name, False);
    if (XGetWindowProperty(x_->dpy(), x_->root(), XInternAtom(x_->dpy(), "_NET_SUPPORTED", False), 0, 4096, False,
                           XA_ATOM, &type, &format, &n, &after, &data) == Success &&
        data && format == 32) {
      auto* atoms = reinterpret_cast<Atom*>(data);
      found = std::find(atoms, atoms + n, wanted) != atoms + n;
    }
    if (data) XFree(data);
    return found;
  }

  // Opens a client window of that kind, active and framed where the window
  // manager says what its frames take.  Under i3 a window floats when its
  // title starts with "Floating" and tiles otherwise (tests/wm/i3.config).
  Window open_window(const char* kind, const char* title) {
    return DaemonTest::open_window(kind, title, supports("_NET_FRAME_EXTENTS"));
  }

  // A window manager that gives a new window no focus (fvwm3) gets a click
  // on it, as the user would.
  void activate(Window w) override { click(w); }

  void click(Window w) {
    Rect r = x_->client_rect(w);
    run({"/usr/bin/xdotool", "mousemove", std::to_string(r.x() + r.w() / 2), std::to_string(r.y() + r.h() / 2),
         "click", "1"});
  }

  // A 28 px panel along the top of the screen, reserving its band; returns
  // once it is on the screen and the window manager has had time to take
  // its band into the work area.
  void add_top_dock() { add_dock("top", Rect(0, 0, 1920, 28), supports("_NET_WORKAREA")); }

  std::string window_type(Window w) {
    Atom type;
    int format;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(x_->dpy(), w, XInternAtom(x_->dpy(), "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM,
                           &type, &format, &n, &after, &data) == Success &&
        data && format == 32 && n >= 1) {
      char* name = XGetAtomName(x_->dpy(), *reinterpret_cast<Atom*>(data));
      if (name) {
        out = name;
        XFree(name);
      }
    }
    if (data) XFree(data);
    return out;
  }

  // The viewable dock windows anywhere in the window tree (a window manager
  // may reparent them into frames of its own), in root coordinates.
  std::vector<Rect> dock_rects() {
    std::vector<Rect> out;
    std::vector<Window> level{x_->root()};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
      std::vector<Window> next;
      for (Window w : level) {
        Window r, parent, *kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(x_->dpy(), w, &r, &parent, &kids, &n)) continue;
        for (unsigned int i = 0; i < n; ++i) {
          next.push_back(kids[i]);
          if (x_->viewable(kids[i]) && window_type(kids[i]) == "_NET_WM_WINDOW_TYPE_DOCK")
            out.push_back(x_->client_rect(kids[i]));
        }
        if (kids) XFree(kids);
      }
      level = std::move(next);
    }
    return out;
  }

  // Where windows belong: the window manager's work area (the screen when it
  // publishes none), less the band of each panel along a screen edge.
  Rect expected_workarea() {
    Rect area = x_->workarea();
    long left = area.x(), top = area.y(), right = area.right(), bottom = area.bottom();
    for (const Rect& d : dock_rects()) {
      bool wide = d.w() > d.h();
      if (wide && d.y() <= SCREEN.y()) top = std::max<long>(top, d.bottom());
      if (wide && d.bottom() >= SCREEN.bottom()) bottom = std::min<long>(bottom, d.y());
      if (!wide && d.x() <= SCREEN.x()) left = std::max<long>(left, d.right());
      if (!wide && d.right() >= SCREEN.right()) right = std::min<long>(right, d.x());
    }
    return Rect(left, top, right - left, bottom - top);
  }

  // Sends the window manager a _NET_WM_STATE request for `w`, as a pager would.
  void change_state(Window w, bool add, const char* state) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(x_->dpy(), "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = add ? 1 : 0;
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(x_->dpy(), state, False));
    e.xclient.data.l[3] = 2;
    XSendEvent(x_->dpy(), x_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(x_->dpy());
  }

  // The top-level window (child of the root) that holds `w`.
  Window top_level(Window w) {
    for (int guard = 0; guard < 16; ++guard) {
      Window r, parent, *kids = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(x_->dpy(), w, &r, &parent, &kids, &n)) return 0;
      if (kids) XFree(kids);
      if (parent == r) return w;
      w = parent;
    }
    return w;
  }

  // Does the keyboard go to `w`: the input focus on it or inside its frame?
  bool has_focus(Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_->dpy(), &focus, &revert);
    if (focus == w) return true;
    if (focus == None || focus == PointerRoot) return false;
    Window top = top_level(w);
    return top != 0 && top_level(focus) == top;
  }
};

// Presets and window actions act on application windows only: on the
// desktop window (the user clicked the empty desktop) and on a panel,
// `cvn` says why nothing happened and exits 1, and the window stays.
TEST_F(Wm, TheDesktopAndPanelsAreLeftAlone) {
  struct Case {
    const char* kind;
    const char* why;
  };
  const Case cases[] = {{"desktop", "cvn: the active window is the desktop\n"},
                        {"dock", "cvn: the active window is a dock\n"}};
  int tried = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::vector<std::string> argv = {env_.window.string(), c.kind, "Desktop"};
    if (std::string(c.kind) == "dock") argv = {env_.window.string(), "dock", "top", "0", "0", "1920", "28"};
    auto child = std::make_unique<Child>(argv);
    auto line = child->read_line();
    ASSERT_TRUE(line) << "the " << c.kind << " did not map";
    Window w = std::stoul(*line);
    ASSERT_TRUE(wait_for([&] { return x_->viewable(w); }));
    // The desktop is clicked, as the user does; a panel is asked for (as a
    // pager would).  A window manager that makes neither active leaves
    // nothing to try.
    if (std::string(c.kind) == "desktop") run({"/usr/bin/xdotool", "mousemove", "960", "540", "click", "1"});
    if (!wait_for([&] { return x_->active_window() == w; }, 1500ms)) {
      run({"/usr/bin/xdotool", "windowactivate", std::to_string(w)});
      if (!wait_for([&] { return x_->active_window() == w; }, 1500ms)) {
        std::fprintf(stderr, "%s never makes the %s active\n", wm().c_str(), c.kind);
        continue;
      }
    }
    ++tried;
    const Rect before = x_->client_rect(w);
    const auto states = x_->net_wm_state(w);
    const auto popups = x_->popups();
    for (const char* id : {"left-half", "maximize", "center"}) {
      SCOPED_TRACE(id);
      auto r = run({cvn(), "--action", id});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, c.why);
    }
    auto menu = run({cvn(), "--menu"});
    EXPECT_EQ(menu.status, 1);
    EXPECT_EQ(menu.err, c.why);
    EXPECT_FALSE(wait_for([&] { return x_->client_rect(w) != before; }, 1000ms))
        << "the " << c.kind << " went to " << show(x_->client_rect(w));
    EXPECT_EQ(x_->net_wm_state(w), states);
    // A menu of an earlier case may still be closing; none may be new.
    const auto now = x_->popups();
    EXPECT_TRUE(std::includes(popups.begin(), popups.end(), now.begin(), now.end())) << "a menu opened";
  }
  if (tried == 0) GTEST_SKIP() << wm() << " makes neither the desktop nor a panel the active window";
}

// A monitor's work area leaves out the window manager's own panels (its
// toolbar, taskbar, button panel or bar) and the bands the panels of other
// programs reserve, all at once.
TEST_F(Wm, PlacementsLeaveOutEveryPanel) {
  // (i3 stacks the docks in a bar area of its own, whatever band they ask
  // for: its own bar is the panel there.)
  if (wm() != "i3") add_top_dock();
  Window w = open_window("x11", "Floating panels");
  ASSERT_NE(w, 0u);
  for (const Entry& e : ENTRIES) {
    SCOPED_TRACE(e.preset.id());
    move_to(w, 300, 300);
    const Rect area = expected_workarea();
    SCOPED_TRACE("work area " + show(area));
    Rect want = cvn::model::resolve(e.preset, Monitor(SCREEN, area), x_->visible_rect(w), x_->frame_extents(w));
    action(e.preset.id());
    expect_lands(w, want);
  }
}

// A placement, a maximize or a minimize that the window manager does not
// carry out (i3 keeps a tiled window in its tile, and has neither maximize
// nor minimize) is reported, and `cvn` exits 1; chosen from the menu, the
// daemon says it in its log.  One that finds the window where it goes
// already is done.
TEST_F(Wm, APlacementThatMovesNothingIsReported) {
  const bool i3 = wm() == "i3";
  if (i3) {
    Window tiled = open_window("x11", "Tiled");
    ASSERT_NE(tiled, 0u);
    const Rect before = x_->visible_rect(tiled);
    for (const Entry& e : ENTRIES) {
      SCOPED_TRACE(e.preset.id());
      auto r = run({cvn(), "--action", e.preset.id()});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "cvn: the window manager did not move the window\n");
      EXPECT_EQ(x_->visible_rect(tiled), before);
    }
    for (const char* id : {"maximize", "minimize"}) {
      SCOPED_TRACE(id);
      auto r = run({cvn(), "--action", id});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string("cvn: the window manager did not ") + id + " the window\n");
      EXPECT_FALSE(x_->iconic(tiled));
    }
    auto popups = x_->popups();
    auto menu = run({cvn(), "--menu"});
    ASSERT_EQ(menu.status, 0) << menu.err;
    ASSERT_TRUE(wait_for([&] { return x_->popups().size() > popups.size(); })) << "no menu appeared";
    run({"/usr/bin/xdotool", "key", MENU_LEFT_KEY});
    EXPECT_TRUE(wait_for([&] {
      return read_file(daemon_err()).find(std::string(MENU_LEFT_ID) + ": the window manager did not move the window") !=
             std::string::npos;
    })) << "the daemon said:\n"
        << read_file(daemon_err());
    EXPECT_EQ(x_->visible_rect(tiled), before);
    windows_.clear();
  }
  Window w = open_window("x11", "Floating still");
  ASSERT_NE(w, 0u);
  move_to(w, 300, 300);
  const Rect area = expected_workarea();
  Rect want = cvn::model::resolve(LEFT_HALF.preset, Monitor(SCREEN, area), x_->visible_rect(w), x_->frame_extents(w));
  action(LEFT_HALF.preset.id());
  expect_lands(w, want);
  action(LEFT_HALF.preset.id());
  expect_lands(w, want);
  if (i3) {
    for (const char* id : {"maximize", "minimize"}) {
      auto r = run({cvn(), "--action", id});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string("cvn: the window manager did not ") + id + " the window\n");
    }
    return;
  }
  // Maximized, and maximized already; then minimized.
  for (int round = 0; round < 2; ++round) {
    action("maximize");
    EXPECT_TRUE(x_->has_state(w, "_NET_WM_STATE_MAXIMIZED_VERT") && x_->has_state(w, "_NET_WM_STATE_MAXIMIZED_HORZ"));
  }
  action("minimize");
  EXPECT_TRUE(x_->iconic(w));
}

// A window that keeps an aspect ratio (4:3) gets the largest size of that
// ratio inside the preset's rectangle, at the preset's anchor, and never
// leaves the work area.
TEST_F(Wm, AFixedAspectWindowStaysInTheWorkArea) {
  Window w = open_window("aspect", "Floating aspect");
  ASSERT_NE(w, 0u);
  for (const Entry& e : ENTRIES) {
    SCOPED_TRACE(e.preset.id());
    move_to(w, 300, 200);
    const Rect area = expected_workarea();
    const Rect box = cvn::model::resolve(e.preset, Monitor(SCREEN, area), x_->visible_rect(w), x_->frame_extents(w));
    action(e.preset.id());
    const Rect got = settled(w), client = x_->client_rect(w);
    SCOPED_TRACE("the preset's rectangle " + show(box) + ", the window at " + show(got) + ", its client " +
                 show(client));
    EXPECT_TRUE(inside(got, area)) << "outside the work area " << show(area);
    EXPECT_TRUE(inside(got, box)) << "outside the preset's rectangle";
    EXPECT_LE(std::abs(client.w() * 3 - client.h() * 4), 4) << "not 4:3";
    EXPECT_TRUE(got.w() >= box.w() - 4 || got.h() >= box.h() - 4) << "smaller than the rectangle allows";
    // The anchored corner holds.
    bool right = e.preset.id() == "quarter", bottom = e.preset.id() != "left-half";
    EXPECT_LE(std::abs(right ? got.right() - box.right() : got.x() - box.x()), 1);
    EXPECT_LE(std::abs(bottom ? got.bottom() - box.bottom() : got.y() - box.y()), 1);
  }
}

// A shaded window is unshaded first, as a maximized one is restored, and
// then placed with its full size.
TEST_F(Wm, AShadedWindowIsUnshadedAndPlaced) {
  if (!supports("_NET_WM_STATE_SHADED")) GTEST_SKIP() << wm() << " does not shade windows";
  Window w = open_window("x11", "Floating shaded");
  ASSERT_NE(w, 0u);
  move_to(w, 300, 300, 500, 350);
  const Rect area = expected_workarea();
  Rect want = cvn::model::resolve(QUARTER.preset, Monitor(SCREEN, area), x_->visible_rect(w), x_->frame_extents(w));
  change_state(w, true, "_NET_WM_STATE_SHADED");
  ASSERT_TRUE(wait_for([&] { return x_->has_state(w, "_NET_WM_STATE_SHADED"); })) << "the window was not shaded";
  // muffin takes the focus from a window it shades: the user picks it again.
  if (wait_for([&] { return x_->active_window() != w; }, 500ms))
    run({"/usr/bin/xdotool", "windowactivate", std::to_string(w)});
  ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; })) << "the shaded window is not active";
  action(QUARTER.preset.id());
  EXPECT_TRUE(wait_for([&] { return !x_->has_state(w, "_NET_WM_STATE_SHADED"); })) << "the window stayed shaded";
  expect_lands(w, want);
}

// The kill question takes the keyboard from the window it is about: Escape
// goes to the question, which closes and kills nothing.
TEST_F(Wm, TheKillQuestionHasTheKeyboard) {
  Window w = open_window("x11", "Floating victim");
  ASSERT_NE(w, 0u);
  Child& victim = *windows_.back();
  auto r = run({cvn(), "--action", "kill"}, 3000ms);
  ASSERT_EQ(r.status, 0) << r.err;
  Window dialog = 0;
  ASSERT_TRUE(wait_for([&] {
    auto mine = daemon_windows();
    dialog = mine.empty() ? 0 : mine.back();
    return dialog != 0 && x_->viewable(dialog);
  })) << "no question appeared";
  EXPECT_TRUE(wait_for([&] { return x_->active_window() == dialog && has_focus(dialog); }))
      << "the question has no keyboard: the active window is 0x" << std::hex << x_->active_window().value_or(0);
  // The user reads the question before answering it: the keyboard stays there.
  EXPECT_FALSE(wait_for([&] { return !has_focus(dialog); }, 300ms)) << "the question lost the keyboard";
  run({"/usr/bin/xdotool", "key", "Escape"});
  EXPECT_TRUE(wait_for([&] { return !x_->exists(dialog); }))
      << "the question did not get the Escape: the active window is 0x" << std::hex
      << x_->active_window().value_or(0) << ", the question 0x" << dialog << ", its focus "
      << (has_focus(dialog) ? "on it" : "elsewhere");
  EXPECT_TRUE(victim.running()) << "the victim was killed";
  EXPECT_TRUE(x_->exists(w));
}

// A window that keeps changing (its title ticks every 20 ms) is placed as a
// quiet one: where the window manager grants another size than the one
// asked (kwin rounds a 4:3 size its own way), the placement aims again once
// the manager has answered, not once the window has gone quiet.
TEST_F(Wm, ABusyWindowIsPlacedAsAQuietOne) {
  for (const Entry& e : {QUARTER, LEFT_HALF}) {
    SCOPED_TRACE(e.preset.id());
    Rect quiet_at;
    for (const char* kind : {"aspect", "busy"}) {
      SCOPED_TRACE(kind);
      Window w = open_window(kind, "Floating 4:3");
      ASSERT_NE(w, 0u);
      move_to(w, 300, 200);
      action(e.preset.id());
      const Rect got = settled(w);
      if (std::string(kind) == "aspect")
        quiet_at = got;
      else
        EXPECT_EQ(got, quiet_at) << "the busy window is at " << show(got) << ", the quiet one went to "
                                 << show(quiet_at);
      windows_.clear();
    }
  }
}

}  // namespace
