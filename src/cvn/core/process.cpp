// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cvn/core/errors.hpp"
#include "cvn/core/text.hpp"

// Starts other programs with fork and execve and reports a failed start as an exception in the
// caller. The path, arguments and environment are built in the parent; after the fork the child
// only sets up its descriptors and execs. A close-on-exec pipe links the two sides: a failed exec
// writes its errno there, while a successful one closes it, which the parent reads as end of file.
// run() builds on start() and adds pipes for captured output and the wait; start_detached() forks
// twice, so the caller has no child left to reap.
extern char** environ;

namespace cvn::process {
namespace {

// The descriptor the exec's failure is told on is moved this high, out of
// the way of the descriptors the child is given.
constexpr int HIGH_FD = 10;

class Pipe {
 public:
  Pipe() {
    // Both ends are close-on-exec: a started program that inherited the write end would keep
    // exec_failure() waiting for as long as it runs.
    if (::pipe2(fds_, O_CLOEXEC) < 0) throw_os_error(errno, "cannot create a pipe");
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() { close(0); }
  void close_write() { close(1); }

 private:
  void close(int i) {
    if (fds_[i] >= 0) ::close(fds_[i]);
    // Marked as closed so that the destructor does not close the number again, which may belong to
    // another descriptor by then.
    fds_[i] = -1;
  }
  int fds_[2] = {-1, -1};
};

// Everything the child needs, made before the fork: the child itself only
// makes async-signal-safe calls.
struct Prepared {
  std::string path;
  std::vector<std::string> args;
  // Pointers into args, ended by a null pointer. Moving a Prepared keeps them valid, as the
  // strings stay in the same heap block; those of a copy would still point into the original.
  std::vector<char*> argv;
  std::vector<std::string> env_text;
  std::vector<char*> envp;
};

std::string env_name(std::string_view entry) { return std::string(entry.substr(0, entry.find('='))); }

Prepared prepare(const Spawn& spawn) {
  if (spawn.argv.empty()) throw ValueError("no program to start");
  Prepared p;
  p.args = spawn.argv;
  for (const std::string& a : p.args)
    if (a.find('\0') != std::string::npos) throw ValueError("argument holds a NUL character: " + quote(a));
  const std::optional<std::string> path = find_program(p.args.front());
  if (!path) throw_os_error(ENOENT, "cannot start " + quote(p.args.front()));
  p.path = *path;
  // Taken only once args is complete, since a later push_back could move the strings. The same
  // holds for env_text and envp below.
  for (std::string& a : p.args) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);

