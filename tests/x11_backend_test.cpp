// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The X11 backend against a real X server and window manager: plain Xlib
// windows, a window with client-side borders, and a real GTK window with a
// header bar in a child process.  Geometry is measured here, independently
// of the backend, from what the server and the window manager report.
#include "cvn/app/x11/backend.hpp"
#include "cvn/app/carry_out.hpp"
#include "cvn/app/preset_aim.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "cvn/core/preset.hpp"
#include "cvn/core/resolve.hpp"
#include "expect_throw_msg.hpp"

// Xlib last: its macros (None, Bool, Status, ...) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace cvn::model {
// Readable failures.
void PrintTo(const Rect& r, std::ostream* os) { *os << repr(r); }
// These overloads have to stay in the namespace of the types they print, because gtest finds them
// by argument-dependent lookup.
void PrintTo(const Monitor& m, std::ostream* os) { *os << repr(m); }
void PrintTo(const Extents& e, std::ostream* os) { *os << repr(e); }
}  // namespace cvn::model

namespace {

using cvn::WindowId;
using cvn::app::WindowGeometry;
using cvn::app::X11Backend;
using cvn::app::X11Error;
using cvn::model::AnchorPos;
using cvn::model::ExplicitPos;
using cvn::model::Extents;
using cvn::model::KEEP;
using cvn::model::KEEP_POS;
using cvn::model::Monitor;
using cvn::model::Percent;
using cvn::model::Pixels;
using cvn::model::Preset;
using cvn::model::Rect;
using cvn::model::Size;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Runs the built-in action `action` to its end, as `cvn --action` does.
bool run_action(const X11Backend& backend, WindowId win, std::string_view action, const cvn::ConfirmFn& confirm) {
  return cvn::app::run_to_end(backend, win, cvn::model::builtin_intent(action).value(), confirm);
}

// A window id as error texts write it.
std::string hex(unsigned long id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", id);
  return buf;
}

// The environment, not the server, says which window manager is running. Unset and empty both mean
// none. The choice of fixture, the waiting rules and the checks special to openbox and muffin hang
// on this, so the value has to match what really runs.
std::string wm_name() {
  const char* wm = std::getenv("CVN_TEST_WM");
  return wm ? wm : "";
}

// ---- a test client of its own, to make and measure windows

class Client {
 public:
  // The connection may be null. The fixture builds this member before SetUp can skip for want of a
  // display, so construction must not fail, and users check dpy() first.
  Client() : dpy_(XOpenDisplay(nullptr)) {}
  ~Client() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  // A copy would close the same connection twice.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Display* dpy() const { return dpy_; }
  ::Window root() const { return DefaultRootWindow(dpy_); }
  // False lets the server create an atom it hasn't seen yet, so a name is usable even before a
  // window manager has interned it.
  Atom atom(const char* name) const { return XInternAtom(dpy_, name, False); }

  // Waits for X events until pred() holds; false when `limit` passes first.
  bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit = 4000ms,
                const std::function<void(const XEvent&)>& on_event = {}) {
    auto deadline = Clock::now() + limit;
    for (;;) {
      // Requests still in Xlib's buffer cause no events, so they are sent before waiting for any.
      XFlush(dpy_);
      // Events are drained before pred runs, so a flag set by on_event is seen in the same round.
      while (XPending(dpy_) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (on_event) on_event(ev);
      }
      // Tested before the deadline, so even a limit that has already passed gets one check.
      if (pred()) return true;
      auto now = Clock::now();
      if (now >= deadline) return false;
      pollfd pfd{ConnectionNumber(dpy_), POLLIN, 0};
      // The cast drops fractions of a millisecond. The extra one keeps the last round from calling
      // poll with 0 over and over.
      poll(&pfd, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1);
    }
  }

