// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Timings and memory of the hotkey road, against a running daemon and the
// anchor programs beside it on the same private X server (bench/run.sh sets
// that up).  Where two sockets are given, the daemon's comes first and the
// anchor's second, and their requests are interleaved so that load changes
// hit both alike.
//
//   cvn_bench roundtrip N SOCKET CVN BARE PY      process start to reply, three clients
//   cvn_bench menu N SOCKET ANCHOR                request to menu mapped and to menu drawn
//   cvn_bench activation N plain|term SOCKET ANCHOR
//                                                 mnemonic key (l: Left Half, 9: Top Right) to
//                                                 the window's last new geometry
//   cvn_bench placement N plain|term|aspect SOCKET
//                                                 `--action` request to its reply, which comes once
//                                                 the window manager has answered the placement
//                                                 (Left Half and Top Right in turn)
//   cvn_bench burst N SOCKET PID                  N back-to-back requests, probes during and after,
//                                                 heap and private memory before and after
//   cvn_bench hotkey N CVN SOCKET BARE ANCHOR     the hotkey as the user feels it: `cvn --menu`
//                                                 started to the menu drawn, beside the bare C
//                                                 client started to the anchor's menu drawn
//   cvn_bench clients N SOCKET ANCHOR             request to reply while silent clients hold
//                                                 connections and a slow one sends a byte at a time
//   cvn_bench afterplace N SOCKET ANCHOR          a menu request sent right after a placement's key
//   cvn_bench startup N SOCKET PROGRAM ARGS...    program start to socket answering and to
//                                                 the first menu drawn, later menus, then quit
//   cvn_bench libstart N SOCKET PROGRAM ARGS...   the same, with a probe client every 10 ms
//                                                 meanwhile: the longest wait of any request
//   cvn_bench firstmenu N IDLE_MS SOCKET PROGRAM ARGS...
//                                                 the same, the first menu asked for after
//                                                 IDLE_MS of idling since the start
//   cvn_bench coldmenu N SOCKET CVN               `cvn --menu` with no daemon running, to the
//                                                 menu drawn, then quit
//   cvn_bench memory NAME PID [NAME PID...]       private memory of idle processes
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Stats {
  double min, median, mean, p90, max;
};

Stats stats(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0, 0, 0};
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  return {v.front(), v[v.size() / 2], sum / static_cast<double>(v.size()), v[v.size() * 9 / 10], v.back()};
}

void print(const char* what, const Stats& s) {
  std::printf("%-34s min %8.3f  median %8.3f  mean %8.3f  p90 %8.3f  max %8.3f  ms\n", what, s.min, s.median, s.mean,
              s.p90, s.max);
}

void print_ratio(const char* what, const Stats& ours, const Stats& anchor) {
  std::printf("%-34s median %.2fx  p90 %.2fx the anchor's\n", what, ours.median / anchor.median,
              ours.p90 / anchor.p90);
}

pid_t spawn(const std::vector<std::string>& argv) {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  return pid;
}

double run_once(const std::vector<std::string>& argv) {
  auto t0 = Clock::now();
  pid_t pid = spawn(argv);
  int st;
  waitpid(pid, &st, 0);
  double ms = ms_since(t0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), st);
    std::exit(1);
  }
  return ms;
}

// ---------------------------------------------------------------- the socket

int connect_to(const char* path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path, sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends one request line and reads the reply line; empty on any failure
// (the receive gives up after two seconds).
std::string exchange(int fd, const char* line) {
  timeval limit{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string reply;
  if (write(fd, line, std::strlen(line)) == static_cast<ssize_t>(std::strlen(line))) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
      reply.append(buf, static_cast<std::size_t>(n));
      if (reply.find('\n') != std::string::npos) break;
    }
  }
  close(fd);
  return reply;
}

std::string request(const char* path, const char* line) {
  int fd = connect_to(path);
  return fd < 0 ? std::string() : exchange(fd, line);
}

constexpr const char* MENU = "{\"cmd\": \"menu\"}\n";

void menu_request(const char* path) {
  std::string reply = request(path, MENU);
  if (reply.find("\"ok\": true") == std::string::npos) {
    std::fprintf(stderr, "%s refused the menu request: %s\n", path, reply.empty() ? "no reply\n" : reply.c_str());
    std::exit(1);
  }
}

// ---------------------------------------------------------------- memory

// The fields of /proc/PID/smaps_rollup in kB, and the [heap] mapping's.
struct Memory {
  std::map<std::string, long> rollup;
  long heap_rss = 0, heap_private_dirty = 0;
};

Memory memory_of(pid_t pid) {
  Memory m;
  std::ifstream roll("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  while (std::getline(roll, line)) {
    std::istringstream ls(line);
    std::string key;
    long kb;
    if (ls >> key >> kb && key.back() == ':') m.rollup[key.substr(0, key.size() - 1)] = kb;
  }
  std::ifstream maps("/proc/" + std::to_string(pid) + "/smaps");
  bool in_heap = false;
  while (std::getline(maps, line)) {
    if (line.find(" [heap]") != std::string::npos) {
      in_heap = true;
      continue;
    }
    std::istringstream ls(line);
    std::string key;
    long kb;
    if (!(ls >> key)) continue;
    if (key.back() != ':') {  // the next mapping's header
      in_heap = false;
      continue;
    }
    if (!in_heap || !(ls >> kb)) continue;
    if (key == "Rss:") m.heap_rss = kb;
    if (key == "Private_Dirty:") m.heap_private_dirty = kb;
  }
  return m;
}

