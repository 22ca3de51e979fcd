// Timings of the hotkey road, against a running daemon on a private X server
// (bench/run.sh sets that up).
//
//   cvn_bench roundtrip N SOCKET CVN BARE PY   process start to reply, three clients interleaved
//   cvn_bench menu-map N SOCKET                request sent to the menu window mapped
//   cvn_bench activation N SOCKET              mnemonic key to the window's new geometry
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Stats {
  double min, median, mean, p90;
};

Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  return {v.front(), v[v.size() / 2], sum / static_cast<double>(v.size()), v[v.size() * 9 / 10]};
}

void print(const char* what, const Stats& s) {
  std::printf("%-28s min %8.3f  median %8.3f  mean %8.3f  p90 %8.3f  ms\n", what, s.min, s.median, s.mean, s.p90);
}

double run_once(const std::vector<std::string>& argv) {
  std::vector<char*> a;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  int st;
  waitpid(pid, &st, 0);
  double ms = ms_since(t0);
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", a[0], st);
    std::exit(1);
  }
  return ms;
}

// Sends {"cmd": "menu"} and waits for the reply line.
void menu_request(const char* path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path, sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  static const char line[] = "{\"cmd\": \"menu\"}\n";
  if (write(fd, line, sizeof line - 1) < 0) std::exit(1);
  char buf[4096];
  ssize_t n;
  std::string reply;
  while ((n = read(fd, buf, sizeof buf)) > 0) {
    reply.append(buf, static_cast<std::size_t>(n));
    if (reply.find('\n') != std::string::npos) break;
  }
  close(fd);
  if (reply.find("\"ok\": true") == std::string::npos) {
    std::fprintf(stderr, "daemon refused: %s", reply.c_str());
    std::exit(1);
  }
}

// Waits (bounded) for an X event matching pred; false on time-out.
template <class Pred>
bool wait_event(Display* dpy, Pred pred, double limit_ms = 3000) {
  auto t0 = Clock::now();
  while (ms_since(t0) < limit_ms) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (pred(ev)) return true;
    }
    usleep(100);
  }
  return false;
}

bool is_popup_map(Display* dpy, const XEvent& ev) {
  if (ev.type != MapNotify || !ev.xmap.override_redirect) return false;
  XWindowAttributes wa;
  // GTK first maps an input-only helper window for its grab; the menu is
  // the input-output one.
  return XGetWindowAttributes(dpy, ev.xmap.window, &wa) && wa.c_class == InputOutput && wa.width > 1 &&
         wa.height > 1;
}

void key(Display* dpy, KeySym sym) {
  KeyCode kc = XKeysymToKeycode(dpy, sym);
  XTestFakeKeyEvent(dpy, kc, True, 0);
  XTestFakeKeyEvent(dpy, kc, False, 0);
  XFlush(dpy);
}

// Closes the menu (Escape) and waits for its unmap.
void close_menu(Display* dpy, Window menu) {
  key(dpy, XK_Escape);
  wait_event(dpy, [&](const XEvent& ev) { return ev.type == UnmapNotify && ev.xunmap.window == menu; });
}

Window active_window(Display* dpy) {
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

Window open_window(Display* dpy) {
  Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 300, 200, 500, 400, 0, 0, 0xffffff);
  XStoreName(dpy, w, "cvn bench");
  XSelectInput(dpy, w, StructureNotifyMask);
  XMapWindow(dpy, w);
  auto t0 = Clock::now();
  while (active_window(dpy) != w && ms_since(t0) < 5000) usleep(1000);
  if (active_window(dpy) != w) {
    std::fprintf(stderr, "the bench window did not become active\n");
    std::exit(1);
  }
  return w;
}

// The menu window that maps next, or 0 (reported) when none does.
Window wait_menu_mapped(Display* dpy) {
  Window menu = 0;
  if (!wait_event(dpy, [&](const XEvent& ev) {
        if (!is_popup_map(dpy, ev)) return false;
        menu = ev.xmap.window;
        return true;
      }))
    std::fprintf(stderr, "no menu mapped\n");
  return menu;
}

int roundtrip(int n, char** argv) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  open_window(dpy);  // the menu needs an active window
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

int menu_map(int n, const char* sock) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  open_window(dpy);
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, False);
  std::vector<double> reply, mapped;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    menu_request(sock);
    reply.push_back(ms_since(t0));
    Window menu = wait_menu_mapped(dpy);
    if (!menu) return 1;
    mapped.push_back(ms_since(t0));
    close_menu(dpy, menu);
  }
  print("request -> reply", stats(reply));
  print("request -> menu mapped", stats(mapped));
  return 0;
}

int activation(int n, const char* sock) {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) return 1;
  Window w = open_window(dpy);
  XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
  XSync(dpy, False);
  int screen_w = DisplayWidth(dpy, DefaultScreen(dpy));
  std::vector<double> t;
  for (int i = 0; i < n; ++i) {
    bool right = i % 2 == 0;
    menu_request(sock);
    Window menu = wait_menu_mapped(dpy);
    if (!menu) return 1;
    auto t0 = Clock::now();
    key(dpy, right ? XK_r : XK_l);
    // Done when the client window sits on the chosen half.
    bool ok = wait_event(dpy, [&](const XEvent& ev) {
      if (ev.type != ConfigureNotify) return false;
      int x, y;
      Window child;
      XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
      return right ? x >= screen_w / 2 : x < screen_w / 4;
    });
    if (!ok) {
      XWindowAttributes wa;
      XGetWindowAttributes(dpy, menu, &wa);
      std::fprintf(stderr, "the window did not move (iteration %d, menu %s, active 0x%lx, window 0x%lx)\n", i,
                   wa.map_state == IsViewable ? "still open" : "closed", active_window(dpy), w);
      return 1;
    }
    t.push_back(ms_since(t0));
    usleep(20000);  // let the window manager finish with the frame
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
    }
  }
  print("key -> new geometry", stats(t));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Other clients' windows come and go between two requests of ours.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  if (argc < 4) {
    std::fprintf(stderr, "usage: cvn_bench roundtrip|menu-map|activation N SOCKET ...\n");
    return 2;
  }
  std::string what = argv[1];
  int n = std::atoi(argv[2]);
  if (what == "roundtrip" && argc == 7) return roundtrip(n, argv + 3);
  if (what == "menu-map") return menu_map(n, argv[3]);
  if (what == "activation") return activation(n, argv[3]);
  std::fprintf(stderr, "cvn_bench: bad arguments\n");
  return 2;
}