  // Reads a property of whatever type, which is why it also serves for atom lists and WM_STATE. An
  // absent property, or one whose items aren't 32 bits wide, gives an empty vector.
  std::vector<long> cardinals(::Window w, const char* prop) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(dpy_, w, atom(prop), 0, 1024, False, AnyPropertyType, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
      // Xlib hands out format 32 items as longs, even where a long has 64 bits, so the buffer must
      // be read as long and not as a 32-bit type.
      if (format == 32) out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
      XFree(data);
    }
    return out;
  }

  Extents extents(::Window w, const char* prop) {
    auto v = cardinals(w, prop);
    // A window without the property counts as having no borders, so the measuring code needs no
    // special case.
    return v.size() >= 4 ? Extents{v[0], v[1], v[2], v[3]} : Extents{};
  }

  bool has_state(::Window w, const char* state) {
    Atom a = atom(state);
    for (long s : cardinals(w, "_NET_WM_STATE"))
      if (static_cast<Atom>(s) == a) return true;
    return false;
  }

  // The X window's own rectangle in root coordinates.
  Rect x_rect(::Window w) {
    ::Window root = None, child = None;
    int x = 0, y = 0, rx = 0, ry = 0;
    unsigned int ww = 0, hh = 0, border = 0, depth = 0;
    // These x and y are relative to the parent, which is the manager's frame once the window is
    // reparented; the translation below gives the position on the root.
    XGetGeometry(dpy_, w, &root, &x, &y, &ww, &hh, &border, &depth);
    XTranslateCoordinates(dpy_, w, root, 0, 0, &rx, &ry, &child);
    return Rect(rx, ry, ww, hh);
  }

  // The visible outer frame as the server and the window manager report it.
  Rect measured_outer(::Window w) {
    Rect c = x_rect(w);
    Extents f = extents(w, "_NET_FRAME_EXTENTS");
    Extents g = extents(w, "_GTK_FRAME_EXTENTS");
    // The frame adds to the X window and the invisible borders take away from it. A window with
    // neither is its own outer frame.
    return Rect(c.x() - f.left + g.left, c.y() - f.top + g.top, c.w() + f.left + f.right - g.left - g.right,
                c.h() + f.top + f.bottom - g.top - g.bottom);
  }

  // The window's client area: the X window without its invisible borders.
  Rect measured_client(::Window w) {
    Rect c = x_rect(w);
    Extents g = extents(w, "_GTK_FRAME_EXTENTS");
    return Rect(c.x() + g.left, c.y() + g.top, c.w() - g.left - g.right, c.h() - g.top - g.bottom);
  }

  // The window manager's frame: the direct child of the root holding `w`.
  Rect frame_window_rect(::Window w) {
    ::Window cur = w;
    // Climbs one parent at a time, because a manager may put several windows between its frame and
    // the client.
    for (;;) {
      ::Window root = None, parent = None, *children = nullptr;
      unsigned int n = 0;
      if (!XQueryTree(dpy_, cur, &root, &parent, &children, &n)) break;
      // The server's list of children isn't needed, but Xlib allocates it and the caller has to
      // free it.
      if (children) XFree(children);
      if (parent == root || parent == None) break;
      cur = parent;
    }
    ::Window root = None;
    int x = 0, y = 0;
    unsigned int ww = 0, hh = 0, border = 0, depth = 0;
    XGetGeometry(dpy_, cur, &root, &x, &y, &ww, &hh, &border, &depth);
    // No translation is needed, as this window is a direct child of the root. XGetGeometry leaves
    // the border out of the size, so it is added on both sides.
    return Rect(x, y, ww + 2 * border, hh + 2 * border);
  }

  ::Window top_level_parent(::Window w) {
    ::Window root = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    // One step up only: enough to tell a reparented window from one still directly under the root.
    XQueryTree(dpy_, w, &root, &parent, &children, &n);
    if (children) XFree(children);
    return parent;
  }

  bool exists(::Window w) {
    // Errors from earlier requests must arrive while the old handler is in place, or the silent
    // one below would hide them.
    XSync(dpy_, False);
    // Xlib's default handler ends the process on BadWindow, which is the very answer expected for
    // a window that is gone. The handler is process-wide, so it is put back before returning.
    auto* old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attrs;
    Status ok = XGetWindowAttributes(dpy_, w, &attrs);
    XSync(dpy_, False);
    XSetErrorHandler(old);
    return ok != 0;
  }

  // Without these events wait_for has nothing to wake it and would notice a change only when its
  // limit runs out.
  void watch(::Window w) { XSelectInput(dpy_, w, StructureNotifyMask | PropertyChangeMask); }

  // Asks the window manager to activate `w`, as a pager would.
  void activate(::Window w) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    ev.xclient.format = 32;
    // In the EWMH message, 2 names a pager as the source, which managers tend to obey more readily
    // than a request from an application.
    ev.xclient.data.l[0] = 2;
    ev.xclient.data.l[1] = CurrentTime;
    // Goes to the root with the substructure masks, because that is where a window manager listens
    // for such requests.
    XSendEvent(dpy_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(dpy_);
  }

  void set_cardinals(::Window w, const char* prop, Atom type, const std::vector<long>& v) {
    // The data for format 32 must be an array of longs, the mirror image of what cardinals()
    // reads.
    XChangeProperty(dpy_, w, atom(prop), type, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(v.data()),
                    static_cast<int>(v.size()));
  }

  // Filled with designated initialisers, which must follow the order of declaration. An absent
  // name and an empty one differ: the empty one is still stored as a property.
  struct WindowOptions {
    std::optional<std::string> net_wm_name = std::nullopt;
    bool net_wm_name_mistyped = false;  // stored as STRING instead of UTF8_STRING
    std::optional<std::string> wm_name = std::nullopt;  // bytes, stored as STRING (Latin-1)
    std::optional<Extents> csd = std::nullopt;          // invisible borders, drawn by the window itself
    unsigned int w = 500, h = 400;
    bool map = true;
  };

  // A plain top-level window; when mapped, returned once the window manager
  // manages it.
  ::Window make_window(const WindowOptions& o) {
    ::Window w = XCreateSimpleWindow(dpy_, root(), 50, 60, o.w, o.h, 0, 0, WhitePixel(dpy_, DefaultScreen(dpy_)));
    // Before mapping, so that no event of the window being managed is missed.
    watch(w);
    if (o.net_wm_name)
      XChangeProperty(dpy_, w, atom("_NET_WM_NAME"), o.net_wm_name_mistyped ? XA_STRING : atom("UTF8_STRING"), 8,
                      PropModeReplace,
                      reinterpret_cast<const unsigned char*>(o.net_wm_name->data()),
                      static_cast<int>(o.net_wm_name->size()));
    if (o.wm_name)
      XChangeProperty(dpy_, w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(o.wm_name->data()), static_cast<int>(o.wm_name->size()));
    // Announces that the window handles close requests itself. They then arrive as a
    // ClientMessage, and the window stays until the test destroys it.
    Atom del = atom("WM_DELETE_WINDOW");
    XSetWMProtocols(dpy_, w, &del, 1);
    if (o.csd) {
      set_cardinals(w, "_GTK_FRAME_EXTENTS", XA_CARDINAL, {o.csd->left, o.csd->right, o.csd->top, o.csd->bottom});
      // no decorations from the window manager (Motif hints: flags, functions, decorations, ...)
      Atom motif = atom("_MOTIF_WM_HINTS");
      // The 2 marks the decorations field as the one that counts, and its value 0 asks for none.
      // Like the borders, it is set before mapping, so that the manager finds it when it first
      // sees the window.
      set_cardinals(w, "_MOTIF_WM_HINTS", motif, {2, 0, 0, 0, 0});
    }
    if (o.map) {
      XMapWindow(dpy_, w);
      // A window with its own borders asked for no frame, so waiting for one would run into the
      // limit.
      wait_managed(w, !o.csd);
    }
    return w;
  }

  // Waits until the window manager shows `w`; a window it decorates also
  // has to sit in its frame, with the frame's extents published.
  void wait_managed(::Window w, bool decorated = false) {
    // Without a window manager nobody sets WM_STATE or frame extents, so being viewable is enough.
    bool wm = !wm_name().empty();
    bool ok = wait_for([&] {
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(dpy_, w, &attrs) || attrs.map_state != IsViewable) return false;
      if (!wm) return true;
      auto st = cardinals(w, "WM_STATE");
      if (st.empty() || st[0] != NormalState) return false;
      bool framed = top_level_parent(w) != root();
      if (decorated && !framed) return false;
      // Until the extents are published, measured_outer would take them as zero and report a frame
      // that is too small.
      return !framed || !cardinals(w, "_NET_FRAME_EXTENTS").empty();
    });
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy_, w, &attrs);
    auto st = cardinals(w, "WM_STATE");
    // A failed ASSERT leaves only this function: the caller carries on with the window it has. The
    // state is read again above so that the message tells which condition was missing.
    ASSERT_TRUE(ok) << "window never became managed: map state " << attrs.map_state << ", WM_STATE "
                    << (st.empty() ? -1 : st[0]) << ", frame extents " << cardinals(w, "_NET_FRAME_EXTENTS").size();
  }

 private:
  Display* dpy_;
};

