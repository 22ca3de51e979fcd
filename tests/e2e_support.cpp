// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "e2e_support.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "cvn/core/cmdlink.hpp"
#include "cvn/core/paths.hpp"

namespace e2e {

// The predicate is tried before the clock is read, so a limit of 0 still tests once.
// Child::running() relies on that.
bool wait_for(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  for (;;) {
    if (pred()) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
}

namespace {

// Follows the shell's convention: a child ended by signal 9 gives 128 + 9 = 137, apart from
// ordinary small exit codes.
int decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

// The pointers borrow the strings of argv, which must outlive the result. execv needs the closing
// null.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Stops at end of file or when a non-blocking descriptor has nothing more. On a blocking one it
// would hold the caller until the writer closes.
void drain(int fd, std::string& into) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return;
  }
}

}  // namespace

// Runs a program to its end and collects both outputs. argv[0] must be a path, since execv does
// not search PATH; a program that cannot be started gives status 127.
Result run(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
           const std::vector<std::string>& unset_env) {
  int out[2], err[2];
  // dup2 clears close-on-exec on the copies, so the program keeps just descriptors 1 and 2 of
  // these pipes, and later children do not inherit the rest.
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  auto args = c_argv(argv);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Done after the fork, so the test's own environment keeps these variables.
    for (const auto& v : unset_env) ::unsetenv(v.c_str());
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  ::fcntl(err[0], F_SETFL, O_NONBLOCK);
  Result r;
  auto end = Clock::now() + limit;
  int st = 0;
  for (;;) {
    // Emptying both pipes in each round keeps a talkative child from blocking on a full pipe and
    // never exiting.
    drain(out[0], r.out);
    drain(err[0], r.err);
    pid_t w = ::waitpid(pid, &st, WNOHANG);
    if (w == pid) break;
    if (Clock::now() >= end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &st, 0);
      r.err += "\n[killed after the time limit]";
      break;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    ::poll(fds, 2, 10);
  }
  // Picks up what the child wrote between the last drain and its exit. It does not wait for end of
  // file, so a surviving grandchild that holds the pipe cannot stall the test.
  drain(out[0], r.out);
  drain(err[0], r.err);
  ::close(out[0]);
  ::close(err[0]);
  r.status = decode_status(st);
  return r;
}

// Only standard output is piped, for read_line(). Standard error goes to err_file, or stays the
// test's own when the path is empty.
Child::Child(const std::vector<std::string>& argv, const std::filesystem::path& err_file) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  auto args = c_argv(argv);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(out[1], 1);
    if (!err_file.empty()) {
      // Appending keeps the output of an earlier child when a test starts a second one with the
      // same file.
      int fd = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) ::dup2(fd, 2);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  out_ = out[0];
}

Child::~Child() {
  // A set status_ means the child was already reaped and its pid may belong to another process, so
  // no signal is sent. Otherwise it gets two seconds to end after SIGTERM before SIGKILL.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGTERM);
    if (!wait(2000ms)) {
      ::kill(pid_, SIGKILL);
      int st;
      ::waitpid(pid_, &st, 0);
    }
  }
  if (out_ >= 0) ::close(out_);
}

// Text after the newline stays in buf_ for the next call: with "12\nab" read at once, this gives
// "12" and keeps "ab". Both a timeout and end of file give nullopt.
std::optional<std::string> Child::read_line(std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  for (;;) {
    auto nl = buf_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes round again, where the remaining time decides whether
    // to give up.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(out_, buf, sizeof buf);
    if (n <= 0) return std::nullopt;
    buf_.append(buf, static_cast<std::size_t>(n));
  }
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
  // waitpid reports an exit just once, so the status is kept and later calls answer from it.
  if (status_) return status_;
  wait_for(
      [&] {
        int st;
        if (::waitpid(pid_, &st, WNOHANG) == pid_) status_ = decode_status(st);
        return status_.has_value();
      },
      limit);
  return status_;
}

bool Child::running() { return !wait(0ms).has_value(); }

// A file that cannot be opened reads as an empty string; TearDown() counts on this when no daemon
// was ever started.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// ---- X

static int ignore_errors(Display*, XErrorEvent*) { return 0; }

