// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/app/placement_watch.hpp"

#include <X11/Xlib.h>

#include <chrono>
#include <vector>

namespace cvn::app {

struct PlacementSource {
  GSource source;
  PlacementWatch* watch;

  static PlacementWatch& of(GSource* s) { return *reinterpret_cast<PlacementSource*>(s)->watch; }

  static gboolean prepare(GSource* s, gint* timeout) {
    PlacementWatch& w = of(s);
    *timeout = w.timeout().value_or(-1);
    return w.ready();
  }
  static gboolean check(GSource* s) { return of(s).ready(); }
  static gboolean dispatch(GSource* s, GSourceFunc, gpointer) {
    of(s).run();
    return G_SOURCE_CONTINUE;
  }
  static inline GSourceFuncs funcs = {prepare, check, dispatch, nullptr, nullptr, nullptr};
};

PlacementWatch::PlacementWatch(Display* dpy) : dpy_(dpy) {
  source_ = g_source_new(&PlacementSource::funcs, sizeof(PlacementSource));
  reinterpret_cast<PlacementSource*>(source_)->watch = this;
  g_source_set_name(source_, "window placements");
  // Below the command server and GTK's events: when both are due at once, a
  // request or a click goes first, the window manager can wait.
  g_source_set_priority(source_, G_PRIORITY_DEFAULT + 10);
  fd_tag_ = g_source_add_unix_fd(source_, ConnectionNumber(dpy_), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  g_source_attach(source_, nullptr);
}

PlacementWatch::~PlacementWatch() {
  g_source_destroy(source_);
  g_source_unref(source_);
  running_.clear();
}

bool PlacementWatch::start(WindowId win, const x11::RequestMaker& make, Done done,
                           std::optional<Clock::time_point> end_by) {
  // The one in flight goes first: it lets go of the window's events.
  cancel(win);
  auto r = make();
  if (end_by) r->end_by(*end_by);
  if (r->finished()) {
    r->check();  // throws what ended it at once
    return false;
  }
  running_[win] = Running{std::move(r), std::move(done)};
  XFlush(dpy_);
  return true;
}

void PlacementWatch::cancel(WindowId win) {
  auto it = running_.find(win);
  if (it == running_.end()) return;
  Done done = std::move(it->second.done);
  running_.erase(it);
  if (done) done(nullptr);
}

std::optional<gint> PlacementWatch::timeout() const {
  std::optional<std::chrono::steady_clock::time_point> first;
  for (const auto& [win, r] : running_)
    if (auto at = r.request->wake_at(); at && (!first || *at < *first)) first = at;
  if (!first) return std::nullopt;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*first - std::chrono::steady_clock::now()).count();
  return static_cast<gint>(std::max<long>(left, 0));
}

bool PlacementWatch::ready() const {
  // Events may wait in Xlib's queue, read there by another request's reply.
  if (XEventsQueued(dpy_, QueuedAlready) > 0) return true;
  if (g_source_query_unix_fd(source_, fd_tag_) != 0) return true;
  auto t = timeout();
  return t && *t == 0;
}

void PlacementWatch::run() {
  std::vector<x11::WindowRequest*> all;
  for (auto& [win, r] : running_) all.push_back(r.request.get());
  x11::pump(dpy_, all);
  std::vector<Running> ended;
  for (auto it = running_.begin(); it != running_.end();) {
    if (!it->second.request->finished()) {
      ++it;
      continue;
    }
    ended.push_back(std::move(it->second));
    it = running_.erase(it);
  }
  // Told once the map is settled: a `done` may start the next request.
  for (Running& r : ended) {
    try {
      r.request->check();
    } catch (const std::exception& e) {
      if (r.done) r.done(&e);
      continue;
    }
    if (r.done) r.done(nullptr);
  }
}

}  // namespace cvn::app
