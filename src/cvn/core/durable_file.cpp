// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Reading and durably replacing the configuration file.
#include "cvn/core/durable_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <limits>
#include <utility>
#include <vector>

#include "cvn/core/config_file.hpp"
#include "cvn/core/errors.hpp"

namespace fs = std::filesystem;

namespace cvn::model::detail {

namespace {

std::function<int(std::string_view)>& step_hook() {
  static std::function<int(std::string_view)> hook;
  return hook;
}

// Runs the test hook for a step: its errno, or 0.
int injected(std::string_view step) {
  const auto& hook = step_hook();
  return hook ? hook(step) : 0;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

std::string file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

void write_all(int fd, std::string_view data, const fs::path& path) {
  if (int err = injected("write")) throw_os_error(err, "cannot write " + path.string());
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(errno, "cannot write " + path.string());
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Creates path (which must not exist) holding data, synced to disk.  Returns
// false when something already exists there.  On failure nothing is left.
bool write_new_file(const fs::path& path, std::string_view data, std::optional<mode_t> mode) {
  if (int err = injected("open")) throw_os_error(err, "cannot create " + path.string());
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
  if (f.fd < 0) {
    if (errno == EEXIST) return false;
    throw_os_error(errno, "cannot create " + path.string());
  }
  try {
    if (mode && ::fchmod(f.fd, *mode) != 0) throw_os_error(errno, "cannot set the mode of " + path.string());
    write_all(f.fd, data, path);
    if (int err = injected("fsync")) throw_os_error(err, "cannot sync " + path.string());
    if (::fsync(f.fd) != 0) throw_os_error(errno, "cannot sync " + path.string());
    if (::close(f.release()) != 0) throw_os_error(errno, "cannot write " + path.string());
  } catch (...) {
    ::unlink(path.c_str());
    throw;
  }
  return true;
}

void sync_dir(const fs::path& dir, const fs::path& file) {
  if (int err = injected("fsync-dir")) throw_os_error(err, "cannot sync the directory of " + file.string());
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) throw_os_error(errno, "cannot open the directory of " + file.string());
  // Some file systems cannot sync a directory; the rename stands regardless.
  if (::fsync(d.fd) != 0 && errno != EINVAL && errno != ENOTSUP)
    throw_os_error(errno, "cannot sync the directory of " + file.string());
}

std::string local_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  return std::string(stamp, std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm));
}

// Temporary files are ".<name>.tmp-<pid>-<n>", n counting the saves of that
// process.
std::atomic<unsigned long> temp_counter{0};

std::string temp_prefix(const fs::path& target) { return "." + target.filename().string() + ".tmp-"; }

// A decimal number that fills the whole text.
std::optional<unsigned long> whole_number(std::string_view text) {
  unsigned long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Removes the temporary files of saves that were killed before their rename:
// our names, regular files of this user, of a process that is gone (or of
// this process, beyond the saves it has made, so of an earlier one with the
// same pid).  Tidying never fails a save.
void remove_stale_temporaries(const fs::path& dir, const fs::path& target) {
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) return;
  DIR* stream = ::fdopendir(::dup(d.fd));
  if (!stream) return;
  const std::string prefix = temp_prefix(target);
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(stream)) {
    const std::string_view name(e->d_name);
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) continue;
    const auto pid = whole_number(rest.substr(0, dash));
    const auto n = whole_number(rest.substr(dash + 1));
    if (!pid || !n || *pid == 0 || *pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) continue;
    const auto p = static_cast<pid_t>(*pid);
    if (p == ::getpid() ? *n < temp_counter.load() : (::kill(p, 0) == 0 || errno != ESRCH)) continue;
    stale.emplace_back(name);
  }
  ::closedir(stream);
  for (const auto& name : stale) {
    struct stat st {};
    if (::fstatat(d.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid())
      ::unlinkat(d.fd, name.c_str(), 0);
  }
}

}  // namespace

void set_file_step_hook(FileStepHook hook) { step_hook() = std::move(hook); }

// Reads a whole file; none when nothing exists at path.  Only a regular file
// is read (a FIFO would block, a device might never end) and only up to
// MAX_CONFIG_BYTES.
std::optional<FileText> read_file(const fs::path& path) {
  // Non-blocking, so that opening a FIFO returns at once; reads of a regular
  // file ignore the flag.
  Fd f{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (f.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw_os_error(errno, "cannot open " + path.string());
  }
  FileText out{};
  if (::fstat(f.fd, &out.st) != 0) throw_os_error(errno, "cannot read " + path.string());
  if (!S_ISREG(out.st.st_mode))
    throw_os_error(S_ISDIR(out.st.st_mode) ? EISDIR : EINVAL,
                   "cannot read " + path.string() + ": " + file_kind(out.st.st_mode) + ", not a regular file");
  const auto too_large = [&] {
    throw_os_error(EFBIG, "cannot read " + path.string() + ": larger than " + std::to_string(MAX_CONFIG_BYTES >> 20) +
                              " MiB, the most a configuration file may hold");
  };
  if (static_cast<std::uintmax_t>(out.st.st_size) > MAX_CONFIG_BYTES) too_large();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_os_error(errno, "cannot read " + path.string());
    }
    if (n == 0) break;
    out.text.append(buf, static_cast<std::size_t>(n));
    if (out.text.size() > MAX_CONFIG_BYTES) too_large();  // it grew while being read
  }
  return out;
}

// Follows symbolic links at path so that the file they lead to is replaced,
// not the link.
fs::path follow_links(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) throw_os_error(ec.value(), "cannot read the link " + path.string());
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  throw_os_error(ELOOP, "too many levels of links at " + path.string());
}

// Creates the missing directories of a path, each new one private to the user.
void make_dirs(const fs::path& dir) {
  if (dir.empty()) return;
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    struct stat st {};
    if (::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      throw_os_error(errno, "cannot create the directory " + partial.string());
  }
}

// Keeps the text of a file that is about to be replaced beside it.
fs::path keep_copy(const fs::path& target, std::string_view text, std::optional<mode_t> mode, std::string_view kind) {
  const std::string base = target.string() + std::string(kind) + local_stamp();
  for (int n = 0; n < 1000; ++n) {
    fs::path copy = n ? fs::path(base + "-" + std::to_string(n)) : fs::path(base);
    if (write_new_file(copy, text, mode)) return copy;
  }
  throw_os_error(EEXIST, "cannot find a free name to keep " + target.string());
}

// Replaces target with text: temporary file beside it, synced, renamed over it.
void replace_file(const fs::path& target, std::string_view text, std::optional<mode_t> mode) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  remove_stale_temporaries(dir, target);
  fs::path tmp;
  for (;;) {
    tmp = dir / (temp_prefix(target) + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++));
    if (write_new_file(tmp, text, mode)) break;
  }
  int err = injected("rename");
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    throw_os_error(err, "cannot replace " + target.string());
  }
  sync_dir(dir, target);
}

}  // namespace cvn::model::detail