// A GTK window with a header bar, in a child process.
class GtkChild {
 public:
  explicit GtkChild(const std::string& title) {
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the new program. The copy that dup2 puts on
    // standard output doesn't inherit the flag, so that one stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      execl(CVN_GTK_CHILD, CVN_GTK_CHILD, title.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl failed. _exit skips the exit handlers and stream flushing that the
      // forked copy shares with the test process.
      _exit(127);
    }
    // While the parent held a write end itself, the pipe would never report end of file, and
    // wait_exit relies on that to notice the child's death.
    close(fds[1]);
    out_ = fds[0];
    std::string line;
    auto deadline = Clock::now() + 10s;
    while (line.find('\n') == std::string::npos && Clock::now() < deadline) {
      pollfd pfd{out_, POLLIN, 0};
      // Short waits let the loop look at its deadline again even when the child stays silent.
      if (poll(&pfd, 1, 200) <= 0) continue;
      char buf[64];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) break;
      line.append(buf, static_cast<std::size_t>(n));
    }
    // An empty line, from a child that died or said nothing in time, parses as 0. The tests take
    // that as a failed start.
    xid_ = std::strtoul(line.c_str(), nullptr, 10);
  }
  ~GtkChild() {
    // Once the child has been reaped its number may belong to another process, so it must not be
    // signalled any more.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  // Two owners would kill the same process and close the same descriptor twice.
  GtkChild(const GtkChild&) = delete;
  GtkChild& operator=(const GtkChild&) = delete;

  WindowId xid() const { return xid_; }

  // Waits (bounded) for the process to end: its exit status, or nothing.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 5000ms) {
    auto deadline = Clock::now() + limit;
    for (;;) {
      int status = 0;
      // Asks without blocking and comes before the deadline check, so a limit of 0 ms means "has
      // it ended yet?". The result is the raw wait status, to be read with WIFEXITED and its
      // relatives.
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        reaped_ = true;
        return status;
      }
      auto now = Clock::now();
      if (now >= deadline) return std::nullopt;
      // The pipe closes when the process dies.
      pollfd pfd{out_, POLLIN, 0};
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
      if (poll(&pfd, 1, left) > 0) {
        char buf[64];
        // Anything the child still prints is read and dropped, or poll would keep returning at
        // once for the same bytes.
        if (read(out_, buf, sizeof buf) <= 0) {
          // EOF: the process is going; reap it.
          if (waitpid(pid_, &status, 0) == pid_) {
            reaped_ = true;
            return status;
          }
        }
      }
    }
  }

 private:
  // Here and in out_, -1 means there is nothing to clean up, so the destructor also copes with a
  // pipe that was never made.
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  WindowId xid_ = 0;
};

// A window manager may have claimed the screen and still drop the windows
// mapped while it starts up: wait until it manages a probe window.
class WmReady : public ::testing::Environment {
 public:
  // gtest runs this once, before the first test. With no window manager or no display there is
  // nothing to wait for, and the fixtures do the skipping.
  void SetUp() override {
    if (wm_name().empty() || !std::getenv("DISPLAY")) return;
    client_.emplace();
    Client& c = *client_;
    ASSERT_NE(c.dpy(), nullptr);
    ::Window probe = XCreateSimpleWindow(c.dpy(), c.root(), 0, 0, 10, 10, 0, 0, 0);
    c.watch(probe);
    auto is_managed = [&] {
      auto st = c.cardinals(probe, "WM_STATE");
      return !st.empty() && st[0] == NormalState;
    };
    XMapWindow(c.dpy(), probe);
    bool managed = c.wait_for(is_managed, 500ms);
    // Unmapping and mapping again gives the manager a fresh request in place of the one it
    // dropped. With the first try that is at most 31 waits of 500 ms, about 15 seconds.
    for (int attempt = 0; attempt < 30 && !managed; ++attempt) {
      XUnmapWindow(c.dpy(), probe);
      XMapWindow(c.dpy(), probe);
      managed = c.wait_for(is_managed, 500ms);
    }
    ASSERT_TRUE(managed) << wm_name() << " never managed a window";
    // The probe stays (unmapped) until the end: muffin mishandles the next
    // window when a freshly managed one is destroyed at once.
    XUnmapWindow(c.dpy(), probe);
    // Makes sure the server has handled the unmap before the first test maps a window of its own.
    XSync(c.dpy(), False);
  }
  // Closing the connection makes the server destroy the probe, which is why the client is a member
  // and not a local of SetUp.
  void TearDown() override { client_.reset(); }

 private:
  std::optional<Client> client_;
};
// Registered during static initialisation, before any test runs. gtest takes ownership of the
// object, so it must not be deleted here.
const auto* const wm_ready = ::testing::AddGlobalTestEnvironment(new WmReady);

