// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The whole application on a real X server with a real window manager: the
// daemon with a test configuration, real client windows, `cvn --menu` and
// the mnemonic keys typed through the X server (XTest, by xdotool), and the
// resulting window geometry and states as the window manager reports them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <cstring>
#include <memory>
#include <set>
#include <thread>

#include "cvn/core/cmdlink.hpp"
#include "cvn/core/preset.hpp"
#include "cvn/core/resolve.hpp"
#include "cvn/core/text.hpp"
#include "cvn/core/version.hpp"
#include "e2e_support.hpp"

// Xlib last: its macros clash with other headers.
#include <X11/Xutil.h>

using namespace e2e;
using cvn::model::ExplicitPos;

namespace {

// A preset as the test writes it into the configuration file and as the
// resolver sees it.
struct Case {
  const char* keys;  // what the user types once the menu is up
  const char* toml;
  Preset preset;
};

const Case PLACEMENTS[] = {
    {"l",
     "[[presets]]\nid = \"left-half\"\nname = \"Left Half\"\nmnemonic = \"l\"\n"
     "size = { w = \"50%\", h = \"100%\" }\npos = { anchor = \"top-left\" }\n",
     Preset({.id = "left-half", .name = "Left Half", .size = Size(Percent(0.5), Percent(1.0)),
             .pos = AnchorPos("top-left"), .mnemonic = "l"})},
    {"q",
     "[[presets]]\nid = \"quarter\"\nname = \"Bottom-Right Quarter\"\nmnemonic = \"q\"\n"
     "size = { w = \"50%\", h = \"50%\" }\npos = { anchor = \"bottom-right\" }\n",
     Preset({.id = "quarter", .name = "Bottom-Right Quarter", .size = Size(Percent(0.5), Percent(0.5)),
             .pos = AnchorPos("bottom-right"), .mnemonic = "q"})},
    {"b",
     "[[presets]]\nid = \"box\"\nname = \"Client Box\"\nmnemonic = \"b\"\nbasis = \"client\"\n"
     "size = { w = \"600px\", h = \"400px\" }\npos = { x = \"100px\", y = \"50px\", ref = \"bottom-right\" }\n",
     Preset({.id = "box", .name = "Client Box", .size = Size(Pixels(600), Pixels(400)),
             .pos = ExplicitPos(Pixels(100), Pixels(50), "bottom-right"), .basis = "client", .mnemonic = "b"})},
    {"h t",
     "[[presets]]\nid = \"top-half\"\nname = \"Top\"\ngroup = \"Halves\"\nmnemonic = \"t\"\n"
     "size = { w = \"100%\", h = \"50%\" }\npos = { anchor = \"top-center\" }\n",
     Preset({.id = "top-half", .name = "Top", .size = Size(Percent(1.0), Percent(0.5)),
             .pos = AnchorPos("top-center"), .group = "Halves", .mnemonic = "t"})},
};

const char* ACTION_PRESETS =
    "[[presets]]\nid = \"max\"\nname = \"Maximize\"\nmnemonic = \"m\"\naction = \"maximize\"\n"
    "[[presets]]\nid = \"kill\"\nname = \"Kill\"\nmnemonic = \"k\"\naction = \"kill\"\n";

std::string config_text(bool start_on_login = false, bool confirm_before_exit = false) {
  std::string t = "[general]\ntray_enabled = true\nstart_on_login = ";
  t += start_on_login ? "true" : "false";
  t += "\nconfirm_before_exit = ";
  t += confirm_before_exit ? "true" : "false";
  t += "\nstatus_badge_color = \"#2f9e44\"\n\n[group_mnemonics]\nHalves = \"h\"\n\n";
  for (const auto& c : PLACEMENTS) t += c.toml;
  t += ACTION_PRESETS;
  return t;
}

// The StartupWMClass of the desktop entry the build installs.
std::string startup_wm_class() {
  std::string entry = read_file(std::filesystem::path(CVN_TEST_BINARY_DIR) / "data" / "corvane.desktop");
  auto at = entry.find("\nStartupWMClass=");
  if (at == std::string::npos) return "(none)";
  at += 16;
  return entry.substr(at, entry.find('\n', at) - at);
}

// The names of a process's windows as a screen reader reads them, over the
// accessibility bus (tests/atspi_read.cpp).
std::vector<std::string> accessible_window_names(pid_t pid) {
  const Result r = run({CVN_ATSPI_READ, std::to_string(pid)});
  std::vector<std::string> names;
  std::size_t at = 0;
  while (at < r.out.size()) {
    const std::size_t end = std::min(r.out.find('\n', at), r.out.size());
    std::vector<std::string> fields;
    for (std::size_t f = at; f <= end;) {
      std::size_t tab = std::min(r.out.find('\t', f), end);
      fields.push_back(r.out.substr(f, tab - f));
      f = tab + 1;
    }
    if (fields.size() >= 4 && fields[1] == "1") names.push_back(fields[3]);
    at = end + 1;
  }
  return names;
}

class App : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    if (desktop_) ::setenv("XDG_CURRENT_DESKTOP", desktop_, 1);
    start_daemon(config_text(start_on_login_, confirm_before_exit_));
    ::unsetenv("XDG_CURRENT_DESKTOP");
  }

  std::string cvn_daemon() const { return (env_.bin / "cvn-daemon").string(); }

  // Opens a client window, active and, when the window manager frames it,
  // framed.
  Window open_window(const char* kind, const char* title) {
    return DaemonTest::open_window(kind, title, std::string(kind) == "x11");
  }

  // `cvn --menu`, then the keys once the menu is on screen.
  void pick(const char* keys) {
    auto before = x_->popups();
    auto r = run({cvn(), "--menu"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(wait_for([&] { return x_->popups().size() > before.size(); })) << "no menu appeared";
    press(keys);
  }

  // Types the keys (separated by blanks) through the X server.
  void press(const std::string& keys) {
    std::vector<std::string> argv = {"/usr/bin/xdotool", "key", "--delay", "30"};
    for (std::size_t p = 0; p <= keys.size();) {
      auto sp = keys.find(' ', p);
      if (sp == std::string::npos) sp = keys.size();
      argv.push_back(keys.substr(p, sp - p));
      p = sp + 1;
    }
    auto x = run(argv);
    ASSERT_EQ(x.status, 0) << x.err;
  }

  Rect expected(const Preset& p, Window w) {
    auto wa = x_->workarea();
    auto f = x_->frame_extents(w);
    return cvn::model::resolve(p, cvn::model::Monitor(wa), x_->visible_rect(w), f);
  }

  Window dialog_of_daemon() {
    Window found = 0;
    wait_for([&] {
      for (Window c : x_->clients())
        if (x_->pid_of(c) == static_cast<unsigned long>(daemon_->pid())) found = c;
      return found != 0;
    });
    return found;
  }

  bool start_on_login_ = false;
  bool confirm_before_exit_ = false;
  const char* desktop_ = nullptr;  // XDG_CURRENT_DESKTOP for the daemon
};

TEST_F(App, MenuPresetsPlaceDecoratedAndClientSideDecoratedWindows) {
  for (const char* kind : {"x11", "csd"}) {
    for (const auto& c : PLACEMENTS) {
      SCOPED_TRACE(std::string(kind) + " window, preset " + c.preset.id());
      Window w = open_window(kind, "Placement");
      ASSERT_NE(w, 0u);
      Rect want = expected(c.preset, w);
      ASSERT_NE(want, x_->visible_rect(w)) << "the preset would not move the window";
      pick(c.keys);
      expect_lands(w, want);
      windows_.clear();
    }
  }
}

// A library of two hundred presets without groups: the menu shows a page
// of them, short enough to fit the screen unscrolled, and the mnemonic of a
// preset far down the level places the window from the first page.
TEST_F(App, AFlatLibraryFitsTheScreenAndItsFarKeysWork) {
  run({cvn(), "--quit"});
  ASSERT_EQ(daemon_->wait(3000ms), 0);
  std::string text = "[general]\ntray_enabled = false\nstart_on_login = false\nconfirm_before_exit = false\n\n";
  for (int i = 0; i < 200; ++i) {
    if (i == 150) {
      text += PLACEMENTS[0].toml;  // Left Half, mnemonic l
      continue;
    }
    text += "[[presets]]\nid = \"spot-" + std::to_string(i) + "\"\nname = \"Spot " + std::to_string(i) +
            "\"\nsize = { w = \"30%\", h = \"30%\" }\npos = { anchor = \"center\" }\n";
  }
  start_daemon(text);

  Window w = open_window("x11", "Far");
  ASSERT_NE(w, 0u);
  const Rect want = expected(PLACEMENTS[0].preset, w);
  ASSERT_NE(want, x_->visible_rect(w));
  auto before = x_->popups();
  auto r = run({cvn(), "--menu"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(wait_for([&] { return x_->popups().size() > before.size(); })) << "no menu appeared";
  for (Window menu : x_->popups()) {
    if (before.contains(menu)) continue;
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x_->dpy(), menu, &a));
    EXPECT_LT(a.height + 100, HeightOfScreen(a.screen)) << "the menu fills the screen: it scrolls";
  }
  press("l");
  expect_lands(w, want);
}

// The desktop still holds the keyboard grab it took for the hotkey when the
// request arrives: the menu waits for it, and gives up after a while.
TEST_F(App, MenuWaitsForTheHotkeysKeyboardGrab) {
  Window w = open_window("x11", "Grabbed");
  Rect want = expected(PLACEMENTS[0].preset, w);
  auto before = x_->popups();
  ASSERT_EQ(XGrabKeyboard(x_->dpy(), x_->root(), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
  XSync(x_->dpy(), False);
  auto r = run({cvn(), "--menu"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(wait_for([&] { return x_->popups().size() > before.size(); }, 300ms)) << "menu shown despite the grab";
  XUngrabKeyboard(x_->dpy(), CurrentTime);
  XSync(x_->dpy(), False);
  ASSERT_TRUE(wait_for([&] { return x_->popups().size() > before.size(); })) << "no menu after the grab ended";
  run({"/usr/bin/xdotool", "key", PLACEMENTS[0].keys});
  expect_lands(w, want);

  // A grab that outlasts the retries: no menu, and the daemon goes on serving.
  ASSERT_EQ(XGrabKeyboard(x_->dpy(), x_->root(), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
  XSync(x_->dpy(), False);
  EXPECT_EQ(run({cvn(), "--menu"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return read_file(daemon_err()).find("could not take the keyboard") != std::string::npos; }, 4000ms));
  XUngrabKeyboard(x_->dpy(), CurrentTime);
  XSync(x_->dpy(), False);
  EXPECT_FALSE(wait_for([&] { return x_->popups().size() > before.size(); }, 300ms));
  pick(PLACEMENTS[1].keys);
}

// Connections that send nothing hold neither the menu nor other clients:
// `cvn --menu` is answered and its menu is up while they still wait for
// their (time-out) replies.
TEST_F(App, SilentClientsHoldUpNoMenuAndNoOtherClient) {
  Window w = open_window("x11", "Silent");
  Rect want = expected(PLACEMENTS[0].preset, w);
  std::vector<int> silent;
  for (int i = 0; i < 12; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, env_.socket.c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << std::strerror(errno);
    silent.push_back(fd);
  }
  pick(PLACEMENTS[0].keys);
  EXPECT_EQ(run({cvn(), "--action", "no-such-preset"}).status, 1);
  char c;
  for (int fd : silent) EXPECT_LT(::recv(fd, &c, 1, MSG_DONTWAIT), 0) << "a silent client was answered first";
  expect_lands(w, want);
  for (int fd : silent) ::close(fd);
}

// Menu requests back to back: one popup at most waits, and a menu already
// up on the window stays, so a burst shows one menu (not one per request,
// each piling up behind the last), and that menu works.
TEST_F(App, BurstOfMenuRequestsShowsOneMenu) {
  Window w = open_window("x11", "Burst");
  Rect want = expected(PLACEMENTS[0].preset, w);
  Display* d = x_->dpy();
  XSelectInput(d, x_->root(), SubstructureNotifyMask);
  XSync(d, True);
  cvn::SocketClient client(env_.socket);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(client.request(cvn::menu_request()), cvn::ok()) << i;
  int maps = 0;
  for (auto end = Clock::now() + 1500ms; Clock::now() < end;) {
    while (XPending(d)) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == MapNotify && ev.xmap.override_redirect) ++maps;
    }
    std::this_thread::sleep_for(10ms);
  }
  XSelectInput(d, x_->root(), NoEventMask);
  EXPECT_GE(maps, 1);
  EXPECT_LE(maps, 3) << "one menu map per request";
  EXPECT_EQ(x_->popups().size(), 1u);
  run({"/usr/bin/xdotool", "key", PLACEMENTS[0].keys});
  expect_lands(w, want);
}

TEST_F(App, WindowActionsByCommandLineAndMenu) {
  Window w = open_window("x11", "Actions");
  auto action = [&](const char* id) {
    auto r = run({cvn(), "--action", id});
    EXPECT_EQ(r.status, 0) << id << ": " << r.err;
  };
  // The built-in "center" is a move-only placement through the resolver.
  Rect centred = expected(Preset({.id = "c", .name = "C", .pos = AnchorPos("center")}), w);
  action("center");
  expect_lands(w, centred);
  action("maximize");
  EXPECT_TRUE(wait_for([&] { return x_->has_state(w, "_NET_WM_STATE_MAXIMIZED_VERT") && x_->has_state(w, "_NET_WM_STATE_MAXIMIZED_HORZ"); }));
  action("restore");
  EXPECT_TRUE(wait_for([&] { return !x_->has_state(w, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
  action("always-on-top");
  EXPECT_TRUE(wait_for([&] { return x_->has_state(w, "_NET_WM_STATE_ABOVE"); }));
  action("fullscreen");
  EXPECT_TRUE(wait_for([&] { return x_->has_state(w, "_NET_WM_STATE_FULLSCREEN"); }));
  action("fullscreen");
  EXPECT_TRUE(wait_for([&] { return !x_->has_state(w, "_NET_WM_STATE_FULLSCREEN"); }));

  // A window-action preset from the menu.
  pick("m");
  EXPECT_TRUE(wait_for([&] { return x_->has_state(w, "_NET_WM_STATE_MAXIMIZED_HORZ"); }));

  action("minimize");
  EXPECT_TRUE(wait_for([&] { return x_->has_state(w, "_NET_WM_STATE_HIDDEN"); }));

  open_window("x11", "Closing");
  action("close");
  EXPECT_TRUE(wait_for([&] { return windows_.back()->wait(0ms) == 0; })) << "close did not end the client";

  // Refusals come back as errors on stderr with a non-zero exit.
  auto bad = run({cvn(), "--action", "no-such-preset"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "cvn: unknown action: 'no-such-preset' (not a window action, and no preset in " +
                         env_.config.string() + " has this id)\n");
  cvn::SocketClient client(env_.socket);
  auto rule = client.request(cvn::dispatch_request("maximize", "under-pointer"));
  EXPECT_EQ(rule["ok"], false);
  EXPECT_EQ(rule["error"], "unknown rule: 'under-pointer'");
  auto cmd = client.request(cvn::Json{{"cmd", "dance"}});
  EXPECT_EQ(cmd["error"], "unknown command: 'dance'");
  // Values too long to repeat are quoted in part, and the cut is said.
  std::string e9(20000, '\0');
  for (std::size_t i = 0; i < e9.size(); i += 2) e9.replace(i, 2, "\xc3\xa9");
  const std::string part = "'" + e9.substr(0, 2 * cvn::QUOTE_LIMIT) + "'\u2026 (cut, 10000 characters in all)";
  struct {
    cvn::Json request;
    std::string error;
  } long_ones[] = {
      {cvn::Json{{"cmd", e9}}, "unknown command: " + part},
      {cvn::dispatch_request("maximize", e9), "unknown rule: " + part},
      {cvn::dispatch_request(e9, "active"), "unknown action: " + part},
      {cvn::Json{{"cmd", cvn::Json(std::vector<int>(5000, 7))}}, "unknown command: [7,7,7,"},
  };
  for (const auto& c : long_ones) {
    std::string got = client.request(c.request)["error"];
    EXPECT_EQ(got.substr(0, c.error.size()), c.error);
    EXPECT_LT(got.size(), 400u) << got.substr(0, 100);
  }
}

TEST_F(App, KillAsksFirstCancelKeepsTheWindowKillEndsIt) {
  Window w = open_window("x11", "Victim");
  Child& victim = *windows_.back();

  // From the command line: the reply comes at once, the question follows.
  auto r = run({cvn(), "--action", "kill"}, 3000ms);
  ASSERT_EQ(r.status, 0) << r.err;
  Window dialog = dialog_of_daemon();
  ASSERT_NE(dialog, 0u) << "no confirmation appeared";
  EXPECT_EQ(x_->wm_class(dialog), startup_wm_class());
  ASSERT_TRUE(wait_for([&] { return x_->active_window() == dialog; }));
  run({"/usr/bin/xdotool", "key", "Escape"});
  EXPECT_TRUE(wait_for([&] { return !x_->exists(dialog); }));
  EXPECT_TRUE(victim.running());
  EXPECT_TRUE(x_->exists(w));

  // From the menu, answered with Kill.
  ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; }));
  pick("k");
  dialog = dialog_of_daemon();
  ASSERT_NE(dialog, 0u) << "no confirmation appeared";
  ASSERT_TRUE(wait_for([&] { return x_->active_window() == dialog; }));
  run({"/usr/bin/xdotool", "key", "--delay", "50", "Tab", "Return"});
  EXPECT_TRUE(victim.wait(4000ms).has_value()) << "the killed client is still running";

  // --force kills without asking.
  open_window("x11", "Victim 2");
  Child& victim2 = *windows_.back();
  auto f = run({cvn(), "--action", "kill", "--force"});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(victim2.wait(4000ms).has_value());
}

// The user typed into the target after the daemon last saw a key (a menu
// pick): a window manager that keeps newer windows from taking the focus
// from the one in use still gives the question the keyboard.  A second
// request for the same window brings the open question back instead of a
// second one.
TEST_F(App, KillQuestionHasTheKeyboardAndIsAskedOnce) {
  Window w = open_window("csd", "Victim");
  Child& victim = *windows_.back();
  Rect want = expected(PLACEMENTS[0].preset, w);
  pick(PLACEMENTS[0].keys);
  expect_lands(w, want);

  struct {
    const char* answer;  // what the user presses in the question
    bool killed;
  } cases[] = {{"Escape", false}, {"Return", false}, {"Tab Return", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; }));
    press("a b");  // typing in the target
    auto r = run({cvn(), "--action", "kill"}, 3000ms);
    ASSERT_EQ(r.status, 0) << r.err;
    Window dialog = dialog_of_daemon();
    ASSERT_NE(dialog, 0u) << "no confirmation appeared";
    EXPECT_EQ(x_->name(dialog), "Corvane — Kill Window");
    ASSERT_TRUE(wait_for([&] { return x_->active_window() == dialog; })) << "the question has no keyboard";

    // Back to the target, then kill again: the same question comes back.
    run({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(w)});
    ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; }));
    ASSERT_EQ(run({cvn(), "--action", "kill"}, 3000ms).status, 0);
    EXPECT_TRUE(wait_for([&] { return x_->active_window() == dialog; })) << "the open question was not raised";
    EXPECT_FALSE(wait_for([&] { return daemon_windows().size() > 1; }, 500ms)) << "a second question opened";

    press(c.answer);
    EXPECT_TRUE(wait_for([&] { return !x_->exists(dialog); })) << "the question did not get the keys";
    if (c.killed) {
      EXPECT_TRUE(victim.wait(4000ms).has_value()) << "the killed client is still running";
    } else {
      EXPECT_FALSE(victim.wait(300ms).has_value()) << "the target was killed";
    }
  }
}

// The kill question belongs to the window it names: when that window goes
// (its client ends) while the question is up, the question goes too, and
// the window of a new client that gets the freed id is not killed; asked
// by the daemon, and by `cvn --action kill` on its own when none runs.
TEST_F(App, KillQuestionIsWithdrawnWhenItsWindowGoes) {
  for (bool by_daemon : {true, false}) {
    SCOPED_TRACE(by_daemon ? "asked by the daemon" : "asked without a daemon");
    if (!by_daemon) {
      run({cvn(), "--quit"});
      ASSERT_TRUE(daemon_->wait(3000ms).has_value());
    }
    Window a = open_window("x11", "AAAAAAAAAA");
    Child& first = *windows_.back();
    const auto asking_err = env_.tmp / "asking.err";
    std::unique_ptr<Child> asking;  // the one-shot asker, which waits for the answer
    pid_t asker = daemon_->pid();
    if (by_daemon) {
      ASSERT_EQ(run({cvn(), "--action", "kill"}, 3000ms).status, 0);
    } else {
      asking = std::make_unique<Child>(std::vector<std::string>{cvn(), "--action", "kill"}, asking_err);
      asker = asking->pid();
    }
    Window question = 0;
    wait_for([&] {
      for (Window c : x_->clients())
        if (x_->pid_of(c) == static_cast<unsigned long>(asker)) question = c;
      return question != 0;
    });
    ASSERT_NE(question, 0u) << "no confirmation appeared";
    ASSERT_TRUE(wait_for([&] { return x_->active_window() == question; }));

    ::kill(first.pid(), SIGTERM);
    ASSERT_TRUE(first.wait().has_value());
    ASSERT_TRUE(wait_for([&] { return !x_->exists(a); }));
    // The next client's first window: the X server hands the freed ids out again.
    windows_.push_back(std::make_unique<Child>(std::vector<std::string>{env_.window.string(), "x11", "BBBBBBBBBB"}));
    Child& second = *windows_.back();
    auto line = second.read_line();
    ASSERT_TRUE(line) << "the second window did not map";
    std::printf("the second client's window: 0x%lx (the first one's was 0x%lx)\n", std::stoul(*line), a);

    EXPECT_TRUE(wait_for([&] { return !x_->exists(question); }, 3000ms)) << "the question outlived its window";
    if (x_->exists(question)) {
      // Still up: answered as a user would.
      run({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(question)});
      press("Tab Return");
    }
    EXPECT_FALSE(second.wait(1500ms).has_value()) << "the new client was killed";
    if (by_daemon) {
      EXPECT_TRUE(daemon_->running());
    } else {
      char id[32];
      std::snprintf(id, sizeof id, "0x%lx", a);
      EXPECT_EQ(asking->wait(3000ms), 1);
      EXPECT_EQ(read_file(asking_err),
                "cvn: the window " + std::string(id) + " closed while the kill question was up; nothing was killed\n");
    }
    windows_.clear();
  }
}

// A window's name is cut to what the kill question can show: however long
// the name, the question stays on the screen and the daemon serves on.
TEST_F(App, LongWindowNameIsCutInTheKillQuestion) {
  Window w = open_window("x11", "Long");
  Child& victim = *windows_.back();
  Display* d = x_->dpy();
  const Rect screen(0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
  for (std::size_t bytes : {std::size_t{64} << 10, std::size_t{1} << 20}) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    const std::string name(bytes, 'A');
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
    XSync(d, False);
    ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; }));
    ASSERT_EQ(run({cvn(), "--action", "kill"}, 3000ms).status, 0);
    Window question = dialog_of_daemon();
    ASSERT_NE(question, 0u) << "no confirmation appeared";
    ASSERT_TRUE(wait_for([&] { return x_->active_window() == question; }));
    // Asked meanwhile: answered.
    auto other = run({cvn(), "--action", "no-such-preset"});
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err.rfind("cvn: unknown action: 'no-such-preset'", 0), 0u) << other.err;
    // The size the question asks for (a window of fixed size says so in its
    // hints: the X window's own width has only 16 bits), and where it is.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(d, question, &hints, &supplied));
    ASSERT_TRUE(hints.flags & PMinSize);
    EXPECT_LE(hints.min_width, screen.w()) << "the question asks to be " << hints.min_width << " px wide";
    EXPECT_LE(hints.min_height, screen.h()) << "the question asks to be " << hints.min_height << " px high";
    Rect got = x_->visible_rect(question);
    EXPECT_TRUE(got.x() >= 0 && got.y() >= 0 && got.right() <= screen.right() && got.bottom() <= screen.bottom())
        << "the question is at " << cvn::model::repr(got) << " on a screen of " << cvn::model::repr(screen);
    press("Escape");
    EXPECT_TRUE(wait_for([&] { return !x_->exists(question); }));
    EXPECT_TRUE(victim.running());
  }
}