double mb(long kb) { return static_cast<double>(kb) / 1024.0; }

void print_memory_header() {
  std::printf("%-22s %8s %8s %8s %8s %8s %8s %8s  (MB)\n", "", "RSS", "PSS", "shared", "priv.cl", "priv.dirty",
              "anon", "[heap]");
}

void print_memory(const char* name, const Memory& m) {
  auto r = [&](const char* k) {
    auto it = m.rollup.find(k);
    return it == m.rollup.end() ? 0L : it->second;
  };
  std::printf("%-22s %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f %8.1f\n", name, mb(r("Rss")), mb(r("Pss")),
              mb(r("Shared_Clean") + r("Shared_Dirty")), mb(r("Private_Clean")), mb(r("Private_Dirty")),
              mb(r("Anonymous")), mb(m.heap_rss));
}

long private_dirty(const Memory& m) {
  auto it = m.rollup.find("Private_Dirty");
  return it == m.rollup.end() ? 0 : it->second;
}

// ---------------------------------------------------------------- X

Display* dpy = nullptr;
int damage_event = 0, damage_error = 0;
std::set<Window> damaged;  // override-redirect windows with a damage object of ours

void track(Window w) {
  if (damaged.count(w)) return;
  XDamageCreate(dpy, w, XDamageReportRawRectangles);
  damaged.insert(w);
}

bool is_popup(Window w) {
  XWindowAttributes wa;
  // GTK first maps an input-only helper window for its grab; the menu is
  // the input-output one.
  return XGetWindowAttributes(dpy, w, &wa) && wa.override_redirect && wa.c_class == InputOutput && wa.width > 1 &&
         wa.height > 1;
}

// Opens the display, watches the root window's children and puts a damage
// object on every override-redirect window, present or to come (a menu
// window is made once and kept between popups).
void open_display() {
  dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the display\n");
    std::exit(1);
  }
  if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) {
    std::fprintf(stderr, "the X server has no DAMAGE extension\n");
    std::exit(1);
  }
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(dpy, children[i], &wa) && wa.override_redirect && wa.c_class == InputOutput)
        track(children[i]);
    }
    if (children) XFree(children);
  }
  XSync(dpy, False);
}

// The next X event within limit_ms; false on time-out.  New override-redirect
// windows get their damage object here, before anyone looks at the event.
// (The window's own DestroyNotify arrives before any CreateNotify that
// reuses its id.)
bool next_event(XEvent& ev, double limit_ms) {
  auto t0 = Clock::now();
  for (;;) {
    if (XPending(dpy)) {
      XNextEvent(dpy, &ev);
      static const bool debug = std::getenv("CVN_BENCH_DEBUG") != nullptr;
      if (debug) {
        if (ev.type == damage_event + XDamageNotify) {
          const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(ev);
          std::fprintf(stderr, "damage 0x%lx %dx%d+%d+%d\n", d.drawable, d.area.width, d.area.height, d.area.x,
                       d.area.y);
        } else if (ev.type == MapNotify || ev.type == CreateNotify || ev.type == UnmapNotify) {
          std::fprintf(stderr, "event %d 0x%lx\n", ev.type, ev.xany.window == DefaultRootWindow(dpy) && ev.type == CreateNotify ? ev.xcreatewindow.window : ev.xmap.window);
        }
      }
      if (ev.type == CreateNotify && ev.xcreatewindow.override_redirect) {
        track(ev.xcreatewindow.window);
        XFlush(dpy);
      }
      // The server frees a window's damage objects with it, and a new
      // client may be given the same window id.
      if (ev.type == DestroyNotify) damaged.erase(ev.xdestroywindow.window);
      return true;
    }
    double left = limit_ms - ms_since(t0);
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, std::max(1, static_cast<int>(left)));
  }
}

template <class Pred>
bool wait_event(Pred pred, double limit_ms = 3000) {
  auto t0 = Clock::now();
  XEvent ev;
  while (next_event(ev, limit_ms - ms_since(t0)))
    if (pred(ev)) return true;
  return false;
}

void drain() {
  XSync(dpy, False);
  XEvent ev;
  while (next_event(ev, 0)) {
  }
}

bool is_popup_map(const XEvent& ev) {
  if (ev.type != MapNotify || !ev.xmap.override_redirect || !is_popup(ev.xmap.window)) return false;
  track(ev.xmap.window);  // made before this program started watching
  return true;
}

void key(KeySym sym) {
  KeyCode kc = XKeysymToKeycode(dpy, sym);
  XTestFakeKeyEvent(dpy, kc, True, 0);
  XTestFakeKeyEvent(dpy, kc, False, 0);
  XFlush(dpy);
}

// Closes the menu (Escape) and waits for its unmap.
void close_menu(Window menu) {
  key(XK_Escape);
  wait_event([&](const XEvent& ev) { return ev.type == UnmapNotify && ev.xunmap.window == menu; });
}

// Closes every menu still shown (a burst may leave one, or a late retry
// put one up again).
void close_open_menus() {
  for (int i = 0; i < 10; ++i) {
    Window shown = 0;
    for (Window w : damaged) {
      XWindowAttributes wa;
      if (XGetWindowAttributes(dpy, w, &wa) && wa.map_state == IsViewable && is_popup(w)) shown = w;
    }
    if (!shown) return;
    close_menu(shown);
    usleep(50000);
  }
}

