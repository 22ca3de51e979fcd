// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Placement end to end, the way users meet it: the daemon with a test
// configuration, `cvn --action` on real client windows, on a screen split
// into two RandR monitors (3840x1080: two 1920x1080 side by side), with
// panels, maximized and fullscreen windows and terminal-like windows that
// take only whole cells.  Results are measured through the test's own X
// connection (the client window's position and size, plus the window
// manager's frame extents).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "cvn/core/cmdlink.hpp"
#include "cvn/core/preset.hpp"
#include "cvn/core/resolve.hpp"
#include "e2e_support.hpp"

// Xlib last: its macros clash with other headers.
#include <X11/extensions/Xrandr.h>

using namespace e2e;
using cvn::model::KEEP;
using cvn::model::KEEP_POS;

namespace {

const Rect LEFT(0, 0, 1920, 1080), RIGHT(1920, 0, 1920, 1080);

const Entry RESOLUTION = {
    "[[presets]]\nid = \"hd\"\nname = \"1280x720\"\nbasis = \"client\"\n"
    "size = { w = \"1280px\", h = \"720px\" }\npos = \"keep\"\n",
    Preset({.id = "hd", .name = "1280x720", .size = Size(Pixels(1280), Pixels(720)), .pos = KEEP_POS,
            .basis = "client"})};
const Entry TOP_RIGHT = {
    "[[presets]]\nid = \"top-right\"\nname = \"Top Right\"\nsize = { w = \"keep\", h = \"keep\" }\n"
    "pos = { anchor = \"top-right\" }\n",
    Preset({.id = "top-right", .name = "Top Right", .size = Size(KEEP, KEEP), .pos = AnchorPos("top-right")})};
const Entry RIGHT_THIRD = {
    "[[presets]]\nid = \"right-third\"\nname = \"Right Third\"\nsize = { w = \"33.3333%\", h = \"100%\" }\n"
    "pos = { anchor = \"center-right\" }\n",
    Preset({.id = "right-third", .name = "Right Third", .size = Size(Percent(0.333333), Percent(1.0)),
            .pos = AnchorPos("center-right")})};
const Entry CENTER = {
    "[[presets]]\nid = \"center-half\"\nname = \"Center\"\nsize = { w = \"50%\", h = \"50%\" }\n"
    "pos = { anchor = \"center\" }\n",
    Preset({.id = "center-half", .name = "Center", .size = Size(Percent(0.5), Percent(0.5)), .pos = AnchorPos("center")})};
const Entry ENTRIES[] = {LEFT_HALF, QUARTER, RESOLUTION, TOP_RIGHT, RIGHT_THIRD, CENTER};

class Placement : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    ASSERT_EQ(monitors(), (std::vector<Rect>{LEFT, RIGHT})) << "run with --size 3840x1080 and two monitors";
    start_daemon(config_of(ENTRIES));
  }

  // The RandR monitors, left to right.
  std::vector<Rect> monitors() {
    int n = 0;
    std::vector<Rect> out;
    XRRMonitorInfo* m = XRRGetMonitors(x_->dpy(), x_->root(), True, &n);
    for (int i = 0; i < n; ++i) out.emplace_back(m[i].x, m[i].y, m[i].width, m[i].height);
    if (m) XRRFreeMonitors(m);
    std::sort(out.begin(), out.end(), [](const Rect& a, const Rect& b) { return a.x() < b.x(); });
    return out;
  }

  void remove_docks() {
    docks_.clear();
    ASSERT_TRUE(wait_for([&] { return x_->workarea() == Rect(0, 0, 3840, 1080); }))
        << "the work area stayed at " << show(x_->workarea());
  }

  bool wait_state(Window w, const char* state, bool on) {
    return wait_for([&] { return x_->has_state(w, state) == on; });
  }
};