// The daemons of this test's session: cvn-daemon processes whose
// configuration directory is this test's.
std::set<pid_t> daemons_of(const Env& env) {
  std::set<pid_t> out;
  const std::string exe = std::filesystem::canonical(env.bin / "cvn-daemon").string();
  const std::string mark = "XDG_CONFIG_HOME=" + (env.tmp / "config").string();
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::filesystem::read_symlink(e.path() / "exe", ec).string() != exe) continue;
    std::string environ = read_file(e.path() / "environ");
    for (std::size_t at = 0; at < environ.size();) {
      auto end = environ.find('\0', at);
      if (end == std::string::npos) end = environ.size();
      if (environ.compare(at, end - at, mark) == 0) out.insert(std::stoi(name));
      at = end + 1;
    }
  }
  return out;
}

// A daemon that does not answer (stopped here) is said not to answer, and no
// other daemon is started in its place; what it was asked meanwhile is
// dropped: once it goes on, none of it is carried out.
TEST_F(App, StoppedDaemonIsSaidNotToAnswerAndWhatItWasAskedMeanwhileIsDropped) {
  Window w = open_window("x11", "Late");
  Child& victim = *windows_.back();
  const std::string silence =
      "cvn: the running daemon does not answer (no reply from " + env_.socket.string() + " within 2 s)\n";
  // The notification a hotkey's user would get, recorded.
  const auto bin = env_.tmp / "bin";
  const auto notified = bin / "notified";
  write_file(bin / "notify-send", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + notified.string() + "\n");
  std::filesystem::permissions(bin / "notify-send", std::filesystem::perms::owner_all);
  const std::string path_before = std::getenv("PATH");

  ::kill(daemon_->pid(), SIGSTOP);
  for (std::vector<std::string> args : {std::vector<std::string>{"--action", "maximize"},
                                        std::vector<std::string>{"--action", "kill", "--force"}}) {
    args.insert(args.begin(), cvn());
    auto r = run(args);
    EXPECT_EQ(r.status, 1) << args[2];
    EXPECT_EQ(r.err, silence) << args[2];
  }
  std::set<pid_t> others;
  std::atomic<bool> done = false;
  std::thread watch([&] {
    while (!done) {
      for (pid_t pid : daemons_of(env_))
        if (pid != daemon_->pid()) others.insert(pid);
      std::this_thread::sleep_for(5ms);
    }
  });
  ::setenv("PATH", (bin.string() + ":" + path_before).c_str(), 1);
  auto before = x_->popups();
  auto menu = run({cvn(), "--menu"}, 15000ms);
  ::setenv("PATH", path_before.c_str(), 1);
  done = true;
  watch.join();
  EXPECT_EQ(menu.status, 1);
  EXPECT_EQ(menu.err, silence);
  const std::string told = read_file(notified);
  EXPECT_TRUE(told.ends_with("\nCorvane does not answer\n" + silence.substr(5))) << told;
  EXPECT_TRUE(others.empty()) << others.size() << " other daemons were started";

  ::kill(daemon_->pid(), SIGCONT);
  EXPECT_FALSE(wait_for([&] {
    return !victim.running() || x_->has_state(w, "_NET_WM_STATE_MAXIMIZED_VERT") ||
           x_->popups().size() > before.size();
  }, 3000ms)) << "a request was carried out after its client had been told it failed";
  EXPECT_TRUE(victim.running());
  EXPECT_FALSE(x_->has_state(w, "_NET_WM_STATE_MAXIMIZED_VERT"));

  // Awake again, it serves.
  auto again = run({cvn(), "--action", "maximize"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(wait_for([&] { return x_->has_state(w, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
}

// Killing one of the daemon's own windows would end the daemon: it is
// refused, asked or forced; close closes such a window as any other.
TEST_F(App, KillRefusesTheDaemonsOwnWindowsCloseClosesThem) {
  const std::string refusal = "cvn: kill refused: the window is Corvane's own (close it instead)\n";
  Window w = open_window("x11", "Victim");
  auto refused_on = [&](Window own) {
    ASSERT_TRUE(wait_for([&] { return x_->active_window() == own; }));
    for (bool force : {false, true}) {
      SCOPED_TRACE(force ? "forced" : "asked");
      std::vector<std::string> argv = {cvn(), "--action", "kill"};
      if (force) argv.push_back("--force");
      auto r = run(argv, 3000ms);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, refusal);
      EXPECT_FALSE(wait_for([&] { return daemon_windows().size() > 1; }, 300ms)) << "a question opened";
      ASSERT_TRUE(daemon_->running());
      EXPECT_TRUE(x_->exists(own));
    }
  };

  ASSERT_EQ(run({cvn(), "--action", "kill"}, 3000ms).status, 0);
  Window question = dialog_of_daemon();
  ASSERT_NE(question, 0u) << "no confirmation appeared";
  refused_on(question);
  press("Escape");
  EXPECT_TRUE(wait_for([&] { return !x_->exists(question); }));
  EXPECT_TRUE(x_->exists(w));

  ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; }));
  pick("c c");
  Window prefs = dialog_of_daemon();
  ASSERT_NE(prefs, 0u) << "Configure showed nothing";
  refused_on(prefs);
  auto closed = run({cvn(), "--action", "close"});
  EXPECT_EQ(closed.status, 0) << closed.err;
  EXPECT_TRUE(wait_for([&] { return daemon_windows().empty(); })) << "close did not close the configuration window";
  EXPECT_TRUE(daemon_->running());
}

TEST_F(App, SecondDaemonIsRefusedAndQuitRemovesTheSocket) {
  auto second = run({cvn_daemon()});
  EXPECT_EQ(second.status, 3);
  EXPECT_EQ(second.err, "cvn: Corvane is already running\n");
  EXPECT_TRUE(cvn::is_running(env_.socket)) << "the first daemon stopped serving";
  auto up = run({cvn(), "--probe"});
  EXPECT_EQ(up.status, 0) << up.err;
  EXPECT_EQ(up.out + up.err, "");

  auto q = run({cvn(), "--quit"});
  EXPECT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(daemon_->wait(3000ms), 0);
  EXPECT_FALSE(std::filesystem::exists(env_.socket));

  // (`--menu` would start a new daemon; `--quit` finds none.)
  auto again = run({cvn(), "--quit"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "cvn: no daemon at " + env_.socket.string() + "\n");
  auto down = run({cvn(), "--probe"});
  EXPECT_EQ(down.status, 1);
  EXPECT_EQ(down.out + down.err, "");

  // Ended by the session: the same clean exit.
  start_daemon();
  ::kill(daemon_->pid(), SIGTERM);
  EXPECT_EQ(daemon_->wait(3000ms), 0);
  EXPECT_FALSE(std::filesystem::exists(env_.socket));
}

// The socket (or its whole directory) removed or replaced under a running
// daemon: it notices, binds its path again and stays the only daemon.
TEST_F(App, RemovedSocketIsBoundAgain) {
  struct {
    const char* what;
    std::function<void()> damage;
  } cases[] = {
      {"socket removed", [&] { std::filesystem::remove(env_.socket); }},
      {"socket replaced by a file", [&] {
         std::filesystem::remove(env_.socket);
         write_file(env_.socket, "");
       }},
      {"directory removed", [&] { std::filesystem::remove_all(env_.socket.parent_path()); }},
  };
  Window w = open_window("x11", "Still served");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    EXPECT_TRUE(wait_for([&] { return cvn::is_running(env_.socket); }, 5000ms)) << "the socket was not bound again";
    ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; }));
    Rect want = expected(PLACEMENTS[&c - cases].preset, w);
    pick(PLACEMENTS[&c - cases].keys);
    expect_lands(w, want);
    auto second = run({cvn_daemon()});
    EXPECT_EQ(second.status, 3) << second.err;
    EXPECT_TRUE(daemon_->running());
  }
  auto q = run({cvn(), "--quit"});
  EXPECT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(daemon_->wait(3000ms), 0);
  EXPECT_FALSE(std::filesystem::exists(env_.socket));
}

