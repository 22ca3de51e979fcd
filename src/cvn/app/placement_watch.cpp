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

PlacementWatch::PlacementWatch(Display* dpy, std::function<void(WindowId, const std::exception&)> on_error)
    : dpy_(dpy), on_error_(std::move(on_error)) {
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

void PlacementWatch::start(WindowId win, x11::Aim aim) {
  // The one in flight goes first: it lets go of the window's events.
  running_.erase(win);
  auto p = std::make_unique<x11::Placement>(dpy_, win, std::move(aim));
  if (p->finished()) {
    p->result();  // throws what ended it at once
    return;
  }
  running_[win] = std::move(p);
  XFlush(dpy_);
}

void PlacementWatch::cancel(WindowId win) { running_.erase(win); }

std::optional<gint> PlacementWatch::timeout() const {
  std::optional<std::chrono::steady_clock::time_point> first;
  for (const auto& [win, p] : running_)
    if (auto at = p->wake_at(); at && (!first || *at < *first)) first = at;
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
  std::vector<x11::Placement*> all;
  for (auto& [win, p] : running_) all.push_back(p.get());
  x11::pump(dpy_, all);
  for (auto it = running_.begin(); it != running_.end();) {
    if (!it->second->finished()) {
      ++it;
      continue;
    }
    WindowId win = it->first;
    auto done = std::move(it->second);
    it = running_.erase(it);
    try {
      done->result();
    } catch (const std::exception& e) {
      if (on_error_) on_error_(win, e);
    }
  }
}

}  // namespace cvn::app