// Xlib's default handler ends the process on an error such as BadWindow. The replacement holds for
// the whole process, including other connections, so failures show only in the return values of
// the calls.
X::X() : dpy_(XOpenDisplay(nullptr)) {
  if (!dpy_) throw std::runtime_error("cannot open the display");
  // Windows of other clients come and go between two requests of ours.
  XSetErrorHandler(ignore_errors);
}
X::~X() { XCloseDisplay(dpy_); }
Window X::root() const { return DefaultRootWindow(dpy_); }

// Reads at most 1024 items. A missing property, a vanished window or a format other than 32 all
// give an empty vector, so callers check the size before indexing.
std::vector<long> X::cardinals(Window w, const char* prop) {
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* data = nullptr;
  std::vector<long> out;
  if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, prop, False), 0, 1024, False, AnyPropertyType, &type, &format,
                         &n, &after, &data) == Success &&
      data && format == 32) {
    auto* v = reinterpret_cast<long*>(data);
    out.assign(v, v + n);
  }
  if (data) XFree(data);
  return out;
}

std::optional<Window> X::active_window() {
  auto v = cardinals(root(), "_NET_ACTIVE_WINDOW");
  // Window managers may set the property to window 0 when nothing has the focus.
  if (v.empty() || v[0] == 0) return std::nullopt;
  return static_cast<Window>(v[0]);
}

std::vector<std::string> X::net_wm_state(Window w) {
  std::vector<std::string> out;
  for (long a : cardinals(w, "_NET_WM_STATE")) {
    char* name = XGetAtomName(dpy_, static_cast<Atom>(a));
    if (name) {
      out.emplace_back(name);
      XFree(name);
    }
  }
  return out;
}

bool X::has_state(Window w, const char* atom) {
  for (const auto& s : net_wm_state(w))
    if (s == atom) return true;
  return false;
}

// Both properties list left, right, top, bottom, in that order. A window without them gets default
// extents.
static cvn::model::Extents extents_of(const std::vector<long>& v) {
  if (v.size() < 4) return {};
  return {v[0], v[1], v[2], v[3]};
}

cvn::model::Extents X::frame_extents(Window w) { return extents_of(cardinals(w, "_NET_FRAME_EXTENTS")); }
cvn::model::Extents X::gtk_frame_extents(Window w) { return extents_of(cardinals(w, "_GTK_FRAME_EXTENTS")); }

// XGetGeometry gives a position relative to the parent, which is the frame once a window manager
// has reparented the window. Its size is used, and the position comes from translating the
// client's corner to the root.
cvn::model::Rect X::client_rect(Window w) {
  XSync(dpy_, False);
  Window root_ret, child;
  int x, y, rx, ry;
  unsigned int cw, ch, bw, depth;
  XGetGeometry(dpy_, w, &root_ret, &x, &y, &cw, &ch, &bw, &depth);
  XTranslateCoordinates(dpy_, w, root(), 0, 0, &rx, &ry, &child);
  return {rx, ry, cw, ch};
}

// Adds the window manager's frame and takes off the invisible shadow margin that GTK draws inside
// its own window. A 400x300 client at 105,130 with a frame of 5 left, 5 right, 30 top and 5 bottom
// gives 410x335 at 100,100.
cvn::model::Rect X::visible_rect(Window w) {
  auto c = client_rect(w);
  auto f = frame_extents(w);
  auto g = gtk_frame_extents(w);
  return {c.x() - f.left + g.left, c.y() - f.top + g.top, c.w() + f.left + f.right - g.left - g.right,
          c.h() + f.top + f.bottom - g.top - g.bottom};
}

// The property holds four numbers for each desktop; the first desktop's are used. Without it, the
// whole screen counts.
cvn::model::Rect X::workarea() {
  auto v = cardinals(root(), "_NET_WORKAREA");
  if (v.size() >= 4) return {v[0], v[1], v[2], v[3]};
  return {0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))};
}

// Override-redirect windows are not reparented by the window manager, so looking at the root's
// direct children finds the menus.
std::set<Window> X::popups() {
  std::set<Window> out;
  Window r, parent;
  Window* kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy_, root(), &r, &parent, &kids, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    // (GTK's input-only grab helper is not a popup.)
    if (XGetWindowAttributes(dpy_, kids[i], &a) && a.override_redirect && a.c_class == InputOutput &&
        a.map_state == IsViewable && a.width > 1 && a.height > 1)
      out.insert(kids[i]);
  }
  if (kids) XFree(kids);
  return out;
}