// Works over two connections: client_ makes and measures windows, while backend_ is the code under
// test. Neither sees the other's buffered requests, so a test has to sync or wait on client_
// before it expects the backend to notice a change.
class X11BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    ASSERT_NE(client_.dpy(), nullptr);
    // Built only now because the constructor throws when it can't open a display, and that case
    // should skip rather than fail.
    backend_.emplace();
    // Lets changes to root properties such as _NET_ACTIVE_WINDOW and _NET_WORKAREA wake wait_for.
    client_.watch(client_.root());
  }

  // A placement table case: the backend resolves and applies, the test
  // measures.
  void check_placement(::Window win, const Preset& preset, const std::string& what) {
    SCOPED_TRACE(what + " / " + preset.id());
    WindowGeometry geo = backend_->geometry(win);
    // Checked first, because the target is resolved from this geometry; a wrong capture would make
    // the later comparisons meaningless.
    EXPECT_EQ(geo.outer, client_.measured_outer(win)) << "captured outer rectangle";
    Rect expected = cvn::model::resolve(preset, geo.monitor, geo.outer, geo.extents);
    Rect reached = backend_->apply(win, expected);
    // apply reports where the window ended up, not just what was asked for, so the two are
    // compared.
    EXPECT_EQ(reached, expected);
    // The result is ignored on purpose: on a timeout the comparison below fails and prints both
    // rectangles, which says more.
    client_.wait_for([&] { return client_.measured_outer(win) == expected; }, 2000ms);
    EXPECT_EQ(client_.measured_outer(win), expected) << "as the window manager reports it";
    if (preset.basis() == "client") {
      Rect c = client_.measured_client(win);
      // std::get throws for anything but pixels, so a preset with the client basis in this table
      // must give both sizes in pixels.
      auto px = [](const cvn::model::AxisValue& a) { return std::get<Pixels>(a).px(); };
      EXPECT_EQ(c.w(), px(preset.size().w()));
      EXPECT_EQ(c.h(), px(preset.size().h()));
    }
    if (wm_name() == "openbox") {
      // openbox's frame window is exactly the visible frame (plus the
      // invisible borders a client-decorated window draws itself).
      Rect f = client_.frame_window_rect(win);
      Extents g = client_.extents(win, "_GTK_FRAME_EXTENTS");
      EXPECT_EQ(Rect(f.x() + g.left, f.y() + g.top, f.w() - g.left - g.right, f.h() - g.top - g.bottom), expected)
          << "openbox frame window";
    }
  }

  // Run in this order on one window, so each preset starts from the result of the one before.
  // "keep-top-right" therefore keeps the 700x500 of "explicit-br", and "resize-only" stays where
  // that one put the window.
  static std::vector<Preset> placement_presets() {
    return {
        Preset({.id = "half-center", .name = "Half", .size = Size(Percent(0.5), Percent(0.5)),
                .pos = AnchorPos("center")}),
        Preset({.id = "px-bottom-right", .name = "800x600", .size = Size(Pixels(800), Pixels(600)),
                .pos = AnchorPos("bottom-right")}),
        Preset({.id = "client-top-left", .name = "Client 640x480", .size = Size(Pixels(640), Pixels(480)),
                .pos = AnchorPos("top-left"), .basis = "client"}),
        Preset({.id = "explicit-br", .name = "Explicit", .size = Size(Pixels(700), Pixels(500)),
                .pos = ExplicitPos(Pixels(10), Pixels(20), "bottom-right")}),
        Preset({.id = "keep-top-right", .name = "Keep", .size = Size(KEEP, KEEP), .pos = AnchorPos("top-right")}),
        Preset({.id = "resize-only", .name = "Resize", .size = Size(Pixels(555), Percent(0.25)), .pos = KEEP_POS}),
    };
  }

  bool wait_state(::Window w, const char* state, bool on) {
    return client_.wait_for([&] { return client_.has_state(w, state) == on; });
  }

  Client client_;
  std::optional<X11Backend> backend_;
};

// Tests that need a window manager skip without one, and the other way round.
class WithWm : public X11BackendTest {
 protected:
  void SetUp() override {
    X11BackendTest::SetUp();
    // GTEST_SKIP in the base returns only from the base's SetUp; without this check the code would
    // go on here.
    if (IsSkipped()) return;
    if (wm_name().empty()) GTEST_SKIP() << "needs a window manager";
  }
};
class NoWm : public X11BackendTest {
 protected:
  void SetUp() override {
    X11BackendTest::SetUp();
    if (IsSkipped()) return;
    if (!wm_name().empty()) GTEST_SKIP() << "runs without a window manager";
  }
};

TEST_F(WithWm, PlacementOfFramedPlainWindow) {
  ::Window win = client_.make_window({.net_wm_name = "plain"});
  Extents f = client_.extents(win, "_NET_FRAME_EXTENTS");
  // Without a visible frame the test would pass without ever exercising the frame arithmetic.
  EXPECT_GT(f.top, 0) << "the window manager frames a plain window";
  for (const Preset& p : placement_presets()) check_placement(win, p, "plain window");
}

TEST_F(WithWm, PlacementOfWindowWithInvisibleBorders) {
  // Borders of different widths on each side, as a client-decorated window
  // with shadows has them: the visible frame must land on the target.
  ::Window win = client_.make_window({.net_wm_name = "csd", .csd = Extents{11, 13, 7, 17}, .w = 700, .h = 520});
  WindowGeometry geo = backend_->geometry(win);
  EXPECT_EQ(geo.csd, (Extents{11, 13, 7, 17}));
  Rect x = client_.x_rect(win);
  // Every side has its own width, so mixed-up sides show. The 24 is the sum across each axis: 11 +
  // 13 and 7 + 17.
  EXPECT_EQ(geo.outer, Rect(x.x() + 11 - geo.extents.left, x.y() + 7 - geo.extents.top,
                            x.w() - 24 + geo.extents.left + geo.extents.right,
                            x.h() - 24 + geo.extents.top + geo.extents.bottom));
  for (const Preset& p : placement_presets()) check_placement(win, p, "window with invisible borders");
}

TEST_F(WithWm, PlacementOfGtkHeaderBarWindow) {
  GtkChild child("cvn gtk headerbar");
  ASSERT_NE(child.xid(), 0u);
  ::Window win = child.xid();
  // The window belongs to another process, but any client may select these events on it, and the
  // waiting depends on them.
  client_.watch(win);
  // No frame is demanded, since a window with its own header bar may be left without one.
  client_.wait_managed(win);
  if (wm_name() == "muffin") {
    // Under a compositing manager GTK draws shadows around the header-bar
    // window, inside its X window.
    Extents g = backend_->geometry(win).csd;
    EXPECT_GT(g.left, 0);
    EXPECT_GT(g.top, 0);
  }
  for (const Preset& p : placement_presets()) check_placement(win, p, "GTK header-bar window");
}