TEST_F(App, WithoutDaemonActionsRunDirectly) {
  Window w = open_window("x11", "Direct");
  run({cvn(), "--quit"});
  ASSERT_TRUE(daemon_->wait(3000ms).has_value());

  // A broken file stops only what needs the presets: a built-in action
  // still runs, a preset id is refused with the place of the fault.
  const std::string good = read_file(env_.config);
  write_file(env_.config, "[general\ntray_enabled = true\n");
  auto r = run({cvn(), "--action", "maximize"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(wait_for([&] { return x_->has_state(w, "_NET_WM_STATE_MAXIMIZED_VERT"); }));
  auto broken = run({cvn(), "--action", PLACEMENTS[1].preset.id()});
  EXPECT_EQ(broken.status, 1);
  const std::string where = "cvn: " + env_.config.string() + ":1:9: invalid TOML: ";
  EXPECT_EQ(broken.err.rfind(where, 0), 0u) << broken.err;
  EXPECT_EQ(broken.err.find('\n'), broken.err.size() - 1) << broken.err;
  EXPECT_EQ(broken.err.find(env_.config.string(), where.size()), std::string::npos) << broken.err;
  write_file(env_.config, good);
  auto unknown = run({cvn(), "--action", "no-such-preset"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "cvn: unknown action: 'no-such-preset' (not a window action, and no preset in " +
                             env_.config.string() + " has this id)\n");

  // A percentage size at an anchor does not depend on the window's current state.
  Rect want = expected(PLACEMENTS[1].preset, w);
  auto c = run({cvn(), "--action", PLACEMENTS[1].preset.id()});
  EXPECT_EQ(c.status, 0) << c.err;
  expect_lands(w, want);

  auto headless = run({cvn(), "--action", "kill"}, 5000ms, {"DISPLAY"});
  EXPECT_EQ(headless.status, 1);
  EXPECT_NE(headless.err.find("--force"), std::string::npos) << headless.err;
  EXPECT_TRUE(windows_.back()->running());
}

// The hotkey with no daemon running: `cvn --menu` starts one in the
// background and the menu comes up through it.
TEST_F(App, MenuWithoutDaemonStartsOneAndShowsTheMenu) {
  Window w = open_window("x11", "No daemon yet");
  Rect want = expected(PLACEMENTS[0].preset, w);
  run({cvn(), "--quit"});
  ASSERT_TRUE(daemon_->wait(3000ms).has_value());
  ASSERT_FALSE(cvn::is_running(env_.socket));
  pick(PLACEMENTS[0].keys);
  expect_lands(w, want);
  EXPECT_TRUE(cvn::is_running(env_.socket)) << "the daemon did not stay";
  EXPECT_EQ(run({cvn(), "--quit"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return !std::filesystem::exists(env_.socket); }));
}

TEST_F(App, TrayBadgeIsDrawnWithoutAPanel) {
  auto badge = std::filesystem::path(std::getenv("XDG_CACHE_HOME")) / "corvane" / "cvn-tray-2f9e44.png";
  EXPECT_TRUE(wait_for([&] { return std::filesystem::exists(badge); }));
  EXPECT_TRUE(daemon_->running());
}

// The daemon's windows that a system tray holds: of the daemon's class,
// shown, and inside another client's window rather than on the root.
std::vector<Window> embedded_icons(Display* d, Window w, const std::string& wm_class, bool top = true) {
  std::vector<Window> out;
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root_return, &parent, &children, &n)) return out;
  for (unsigned i = 0; i < n; ++i) {
    XClassHint hint{};
    XWindowAttributes a{};
    if (!top && XGetClassHint(d, children[i], &hint)) {
      if (hint.res_class && wm_class == hint.res_class && XGetWindowAttributes(d, children[i], &a) &&
          a.map_state == IsViewable)
        out.push_back(children[i]);
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    for (Window inner : embedded_icons(d, children[i], wm_class, false)) out.push_back(inner);
  }
  if (children) XFree(children);
  return out;
}

// With a system tray running (scripts/with-x.sh --tray), the badge sits in
// it in its colour, and a click on it opens the menu.
TEST_F(App, TrayHoldsTheBadgeAndItsClickOpensTheMenu) {
  if (!std::getenv("CVN_TEST_TRAY")) GTEST_SKIP() << "no system tray runs";
  Display* d = x_->dpy();
  std::vector<Window> icons;
  ASSERT_TRUE(wait_for([&] { return (icons = embedded_icons(d, x_->root(), startup_wm_class())).size() == 1; }))
      << icons.size() << " icons in the tray";
  const Window icon = icons.front();
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(d, icon, &a));
  // The badge's own green (#2f9e44), not an icon theme's picture.
  std::size_t green = 0;
  ASSERT_TRUE(wait_for([&] {
    XImage* image = XGetImage(d, icon, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return false;
    green = 0;
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
        if (std::abs(r - 0x2f) < 40 && std::abs(g - 0x9e) < 40 && std::abs(b - 0x44) < 40) ++green;
      }
    XDestroyImage(image);
    return green * 10 >= static_cast<std::size_t>(a.width * a.height);
  })) << green << " of " << a.width * a.height << " pixels are the badge's colour";

  // The pointer goes back where it was: the other cases expect no popup
  // but their own.
  Window root_return = 0, child = 0;
  int px = 0, py = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(d, x_->root(), &root_return, &child, &px, &py, &wx, &wy, &mask);
  const auto before = x_->popups();
  run({"/usr/bin/xdotool", "mousemove", "--window", std::to_string(icon), std::to_string(a.width / 2),
       std::to_string(a.height / 2), "click", "1"});
  EXPECT_TRUE(wait_for([&] { return x_->popups().size() > before.size(); })) << "the click opened no menu";
  press("Escape");
  run({"/usr/bin/xdotool", "mousemove", std::to_string(px), std::to_string(py)});
  EXPECT_TRUE(wait_for([&] { return x_->popups().size() == before.size(); }));
  EXPECT_TRUE(daemon_->running());
}

// On Cinnamon the tray is an XApp status icon; with no panel applet to show
// it the daemon runs all the same.
class AppOnCinnamon : public App {
 protected:
  void SetUp() override {
    desktop_ = "X-Cinnamon";
    App::SetUp();
  }
};

TEST_F(AppOnCinnamon, XAppTrayWithoutAPanelAndTheMenuStillWorks) {
  Window w = open_window("x11", "Cinnamon");
  Rect want = expected(PLACEMENTS[0].preset, w);
  pick(PLACEMENTS[0].keys);
  expect_lands(w, want);
  EXPECT_TRUE(daemon_->running());
}

class AppStartOnLogin : public App {
 protected:
  void SetUp() override {
    start_on_login_ = true;
    App::SetUp();
  }
};

TEST_F(AppStartOnLogin, AutostartEntryFollowsTheSetting) {
  auto entry = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "corvane.desktop";
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(entry); }));
  std::string text = read_file(entry);
  EXPECT_NE(text.find("Exec=" + std::filesystem::canonical(cvn_daemon()).string() + "\n"), std::string::npos) << text;

  run({cvn(), "--quit"});
  ASSERT_TRUE(daemon_->wait(3000ms).has_value());
  write_file(env_.config, config_text(false));
  start_daemon();
  EXPECT_TRUE(wait_for([&] { return !std::filesystem::exists(entry); }));
}

