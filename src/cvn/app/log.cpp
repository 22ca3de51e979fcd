// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/app/log.hpp"

#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "cvn/core/paths.hpp"

namespace cvn::app {
namespace {

bool g_to_journal = false;
bool g_dated = false;
bool g_set_up = false;  // write_entry is GLib's writer

// Matches only fields of negative length, GLib's mark for a NUL-terminated string; one with an
// explicit length is passed over, since it may lack the terminator callers rely on.
const char* field(const GLogField* fields, gsize n, const char* key) {
  for (gsize i = 0; i < n; ++i)
    if (std::strcmp(fields[i].key, key) == 0 && fields[i].length < 0) return static_cast<const char*>(fields[i].value);
  return nullptr;
}

// A write may take only part: of 10 bytes with 4 taken, the next call offers the remaining 6. An
// interrupted call is retried; any other failure drops the rest.
void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere to say it
    done += static_cast<std::size_t>(n);
  }
}

std::string now_text() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  char buf[32];
  // On failure the text is empty, so the message still goes out, undated.
  if (!::localtime_r(&t, &local) || std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S ", &local) == 0) return {};
  return buf;
}

GLogWriterOutput write_entry(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  const char* domain = field(fields, n, "GLIB_DOMAIN");
  const bool ours = domain && std::strcmp(domain, LOG_DOMAIN) == 0;
  // Messages in our own domain skip GLib's filter.
  if (!ours && g_log_writer_default_would_drop(level, domain)) return G_LOG_WRITER_HANDLED;
  // When the journal does not take the entry, control falls through to standard error.
  if (g_to_journal && g_log_writer_journald(level, fields, n, nullptr) == G_LOG_WRITER_HANDLED)
    return G_LOG_WRITER_HANDLED;
  if (!ours) return g_log_writer_standard_streams(level, fields, n, nullptr);
  const char* message = field(fields, n, "MESSAGE");
  write_all(STDERR_FILENO, (g_dated ? now_text() : std::string()) + "cvn: " + (message ? message : "") + "\n");
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void set_up_log(bool background) {
  g_to_journal = g_log_writer_is_journald(STDERR_FILENO) || (background && ::access(paths::JOURNAL_SOCKET, W_OK) == 0);
  g_dated = background;
  // GLib takes one writer per process.
  if (!g_set_up) g_log_set_writer_func(write_entry, nullptr, nullptr);
  g_set_up = true;
}

void say(std::string_view text) {
  if (!g_set_up) set_up_log(false);
  // The view need not end in NUL, but the field below is passed with length -1, so a terminated
  // copy is needed that outlives the call.
  const std::string message(text);
  const GLogField fields[] = {
      {"GLIB_DOMAIN", LOG_DOMAIN, -1},
      {"SYSLOG_IDENTIFIER", LOG_DOMAIN, -1},
      {"PRIORITY", "5", -1},
      {"MESSAGE", message.c_str(), -1},
  };
  g_log_structured_array(G_LOG_LEVEL_MESSAGE, fields, G_N_ELEMENTS(fields));
}

}  // namespace cvn::app