TEST_F(WithWm, ApplyLeavesMaximizedAndFullscreenFirst) {
  ::Window win = client_.make_window({.net_wm_name = "max"});
  const Preset preset({.id = "px", .name = "px", .size = Size(Pixels(800), Pixels(600)),
                       .pos = AnchorPos("bottom-right")});
  for (const char* action : {"maximize", "fullscreen"}) {
    SCOPED_TRACE(action);
    backend_->window_action(win, action);
    // The state has to be in force before apply is called, or the test wouldn't show that apply
    // leaves it.
    ASSERT_TRUE(wait_state(win, std::string(action) == "maximize" ? "_NET_WM_STATE_MAXIMIZED_VERT"
                                                                   : "_NET_WM_STATE_FULLSCREEN",
                           true));
    WindowGeometry geo = backend_->geometry(win);
    Rect expected = cvn::model::resolve(preset, geo.monitor, geo.outer, geo.extents);
    EXPECT_EQ(backend_->apply(win, expected), expected);
    // Read without waiting: the states must already be gone when apply returns.
    EXPECT_FALSE(client_.has_state(win, "_NET_WM_STATE_MAXIMIZED_VERT"));
    EXPECT_FALSE(client_.has_state(win, "_NET_WM_STATE_MAXIMIZED_HORZ"));
    EXPECT_FALSE(client_.has_state(win, "_NET_WM_STATE_FULLSCREEN"));
    client_.wait_for([&] { return client_.measured_outer(win) == expected; }, 2000ms);
    EXPECT_EQ(client_.measured_outer(win), expected);
  }
}

TEST_F(WithWm, ActiveWindowAndItsClient) {
  ::Window a = client_.make_window({.net_wm_name = "first"});
  GtkChild child("cvn gtk active");
  ASSERT_NE(child.xid(), 0u);
  client_.watch(child.xid());
  client_.wait_managed(child.xid());
  auto wm_active = [&]() -> ::Window {
    auto v = client_.cardinals(client_.root(), "_NET_ACTIVE_WINDOW");
    return v.empty() ? None : static_cast<::Window>(v[0]);
  };
  // The backend's answer, taken while the window manager's stays put (a
  // newly mapped window may still take the focus late).
  auto backend_and_wm = [&] {
    // Reads the manager's answer before and after the backend's and tries again if it moved in
    // between, so a late change of focus can't look like a wrong answer.
    for (;;) {
      ::Window before = wm_active();
      auto got = backend_->active_window();
      if (wm_active() == before) return std::make_pair(got, before);
    }
  };
  // Activates `w` and waits until the window manager has kept it active for
  // a while: a window that has just been mapped may still be taking the
  // focus.
  auto activate_settled = [&](::Window w) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      client_.activate(w);
      if (!client_.wait_for([&] { return wm_active() == w; })) return false;
      // The condition is reversed: running into the 300 ms limit is the success, as it means the
      // focus stayed. If it moved, the window is activated again.
      if (!client_.wait_for([&] { return wm_active() != w; }, 300ms)) return true;
    }
    return false;
  };
  // Goes to the other process's window and back, so an answer remembered from an earlier call
  // would be caught.
  for (::Window w : {a, static_cast<::Window>(child.xid()), a}) {
    ASSERT_TRUE(activate_settled(w));
    auto [got, named] = backend_and_wm();
    ASSERT_NE(named, static_cast<::Window>(None));
    EXPECT_EQ(got, std::optional<WindowId>(named));
  }
  // The window manager's frame leads back to the client inside it.
  ::Window frame = client_.top_level_parent(a);
  // A manager that doesn't reparent has no frame to start from.
  if (frame != client_.root()) {
    EXPECT_EQ(cvn::app::x11::client_window(backend_->display(), frame), a);
  }
  EXPECT_EQ(cvn::app::x11::client_window(backend_->display(), a), a);

  // The active window goes: the backend follows the window manager, which
  // names another window or none (never the window manager's own focus
  // holder).
  XDestroyWindow(client_.dpy(), a);
  ASSERT_TRUE(client_.wait_for([&] { return wm_active() != a; }));
  // ... once the window manager has made up its mind.
  for (int changes = 0; changes < 10; ++changes) {
    // was is taken when the lambda is made, so each round waits for a change from the current
    // value. 300 ms without one counts as settled.
    if (!client_.wait_for([&, was = wm_active()] { return wm_active() != was; }, 300ms)) break;
  }
  auto [got, named] = backend_and_wm();
  // Managers differ in whether they pass the focus on, so both outcomes are accepted as long as
  // the backend agrees.
  if (named == None) {
    EXPECT_EQ(got, std::nullopt);
  } else {
    EXPECT_EQ(got, std::optional<WindowId>(named));
  }
}