Window active_window() {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  Window w = 0;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                         AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
      data && n)
    w = static_cast<Window>(*reinterpret_cast<long*>(data));
  if (data) XFree(data);
  return w;
}

// A plain window, or a terminal-like one: size increments of 7x13 (a
// character cell), a base size and a minimum of one cell, 80x24 cells.
// The bench window: plain, terminal-like (7x13 cells), or keeping a 4:3
// aspect ratio.
enum class Kind { plain, term, aspect };

Window open_window(Kind kind = Kind::plain) {
  const bool terminal = kind == Kind::term;
  unsigned w = terminal ? 4 + 80 * 7 : 500, h = terminal ? 4 + 24 * 13 : kind == Kind::aspect ? 375 : 400;
  Window win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 300, 200, w, h, 0, 0, 0xffffff);
  XStoreName(dpy, win, terminal ? "cvn bench terminal" : "cvn bench");
  if (kind == Kind::aspect) {
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PAspect;
    hints->min_aspect.x = hints->max_aspect.x = 4;
    hints->min_aspect.y = hints->max_aspect.y = 3;
    XSetWMNormalHints(dpy, win, hints);
    XFree(hints);
  }
  if (terminal) {
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PResizeInc | PBaseSize | PMinSize;
    hints->width_inc = 7;
    hints->height_inc = 13;
    hints->base_width = hints->base_height = 4;
    hints->min_width = 4 + 7;
    hints->min_height = 4 + 13;
    XSetWMNormalHints(dpy, win, hints);
    XFree(hints);
  }
  XSelectInput(dpy, win, StructureNotifyMask);
  XMapWindow(dpy, win);
  XFlush(dpy);
  auto t0 = Clock::now();
  bool asked = false;
  while (active_window() != win && ms_since(t0) < 5000) {
    if (!asked && ms_since(t0) > 500) {
      // A manager that keeps new windows from taking the focus: ask for it
      // as a pager would.
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = win;
      e.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = 2;
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
      XFlush(dpy);
      asked = true;
    }
    usleep(1000);
  }
  if (active_window() != win) {
    std::fprintf(stderr, "the bench window did not become active\n");
    std::exit(1);
  }
  // The frame the manager put around it: its moves are watched too.
  Window root, parent = win, cur = win, *children = nullptr;
  unsigned n;
  while (XQueryTree(dpy, cur, &root, &parent, &children, &n)) {
    if (children) XFree(children);
    if (parent == root) break;
    cur = parent;
  }
  if (cur != win) XSelectInput(dpy, cur, StructureNotifyMask);
  XSync(dpy, False);
  usleep(300000);  // let the manager finish with the new window's focus
  close_open_menus();  // every measurement starts with no menu up
  return win;
}

struct Geometry {
  int x, y;
  unsigned w, h;
  friend bool operator==(const Geometry&, const Geometry&) = default;
};

// The client area's position on the root window and its size, asked of the
// X server.
Geometry geometry(Window w) {
  Window root, child;
  int x, y, rx, ry;
  unsigned gw, gh, bw, depth;
  XGetGeometry(dpy, w, &root, &x, &y, &gw, &gh, &bw, &depth);
  XTranslateCoordinates(dpy, w, root, 0, 0, &rx, &ry, &child);
  return {rx, ry, gw, gh};
}

struct MenuTimes {
  double reply, mapped, drawn;
  Window menu;
};

int unshown = 0;  // requests whose menu never showed

// One menu request: the times to the reply, the menu's map and its first
// damage after the map (GTK has drawn into it).  The menu is left open.
std::optional<MenuTimes> try_menu_round(const char* sock) {
  drain();
  MenuTimes t{};
  auto t0 = Clock::now();
  menu_request(sock);
  t.reply = ms_since(t0);
  // A menu that GTK takes down again before drawing it (its grab failed)
  // does not count: the daemon tries again.
  Window mapped = 0;
  if (!wait_event([&](const XEvent& ev) {
        if (is_popup_map(ev)) {
          mapped = ev.xmap.window;
          t.mapped = ms_since(t0);
        } else if (mapped && ev.type == UnmapNotify && ev.xunmap.window == mapped) {
          mapped = 0;
        }
        return mapped && ev.type == damage_event + XDamageNotify &&
               reinterpret_cast<const XDamageNotifyEvent&>(ev).drawable == mapped;
      })) {
    std::fprintf(stderr, "%s: %s within 3 s of the request\n", sock,
                 mapped ? "the menu was mapped but never drawn" : "no menu shown");
    ++unshown;
    return std::nullopt;
  }
  t.menu = mapped;
  t.drawn = ms_since(t0);
  return t;
}

// The same, asking again (up to three times) when no menu showed.
MenuTimes menu_round(const char* sock) {
  for (int i = 0; i < 3; ++i)
    if (auto t = try_menu_round(sock)) return *t;
  std::fprintf(stderr, "%s: giving up\n", sock);
  std::exit(1);
}