class AppConfirmExit : public App {
 protected:
  void SetUp() override {
    confirm_before_exit_ = true;
    App::SetUp();
  }
};

// The product submenu: Configure opens the configuration window (once, and
// again after it was closed); Quit asks first when confirm_before_exit is
// set (a quit request never asks).
TEST_F(AppConfirmExit, ConfigureAndQuitFromTheMenu) {
  Window w = open_window("x11", "Footer");
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; }));
    pick("c c");
    Window prefs = dialog_of_daemon();
    ASSERT_NE(prefs, 0u) << "Configure showed nothing";
    EXPECT_NE(x_->name(prefs).find("Corvane"), std::string::npos) << x_->name(prefs);
    EXPECT_TRUE(wait_for([&] { return x_->active_window() == prefs; })) << "the configuration window has no keyboard";
    EXPECT_EQ(x_->wm_class(prefs), startup_wm_class());
    x_->close(prefs);
    EXPECT_TRUE(wait_for([&] {
      for (Window c : x_->clients())
        if (c == prefs) return false;
      return true;
    })) << "the configuration window did not close";
    EXPECT_TRUE(daemon_->running());
  }

  ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; }));
  pick("c q");
  Window question = dialog_of_daemon();
  ASSERT_NE(question, 0u) << "Quit did not ask";
  EXPECT_EQ(x_->wm_class(question), startup_wm_class());
  EXPECT_EQ(x_->name(question), "Corvane — Quit");
  if (std::getenv("AT_SPI_BUS_ADDRESS")) {
    const auto names = accessible_window_names(daemon_->pid());
    EXPECT_NE(std::find(names.begin(), names.end(), "Corvane — Quit"), names.end()) << ::testing::PrintToString(names);
  }
  ASSERT_TRUE(wait_for([&] { return x_->active_window() == question; }));
  run({"/usr/bin/xdotool", "key", "Escape"});
  EXPECT_TRUE(wait_for([&] { return !x_->exists(question); }));
  EXPECT_TRUE(daemon_->running());

  ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; }));
  pick("c q");
  question = dialog_of_daemon();
  ASSERT_NE(question, 0u);
  ASSERT_TRUE(wait_for([&] { return x_->active_window() == question; }));
  run({"/usr/bin/xdotool", "key", "--delay", "50", "Tab", "Return"});
  EXPECT_EQ(daemon_->wait(3000ms), 0);
  EXPECT_FALSE(std::filesystem::exists(env_.socket));
}