TEST_F(WithWm, WorkAreaFollowsPanelStruts) {
  const auto workarea_before = client_.cardinals(client_.root(), "_NET_WORKAREA");
  // A 40-pixel panel along the top edge.
  ::Window panel = XCreateSimpleWindow(client_.dpy(), client_.root(), 0, 0, 1920, 40, 0, 0, 0);
  Atom dock = client_.atom("_NET_WM_WINDOW_TYPE_DOCK");
  XChangeProperty(client_.dpy(), panel, client_.atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&dock), 1);
  client_.set_cardinals(panel, "_NET_WM_STRUT", XA_CARDINAL, {0, 0, 40, 0});
  client_.set_cardinals(panel, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL, {0, 0, 40, 0, 0, 0, 0, 0, 0, 1919, 0, 0});
  XMapWindow(client_.dpy(), panel);
  ASSERT_TRUE(client_.wait_for([&] {
    auto v = client_.cardinals(client_.root(), "_NET_WORKAREA");
    return v.size() >= 4 && v[1] == 40;
  })) << "the window manager never reserved the panel's strut";

  auto mons = backend_->monitors();
  ASSERT_EQ(mons.size(), 1u);
  EXPECT_EQ(mons[0].geometry(), Rect(0, 0, 1920, 1080));
  EXPECT_EQ(mons[0].workarea(), Rect(0, 40, 1920, 1040));

  ::Window win = client_.make_window({.net_wm_name = "below panel"});
  EXPECT_EQ(backend_->geometry(win).monitor, mons[0]);
  const Preset top_left({.id = "tl", .name = "tl", .size = Size(Percent(0.5), Percent(0.5)),
                         .pos = AnchorPos("top-left")});
  EXPECT_EQ(backend_->place(win, cvn::app::preset_aim(top_left)), Rect(0, 40, 960, 520));
  EXPECT_EQ(client_.measured_outer(win), Rect(0, 40, 960, 520));
  XDestroyWindow(client_.dpy(), panel);
  XSync(client_.dpy(), False);
  // The manager gives the band back in its own time; the next case must
  // not start with half of it.
  EXPECT_TRUE(client_.wait_for(
      [&] { return client_.cardinals(client_.root(), "_NET_WORKAREA") == workarea_before; }))
      << "the window manager kept the gone panel's strut";
}

TEST_F(WithWm, WindowStateActions) {
  ::Window win = client_.make_window({.net_wm_name = "states"});
  struct Step {
    const char* action;
    const char* state;
    bool on;
  };
  // The steps share one window and depend on their order. "always-on-top" and "fullscreen" are
  // toggles, so the second call turns the state off again, while "restore" undoes maximized,
  // fullscreen and minimized alike.
  const Step steps[] = {
      {"maximize", "_NET_WM_STATE_MAXIMIZED_VERT", true},
      {"restore", "_NET_WM_STATE_MAXIMIZED_VERT", false},
      {"always-on-top", "_NET_WM_STATE_ABOVE", true},
      {"always-on-top", "_NET_WM_STATE_ABOVE", false},
      {"fullscreen", "_NET_WM_STATE_FULLSCREEN", true},
      {"fullscreen", "_NET_WM_STATE_FULLSCREEN", false},
      {"fullscreen", "_NET_WM_STATE_FULLSCREEN", true},
      {"restore", "_NET_WM_STATE_FULLSCREEN", false},
      {"minimize", "_NET_WM_STATE_HIDDEN", true},
      {"restore", "_NET_WM_STATE_HIDDEN", false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.action) + " -> " + s.state);
    backend_->window_action(win, s.action);
    EXPECT_TRUE(wait_state(win, s.state, s.on));
    if (std::string(s.action) == "maximize") {
      EXPECT_TRUE(wait_state(win, "_NET_WM_STATE_MAXIMIZED_HORZ", true));
    }
    if (std::string(s.state) == "_NET_WM_STATE_HIDDEN") {
      // Being hidden must show in the older WM_STATE property too, so that both descriptions of
      // the window agree.
      long want = s.on ? IconicState : NormalState;
      EXPECT_TRUE(client_.wait_for([&] {
        auto st = client_.cardinals(win, "WM_STATE");
        return !st.empty() && st[0] == want;
      }));
    }
    auto names = backend_->window_state(win);
    // The backend's own list is compared as well, after the wait has shown that the server has the
    // new state.
    EXPECT_EQ(std::find(names.begin(), names.end(), s.state) != names.end(), s.on);
  }
}

TEST_F(WithWm, CenterKeepsTheSize) {
  ::Window win = client_.make_window({.net_wm_name = "center", .w = 501, .h = 300});
  WindowGeometry geo = backend_->geometry(win);
  EXPECT_TRUE(run_action(*backend_, win, "center", {}));
  const Rect& wa = geo.monitor.workarea();
  Rect want(wa.x() + (wa.w() - geo.outer.w()) / 2, wa.y() + (wa.h() - geo.outer.h()) / 2, geo.outer.w(),
            geo.outer.h());
  EXPECT_EQ(client_.measured_outer(win), want);
}

TEST_F(WithWm, CloseAsksTheApplication) {
  // A plain window hears the request and stays until it goes itself.
  ::Window win = client_.make_window({.net_wm_name = "close me"});
  bool asked = false;
  backend_->window_action(win, "close");
  // wait_for hands each event to the second lambda, which sets asked, and then tests it. Type,
  // window, protocol and request are all compared, since other messages may arrive too.
  EXPECT_TRUE(client_.wait_for([&] { return asked; }, 4000ms, [&](const XEvent& ev) {
    if (ev.type == ClientMessage && ev.xclient.window == win &&
        ev.xclient.message_type == client_.atom("WM_PROTOCOLS") &&
        static_cast<Atom>(ev.xclient.data.l[0]) == client_.atom("WM_DELETE_WINDOW"))
      asked = true;
  }));
  // The test never acts on the request, so the window may vanish only if the backend did more than
  // ask.
  EXPECT_TRUE(client_.exists(win));

  // A GTK window closes and its application ends normally.
  GtkChild child("cvn gtk close");
  ASSERT_NE(child.xid(), 0u);
  client_.watch(child.xid());
  client_.wait_managed(child.xid());
  backend_->window_action(child.xid(), "close");
  auto status = child.wait_exit();
  ASSERT_TRUE(status.has_value()) << "the GTK window did not close";
  // A normal exit with status 0 shows that the application closed itself and wasn't cut off.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

TEST_F(WithWm, KillOnlyAfterConfirmation) {
  GtkChild child("cvn gtk kill");
  ASSERT_NE(child.xid(), 0u);
  ::Window win = child.xid();
  client_.watch(win);
  client_.wait_managed(win);

  EXPECT_EQ(backend_->window_name(win), std::optional<std::string>("cvn gtk kill"));

  std::vector<std::pair<std::string, WindowId>> asked;
  auto answer = [&asked](bool yes) {
    return [&asked, yes](std::string_view op, WindowId w) {
      asked.emplace_back(std::string(op), w);
      return yes;
    };
  };
  // Not confirmed (or no way to ask): nothing happens.
  EXPECT_FALSE(run_action(*backend_, win, "kill", answer(false)));
  EXPECT_FALSE(run_action(*backend_, win, "kill", {}));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(std::string("kill"), WindowId(win)));
  EXPECT_TRUE(client_.exists(win));
  EXPECT_FALSE(child.wait_exit(0ms).has_value());

  // Other actions never ask.
  EXPECT_TRUE(run_action(*backend_, win, "always-on-top", answer(false)));
  EXPECT_EQ(asked.size(), 1u);

  EXPECT_TRUE(run_action(*backend_, win, "kill", answer(true)));
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(client_.wait_for([&] { return !client_.exists(win); }));
  auto status = child.wait_exit();
  ASSERT_TRUE(status.has_value()) << "the killed application is still running";
  EXPECT_FALSE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "a killed client does not end normally";
}