// Each monitor has its own work area: a panel takes room only on the
// monitor it stands on.
TEST_F(Placement, EachMonitorLosesOnlyItsOwnPanelsRoom) {
  struct Case {
    const char* what;
    const char* edge;
    Rect dock;
    Rect left_area, right_area;
  };
  const Case cases[] = {
      {"top dock on the left monitor", "top", Rect(0, 0, 1920, 30), Rect(0, 30, 1920, 1050), RIGHT},
      {"bottom panel on the right monitor", "bottom", Rect(1920, 1040, 1920, 40), LEFT, Rect(1920, 0, 1920, 1040)},
      {"right dock on the right monitor", "right", Rect(3792, 0, 48, 1080), LEFT, Rect(1920, 0, 1872, 1080)},
      {"left dock on the left monitor", "left", Rect(0, 0, 64, 1080), Rect(64, 0, 1856, 1080), RIGHT},
  };
  Window w = open_window("x11", "Two monitors");
  ASSERT_NE(w, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    add_dock(c.edge, c.dock);
    for (const Rect& area : {c.left_area, c.right_area}) {
      const Rect& monitor = area.x() < 1920 ? LEFT : RIGHT;
      for (const Entry& e : {LEFT_HALF, QUARTER}) {
        SCOPED_TRACE(std::string(area.x() < 1920 ? "left" : "right") + " monitor, " + e.preset.id());
        move_to(w, monitor.x() + 300, 300);
        Rect want = cvn::model::resolve(e.preset, Monitor(monitor, area), x_->visible_rect(w), x_->frame_extents(w));
        action(e.preset.id());
        expect_lands(w, want);
      }
    }
    remove_docks();
  }
}