// Ending the daemon, by request or by the session's signal, answers every
// open question with no (nothing is killed) and ends it at once.
TEST_F(AppConfirmExit, QuitAndSignalsEndTheOpenQuestions) {
  Window w = open_window("x11", "Victim");
  Child& victim = *windows_.back();
  struct {
    bool quit_question;  // the quit question open over the kill question
    bool by_signal;
  } cases[] = {{false, false}, {false, true}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.quit_question ? "kill and quit questions, " : "kill question, ") +
                 (c.by_signal ? "SIGTERM" : "cvn --quit"));
    if (!daemon_->running()) start_daemon();
    ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; }));
    ASSERT_EQ(run({cvn(), "--action", "kill"}, 3000ms).status, 0);
    ASSERT_TRUE(wait_for([&] { return daemon_windows().size() == 1; })) << "no confirmation appeared";
    if (c.quit_question) {
      run({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(w)});
      ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; }));
      pick("c q");
      ASSERT_TRUE(wait_for([&] { return daemon_windows().size() == 2; })) << "Quit did not ask";
    }
    if (c.by_signal) {
      ::kill(daemon_->pid(), SIGTERM);
    } else {
      auto q = run({cvn(), "--quit"});
      EXPECT_EQ(q.status, 0) << q.err;
    }
    EXPECT_EQ(daemon_->wait(3000ms), 0) << "the daemon did not end";
    EXPECT_FALSE(std::filesystem::exists(env_.socket));
    EXPECT_TRUE(victim.running()) << "an ended question killed the window";
  }
}