// ---- with or without a window manager

TEST_F(X11BackendTest, WindowNames) {
  struct Case {
    Client::WindowOptions options;
    std::optional<std::string> want;
  };
  // A UTF-8 typed _NET_WM_NAME wins, even when empty; one of the wrong type is passed over for
  // WM_NAME. There the byte e9 is Latin-1 and becomes é, while an ill-formed byte in UTF-8 text
  // becomes U+FFFD. The windows stay unmapped, so no manager is involved.
  const Case cases[] = {
      {{.net_wm_name = "Grüße — Fenster", .wm_name = "ignored", .map = false}, "Grüße — Fenster"},
      {{.wm_name = std::string("caf\xe9 au lait"), .map = false}, "café au lait"},
      {{.net_wm_name = std::string("bad \xff byte"), .map = false}, "bad \xef\xbf\xbd byte"},
      {{.net_wm_name = "", .map = false}, ""},
      {{.net_wm_name = "not UTF-8 typed", .net_wm_name_mistyped = true, .wm_name = "legacy", .map = false}, "legacy"},
      {{.map = false}, std::nullopt},
  };
  for (const Case& c : cases) {
    ::Window w = client_.make_window(c.options);
    // The backend reads over its own connection, so the properties must have reached the server
    // first.
    XSync(client_.dpy(), False);
    EXPECT_EQ(backend_->window_name(w), c.want) << c.want.value_or("(none)");
    XDestroyWindow(client_.dpy(), w);
  }
}

TEST_F(X11BackendTest, GoneWindowsAndBadRequests) {
  ::Window w = client_.make_window({.net_wm_name = "short-lived"});
  XDestroyWindow(client_.dpy(), w);
  XSync(client_.dpy(), False);
  const std::string gone = "no such window: " + hex(w);
  EXPECT_THROW_MSG(backend_->window_name(w), X11Error, gone);
  EXPECT_THROW_MSG(backend_->geometry(w), X11Error, gone);
  EXPECT_THROW_MSG(backend_->apply(w, Rect(0, 0, 100, 100)), X11Error, gone);
  EXPECT_THROW_MSG(backend_->window_action(w, "maximize"), X11Error, gone);
  EXPECT_THROW_MSG(backend_->window_action(w, "kill"), X11Error, gone);

  ::Window live = client_.make_window({.net_wm_name = "live"});
  EXPECT_THROW_MSG(backend_->window_action(live, "center"), cvn::ValueError, "unknown window action: 'center'");
  EXPECT_THROW_MSG(backend_->window_action(live, "Maximize"), cvn::ValueError, "unknown window action: 'Maximize'");
  EXPECT_THROW_MSG(backend_->apply(live, Rect(0, 0, 0, 100)), cvn::ValueError, "window geometry out of range: Rect(x=0, y=0, w=0, h=100)");
  EXPECT_THROW_MSG(backend_->apply(live, Rect(0, 0, 100, 40000)), cvn::ValueError, "window geometry out of range: Rect(x=0, y=0, w=100, h=40000)");
  EXPECT_TRUE(client_.exists(live));
  EXPECT_THROW_MSG(X11Backend("no-such-display:99"), X11Error, "cannot open display 'no-such-display:99'");
}

// ---- without a window manager: the plain X fallbacks

TEST_F(NoWm, ActiveWindowFromInputFocus) {
  ::Window top = client_.make_window({.net_wm_name = "focus"});
  ::Window inner = XCreateSimpleWindow(client_.dpy(), top, 10, 10, 50, 50, 0, 0, 0);
  // Focus can be set only on a viewable window, so the inner one is mapped first; with no manager
  // to intercept it, the mapping takes effect directly.
  XMapWindow(client_.dpy(), inner);
  XSetInputFocus(client_.dpy(), inner, RevertToParent, CurrentTime);
  XSync(client_.dpy(), False);
  // The focus sits on a child, so the backend has to climb to the top-level window.
  EXPECT_EQ(backend_->active_window(), std::optional<WindowId>(top));
  XSetInputFocus(client_.dpy(), PointerRoot, RevertToParent, CurrentTime);
  XSync(client_.dpy(), False);
  // PointerRoot is a mode and not a window, so there is no active window to name.
  EXPECT_EQ(backend_->active_window(), std::nullopt);
}