// Waits for a popup menu to be mapped and drawn; its window, or 0 on time-out.
Window wait_drawn(double limit_ms, double* mapped_ms = nullptr, Clock::time_point t0 = Clock::now()) {
  Window menu = 0;
  bool shown = wait_event(
      [&](const XEvent& ev) {
        if (is_popup_map(ev)) {
          menu = ev.xmap.window;
          if (mapped_ms) *mapped_ms = ms_since(t0);
        } else if (menu && ev.type == UnmapNotify && ev.xunmap.window == menu) {
          menu = 0;
        }
        return menu && ev.type == damage_event + XDamageNotify &&
               reinterpret_cast<const XDamageNotifyEvent&>(ev).drawable == menu;
      },
      limit_ms);
  return shown ? menu : 0;
}

void print_unshown() {
  if (unshown) std::printf("requests whose menu did not show within 3 s: %d (asked again)\n", unshown);
}

// ---------------------------------------------------------------- commands

int roundtrip(int n, char** argv) {
  open_display();
  open_window();  // the menu needs an active window
  std::string sock = argv[0];
  std::vector<std::vector<std::string>> clients = {
      {argv[1], "--menu"}, {argv[2], sock}, {"/usr/bin/python3", argv[3], sock}};
  const char* names[] = {"cvn --menu", "bare C client", "python3 client"};
  std::vector<double> t[3];
  for (int round = 0; round < 3; ++round) run_once(clients[round]);  // warm caches
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      t[c].push_back(run_once(clients[c]));
      usleep(20000);  // let the daemon finish popping the menu up: measure the client, not the popup
    }
  Stats s[3];
  for (int c = 0; c < 3; ++c) {
    s[c] = stats(t[c]);
    print(names[c], s[c]);
  }
  std::printf("ratio cvn / bare C (median)     %.2f\n", s[0].median / s[1].median);
  std::printf("ratio python3 / bare C (median) %.2f\n", s[2].median / s[1].median);
  std::printf("ratio cvn / python3 (median)    %.2f\n", s[0].median / s[2].median);
  return 0;
}

int menu(int n, const char* ours, const char* anchor) {
  open_display();
  open_window();
  const char* socks[2] = {ours, anchor};
  // Three warm-up rounds, not counted; the first is shown.
  for (int round = 0; round < 3; ++round)
    for (int s = 0; s < 2; ++s) {
      MenuTimes t = menu_round(socks[s]);
      if (round == 0)
        std::printf("%-34s mapped %8.3f  drawn %8.3f  ms\n", s == 0 ? "cvn: first of this run" : "anchor: first of this run", t.mapped,
                    t.drawn);
      close_menu(t.menu);
    }
  std::vector<double> reply[2], mapped[2], drawn[2];
  for (int i = 0; i < n; ++i)
    for (int s = 0; s < 2; ++s) {
      MenuTimes t = menu_round(socks[s]);
      reply[s].push_back(t.reply);
      mapped[s].push_back(t.mapped);
      drawn[s].push_back(t.drawn);
      close_menu(t.menu);
    }
  print("cvn: request -> reply", stats(reply[0]));
  print("anchor: request -> reply", stats(reply[1]));
  print("cvn: request -> menu mapped", stats(mapped[0]));
  print("anchor: request -> menu mapped", stats(mapped[1]));
  print("cvn: request -> menu drawn", stats(drawn[0]));
  print("anchor: request -> menu drawn", stats(drawn[1]));
  print_ratio("cvn / anchor, menu drawn", stats(drawn[0]), stats(drawn[1]));
  print_unshown();
  return 0;
}

int activation(int n, bool terminal, const char* ours, const char* anchor) {
  open_display();
  Window w = open_window(terminal ? Kind::term : Kind::plain);
  const char* socks[2] = {ours, anchor};
  std::vector<double> t[2];
  std::optional<Geometry> last_right[2];
  int placements = 0;
  for (int i = 0; i < n + 1; ++i)  // round 0 is a warm-up
    for (int k = 0; k < 2; ++k) {
      // Each placement moves the window to the other half; the two take
      // turns going first, so that each places on both halves.
      int s = i % 2 == 0 ? k : 1 - k;
      bool right = placements++ % 2 == 0;  // the top right quarter, else the left half
      MenuTimes m = menu_round(socks[s]);
      drain();
      Geometry before = geometry(w), now = before;
      auto t0 = Clock::now();
      if (std::getenv("CVN_BENCH_DEBUG")) std::fprintf(stderr, "key %c\n", right ? '9' : 'l');
      key(right ? XK_9 : XK_l);
      // Done when the window's position and size have stopped changing:
      // the last change counts, followed by 250 ms without one.
      double last = -1, first = -1;
      int changes = 0;
      auto quiet = Clock::now();
      XEvent ev;
      while (ms_since(t0) < 3000) {
        bool got = next_event(ev, 250 - ms_since(quiet));
        if (!got) {
          if (last >= 0) break;
          quiet = Clock::now();
          continue;
        }
        if (ev.type != ConfigureNotify) continue;
        Geometry g = geometry(w);
        if (g == now) continue;
        now = g;
        ++changes;
        last = ms_since(t0);
        if (first < 0) first = last;
        quiet = Clock::now();
      }
      if (last < 0) {
        std::fprintf(stderr, "window at %d,%d %ux%u\n", now.x, now.y, now.w, now.h);
        XWindowAttributes wa;
        XGetWindowAttributes(dpy, m.menu, &wa);
        std::fprintf(stderr, "%s: the window did not move (round %d, menu %s, active 0x%lx, window 0x%lx)\n",
                     socks[s], i, wa.map_state == IsViewable ? "still open" : "closed", active_window(), w);
        return 1;
      }
      if (std::getenv("CVN_BENCH_DEBUG"))
        std::fprintf(stderr, "%s %s: %d,%d %ux%u -> %d,%d %ux%u after %.1f ms (first change %.1f), %d changes\n", socks[s],
                     right ? "top right" : "left half", before.x, before.y, before.w, before.h, now.x, now.y, now.w, now.h,
                     last, first, changes);
      if (i > 0) t[s].push_back(last);
      if (right) last_right[s] = now;
    }
  const char* kind = terminal ? "terminal (7x13 cells)" : "plain window";
  char label[96];
  std::snprintf(label, sizeof label, "cvn: key -> geometry, %s", kind);
  print(label, stats(t[0]));
  std::snprintf(label, sizeof label, "anchor: key -> geometry, %s", kind);
  print(label, stats(t[1]));
  print_ratio("cvn / anchor, key -> geometry", stats(t[0]), stats(t[1]));
  print_unshown();
  for (int s = 0; s < 2; ++s)
    if (last_right[s])
      std::printf("%s top right quarter: client at %d,%d size %ux%u\n", s == 0 ? "cvn" : "anchor", last_right[s]->x,
                  last_right[s]->y, last_right[s]->w, last_right[s]->h);
  return 0;
}