  for (char** e = environ; e && *e; ++e) {
    const std::string name = env_name(*e);
    bool replaced = false;
    // Compared by the name before "=", so setting "LANG=C" replaces the inherited LANG entry
    // instead of adding a second one.
    for (const std::string& set : spawn.env) replaced = replaced || env_name(set) == name;
    if (!replaced) p.env_text.emplace_back(*e);
  }
  for (const std::string& set : spawn.env) p.env_text.push_back(set);
  for (std::string& e : p.env_text) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);
  return p;
}

void close_range_safe(int first, int last) {
  if (first > last) return;
  if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
  for (int fd = first; fd <= last; ++fd) ::close(fd);
}

// In the child: the descriptors as asked, then the program.  On failure
// the errno goes to `failure` and the child ends.
[[noreturn]] void become(const Spawn& spawn, const Prepared& p, int failure, bool new_session) {
  // Out of the way of 0 to 3 first: the caller may have left those closed.
  failure = ::fcntl(failure, F_DUPFD_CLOEXEC, HIGH_FD);
  int sources[4] = {-1, -1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    int fd = spawn.stdio[static_cast<std::size_t>(i)];
    if (fd == DEV_NULL) fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // Sources are copied to HIGH_FD or above before the first dup2, because a target may be
    // another's source: with stdio[1] = 2 and stdio[2] = 1, a direct dup2(2, 1) would lose the old
    // 1. INHERIT leaves the source at -1, and that descriptor is then not touched.
    if (fd >= 0) sources[i] = ::fcntl(fd, F_DUPFD_CLOEXEC, HIGH_FD);  // CAPTURE is replaced by run()
  }
  if (spawn.pass_fd >= 0) sources[3] = ::fcntl(spawn.pass_fd, F_DUPFD_CLOEXEC, HIGH_FD);
  for (int i = 0; i < 4; ++i)
    if (sources[i] >= 0) ::dup2(sources[i], i);  // without close-on-exec: the program keeps it
  if (spawn.close_others) {
    const int first = spawn.pass_fd >= 0 ? 4 : 3;
    // The failure pipe lies between the two ranges and must stay open until the exec. With it at
    // 10 and a pass_fd given, 4 to 9 go here and 11 upwards below, the copied sources included.
    close_range_safe(first, failure - 1);
    if (::close_range(static_cast<unsigned>(failure + 1), ~0U, 0) != 0) {
      long most = ::sysconf(_SC_OPEN_MAX);
      if (most < 0 || most > 65536) most = 65536;
      close_range_safe(failure + 1, static_cast<int>(most) - 1);
    }
  }
  if (new_session) ::setsid();
  ::execve(p.path.c_str(), p.argv.data(), p.envp.data());
  const int e = errno;
  (void)!::write(failure, &e, sizeof e);
  ::_exit(127);
}

// The exec's failure as the child told it, once the write end is closed
// here; none when the program runs.
std::optional<int> exec_failure(Pipe& failure) {
  // Our own write end has to go first, or the read below would wait for ever on a pipe still open
  // here.
  failure.close_write();
  int e = 0;
  for (;;) {
    const ssize_t n = ::read(failure.read_end(), &e, sizeof e);
    if (n < 0 && errno == EINTR) continue;
    if (n == static_cast<ssize_t>(sizeof e)) return e;
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> find_program(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return std::string(name);
  std::string search;
  if (const char* path = std::getenv("PATH")) {
    search = path;
  } else {
    std::size_t n = ::confstr(_CS_PATH, nullptr, 0);
    if (n > 0) {
      search.resize(n);
      ::confstr(_CS_PATH, search.data(), n);
      // confstr() counts the ending NUL, which must not become part of the last directory.
      search.resize(n - 1);
    }
  }
  std::size_t start = 0;
  for (;;) {
    // For "/usr/bin::bin:/bin" the pieces start at 0, 9, 10 and 14; the empty one and "bin" do not
    // begin with "/" and are passed over.
    std::size_t end = search.find(':', start);
    std::string_view dir =
        std::string_view(search).substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (dir.starts_with('/')) {
      std::string candidate(dir);
      candidate += '/';
      candidate += name;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

pid_t start(const Spawn& spawn) {
  const Prepared p = prepare(spawn);
  Pipe failure;
  const pid_t pid = ::fork();
  if (pid < 0) throw_os_error(errno, "cannot start " + quote(spawn.argv.front()));
  if (pid == 0) {
    failure.close_read();
    become(spawn, p, failure.write_end(), spawn.new_session);
  }
  // Blocks until the exec has worked or failed. After a failure the child is reaped before the
  // throw, as the caller never learns its pid.
  if (const std::optional<int> e = exec_failure(failure)) {
    (void)wait_status(pid);
    throw_os_error(*e, "cannot start " + quote(spawn.argv.front()));
  }
  return pid;
}

int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return status;
  }
  return status;
}

void start_detached(const Spawn& spawn) {
  const Prepared p = prepare(spawn);
  Pipe failure;
  const pid_t child = ::fork();
  if (child < 0) throw_os_error(errno, "cannot start " + quote(spawn.argv.front()));
  if (child == 0) {
    failure.close_read();
    // The child only starts the program and ends: the program is left to init.
    if (spawn.new_session) ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
    become(spawn, p, failure.write_end(), false);
  }
  // The first child ends right after its own fork, so this wait does not last as long as the
  // program. It exits 0 once that fork worked, whatever the exec then does, so an exec failure
  // shows only on the pipe and a failed second fork only in the status.
  const int status = wait_status(child);
  if (const std::optional<int> e = exec_failure(failure)) throw_os_error(*e, "cannot start " + quote(spawn.argv.front()));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw_os_error(EAGAIN, "cannot start " + quote(spawn.argv.front()));
}

Output run(Spawn spawn) {
  Pipe out, err;
  const bool capture[2] = {spawn.stdio[1] == CAPTURE, spawn.stdio[2] == CAPTURE};
  if (capture[0]) spawn.stdio[1] = out.write_end();
  if (capture[1]) spawn.stdio[2] = err.write_end();
  if (spawn.stdio[0] == CAPTURE) spawn.stdio[0] = INHERIT;
  const pid_t pid = start(spawn);
  // The child has its own copies by now. With these left open, the reads below would never reach
  // end of file.
  out.close_write();
  err.close_write();
  Output result;
  // poll() ignores a negative descriptor, so an output that is not captured, or has ended, needs
  // no other handling.
  pollfd fds[2] = {{capture[0] ? out.read_end() : -1, POLLIN, 0}, {capture[1] ? err.read_end() : -1, POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  int open = static_cast<int>(capture[0]) + static_cast<int>(capture[1]);
  // Both outputs are drained together: reading one to its end first could leave the program
  // blocked on the other's full pipe. For the same reason the wait comes after this loop.
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
        continue;
      }
      into[i]->append(buf, static_cast<std::size_t>(n));
    }
  }
  result.status = wait_status(pid);
  return result;
}

}  // namespace cvn::process