TEST_F(NoWm, MonitorsAndTheirWorkAreas) {
  Display* d = client_.dpy();
  ::Window root = client_.root();
  // Split the screen into two RandR monitors side by side.
  XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
  ASSERT_NE(res, nullptr);
  ASSERT_GT(res->noutput, 0);
  RROutput output = res->outputs[0];
  XRRFreeScreenResources(res);
  // Two monitors, CVN-LEFT on the output and CVN-RIGHT on none, each given
  // as its rectangle and its size in millimetres.
  const auto set_monitors = [&](const Rect& first, int mw1, int mh1, const Rect& second, int mw2, int mh2) {
    const struct {
      const char* name;
      Rect r;
      int mw, mh;
    } monitors[] = {{"CVN-LEFT", first, mw1, mh1}, {"CVN-RIGHT", second, mw2, mh2}};
    for (const auto& m : monitors) {
      const bool on_output = &m == &monitors[0];
      XRRMonitorInfo* info = XRRAllocateMonitor(d, on_output ? 1 : 0);
      info->name = client_.atom(m.name);
      info->x = m.r.x(), info->y = m.r.y(), info->width = m.r.w(), info->height = m.r.h();
      info->mwidth = m.mw, info->mheight = m.mh;
      if (on_output) info->outputs[0] = output;
      XRRSetMonitor(d, root, info);
      XFree(info);
    }
    XSync(d, False);
  };
  const auto delete_monitors = [](Client& c) {
    XRRDeleteMonitor(c.dpy(), c.root(), c.atom("CVN-LEFT"));
    XRRDeleteMonitor(c.dpy(), c.root(), c.atom("CVN-RIGHT"));
  };
  set_monitors(Rect(0, 0, 960, 1080), 250, 280, Rect(960, 0, 960, 1080), 250, 280);
  struct Cleanup {
    Client& c;
    void (*delete_monitors)(Client&);
    ~Cleanup() {
      delete_monitors(c);
      XDeleteProperty(c.dpy(), c.root(), c.atom("_NET_WORKAREA"));
      XDeleteProperty(c.dpy(), c.root(), c.atom("_GTK_WORKAREAS_D0"));
      XSync(c.dpy(), False);
    }
  } cleanup{client_, delete_monitors};

  auto sorted = [](std::vector<Monitor> v) {
    std::sort(v.begin(), v.end(), [](const Monitor& a, const Monitor& b) { return a.geometry().x() < b.geometry().x(); });
    return v;
  };
  // No work area published: the whole monitors.
  EXPECT_EQ(sorted(backend_->monitors()), (std::vector<Monitor>{Monitor(Rect(0, 0, 960, 1080)),
                                                                Monitor(Rect(960, 0, 960, 1080))}));
  // The desktop's work area (a panel along the bottom), cut per monitor.
  client_.set_cardinals(root, "_NET_WORKAREA", XA_CARDINAL, {0, 0, 1920, 1040});
  XSync(d, False);
  const std::vector<Monitor> cut = {Monitor(Rect(0, 0, 960, 1080), Rect(0, 0, 960, 1040)),
                                    Monitor(Rect(960, 0, 960, 1080), Rect(960, 0, 960, 1040))};
  EXPECT_EQ(sorted(backend_->monitors()), cut);

  // A window on the right monitor is placed within it.
  ::Window win = client_.make_window({.net_wm_name = "right side", .w = 300, .h = 200});
  XMoveWindow(d, win, 1500, 500);
  XSync(d, False);
  EXPECT_EQ(backend_->geometry(win).monitor, cut[1]);
  const Preset half({.id = "half", .name = "half", .size = Size(Percent(0.5), Percent(0.5)), .pos = AnchorPos("center")});
  EXPECT_EQ(backend_->place(win, cvn::app::preset_aim(half)), Rect(1200, 260, 480, 520));
  EXPECT_EQ(client_.measured_outer(win), Rect(1200, 260, 480, 520));

  // Per-monitor work areas, as muffin publishes them, win over the desktop's.
  client_.set_cardinals(root, "_GTK_WORKAREAS_D0", XA_CARDINAL, {960, 32, 960, 1048, 0, 0, 960, 1000});
  XSync(d, False);
  EXPECT_EQ(sorted(backend_->monitors()),
            (std::vector<Monitor>{Monitor(Rect(0, 0, 960, 1080), Rect(0, 0, 960, 1000)),
                                  Monitor(Rect(960, 0, 960, 1080), Rect(960, 32, 960, 1048))}));
  // The window's geometry (read in one batch) finds the same work area.
  WindowGeometry geo = backend_->geometry(win);
  EXPECT_EQ(geo.monitor, Monitor(Rect(960, 0, 960, 1080), Rect(960, 32, 960, 1048)));
  EXPECT_EQ(geo.outer, Rect(1200, 260, 480, 520));

  // The monitors changed with no RandR event (xrandr --setmonitor sends
  // none): the next placement on the same connection goes by the new ones.
  XDeleteProperty(d, root, client_.atom("_NET_WORKAREA"));
  XDeleteProperty(d, root, client_.atom("_GTK_WORKAREAS_D0"));
  delete_monitors(client_);
  set_monitors(Rect(0, 0, 1920, 540), 500, 140, Rect(0, 540, 1920, 540), 500, 140);
  EXPECT_EQ(backend_->place(win, cvn::app::preset_aim(half)), Rect(480, 135, 960, 270));
  EXPECT_EQ(client_.measured_outer(win), Rect(480, 135, 960, 270));
}

TEST_F(NoWm, PlacementByPlainConfigureRequest) {
  ::Window win = client_.make_window({.net_wm_name = "no wm"});
  // With nobody to frame the window, its X rectangle is already the outer one, yet the same
  // presets must land in the same way.
  for (const Preset& p : placement_presets()) check_placement(win, p, "unmanaged window");
  ::Window csd = client_.make_window({.net_wm_name = "no wm csd", .csd = Extents{5, 6, 7, 8}});
  for (const Preset& p : placement_presets()) check_placement(csd, p, "unmanaged window with invisible borders");
}

TEST_F(NoWm, CloseFallsBackToDeleteRequest) {
  ::Window win = client_.make_window({.net_wm_name = "close me"});
  bool asked = false;
  backend_->window_action(win, "close");
  EXPECT_TRUE(client_.wait_for([&] { return asked; }, 4000ms, [&](const XEvent& ev) {
    if (ev.type == ClientMessage && ev.xclient.window == win &&
        static_cast<Atom>(ev.xclient.data.l[0]) == client_.atom("WM_DELETE_WINDOW"))
      asked = true;
  }));
  // Without WM_DELETE_WINDOW there is no graceful close to ask for.
  ::Window bare = client_.make_window({.net_wm_name = "bare"});
  XDeleteProperty(client_.dpy(), bare, client_.atom("WM_PROTOCOLS"));
  XSync(client_.dpy(), False);
  EXPECT_THROW_MSG(backend_->window_action(bare, "close"), X11Error, "window " + hex(bare) + " cannot be closed by request");
  EXPECT_TRUE(client_.exists(bare));
}

}  // namespace
