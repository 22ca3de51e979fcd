// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Waits until the running window manager really manages windows: a manager
// may have claimed the screen and still drop the windows mapped while it
// starts up.  Maps a small probe window (again, if needed) until it carries
// WM_STATE NormalState, then unmaps it, prints "ready" and stays until it is
// killed, so the probe is never destroyed while the tests run (muffin
// mishandles the next window when a freshly managed one is destroyed at once).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace {

bool managed(Display* dpy, Window w, Atom wm_state) {
  Atom type;
  int format;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  bool normal = false;
  if (XGetWindowProperty(dpy, w, wm_state, 0, 2, False, wm_state, &type, &format, &n, &after, &data) == Success &&
      data && format == 32 && n >= 1)
    normal = reinterpret_cast<long*>(data)[0] == NormalState;
  if (data) XFree(data);
  return normal;
}

// Waits up to `ms` for the probe to be managed, reading events as they come.
bool wait_managed(Display* dpy, Window w, Atom wm_state, int ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
    }
    if (managed(dpy, w, wm_state)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
}

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "wm_ready: cannot open the display\n");
    return 1;
  }
  Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
  Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
  XSelectInput(dpy, probe, PropertyChangeMask | StructureNotifyMask);
  XMapWindow(dpy, probe);
  XFlush(dpy);
  bool ok = wait_managed(dpy, probe, wm_state, 500);
  for (int attempt = 0; attempt < 40 && !ok; ++attempt) {
    XUnmapWindow(dpy, probe);
    XMapWindow(dpy, probe);
    XFlush(dpy);
    ok = wait_managed(dpy, probe, wm_state, 500);
  }
  if (!ok) {
    std::fprintf(stderr, "wm_ready: the window manager never managed a window\n");
    return 1;
  }
  // Withdrawn as ICCCM asks (the unmap and a synthetic UnmapNotify to the
  // root), and waited for until the manager has let go of it: marco keeps
  // the frame of a window that is only unmapped, empty, in the middle of
  // the screen, and a click there starts a move that takes the keyboard.
  XWithdrawWindow(dpy, probe, DefaultScreen(dpy));
  XFlush(dpy);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (managed(dpy, probe, wm_state) && std::chrono::steady_clock::now() < end) {
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
    }
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, 20);
  }
  XSync(dpy, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) pause();
}
