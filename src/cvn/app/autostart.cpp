// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/app/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cvn/core/build_config.hpp"
#include "cvn/core/errors.hpp"
#include "cvn/core/paths.hpp"

namespace cvn::app {

std::string desktop_exec_quote(std::string_view arg) {
  // Reserved characters force quoting; inside quotes ", `, $ and \ take a
  // backslash.  The value itself is then escaped once more, so a backslash
  // becomes four in the file.
  bool plain = !arg.empty();
  for (char c : arg) {
    if (std::string_view(" \t\n\"'\\><~|&;$*?#()`%").find(c) != std::string_view::npos) plain = false;
  }
  if (plain) return std::string(arg);
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$') {
      out += '\\';
      out += c;
    } else if (c == '\\') {
      out += "\\\\\\\\";
    } else if (c == '%') {
      out += "%%";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string desktop_string_escape(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == ' ' && out.empty()) {
      out += "\\s";
    } else {
      out += c;
    }
  }
  return out;
}

std::string autostart_entry(const std::filesystem::path& exec) {
  // TryExec: once the program is removed (the package is removed, or the
  // install under a prefix is undone) the session skips the entry, since no
  // uninstaller can reach every user's autostart directory.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Corvane\n"
         "Comment=" +
         std::string(build::desktop_comment) +
         "\n"
         "Exec=" +
         desktop_exec_quote(exec.string()) +
         "\n"
         "TryExec=" +
         desktop_string_escape(exec.string()) +
         "\n"
         "Icon=" +
         build::icon_name +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

void set_autostart(bool enabled, const std::filesystem::path& exec) {
  std::filesystem::path file = paths::autostart_file();
  if (!enabled) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw_os_error(errno, "cannot remove " + file.string());
    return;
  }
  std::string text = autostart_entry(exec);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) throw_os_error(ec.value(), "cannot create " + file.parent_path().string());
  std::string tmp = file.string() + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) throw_os_error(errno, "cannot write " + file.string());
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw_os_error(err, "cannot write " + file.string());
    }
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, 0644);
  if (::close(fd) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw_os_error(err, "cannot write " + file.string());
  }
}

}  // namespace cvn::app
