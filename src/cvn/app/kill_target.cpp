// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/app/kill_target.hpp"

#include <gdk/gdk.h>

#include <cstdio>
#include <string>

#include "cvn/app/x11/backend.hpp"

// Xlib's macros clash with other headers: last.
#include <gdk/gdkx.h>

namespace cvn::app {
namespace {

Display* gdk_xdisplay() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) throw X11Error("no X display to watch a window on");
  return gdk_x11_display_get_xdisplay(display);
}

std::string hex(WindowId win) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", win);
  return buf;
}

}  // namespace

// GDK hands every event of its connection to this filter first; the
// watched window's destruction is one of them.
struct KillTarget::Filter {
  static GdkFilterReturn run(GdkXEvent* xevent, GdkEvent*, gpointer data) {
    const auto* ev = static_cast<const XEvent*>(xevent);
    auto* target = static_cast<KillTarget*>(data);
    if (ev->type == DestroyNotify && ev->xdestroywindow.window == target->win_) target->take_destroy();
    return GDK_FILTER_CONTINUE;
  }
};

KillTarget::KillTarget(WindowId win) : win_(win) {
  Display* dpy = gdk_xdisplay();
  GdkDisplay* display = gdk_display_get_default();
  // Watched first, then looked at: a window destroyed from here on is seen
  // going, one destroyed before fails the selection.
  gdk_x11_display_error_trap_push(display);
  XSelectInput(dpy, win_, StructureNotifyMask);
  if (gdk_x11_display_error_trap_pop(display) != 0) throw X11Error("no such window: " + hex(win_));
  gdk_window_add_filter(nullptr, Filter::run, this);
}

KillTarget::~KillTarget() {
  gdk_window_remove_filter(nullptr, Filter::run, this);
  if (idle_) g_source_remove(idle_);
  if (gone_) return;
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  XSelectInput(gdk_x11_display_get_xdisplay(display), win_, NoEventMask);
  gdk_x11_display_error_trap_pop_ignored(display);
}

void KillTarget::take_destroy() {
  if (gone_) return;
  gone_ = true;
  if (idle_) return;
  idle_ = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer self) -> gboolean {
        auto* t = static_cast<KillTarget*>(self);
        t->idle_ = 0;
        if (t->on_gone_) {
          auto f = std::move(t->on_gone_);
          f();
        }
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

bool KillTarget::kill() {
  if (gone_) return false;
  Display* dpy = gdk_xdisplay();
  GdkDisplay* display = gdk_display_get_default();
  gdk_x11_display_error_trap_push(display);
  XGrabServer(dpy);
  // Every event from before the grab is in Xlib's queue once the server
  // has answered; no client can destroy or create a window until the
  // ungrab.
  XSync(dpy, False);
  XEvent ev;
  if (XCheckTypedWindowEvent(dpy, win_, DestroyNotify, &ev)) {
    XPutBackEvent(dpy, &ev);
    gone_ = true;
  } else {
    XKillClient(dpy, win_);
  }
  XUngrabServer(dpy);
  gdk_x11_display_error_trap_pop_ignored(display);
  XFlush(dpy);
  return !gone_;
}

}  // namespace cvn::app