std::vector<Window> X::clients() {
  std::vector<Window> out;
  for (long v : cardinals(root(), "_NET_CLIENT_LIST")) out.push_back(static_cast<Window>(v));
  return out;
}

std::optional<unsigned long> X::pid_of(Window w) {
  auto v = cardinals(w, "_NET_WM_PID");
  if (v.empty()) return std::nullopt;
  return static_cast<unsigned long>(v[0]);
}

// A destroyed window makes the request fail with BadWindow, which the error handler swallows,
// leaving a zero status.
bool X::exists(Window w) {
  XWindowAttributes a;
  Status ok = XGetWindowAttributes(dpy_, w, &a);
  XSync(dpy_, False);
  return ok != 0;
}

bool X::viewable(Window w) {
  XWindowAttributes a;
  return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
}

// The window manager sets WM_STATE, and its first item is the state. A window without the property
// counts as not iconic.
bool X::iconic(Window w) {
  auto state = cardinals(w, "WM_STATE");
  return !state.empty() && state[0] == IconicState;
}

// The UTF-8 name wins; the older WM_NAME is read only when that is missing or has another type.
std::string X::name(Window w) {
  Atom type;
  int format;
  unsigned long n_items, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy_, w, XInternAtom(dpy_, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(dpy_, "UTF8_STRING", False), &type, &format, &n_items, &after, &data) == Success &&
      data && format == 8) {
    std::string utf8(reinterpret_cast<char*>(data), n_items);
    XFree(data);
    return utf8;
  }
  if (data) XFree(data);
  char* n = nullptr;
  std::string out;
  if (XFetchName(dpy_, w, &n) && n) out = n;
  if (n) XFree(n);
  return out;
}

