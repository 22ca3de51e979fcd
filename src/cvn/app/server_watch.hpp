// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The command server on the GLib main loop.
#include <glib.h>

#include <exception>
#include <functional>

#include "cvn/core/cmdlink.hpp"

namespace cvn::app {

// Serves `server` from the default main context: one source that waits on
// the listening socket and every open connection and wakes for the first
// connection to run out of time.  `on_error` gets what a round of serving
// throws.  Returns the source id (g_source_remove ends the watch); the
// server must outlive it.
guint watch_server(SocketServer& server, std::function<void(const std::exception&)> on_error);

}  // namespace cvn::app