int placement(int n, const std::string& kind, const char* sock) {
  open_display();
  open_window(kind == "term" ? Kind::term : kind == "aspect" ? Kind::aspect : Kind::plain);
  std::vector<double> t;
  for (int i = 0; i < n + 1; ++i) {  // round 0 is a warm-up
    const char* line = i % 2 == 0 ? "{\"cmd\": \"dispatch\", \"action\": \"left\", \"rule\": \"active\"}\n"
                                  : "{\"cmd\": \"dispatch\", \"action\": \"q-top-right\", \"rule\": \"active\"}\n";
    auto t0 = Clock::now();
    std::string reply = request(sock, line);
    double took = ms_since(t0);
    if (reply.find("\"ok\": true") == std::string::npos) {
      std::fprintf(stderr, "placement %d: %s", i, reply.empty() ? "no reply\n" : reply.c_str());
      return 1;
    }
    if (i > 0) t.push_back(took);
    usleep(100000);
  }
  print(("cvn: placement, " + std::string(kind == "term" ? "terminal (7x13 cells)" : kind == "aspect" ? "4:3 window" : "plain window")).c_str(), stats(t));
  return 0;
}

int burst(int n, const char* sock, pid_t pid) {
  open_display();
  open_window();
  for (int i = 0; i < 3; ++i) close_menu(menu_round(sock).menu);  // the menu built and shown before
  sleep(1);
  Memory before = memory_of(pid);

  std::vector<double> waits(static_cast<std::size_t>(n));
  std::atomic<int> failures{0};
  std::atomic<bool> burst_done{false};
  Clock::time_point end_of_burst;
  struct Probe {
    double at, wait;
    bool ok;
  };
  std::vector<Probe> probes;
  constexpr double AFTER_MS = 3000;

  auto t0 = Clock::now();
  std::thread burster([&] {
    for (int i = 0; i < n; ++i) {
      auto s = Clock::now();
      std::string reply = request(sock, MENU);
      waits[static_cast<std::size_t>(i)] = ms_since(s);
      if (reply.find("\"ok\"") == std::string::npos) ++failures;
    }
    end_of_burst = Clock::now();
    burst_done = true;
  });
  // One more client every 10 ms, during the burst and for three seconds
  // after it.
  std::thread prober([&] {
    for (;;) {
      if (burst_done && ms_since(end_of_burst) > AFTER_MS) break;
      auto s = Clock::now();
      std::string reply = request(sock, MENU);
      probes.push_back({std::chrono::duration<double, std::milli>(s - t0).count(), ms_since(s),
                        reply.find("\"ok\"") != std::string::npos});
      usleep(10000);
    }
  });
  // Meanwhile: the menu maps the requests cause, and the last of them.
  int maps = 0;
  Window open_menu = 0;
  XEvent ev;
  while (!(burst_done && ms_since(end_of_burst) > AFTER_MS)) {
    if (!next_event(ev, 50)) continue;
    if (is_popup_map(ev)) {
      ++maps;
      open_menu = ev.xmap.window;
    } else if (ev.type == UnmapNotify && ev.xunmap.window == open_menu) {
      open_menu = 0;
    }
  }
  burster.join();
  prober.join();
  double burst_ms = std::chrono::duration<double, std::milli>(end_of_burst - t0).count();
  (void)open_menu;
  close_open_menus();
  sleep(1);
  close_open_menus();  // one that a late retry put up
  Memory after = memory_of(pid);

  std::vector<double> during, later;
  int probe_failures = 0, over = 0;
  for (const auto& p : probes) {
    (p.at <= burst_ms ? during : later).push_back(p.wait);
    if (!p.ok) ++probe_failures;
    if (p.wait > 50) ++over;
  }
  std::printf("burst of %d requests: %.0f ms; %d refused or unanswered\n", n, burst_ms, failures.load());
  print("burst clients: connect -> reply", stats(waits));
  print("clients during the burst", stats(during));
  print("clients after the burst (3 s)", stats(later));
  std::printf("probe clients: %zu during, %zu after; %d unanswered, %d waited over 50 ms\n", during.size(),
              later.size(), probe_failures, over);
  std::printf("menu maps: %d for %zu requests (until 3 s after the burst)\n", maps,
              static_cast<std::size_t>(n) + probes.size());
  double longest = std::max({stats(waits).max, stats(during).max, stats(later).max});
  std::printf("longest wait of any client: %.1f ms\n", longest);
  print_memory_header();
  print_memory("idle before the burst", before);
  print_memory("1 s after", after);
  std::printf("heap ([heap] resident) grew by %.2f MB; private dirty by %.2f MB\n",
              mb(after.heap_rss - before.heap_rss), mb(private_dirty(after) - private_dirty(before)));
  return 0;
}