std::string X::wm_class(Window w) {
  XClassHint hint{};
  if (!XGetClassHint(dpy_, w, &hint)) return {};
  std::string out = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

// The request goes to the root with the redirect mask, which is how it reaches the window manager.
// Closing is then up to the manager and the client, so wait for the window to go.
void X::close(Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy_, "_NET_CLOSE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;
  XSendEvent(dpy_, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(dpy_);
}

// Changes the environment of the test process itself, which children inherit. The variables must
// be set before cvn::paths is asked, so that config and socket belong to this run.
Env make_env() {
  const char* base = std::getenv("CVN_TEST_TMP");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/e2e.XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
  Env e;
  e.tmp = templ;
  ::setenv("XDG_CONFIG_HOME", (e.tmp / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (e.tmp / "cache").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (e.tmp / "state").c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
  e.config = cvn::paths::config_file();
  e.socket = cvn::paths::socket_path();
  e.bin = std::filesystem::path(CVN_TEST_BINARY_DIR) / "src";
  e.window = std::filesystem::path(CVN_TEST_BINARY_DIR) / "tests" / "e2e_window";
  return e;
}

// In TOML a key belongs to the last table header above it, so the [general] keys come before the
// entries.
std::string config_of(std::span<const Entry> entries) {
  std::string text = "[general]\ntray_enabled = false\nstart_on_login = false\n\n";
  for (const auto& e : entries) text += e.toml;
  return text;
}

void DaemonTest::SetUp() {
  env_ = make_env();
  x_ = std::make_unique<X>();
}

// Test windows close first, while the daemon still runs. It is then asked to quit, and the reset
// falls back on signals if it has not ended within three seconds.
void DaemonTest::TearDown() {
  windows_.clear();
  docks_.clear();
  if (daemon_ && daemon_->running()) {
    run({cvn(), "--quit"});
    daemon_->wait(3000ms);
  }
  daemon_.reset();
  if (HasFailure()) std::fprintf(stderr, "---- daemon stderr\n%s----\n", read_file(daemon_err()).c_str());
}

void DaemonTest::start_daemon() {
  daemon_ = std::make_unique<Child>(std::vector<std::string>{(env_.bin / "cvn-daemon").string()}, daemon_err());
  // Also stops waiting when the daemon dies, so a crash at start fails at once, with its stderr,
  // instead of using up the time limit.
  ASSERT_TRUE(wait_for([&] { return cvn::is_running(env_.socket) || !daemon_->running(); }))
      << "the daemon did not open its socket";
  ASSERT_TRUE(daemon_->running()) << read_file(daemon_err());
}

void DaemonTest::start_daemon(const std::string& config) {
  write_file(env_.config, config);
  start_daemon();
}

void DaemonTest::action(const std::string& id) {
  auto r = run({cvn(), "--action", id});
  ASSERT_EQ(r.status, 0) << id << ": " << r.err;
}

std::vector<Window> DaemonTest::daemon_windows() {
  std::vector<Window> out;
  for (Window c : x_->clients())
    if (x_->pid_of(c) == static_cast<unsigned long>(daemon_->pid())) out.push_back(c);
  return out;
}

Window DaemonTest::open_window(const char* kind, const char* title, bool wait_frame) {
  auto child = std::make_unique<Child>(std::vector<std::string>{env_.window.string(), kind, title});
  auto line = child->read_line();
  // ASSERT_TRUE cannot be used in a function that returns a value, hence the EXPECT and the return
  // of 0.
  EXPECT_TRUE(line) << "the " << kind << " window did not map";
  if (!line) return 0;
  Window w = std::stoul(*line);
  windows_.push_back(std::move(child));
  // The window manager normally focuses a new window by itself; activation is asked for only if
  // that has not happened after 1.5 seconds.
  if (!wait_for([&] { return x_->active_window() == w; }, 1500ms)) activate(w);
  EXPECT_TRUE(wait_for([&] { return x_->active_window() == w; })) << "the window never became active";
  if (wait_frame) wait_for([&] { return x_->frame_extents(w).top > 0; }, 2000ms);
  return w;
}

// The size is that of the client area and must match exactly, while the position is compared for
// the visible rectangle, within position_slack_.
void DaemonTest::move_to(Window w, long x, long y, unsigned cw, unsigned ch) {
  XMoveResizeWindow(x_->dpy(), w, static_cast<int>(x), static_cast<int>(y), cw, ch);
  XSync(x_->dpy(), False);
  Rect r;
  ASSERT_TRUE(wait_for([&] {
    r = x_->visible_rect(w);
    Rect c = x_->client_rect(w);
    return c.w() == cw && c.h() == ch && std::abs(r.x() - x) <= position_slack_ &&
           std::abs(r.y() - y) <= position_slack_;
  })) << "the window stayed at " << show(r);
}

void DaemonTest::add_dock(const char* edge, const Rect& r, bool reserves) {
  // Read before the dock starts; afterwards the area might already have shrunk, and the wait for a
  // change would never end well.
  auto before = x_->workarea();
  docks_.push_back(std::make_unique<Child>(
      std::vector<std::string>{env_.window.string(), "dock", edge, std::to_string(r.x()), std::to_string(r.y()),
                               std::to_string(r.w()), std::to_string(r.h())}));
  auto line = docks_.back()->read_line();
  ASSERT_TRUE(line) << "the dock did not map";
  Window dock = std::stoul(*line);
  if (reserves) {
    ASSERT_TRUE(wait_for([&] { return x_->workarea() != before; })) << "the window manager ignored the dock";
  }
  ASSERT_TRUE(wait_for([&] { return x_->viewable(dock); })) << "the dock is not on the screen";
}

// Returns once 30 readings in a row equal the one before them, about 0.3 seconds at 10 ms apart.
// Any move starts the count again, and a window that never rests gives its last reading at the
// time limit.
Rect DaemonTest::settled(Window w) {
  Rect got;
  int quiet = 0;
  wait_for([&] {
    Rect now = x_->visible_rect(w);
    quiet = now == got ? quiet + 1 : 0;
    got = now;
    return quiet >= 30;
  });
  return got;
}

// The last rectangle read stays in got, so a failure shows where the window really ended up.
void DaemonTest::expect_lands(Window w, const Rect& want) {
  Rect got;
  bool ok = wait_for([&] { return (got = x_->visible_rect(w)) == want; }, 4000ms);
  EXPECT_TRUE(ok) << "wanted " << cvn::model::repr(want) << ", the window is at " << cvn::model::repr(got);
}

}  // namespace e2e