// A maximized or fullscreen window is placed as the user will see it once
// it is out of that state: its restored size is the size kept, and the
// frame it gets back counts.  openbox lists only the fullscreen state of a
// window maximized before, and brings the maximize back when the fullscreen
// goes: that goes too.
TEST_F(Placement, MaximizedAndFullscreenWindowsArePlacedAsRestored) {
  struct Case {
    const char* what;
    std::vector<const char*> actions;
    const Entry& entry;
  };
  const Case cases[] = {
      {"maximized, 1280x720 client", {"maximize"}, RESOLUTION},
      {"fullscreen, top right", {"fullscreen"}, TOP_RIGHT},
      {"maximized then fullscreen, top right", {"maximize", "fullscreen"}, TOP_RIGHT},
      {"maximized then fullscreen, 1280x720 client", {"maximize", "fullscreen"}, RESOLUTION},
      {"maximized then fullscreen, restore", {"maximize", "fullscreen"}, {"", Preset({.id = "restore", .name = "r"})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Window w = open_window("x11", "States");
    ASSERT_NE(w, 0u);
    move_to(w, 200, 150, 500, 350);
    Rect restored = x_->visible_rect(w);
    for (const char* a : c.actions) {
      action(a);
      ASSERT_TRUE(wait_state(w, std::string(a) == "maximize" ? "_NET_WM_STATE_MAXIMIZED_VERT" : "_NET_WM_STATE_FULLSCREEN", true));
      wait_for([&] { return x_->visible_rect(w) != restored; }, 2000ms);
    }
    action(c.entry.preset.id());
    for (const char* st : {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_FULLSCREEN"})
      EXPECT_TRUE(wait_state(w, st, false)) << st << " is still set";
    if (&c.entry == &TOP_RIGHT) {
      expect_lands(w, Rect(LEFT.right() - restored.w(), 0, restored.w(), restored.h()));
    } else if (&c.entry == &RESOLUTION) {
      Rect client;
      EXPECT_TRUE(wait_for([&] {
        client = x_->client_rect(w);
        Rect outer = x_->visible_rect(w);
        return client.w() == 1280 && client.h() == 720 && outer.x() == restored.x() && outer.y() == restored.y();
      })) << "the client is at " << show(client) << ", the frame at " << show(x_->visible_rect(w));
    } else {
      expect_lands(w, restored);
    }
    windows_.clear();
  }
}

// A terminal takes only whole cells (7x13 here): the edge or the centre the
// preset anchors is where the preset puts it, and only the opposite side
// falls short, by less than a cell.
TEST_F(Placement, WindowWithSizeIncrementsKeepsItsAnchoredEdge) {
  Window w = open_window("term", "Terminal");
  ASSERT_NE(w, 0u);
  // Per axis: where the anchor holds the window (0 start, 1 centre, 2 end).
  auto axis = [](const std::string& anchor, bool horizontal) {
    std::string part = horizontal ? (anchor == "center" ? "center" : anchor.substr(anchor.find('-') + 1))
                                  : anchor.substr(0, anchor.find('-'));
    return part == "left" || part == "top" ? 0 : part == "center" ? 1 : 2;
  };
  for (const Entry& e : {RIGHT_THIRD, QUARTER, CENTER, LEFT_HALF}) {
    SCOPED_TRACE(e.preset.id());
    move_to(w, 300, 200, 5 + 7 * 50, 4 + 13 * 20);
    Rect want = cvn::model::resolve(e.preset, Monitor(LEFT), x_->visible_rect(w), x_->frame_extents(w));
    std::string anchor = std::get<AnchorPos>(e.preset.pos()).anchor();
    Rect before = x_->visible_rect(w);
    action(e.preset.id());
    ASSERT_TRUE(wait_for([&] { return x_->visible_rect(w).w() != before.w(); })) << "the window was not resized";
    const Rect got = settled(w);
    struct Axis {
      const char* name;
      long start, size, want_start, want_size, inc;
      int at;
    } axes[] = {{"x", got.x(), got.w(), want.x(), want.w(), 7, axis(anchor, true)},
                {"y", got.y(), got.h(), want.y(), want.h(), 13, axis(anchor, false)}};
    for (const Axis& a : axes) {
      SCOPED_TRACE(std::string(a.name) + ": wanted " + show(want) + ", the window is at " + show(got));
      EXPECT_LE(a.size, a.want_size) << "larger than asked";
      EXPECT_GT(a.size, a.want_size - a.inc) << "short by a cell or more";
      // Twice the anchored coordinate: start, centre or end.
      long held = 2 * a.start + a.at * a.size, wanted = 2 * a.want_start + a.at * a.want_size;
      EXPECT_LE(std::abs(held - wanted), 4) << "the anchored " << (a.at == 1 ? "centre" : "edge") << " moved";
    }
  }
}

// Sends a request on a connection of its own and leaves the reply for later.
class PendingRequest {
 public:
  PendingRequest(const std::filesystem::path& socket, const cvn::Json& request) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    std::string line = cvn::encode_request(request);
    sent_ = connected_ && ::write(fd_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }
  ~PendingRequest() { ::close(fd_); }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  bool sent() const { return sent_; }
  cvn::Json reply() { return cvn::decode_response(cvn::detail::readline(fd_)); }

 private:
  int fd_ = -1;
  bool connected_ = false, sent_ = false;
};

// A placement goes on on the main loop: a request that comes while the
// window manager makes up its own size for a window is answered at once,
// and a new placement of the same window replaces the one in flight.
TEST_F(Placement, RequestsAreServedWhileAPlacementIsInFlight) {
  // A maximized window whose title keeps changing: the placement asks the
  // window manager to restore it and waits, while the window is busy, until
  // its time for the restore is up before it moves the window.
  Window w = open_window("busy", "Busy");
  ASSERT_NE(w, 0u);
  move_to(w, 300, 200);
  const Rect before = x_->visible_rect(w);
  auto maximize = [&] {
    action("maximize");
    ASSERT_TRUE(wait_state(w, "_NET_WM_STATE_MAXIMIZED_VERT", true));
    ASSERT_TRUE(wait_for([&] { return x_->visible_rect(w) != before; }));
  };
  auto bottom_right = [&] {
    Rect r = x_->visible_rect(w);
    return r.right() == LEFT.right() && r.bottom() == LEFT.bottom();
  };
  // The placement has begun (the window is restored), its move not yet.
  auto at_first = [&] {
    Rect r = x_->visible_rect(w);
    return !x_->has_state(w, "_NET_WM_STATE_MAXIMIZED_VERT") && r.w() < LEFT.w() / 2 && !bottom_right();
  };
  maximize();
  {
    PendingRequest placing(env_.socket, cvn::dispatch_request(QUARTER.preset.id(), "active"));
    ASSERT_TRUE(placing.sent());
    ASSERT_TRUE(wait_for(at_first)) << "the placement never started: the window is at " << show(x_->visible_rect(w));
    auto answer = cvn::SocketClient(env_.socket).request(cvn::Json{{"cmd", "dance"}});
    EXPECT_EQ(answer["error"], "unknown command: 'dance'");
    EXPECT_TRUE(at_first()) << "the request was answered only once the placement had finished";
    EXPECT_TRUE(wait_for(bottom_right)) << "the window is at " << show(x_->visible_rect(w));
    EXPECT_EQ(placing.reply()["ok"], true);
  }

  // Placed again while in flight: the second placement is the one that counts.
  move_to(w, 300, 200);
  ASSERT_EQ(x_->visible_rect(w), before);
  maximize();
  {
    PendingRequest placing(env_.socket, cvn::dispatch_request(QUARTER.preset.id(), "active"));
    ASSERT_TRUE(placing.sent());
    ASSERT_TRUE(wait_for(at_first)) << "the placement never started";
    action(LEFT_HALF.preset.id());
    auto top_left = [&] {
      Rect r = x_->visible_rect(w);
      return r.x() == 0 && r.y() == 0;
    };
    EXPECT_TRUE(wait_for(top_left)) << "the window is at " << show(x_->visible_rect(w));
    EXPECT_FALSE(wait_for([&] { return !top_left(); }, 1500ms))
        << "the first placement went on: the window went to " << show(x_->visible_rect(w));
  }
}

}  // namespace