// Starts the program n times; each time: the time to the socket accepting,
// the first menu (asked for at once, or after idle_ms of idling), three later
// menus, private memory after them; then quit.
//
// With `probe`, one more client every 10 ms from the socket accepting until
// the quit, asking for a command the daemon does not have (answered on the
// main loop like any other, without a menu): the longest any request waits.
int starts(int n, int idle_ms, const char* sock, char** argv, bool probe = false) {
  open_display();
  open_window();
  std::vector<std::string> args;
  for (char** a = argv; *a; ++a) args.push_back(*a);
  std::vector<double> ready, drawn, first, first_reply, later_mapped, later_drawn;
  std::vector<long> dirty;
  std::vector<double> probe_waits;
  double last_over_50 = -1;  // when the last probe that waited over 50 ms was sent, after the socket accepted
  int probes_unanswered = 0;
  std::atomic<bool> probing{false};
  std::thread prober;
  const auto stop_probes = [&] {
    probing = false;
    if (prober.joinable()) prober.join();
  };
  for (int i = 0; i < n; ++i) {
    drain();
    auto t0 = Clock::now();
    pid_t pid = spawn(args);
    int fd = -1, st = 0;
    bool gone = false;
    while ((fd = connect_to(sock)) < 0 && ms_since(t0) < 20000) {
      if (waitpid(pid, &st, WNOHANG) == pid) {
        gone = true;
        break;
      }
      usleep(500);
    }
    if (gone) {
      std::printf("%s ended after %.1f ms without serving (status %d)\n", args[0].c_str(), ms_since(t0),
                  WIFEXITED(st) ? WEXITSTATUS(st) : -1);
      return 0;
    }
    if (fd < 0) {
      std::fprintf(stderr, "%s did not answer on %s\n", args[0].c_str(), sock);
      kill(pid, SIGTERM);
      return 1;
    }
    ready.push_back(ms_since(t0));
    if (probe) {
      probing = true;
      const auto accepted = Clock::now();
      prober = std::thread([&, accepted] {
        while (probing) {
          auto s = Clock::now();
          std::string reply = request(sock, "{\"cmd\": \"probe\"}\n");
          probe_waits.push_back(ms_since(s));
          if (probe_waits.back() > 50)
            last_over_50 = std::max(last_over_50, std::chrono::duration<double, std::milli>(s - accepted).count());
          if (reply.empty()) ++probes_unanswered;
          usleep(10000);
        }
      });
    }
    if (idle_ms > 0) {
      close(fd);
      usleep(static_cast<useconds_t>(idle_ms) * 1000);
      drain();
      fd = connect_to(sock);
    }
    auto r0 = Clock::now();
    std::string reply = exchange(fd, MENU);
    first_reply.push_back(ms_since(r0));
    Window menu = reply.find("\"ok\": true") == std::string::npos ? 0 : wait_drawn(20000);
    if (!menu) {
      // Written down, not fatal: the next figures still count.
      const char* why = reply.empty()                                      ? "no reply within 2 s to the first menu request"
                        : reply.find("\"ok\": true") == std::string::npos ? "refused the first menu request"
                                                                          : "no menu drawn within 20 s of it";
      std::printf("%s: %s, %.0f ms after the start\n", args[0].c_str(), why, ms_since(t0));
      stop_probes();
      kill(pid, SIGTERM);
      waitpid(pid, &st, 0);
      close_open_menus();
      return 0;
    }
    drawn.push_back(ms_since(t0));
    first.push_back(ms_since(r0));
    close_menu(menu);
    for (int k = 0; k < 3; ++k) {
      usleep(300000);
      MenuTimes t = menu_round(sock);
      later_mapped.push_back(t.mapped);
      later_drawn.push_back(t.drawn);
      close_menu(t.menu);
    }
    usleep(300000);
    dirty.push_back(private_dirty(memory_of(pid)));
    stop_probes();
    request(sock, "{\"cmd\": \"quit\"}\n");
    waitpid(pid, &st, 0);
  }
  print("start -> socket accepts", stats(ready));
  if (idle_ms == 0) print("start -> first menu drawn", stats(drawn));
  char label[96];
  std::snprintf(label, sizeof label, "first request%s -> drawn", idle_ms > 0 ? " after idling" : "");
  print(label, stats(first));
  print("first request -> reply", stats(first_reply));
  print("later requests -> menu mapped", stats(later_mapped));
  print("later requests -> menu drawn", stats(later_drawn));
  std::printf("%-34s median %.2fx a later one's\n", "first menu drawn", stats(first).median / stats(later_drawn).median);
  std::sort(dirty.begin(), dirty.end());
  std::printf("private dirty memory after the menus: %.1f MB (median)\n", mb(dirty[dirty.size() / 2]));
  if (probe) {
    const auto over = std::count_if(probe_waits.begin(), probe_waits.end(), [](double w) { return w > 50; });
    std::printf("probe clients from the socket accepting to the quit: %zu, %d unanswered, %zd waited over 50 ms\n",
                probe_waits.size(), probes_unanswered, static_cast<std::ptrdiff_t>(over));
    print("probe clients: connect -> reply", stats(probe_waits));
    if (last_over_50 >= 0) std::printf("the last probe over 50 ms was sent %.0f ms after the socket accepted\n", last_over_50);
  }
  print_unshown();
  return 0;
}

