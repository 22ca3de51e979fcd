// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/app/autostart.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cvn/core/autostart_entry.hpp"
#include "cvn/core/errors.hpp"
#include "cvn/core/paths.hpp"

namespace cvn::app {

void set_autostart(bool enabled, const std::filesystem::path& exec) {
  std::filesystem::path file = paths::autostart_file();
  if (!enabled) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw_os_error(errno, "cannot remove " + file.string());
    return;
  }
  std::string text = autostart::entry_text(exec);
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) throw_os_error(ec.value(), "cannot create " + file.parent_path().string());
  // The temporary file is in the target's own directory because rename cannot cross file systems;
  // mkstemp fills in the six X's in place, so tmp then holds the real name.
  std::string tmp = file.string() + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) throw_os_error(errno, "cannot write " + file.string());
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take only part of the text: done moves on by what was taken, and the next round
    // sends the rest.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close and unlink may overwrite errno.
      int err = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      throw_os_error(err, "cannot write " + file.string());
    }
    done += static_cast<std::size_t>(n);
  }
  ::fchmod(fd, 0644);
  // close can report a late write error, so the rename happens only after it succeeds and the old
  // entry otherwise stays.
  if (::close(fd) != 0 || ::rename(tmp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    throw_os_error(err, "cannot write " + file.string());
  }
}

}  // namespace cvn::app
