// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/autostart_entry.hpp"

#include "cvn/core/build_config.hpp"

namespace cvn::autostart {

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

std::string entry_text(const std::filesystem::path& exec) {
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

}  // namespace cvn::autostart