TEST(AppConfig, BrokenConfigurationFileIsReportedAndKept) {
  Env env = make_env();
  const std::string broken = "[general\ntray_enabled = true\n";
  write_file(env.config, broken);
  auto r = run({(env.bin / "cvn-daemon").string()}, 5000ms);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find(env.config.string()), std::string::npos) << r.err;
  EXPECT_EQ(read_file(env.config), broken);
  EXPECT_FALSE(cvn::is_running(env.socket));
}

// The daemon and the one-shot runner word a display they cannot open alike.
TEST(AppConfig, MissingDisplayIsReportedInOneWording) {
  Env env = make_env();
  write_file(env.config, "");
  const std::string daemon = (env.bin / "cvn-daemon").string();
  const std::string cvn = (env.bin / "cvn").string();
  struct {
    std::vector<std::string> argv;
    std::vector<std::string> unset;
    const char* said;
  } cases[] = {
      {{daemon}, {"DISPLAY"}, "cvn: cannot open display: DISPLAY is not set\n"},
      {{"/usr/bin/env", "DISPLAY=:65000", daemon}, {}, "cvn: cannot open display ':65000'\n"},
      {{cvn, "--action", "maximize"}, {"DISPLAY"}, "cvn: cannot open display: DISPLAY is not set\n"},
      {{"/usr/bin/env", "DISPLAY=:65000", cvn, "--action", "center"}, {}, "cvn: cannot open display ':65000'\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.argv, 10000ms, c.unset);
    EXPECT_EQ(r.status, 1) << c.said;
    EXPECT_EQ(r.err, c.said);
  }
}

// The X server goes away under a running daemon (the session ends without
// ending it): the daemon says why, removes its socket and ends.
TEST(AppFaults, XServerGoneEndsTheDaemonAndRemovesTheSocket) {
  Env env = make_env();
  Child xvfb({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"},
             env.tmp / "xvfb.err");
  auto number = xvfb.read_line(10000ms);
  ASSERT_TRUE(number) << read_file(env.tmp / "xvfb.err");
  auto err = env.tmp / "daemon.err";
  Child daemon({"/usr/bin/env", "DISPLAY=:" + *number, (env.bin / "cvn-daemon").string()}, err);
  ASSERT_TRUE(wait_for([&] { return cvn::is_running(env.socket) || !daemon.running(); })) << read_file(err);
  ASSERT_TRUE(daemon.running()) << read_file(err);

  ::kill(xvfb.pid(), SIGTERM);
  auto status = daemon.wait(5000ms);
  ASSERT_TRUE(status) << "the daemon outlived its X server";
  EXPECT_NE(*status, 0);
  EXPECT_FALSE(std::filesystem::exists(env.socket));
  std::string said = read_file(err);
  EXPECT_NE(said.find("cvn: lost the connection to the X server :" + *number), std::string::npos) << said;
}

// A daemon that cannot start (here: a broken configuration file) is
// reported where a hotkey's user looks: a desktop notification, or a small
// X window when no notification can be shown.
TEST(AppConfig, MenuWithoutDaemonThatCannotStartSaysWhyVisibly) {
  Env env = make_env();
  write_file(env.config, "[general\n");
  X x;
  const std::string path_before = std::getenv("PATH");
  struct {
    const char* what;
    int notify_status;  // what the stand-in notify-send exits with
    bool window;        // the reason comes in an X window
  } cases[] = {
      {"notification shown", 0, false},
      {"no notification server", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bin = env.tmp / (std::string("bin-") + std::to_string(c.notify_status));
    const auto notified = bin / "notified";
    std::filesystem::create_directories(bin);
    write_file(bin / "notify-send", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + notified.string() + "\nexit " +
                                        std::to_string(c.notify_status) + "\n");
    std::filesystem::permissions(bin / "notify-send", std::filesystem::perms::owner_all);
    ::setenv("PATH", (bin.string() + ":" + path_before).c_str(), 1);
    auto r = run({(env.bin / "cvn").string(), "--menu"});
    ::setenv("PATH", path_before.c_str(), 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(env.config.string() + ":1"), std::string::npos) << r.err;
    std::string told = read_file(notified);
    EXPECT_NE(told.find("Corvane could not start\n"), std::string::npos) << told;
    EXPECT_NE(told.find(env.config.string() + ":1"), std::string::npos) << told;
    Window shown = 0;
    bool found = wait_for([&] {
      for (Window w : x.clients())
        if (x.name(w) == "Corvane") shown = w;
      return shown != 0;
    }, c.window ? 5000ms : 500ms);
    EXPECT_EQ(found, c.window);
    if (shown) XKillClient(x.dpy(), shown);
    XSync(x.dpy(), False);
    EXPECT_FALSE(cvn::is_running(env.socket));
  }
}

// What a caller of `cvn` reads: standard output and error, and descriptor 5
// too (a caller that hands a pipe on), all on one pipe read to its end, as
// out=$(cvn --menu 2>&1) and a program collecting a command's output do.
struct ReadToTheEnd {
  int status = -1;
  bool ended = false;  // the pipe came to its end within the time limit
  std::string out;
  std::string pipe;  // the pipe as /proc names it: pipe:[inode]
};

ReadToTheEnd run_reading_to_the_end(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  struct stat st {};
  ::fstat(p[0], &st);
  ReadToTheEnd r;
  r.pipe = "pipe:[" + std::to_string(st.st_ino) + "]";
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(p[1], 1);
    ::dup2(p[1], 2);
    ::dup2(p[1], 5);  // without close-on-exec
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(p[1]);
  const auto end = Clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd f{p[0], POLLIN, 0};
    if (::poll(&f, 1, static_cast<int>(left)) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(p[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      r.ended = true;
      break;
    }
    r.out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(p[0]);
  int st_child = 0;
  if (::waitpid(pid, &st_child, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st_child, 0);
  }
  r.status = WIFEXITED(st_child) ? WEXITSTATUS(st_child) : 128 + WTERMSIG(st_child);
  return r;
}

// The process serving the socket at `path`, by the socket's peer credentials.
pid_t server_pid(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    cred.pid = 0;
  ::close(fd);
  return cred.pid;
}

// The descriptors of a process: number and what /proc says each one is.
std::map<int, std::string> descriptors_of(pid_t pid) {
  std::map<int, std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
    out[std::stoi(e.path().filename().string())] = std::filesystem::read_symlink(e.path(), ec).string();
  return out;
}

// A daemon that `cvn --menu` starts holds nothing of its caller's: whoever
// reads the client's output has all of it once the client has ended, while
// the daemon goes on serving; what the daemon says goes to its log.
TEST(AppFaults, DaemonStartedByTheClientHoldsNoneOfTheCallersDescriptors) {
  Env env = make_env();
  X x;
  Child window({env.window.string(), "x11", "Caller"});
  auto line = window.read_line();
  ASSERT_TRUE(line) << "the window did not map";
  ASSERT_TRUE(wait_for([&] { return x.active_window() == std::stoul(*line); }));

  auto r = run_reading_to_the_end({(env.bin / "cvn").string(), "--menu"}, 8000ms);
  EXPECT_TRUE(r.ended) << "the caller's pipe is still held after the client ended";
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  ASSERT_TRUE(cvn::is_running(env.socket)) << "the daemon did not stay";

  pid_t daemon = server_pid(env.socket);
  ASSERT_GT(daemon, 0);
  const auto log = env.tmp / "state" / "corvane" / "daemon.log";
  const bool journal = std::filesystem::exists("/run/systemd/journal/socket");
  auto fds = descriptors_of(daemon);
  EXPECT_EQ(fds[0], "/dev/null");
  EXPECT_EQ(fds[1], "/dev/null");
  EXPECT_EQ(fds[2], journal ? std::string("/dev/null") : log.string());
  for (const auto& [fd, what] : fds) EXPECT_NE(what, r.pipe) << "descriptor " << fd << " of the daemon";
  if (!journal) {
    EXPECT_TRUE(wait_for([&] {
      return read_file(log).find("cvn: wrote the starter presets to " + env.config.string() + "\n") !=
             std::string::npos;
    })) << read_file(log);
  }
  EXPECT_EQ(run({(env.bin / "cvn").string(), "--quit"}).status, 0);
  EXPECT_TRUE(wait_for([&] { return !std::filesystem::exists(env.socket); }));
}

// `cvn` alone becomes the daemon; on a first start it writes the starter library.
TEST(AppConfig, CvnAloneStartsTheDaemonWithTheStarterLibrary) {
  Env env = make_env();
  ASSERT_FALSE(std::filesystem::exists(env.config));
  auto err = env.tmp / "daemon.err";
  Child daemon({(env.bin / "cvn").string()}, err);
  ASSERT_TRUE(wait_for([&] { return cvn::is_running(env.socket) || !daemon.running(); })) << read_file(err);
  EXPECT_TRUE(daemon.running()) << read_file(err);
  EXPECT_NE(read_file(env.config).find("id = \"halves-left\""), std::string::npos);
  EXPECT_EQ(run({(env.bin / "cvn").string(), "--quit"}).status, 0);
  EXPECT_EQ(daemon.wait(3000ms), 0);
}

// A preset the reader refuses is reported with its place in the file and left
// out; the daemon starts with the rest and the file stays as the user wrote it.
TEST(AppConfig, RefusedPresetIsReportedAndTheRestLoads) {
  Env env = make_env();
  const std::string text = std::string("[[presets]]\nid = \"bad\"\nname = \"Bad\"\nsize = { w = \"fifty\", h = \"50%\" }\npos = \"keep\"\n") +
                           PLACEMENTS[0].toml;
  write_file(env.config, text);
  auto err = env.tmp / "daemon.err";
  Child daemon({(env.bin / "cvn-daemon").string()}, err);
  ASSERT_TRUE(wait_for([&] { return cvn::is_running(env.socket) || !daemon.running(); }));
  EXPECT_TRUE(daemon.running());
  std::string said = read_file(err);
  EXPECT_NE(said.find(env.config.string() + ":1"), std::string::npos) << said;
  EXPECT_NE(said.find("fifty"), std::string::npos) << said;
  EXPECT_EQ(read_file(env.config), text);
  auto bad = run({(env.bin / "cvn").string(), "--action", "bad"});
  EXPECT_NE(bad.err.find("unknown action: 'bad'"), std::string::npos) << bad.err;
  run({(env.bin / "cvn").string(), "--quit"});
  EXPECT_EQ(daemon.wait(3000ms), 0);
}

}  // namespace

namespace {

TEST(Cli, ClientLoadsNeitherGtkNorX11) {
  std::string cvn = (std::filesystem::path(CVN_TEST_BINARY_DIR) / "src" / "cvn").string();
  auto r = run({"/usr/bin/ldd", cvn});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* lib : {"libgtk", "libgdk", "libX11", "libxcb", "libgio", "libgobject"})
    EXPECT_EQ(r.out.find(lib), std::string::npos) << lib << " in\n" << r.out;
}

// What comes from the socket reaches the terminal with its control
// characters escaped: a program at the socket cannot drive the terminal.
TEST(Cli, RepliesArePrintedWithControlCharactersEscaped) {
  Env env = make_env();
  std::filesystem::create_directories(env.socket.parent_path());
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, env.socket.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  std::thread fake([&] {
    int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    char c;
    while (::recv(conn, &c, 1, 0) == 1 && c != '\n') {
    }
    const std::string reply = "{\"ok\": false, \"error\": \"\\u001b]0;owned\\u0007\\u001b[2J\\u009b31mgone\"}\n";
    (void)!::send(conn, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(conn);
  });
  auto r = run({(env.bin / "cvn").string(), "--quit"});
  fake.join();
  ::close(listener);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cvn: \\x1b]0;owned\\x07\\x1b[2J\\x9b31mgone\n");
}

TEST(Cli, UsageErrorsHelpAndVersion) {
  std::string cvn = (std::filesystem::path(CVN_TEST_BINARY_DIR) / "src" / "cvn").string();
  struct {
    std::vector<std::string> args;
    int status;
    const char* text;  // in stdout for status 0, in stderr otherwise
  } cases[] = {
      {{"--help"}, 0, "Usage: cvn [--menu | --action ID [--force] | --quit | --probe | --help | --version]\n"},
      {{"-h"}, 0, "Usage: cvn "},
      {{"--he"}, 0, "Usage: cvn "},
      {{"--version"}, 0, "cvn 0."},
      {{"-V"}, 0, "cvn 0."},
      {{"--bogus"}, 2, "cvn: unrecognized option '--bogus'\n"},
      {{"-x"}, 2, "cvn: invalid option -- 'x'\n"},
      {{"--menu=now"}, 2, "cvn: option '--menu' doesn't allow an argument\n"},
      {{"--force"}, 2, "cvn: --force goes with --action\n"},
      {{"--act"}, 2, "cvn: option '--action' requires an argument\n"},
      {{"--action="}, 2, "cvn: --action needs an id\n"},
      {{"--menu", "--quit"}, 2, "cvn: give only one of --menu, --action, --quit, --probe\n"},
      {{"--menu", "extra"}, 2, "cvn: unexpected argument 'extra'\n"},
      {{"--", "--menu"}, 2, "cvn: unexpected argument '--menu'\n"},
      // The user's argument reaches the terminal with its control characters escaped.
      {{"--\x1b]0;pwned\a\x1b[2J"}, 2, "cvn: unrecognized option '--\\x1b]0;pwned\\x07\\x1b[2J'\n"},
      {{"--menu", "\x1b[2J\xc2\x9b\r"}, 2, "cvn: unexpected argument '\\x1b[2J\\x9b\\r'\n"},
      {{"-\x1b"}, 2, "cvn: invalid option -- '\\x1b'\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {cvn};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run(argv);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    if (c.status == 0) {
      EXPECT_EQ(r.out.rfind(c.text, 0), 0u) << r.out;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err, std::string(c.text) + "Try 'cvn --help' for more information.\n");
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST(Cli, VersionSaysTheCopyrightAndLicence) {
  std::string cvn = (std::filesystem::path(CVN_TEST_BINARY_DIR) / "src" / "cvn").string();
  auto r = run({cvn, "--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "cvn " + cvn::version_string() +
                       "\n"
                       "Copyright (C) 2026 Ostrel\n"
                       "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                       "This is free software: you are free to change and redistribute it.\n"
                       "There is NO WARRANTY, to the extent permitted by law.\n");
}

// Help and version text that cannot be written is a failure, not a success.
TEST(Cli, AFailedWriteOfStandardOutputExitsOne) {
  std::string cvn = (std::filesystem::path(CVN_TEST_BINARY_DIR) / "src" / "cvn").string();
  struct {
    const char* option;
    const char* redirect;
    const char* err;
  } cases[] = {
      {"--help", ">/dev/full", "cvn: write error: No space left on device\n"},
      {"--version", ">/dev/full", "cvn: write error: No space left on device\n"},
      {"-V", ">&-", "cvn: write error: Bad file descriptor\n"},
  };
  for (const auto& c : cases) {
    auto r = run({"/bin/sh", "-c", std::string("exec \"$0\" \"$1\" ") + c.redirect, cvn, c.option});
    EXPECT_EQ(r.status, 1) << c.option << " " << c.redirect;
    EXPECT_EQ(r.err, c.err) << c.option << " " << c.redirect;
  }
}

}  // namespace

namespace {

// The configuration window opened from the menu, with an edit not saved:
// on the General tab (the first page tab has the keyboard when the window
// opens) the tray switch turned off.  It returns once the window holds the
// edit: its close question (cancelled) comes up only then, so what the test
// does next cannot overtake the keys.  Returns the window.
Window open_edited_window(X& x, const std::function<void(const char*)>& pick,
                          const std::function<void(const std::string&)>& press, const std::function<Window()>& prefs_of,
                          const std::function<std::vector<Window>()>& windows) {
  pick("c c");
  Window prefs = prefs_of();
  EXPECT_NE(prefs, 0u) << "Configure showed nothing";
  EXPECT_TRUE(wait_for([&] { return x.active_window() == prefs; })) << "the configuration window has no keyboard";
  press("Right Tab space");
  x.close(prefs);
  EXPECT_TRUE(wait_for([&] {
    const auto ws = windows();
    return ws.size() == 2 && x.active_window() != prefs &&
           std::find(ws.begin(), ws.end(), x.active_window()) != ws.end();
  })) << "closing did not ask, or its question has no keyboard";
  press("Escape");
  EXPECT_TRUE(wait_for([&] { return windows().size() == 1; })) << "Escape did not cancel the close";
  return prefs;
}

// The recovery files beside the configuration file.
std::vector<std::filesystem::path> recovery_files(const Env& env) {
  std::vector<std::filesystem::path> out;
  for (const auto& e : std::filesystem::directory_iterator(env.config.parent_path()))
    if (e.path().filename().string().starts_with("config.toml.unsaved-")) out.push_back(e.path());
  return out;
}

// While the configuration window holds unsaved edits, every quit that can
// ask asks whether to save them: the menu's Quit, and `cvn --quit`, which
// waits for the answer and exits 1 with the reason when the user cancels.
// With the window's question already open, a quit brings it forward.
TEST_F(AppConfirmExit, QuitAsksFirstWhileTheWindowHoldsUnsavedEdits) {
  Window w = open_window("x11", "Footer");
  const std::string before = read_file(env_.config);
  Window prefs = open_edited_window(
      *x_, [&](const char* k) { pick(k); }, [&](const std::string& k) { press(k); },
      [&] { return dialog_of_daemon(); }, [&] { return daemon_windows(); });
  ASSERT_NE(prefs, 0u);
  const auto question = [&] {
    Window q = 0;
    wait_for([&] {
      for (Window c : daemon_windows())
        if (c != prefs) q = c;
      return q != 0 && x_->active_window() == q;
    });
    return q;
  };

  // The menu's Quit: the question is whether to save; Escape cancels.
  run({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(w)});
  ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; }));
  pick("c q");
  Window q = question();
  ASSERT_NE(q, 0u) << "Quit did not ask";
  EXPECT_EQ(x_->name(q), "Corvane — Unsaved Changes");
  press("Escape");
  EXPECT_TRUE(wait_for([&] { return !x_->exists(q); }));
  EXPECT_TRUE(daemon_->running());

  // cvn --quit, cancelled.
  {
    const auto err = env_.tmp / "quit.err";
    Child quit({cvn(), "--quit"}, err);
    q = question();
    ASSERT_NE(q, 0u) << "cvn --quit did not ask";
    press("Escape");
    EXPECT_EQ(quit.wait(3000ms), 1);
    EXPECT_EQ(read_file(err), "cvn: quit cancelled: the configuration window keeps its unsaved edits\n");
    EXPECT_TRUE(daemon_->running());
    EXPECT_EQ(read_file(env_.config), before);
  }

  // The close question open: cvn --quit brings it forward and ends nothing.
  x_->close(prefs);
  q = question();
  ASSERT_NE(q, 0u) << "closing did not ask";
  {
    auto r = run({cvn(), "--quit"}, 3000ms);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "cvn: not quitting: the configuration window asks whether to save its edits; answer it there first\n");
    EXPECT_TRUE(daemon_->running());
    EXPECT_TRUE(x_->exists(q));
  }
  press("Escape");
  EXPECT_TRUE(wait_for([&] { return !x_->exists(q); }));

  // cvn --quit, and Save (the default): the edit is in the file, the daemon ends.
  {
    const auto err = env_.tmp / "quit-save.err";
    Child quit({cvn(), "--quit"}, err);
    q = question();
    ASSERT_NE(q, 0u) << "cvn --quit did not ask";
    press("Return");
    EXPECT_EQ(quit.wait(3000ms), 0) << read_file(err);
    EXPECT_EQ(daemon_->wait(3000ms), 0);
    EXPECT_NE(read_file(env_.config).find("tray_enabled = false"), std::string::npos) << read_file(env_.config);
  }
  EXPECT_EQ(recovery_files(env_).size(), 0u);
}

// Ended by a signal, the daemon cannot ask: unsaved edits go to a recovery
// file beside the configuration file (never over it), said on stderr; with
// nothing unsaved nothing is written.
TEST_F(App, SignalsKeepUnsavedEditsInARecoveryFile) {
  Window w = open_window("x11", "Footer");
  const std::string before = read_file(env_.config);
  struct Case {
    const char* what;
    int sig;
    bool edit, close_question;
  } cases[] = {
      {"SIGTERM, nothing unsaved", SIGTERM, false, false},
      {"SIGTERM, unsaved edits", SIGTERM, true, false},
      {"SIGHUP, the close question open", SIGHUP, true, true},
  };
  std::size_t kept = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!daemon_->running()) start_daemon();
    run({"/usr/bin/xdotool", "windowactivate", "--sync", std::to_string(w)});
    ASSERT_TRUE(wait_for([&] { return x_->active_window() == w; }));
    Window prefs = 0;
    if (c.edit) {
      prefs = open_edited_window(
          *x_, [&](const char* k) { pick(k); }, [&](const std::string& k) { press(k); },
          [&] { return dialog_of_daemon(); }, [&] { return daemon_windows(); });
    } else {
      pick("c c");
      prefs = dialog_of_daemon();
    }
    ASSERT_NE(prefs, 0u);
    if (c.close_question) {
      x_->close(prefs);
      ASSERT_TRUE(wait_for([&] { return daemon_windows().size() == 2; })) << "closing did not ask";
    }
    ::kill(daemon_->pid(), c.sig);
    EXPECT_EQ(daemon_->wait(3000ms), 0);
    EXPECT_EQ(read_file(env_.config), before);
    const auto files = recovery_files(env_);
    const std::string said = read_file(daemon_err());
    if (!c.edit) {
      EXPECT_EQ(files.size(), kept);
      EXPECT_EQ(said.find("unsaved"), std::string::npos) << said;
      continue;
    }
    ASSERT_EQ(files.size(), ++kept);
    std::filesystem::path newest = files.front();
    for (const auto& f : files)
      if (std::filesystem::last_write_time(f) >= std::filesystem::last_write_time(newest)) newest = f;
    const std::string recovered = read_file(newest);
    EXPECT_NE(recovered.find("tray_enabled = false"), std::string::npos) << recovered;
    EXPECT_NE(recovered.find("id = \"left-half\""), std::string::npos) << recovered;
    EXPECT_NE(said.find("cvn: the configuration window held unsaved edits: they are kept in " + newest.string() + " (" +
                        env_.config.string() + " is left as it was)\n"),
              std::string::npos)
        << said;
  }
}

}  // namespace