int hotkey(int n, const char* cvn, const char* ours, const char* bare, const char* anchor) {
  open_display();
  open_window();
  const std::vector<std::string> clients[2] = {{cvn, "--menu"}, {bare, anchor}};
  std::vector<double> exited[2], drawn[2];
  (void)ours;
  for (int i = 0; i < n + 3; ++i)  // three warm-up rounds
    for (int c = 0; c < 2; ++c) {
      drain();
      auto t0 = Clock::now();
      pid_t pid = spawn(clients[c]);
      double exit_ms = -1, drawn_ms = -1;
      int st = 0;
      Window mapped = 0, menu = 0;
      while (ms_since(t0) < 3000 && (exit_ms < 0 || !menu)) {
        if (exit_ms < 0 && waitpid(pid, &st, WNOHANG) == pid) exit_ms = ms_since(t0);
        XEvent ev;
        if (menu) {
          usleep(100);
          continue;
        }
        if (!next_event(ev, exit_ms < 0 ? 1 : 50)) continue;
        if (is_popup_map(ev)) {
          mapped = ev.xmap.window;
        } else if (mapped && ev.type == UnmapNotify && ev.xunmap.window == mapped) {
          mapped = 0;
        } else if (mapped && ev.type == damage_event + XDamageNotify &&
                   reinterpret_cast<const XDamageNotifyEvent&>(ev).drawable == mapped) {
          menu = mapped;
          drawn_ms = ms_since(t0);
        }
      }
      if (exit_ms < 0) waitpid(pid, &st, 0);
      if (!menu || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
        std::fprintf(stderr, "%s: %s\n", clients[c][0].c_str(), menu ? "failed" : "no menu drawn within 3 s");
        return 1;
      }
      if (i >= 3) {
        exited[c].push_back(exit_ms);
        drawn[c].push_back(drawn_ms);
      }
      close_menu(menu);
      usleep(20000);
    }
  print("cvn --menu: start -> exit", stats(exited[0]));
  print("bare C client: start -> exit", stats(exited[1]));
  print("cvn --menu: start -> menu drawn", stats(drawn[0]));
  print("bare C + anchor: start -> drawn", stats(drawn[1]));
  print_ratio("cvn / anchor, start -> drawn", stats(drawn[0]), stats(drawn[1]));
  return 0;
}

