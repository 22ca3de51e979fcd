// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/app/server_watch.hpp"

#include <map>
#include <vector>

namespace cvn::app {
namespace {

struct State {
  SocketServer* server;
  std::function<void(const std::exception&)> on_error;
  std::map<int, std::pair<gpointer, short>> tags;  // descriptor: tag, events
};

struct ServerSource {
  GSource source;
  State* state;
};

State& state_of(GSource* source) { return *reinterpret_cast<ServerSource*>(source)->state; }

// Hang-up and error are added whatever is asked for, so a dropped peer wakes the loop too.
GIOCondition condition_of(short events) {
  return static_cast<GIOCondition>(((events & POLLIN) ? G_IO_IN : 0) | ((events & POLLOUT) ? G_IO_OUT : 0) |
                                   G_IO_HUP | G_IO_ERR);
}

// Waits on what the server waits on now.
void follow(GSource* source) {
  State& st = state_of(source);
  std::map<int, short> wanted;
  for (const pollfd& p : st.server->poll_set()) wanted[p.fd] = p.events;
  for (auto it = st.tags.begin(); it != st.tags.end();) {
    auto w = wanted.find(it->first);
    if (w == wanted.end()) {
      g_source_remove_unix_fd(source, it->second.first);
      it = st.tags.erase(it);
      continue;
    }
    if (w->second != it->second.second) {
      g_source_modify_unix_fd(source, it->second.first, condition_of(w->second));
      it->second.second = w->second;
    }
    ++it;
  }
  for (const auto& [fd, events] : wanted)
    if (!st.tags.contains(fd)) st.tags[fd] = {g_source_add_unix_fd(source, fd, condition_of(events)), events};
}

gboolean prepare(GSource* source, gint* timeout) {
  auto left = state_of(source).server->time_left();
  *timeout = left ? static_cast<gint>(left->count()) : -1;
  // With 0 left the source is ready already and the loop does not sleep; without a time limit the
  // timeout is -1, an unlimited wait.
  return left && left->count() == 0;
}

gboolean check(GSource* source) {
  State& st = state_of(source);
  for (const auto& [fd, tag] : st.tags)
    if (g_source_query_unix_fd(source, tag.first) != 0) return TRUE;
  auto left = st.server->time_left();
  return left && left->count() == 0;
}

gboolean dispatch(GSource* source, GSourceFunc, gpointer) {
  State& st = state_of(source);
  try {
    st.server->accept_and_handle();
  } catch (const std::exception& e) {
    if (st.on_error) st.on_error(e);
  }
  // Runs after an exception too, as the round may have opened or closed connections before it
  // threw.
  follow(source);
  return G_SOURCE_CONTINUE;
}

// GLib frees the source's own memory; the State behind it was made with new and has to go here.
void finalize(GSource* source) {
  delete reinterpret_cast<ServerSource*>(source)->state;
  reinterpret_cast<ServerSource*>(source)->state = nullptr;
}

GSourceFuncs FUNCS = {prepare, check, dispatch, finalize, nullptr, nullptr};

}  // namespace

guint watch_server(SocketServer& server, std::function<void(const std::exception&)> on_error) {
  GSource* source = g_source_new(&FUNCS, sizeof(ServerSource));
  reinterpret_cast<ServerSource*>(source)->state = new State{&server, std::move(on_error), {}};
  g_source_set_name(source, "command server");
  follow(source);
  guint id = g_source_attach(source, nullptr);
  // The main context now holds the remaining reference, so removing the source leads to
  // finalize().
  g_source_unref(source);
  return id;
}

}  // namespace cvn::app