// Request to reply for n requests 20 ms apart while five clients hold a
// connection without sending anything and one more sends each request a
// byte every 10 ms; then the same against the anchor.
int clients(int n, const char* ours, const char* anchor) {
  open_display();
  open_window();
  const char* socks[2] = {ours, anchor};
  const char* names[2] = {"cvn", "anchor"};
  for (int s = 0; s < 2; ++s) {
    std::vector<int> silent;
    for (int k = 0; k < 5; ++k) silent.push_back(connect_to(socks[s]));
    std::atomic<bool> stop{false};
    std::vector<double> slow;  // from its last byte to its reply
    int slow_unanswered = 0;
    std::thread slow_writer([&] {
      while (!stop) {
        int fd = connect_to(socks[s]);
        if (fd < 0) break;
        timeval limit{2, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        const char* c = MENU;
        for (; *c && !stop; ++c) {
          if (write(fd, c, 1) != 1) break;
          usleep(10000);
        }
        if (*c) {  // cut short by the end of the part: not a request
          close(fd);
          break;
        }
        auto t0 = Clock::now();
        char buf[256];
        if (read(fd, buf, sizeof buf) > 0)
          slow.push_back(ms_since(t0));
        else
          ++slow_unanswered;
        close(fd);
      }
    });
    std::vector<double> waits;
    int unanswered = 0;
    for (int i = 0; i < n && unanswered < 3; ++i) {
      auto t0 = Clock::now();
      if (request(socks[s], MENU).find("\"ok\"") == std::string::npos)
        ++unanswered;
      else
        waits.push_back(ms_since(t0));
      usleep(20000);
    }
    stop = true;
    slow_writer.join();
    for (int fd : silent)
      if (fd >= 0) close(fd);
    char label[96];
    std::snprintf(label, sizeof label, "%s: request -> reply", names[s]);
    print(label, stats(waits));
    std::snprintf(label, sizeof label, "%s: slow client, last byte -> reply", names[s]);
    print(label, stats(slow));
    std::printf("%s: %d requests unanswered within 2 s (stopped after 3), slow clients unanswered %d\n", names[s],
                unanswered, slow_unanswered);
    usleep(300000);
    close_open_menus();
  }
  return 0;
}

// A menu request sent as soon as the menu closes on a placement's mnemonic
// key (the placement under way): the times to its reply and to the new menu
// drawn.
int afterplace(int n, const char* ours, const char* anchor) {
  open_display();
  open_window();
  const char* socks[2] = {ours, anchor};
  std::vector<double> reply[2], drawn[2];
  int placements = 0;
  for (int i = 0; i < n + 1; ++i)  // round 0 is a warm-up
    for (int k = 0; k < 2; ++k) {
      int s = i % 2 == 0 ? k : 1 - k;
      bool right = placements++ % 2 == 0;
      MenuTimes m = menu_round(socks[s]);
      drain();
      key(right ? XK_9 : XK_l);
      if (!wait_event([&](const XEvent& ev) { return ev.type == UnmapNotify && ev.xunmap.window == m.menu; })) {
        std::fprintf(stderr, "%s: the menu did not close on its mnemonic key\n", socks[s]);
        return 1;
      }
      auto t0 = Clock::now();
      menu_request(socks[s]);
      double r = ms_since(t0);
      Window menu = wait_drawn(3000, nullptr, t0);
      if (!menu) {
        std::fprintf(stderr, "%s: no menu drawn after the placement\n", socks[s]);
        ++unshown;
        continue;
      }
      if (i > 0) {
        reply[s].push_back(r);
        drawn[s].push_back(ms_since(t0));
      }
      close_menu(menu);
      usleep(300000);  // the placement done
    }
  print("cvn: after a placement -> reply", stats(reply[0]));
  print("anchor: after a placement -> reply", stats(reply[1]));
  print("cvn: after a placement -> drawn", stats(drawn[0]));
  print("anchor: after a placement -> drawn", stats(drawn[1]));
  print_ratio("cvn / anchor, drawn", stats(drawn[0]), stats(drawn[1]));
  print_unshown();
  return 0;
}

// Waits (bounded) until nothing accepts on the socket any more.
bool wait_gone(const char* sock) {
  auto t0 = Clock::now();
  for (;;) {
    int fd = connect_to(sock);
    if (fd < 0) return true;
    close(fd);
    if (ms_since(t0) > 5000) return false;
    usleep(5000);
  }
}

int coldmenu(int n, const char* sock, const char* cvn) {
  open_display();
  open_window();
  std::vector<double> drawn;
  for (int i = 0; i < n; ++i) {
    if (!wait_gone(sock)) {
      std::fprintf(stderr, "a daemon is still running on %s\n", sock);
      return 1;
    }
    drain();
    auto t0 = Clock::now();
    pid_t pid = spawn({cvn, "--menu"});
    Window menu = 0;
    bool shown = wait_event(
        [&](const XEvent& ev) {
          if (is_popup_map(ev)) menu = ev.xmap.window;
          return menu && ev.type == damage_event + XDamageNotify &&
                 reinterpret_cast<const XDamageNotifyEvent&>(ev).drawable == menu;
        },
        5000);
    double t = ms_since(t0);
    int st = 0;
    waitpid(pid, &st, 0);
    if (!shown) {
      std::printf("cvn --menu with no daemon: no menu within 5 s (cvn exited with status %d)\n",
                  WIFEXITED(st) ? WEXITSTATUS(st) : -1);
      request(sock, "{\"cmd\": \"quit\"}\n");
      return 0;
    }
    drawn.push_back(t);
    close_menu(menu);
    request(sock, "{\"cmd\": \"quit\"}\n");
  }
  wait_gone(sock);
  print("cvn --menu, no daemon -> drawn", stats(drawn));
  return 0;
}

int memory(int argc, char** argv) {
  print_memory_header();
  for (int i = 0; i + 1 < argc; i += 2) print_memory(argv[i], memory_of(std::atoi(argv[i + 1])));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Other clients' windows come and go between two requests of ours.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::string what = argc > 1 ? argv[1] : "";
  int n = argc > 2 ? std::atoi(argv[2]) : 0;
  if (what == "roundtrip" && argc == 7) return roundtrip(n, argv + 3);
  if (what == "menu" && argc == 5) return menu(n, argv[3], argv[4]);
  if (what == "activation" && argc == 6) return activation(n, std::string_view(argv[3]) == "term", argv[4], argv[5]);
  if (what == "placement" && argc == 5) return placement(n, argv[3], argv[4]);
  if (what == "burst" && argc == 5) return burst(n, argv[3], std::atoi(argv[4]));
  if (what == "startup" && argc > 4) return starts(n, 0, argv[3], argv + 4);
  if (what == "libstart" && argc > 4) return starts(n, 0, argv[3], argv + 4, true);
  if (what == "firstmenu" && argc > 5) return starts(n, std::atoi(argv[3]), argv[4], argv + 5);
  if (what == "hotkey" && argc == 7) return hotkey(n, argv[3], argv[4], argv[5], argv[6]);
  if (what == "clients" && argc == 5) return clients(n, argv[3], argv[4]);
  if (what == "afterplace" && argc == 5) return afterplace(n, argv[3], argv[4]);
  if (what == "coldmenu" && argc == 5) return coldmenu(n, argv[3], argv[4]);
  if (what == "memory" && argc >= 4 && argc % 2 == 0) return memory(argc - 2, argv + 2);
  std::fprintf(stderr,
               "usage: cvn_bench roundtrip|menu|activation|placement|hotkey|clients|afterplace|burst|startup|libstart|firstmenu|coldmenu|memory ...\n"
               "(see the head of cvn_bench.cpp)\n");
  return 2;
}
