// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/cmdlink.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>

#include "cvn/core/text.hpp"

namespace cvn {

namespace {

using detail::CONNECTION_TIMEOUT;
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds PROBE_TIMEOUT{500};
constexpr int LISTEN_BACKLOG = 8;
// How much of the JSON reader's description of a fault an error text keeps.
constexpr std::size_t DESCRIPTION_LIMIT = 160;

// ---------------------------------------------------------------- writer

void write_hex4(std::string& out, unsigned v) {
  static constexpr char digits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(v >> shift) & 0xF];
}

void write_text(std::string& out, std::string_view text) {
  out += '"';
  for (char32_t c : to_u32(text)) {
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\b': out += "\\b"; break;
      case U'\f': out += "\\f"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            write_hex4(out, 0xD800 + (v >> 10));
            write_hex4(out, 0xDC00 + (v & 0x3FF));
          } else {
            write_hex4(out, c);
          }
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

template <typename Int>
void write_int(std::string& out, Int v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

void write_value(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: write_int(out, v.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: write_int(out, v.get<std::uint64_t>()); return;
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      if (!std::isfinite(d)) throw ValueError("number has no JSON form: " + repr_double(d));
      out += repr_double(d);
      return;
    }
    case Json::value_t::string: write_text(out, v.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ", ";
        first = false;
        write_value(out, item);
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.items()) {
        if (!first) out += ", ";
        first = false;
        write_text(out, key);
        out += ": ";
        write_value(out, item);
      }
      out += '}';
      return;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  throw TypeError(std::string("value of type ") + v.type_name() + " has no JSON form");
}

std::string encode_line(const Json& obj) {
  std::string out;
  write_value(out, obj);
  out += '\n';
  return out;
}

// ---------------------------------------------------------------- reader

// Depth of the deepest array or object nesting (a scalar has depth 0),
// measured without recursion.
bool nested_deeper_than(const Json& v, std::size_t limit) {
  std::vector<std::pair<const Json*, std::size_t>> stack{{&v, 1}};
  while (!stack.empty()) {
    auto [p, depth] = stack.back();
    stack.pop_back();
    if (!p->is_structured()) continue;
    if (depth > limit) return true;
    for (const auto& child : *p) stack.emplace_back(&child, depth + 1);
  }
  return false;
}

Json parse_message(std::string_view line) {
  // The reader would skip a byte-order mark silently; it is not whitespace.
  if (line.substr(0, 3) == "\xEF\xBB\xBF")
    throw ProtocolError("invalid JSON: unexpected byte-order mark at line 1, column 1");
  Json value;
  try {
    value = Json::parse(line);
  } catch (const Json::exception& e) {
    // The reader's description quotes the token it stopped at, which may be
    // most of the line.
    std::throw_with_nested(ProtocolError("invalid JSON: " + cut(e.what(), DESCRIPTION_LIMIT)));
  }
  if (nested_deeper_than(value, detail::MAX_NESTING))
    throw ProtocolError("invalid JSON: nesting deeper than " + std::to_string(detail::MAX_NESTING) +
                        " levels");
  return value;
}

// Adds one received chunk to the line being read.  True when the line is
// complete: this chunk brought a line feed.  Throws ProtocolError once more
// than MAX_MESSAGE_BYTES have arrived without one.
bool take_chunk(std::string& line, const char* chunk, std::size_t len) {
  line.append(chunk, len);
  // Only the newest chunk can hold the first line feed.
  if (std::memchr(chunk, '\n', len) != nullptr) return true;
  if (line.size() > detail::MAX_MESSAGE_BYTES) throw ProtocolError("message exceeds maximum length");
  return false;
}

std::string decoded_line(const std::string& bytes) { return to_utf8(to_u32(bytes)); }

// ---------------------------------------------------------------- sockets

// Closes a descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over to the caller.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

int new_socket() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw_os_error(errno, "cannot create a Unix socket");
  return fd;
}

void check_path_text(const std::string& path) {
  if (path.empty()) throw_os_error(ENOENT, "empty socket path");
  if (path.find('\0') != std::string::npos)
    throw_os_error(EINVAL, "socket path " + quote(path) + " holds a NUL character");
}

// The address of `path`; a path that does not fit is an error, never cut short.
sockaddr_un unix_address(const std::string& path) {
  check_path_text(path);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path)
    throw_os_error(ENAMETOOLONG, "socket path too long for a Unix socket address (" +
                                     std::to_string(path.size()) + " bytes, at most " +
                                     std::to_string(sizeof addr.sun_path - 1) + "): " + quote(path));
  std::memcpy(addr.sun_path, path.data(), path.size());
  return addr;
}

void set_timeout(int fd, int option, std::chrono::milliseconds limit) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
  if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) < 0)
    throw_os_error(errno, "cannot set a socket time limit");
}

// Connects `fd` (whose send time limit bounds the connect) to `path`.
void connect_to(int fd, const std::string& path) {
  sockaddr_un addr = unix_address(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0) {
    int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS)
      throw_os_error(ETIMEDOUT, "connect to " + quote(path) + " timed out");
    throw_os_error(e, "cannot connect to " + quote(path));
  }
}

// Sends all of `data` within `limit` in all.  Never raises SIGPIPE.
void send_all(int fd, std::string_view data, std::chrono::milliseconds limit) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + limit;
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      off += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) throw_os_error(errno, "send failed");
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) throw_os_error(ETIMEDOUT, "send timed out");
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
      throw_os_error(errno, "send failed");
  }
}

// A new socket connected to `path`, whose sends and receives (and the
// connect itself) are bounded by `limit`.
Fd connected_socket(const std::string& path, std::chrono::milliseconds limit) {
  Fd sock(new_socket());
  set_timeout(sock.get(), SO_SNDTIMEO, limit);
  set_timeout(sock.get(), SO_RCVTIMEO, limit);
  connect_to(sock.get(), path);
  return sock;
}

// The user the peer of a connected socket runs as, by the kernel's word;
// none when it cannot say.  Both ends check their peer with it: the daemon
// serves this user and root, a client talks only to a daemon of its own user.
std::optional<uid_t> peer_uid(int conn) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &cred, &len) < 0 || len != sizeof cred) return std::nullopt;
  return cred.uid;
}

// May this peer use the channel?  Only this user (and root).
bool peer_allowed(int conn, std::string& why) {
  const std::optional<uid_t> uid = peer_uid(conn);
  if (!uid) {
    why = "permission denied: cannot read the peer's credentials";
    return false;
  }
  if (*uid == ::geteuid() || *uid == 0) return true;
  why = "permission denied: peer uid " + std::to_string(*uid) + " is not this daemon's user";
  return false;
}

std::string octal_mode(mode_t mode) {
  char buf[8] = {'0'};
  auto res = std::to_chars(buf + 1, buf + sizeof buf, static_cast<unsigned>(mode & 07777), 8);
  return std::string(buf, res.ptr);
}

// The socket's directory: created when missing, this user's alone, and
// never reached through a link (another user's link to one of ours would
// otherwise have us open up that directory and serve from it).
void prepare_directory(const std::string& socket_path) {
  std::filesystem::path dir = std::filesystem::path(socket_path).parent_path();
  if (dir.empty()) dir = ".";
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) throw_os_error(ec.value(), "cannot create socket directory " + quote(dir.parent_path().string()));
  }
  if (::mkdir(dir.c_str(), 0700) < 0 && errno != EEXIST)
    throw_os_error(errno, "cannot create socket directory " + quote(dir.string()));
  Fd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir_fd.get() < 0) {
    const int e = errno;
    if (e == ELOOP || e == ENOTDIR)
      throw_os_error(EACCES, "refusing socket directory " + quote(dir.string()) + ": it is a link or not a directory");
    throw_os_error(e, "cannot open socket directory " + quote(dir.string()));
  }
  struct stat st {};
  if (::fstat(dir_fd.get(), &st) < 0)
    throw_os_error(errno, "cannot inspect socket directory " + quote(dir.string()));
  if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0 && ::fchmod(dir_fd.get(), 0700) == 0)
    st.st_mode = (st.st_mode & ~07777) | 0700;
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    throw_os_error(EACCES, "refusing socket directory " + quote(dir.string()) +
                               ": it must be this user's alone (owner uid " +
                               std::to_string(st.st_uid) + ", mode " + octal_mode(st.st_mode) +
                               ")");
}

// The single-instance lock: the open lock file, held.  Throws AlreadyRunning
// when another process holds it.
int take_lock(const std::string& lock_path) {
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw_os_error(errno, "cannot open lock file " + quote(lock_path));
  if (::flock(fd, LOCK_EX | LOCK_NB) < 0) {
    int e = errno;
    ::close(fd);
    try {
      throw_os_error(e, "flock " + quote(lock_path));
    } catch (...) {
      std::throw_with_nested(AlreadyRunning("daemon already running (lock held: " + lock_path + ")"));
    }
  }
  return fd;
}

// The device and inode of the file at `path` (not following a link), or
// nothing when there is none.
std::optional<std::pair<std::uint64_t, std::uint64_t>> file_identity(const std::string& path, bool want_socket) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) < 0) return std::nullopt;
  if (want_socket && !S_ISSOCK(st.st_mode)) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{st.st_dev, st.st_ino};
}

}  // namespace

// ---------------------------------------------------------------- time limit

std::int64_t monotonic_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

namespace {

// Why the request that has arrived on `fd` is not to be handled any more,
// or nothing.  A client that has closed its end gave up waiting (one that
// only shut down its sending half still waits for the reply).
std::optional<std::string> too_late(int fd, const Json& request) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) return "dropped: the client has gone";
  auto deadline = request.find(DEADLINE_MEMBER);
  if (deadline != request.end() && deadline->is_number() && deadline->get<double>() <= static_cast<double>(monotonic_ms()))
    return "dropped: the request's time limit has passed";
  return std::nullopt;
}

}  // namespace

// ---------------------------------------------------------------- builders

Json ok(const Fields& extra) {
  Json obj = Json::object();
  obj["ok"] = true;
  for (const auto& [name, value] : extra) obj[name] = value;
  return obj;
}

Json err(std::string_view msg) {
  Json obj = Json::object();
  obj["ok"] = false;
  obj["error"] = std::string(msg);
  return obj;
}

Json dispatch_request(std::string_view action, std::string_view rule) {
  Json obj = Json::object();
  obj["cmd"] = "dispatch";
  obj["action"] = std::string(action);
  obj["rule"] = std::string(rule);
  return obj;
}

Json quit_request() {
  Json obj = Json::object();
  obj["cmd"] = "quit";
  return obj;
}

Json menu_request() {
  Json obj = Json::object();
  obj["cmd"] = "menu";
  return obj;
}

// ---------------------------------------------------------------- codecs

std::string encode_request(const Json& obj) { return encode_line(obj); }
std::string encode_response(const Json& obj) { return encode_line(obj); }

Json decode_request(std::string_view line) {
  Json obj = parse_message(line);
  if (!obj.is_object()) throw ProtocolError("request must be a JSON object");
  if (!obj.contains("cmd")) throw ProtocolError("request missing 'cmd'");
  return obj;
}

Json decode_response(std::string_view line) {
  Json obj = parse_message(line);
  if (!obj.is_object()) throw ProtocolError("response must be a JSON object");
  return obj;
}

namespace detail {

std::string readline(int fd) {
  std::string data;
  char chunk[RECV_CHUNK];
  for (;;) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) throw_os_error(ETIMEDOUT, "receive timed out");
      throw_os_error(errno, "receive failed");
    }
    if (n == 0 || take_chunk(data, chunk, static_cast<std::size_t>(n))) break;
  }
  return decoded_line(data);
}

bool try_connect(const std::string& path) {
  try {
    connected_socket(path, PROBE_TIMEOUT);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace detail

// ---------------------------------------------------------------- server

SocketServer::SocketServer(const std::filesystem::path& path, Handler on_request)
    : path_(path.string()), lock_path_(path_ + ".lock"), on_request_(std::move(on_request)) {
  check_path_text(path_);

  prepare_directory(path_);

  lock_fd_ = take_lock(lock_path_);

  // Holding the lock, the socket file at the path can only be a dead daemon's.
  if (::unlink(path_.c_str()) < 0 && errno != ENOENT) {
    int e = errno;
    release_lock();
    throw_os_error(e, "cannot remove stale socket " + quote(path_));
  }

  try {
    sock_ = bind_new_socket();
  } catch (const std::system_error& e) {
    release_lock();
    if (e.code().value() == EADDRINUSE)
      std::throw_with_nested(AlreadyRunning("daemon already running at " + path_));
    throw;
  }
  bound_file_ = file_identity(path_, true).value_or(std::pair<std::uint64_t, std::uint64_t>{0, 0});
}

SocketServer::~SocketServer() {
  try {
    close();
  } catch (...) {
  }
}

void SocketServer::release_lock() noexcept {
  if (lock_fd_ < 0) return;
  (void)::flock(lock_fd_, LOCK_UN);
  (void)::close(lock_fd_);
  lock_fd_ = -1;
}

std::vector<pollfd> SocketServer::poll_set() const {
  std::vector<pollfd> set;
  if (sock_ < 0) return set;
  set.reserve(connections_.size() + 1);
  set.push_back({sock_, POLLIN, 0});
  for (const auto& c : connections_)
    set.push_back({c.fd, static_cast<short>(c.ticket ? 0 : c.answered ? POLLOUT : POLLIN), 0});
  return set;
}

std::optional<std::chrono::milliseconds> SocketServer::time_left() const {
  if (connections_.empty()) return std::nullopt;
  auto first = connections_.front().deadline;
  for (const auto& c : connections_) first = std::min(first, c.deadline);
  auto left = std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

void SocketServer::accept_and_handle() {
  // A handler that re-enters (a nested main loop) finds the connections busy.
  if (serving_ || sock_ < 0) return;
  serving_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{serving_};

  const auto now = Clock::now();
  std::exception_ptr failure;
  try {
    accept_pending(now);
  } catch (...) {
    failure = std::current_exception();
  }
  // By index: the handler may run while a connection is served, and nothing
  // it does can add connections here.
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    try {
      advance(connections_[i], now);
    } catch (...) {
      end(connections_[i]);
      if (!failure) failure = std::current_exception();
    }
  }
  std::erase_if(connections_, [](const Connection& c) { return c.done; });
  if (failure) std::rethrow_exception(failure);
}

void SocketServer::accept_pending(Clock::time_point now) {
  for (;;) {
    int fd = ::accept4(sock_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      throw_os_error(errno, "accept failed");
    }
    if (connections_.size() >= detail::MAX_CONNECTIONS) {
      // Full: the oldest connection still waiting for its request makes room.
      auto oldest = connections_.end();
      for (auto it = connections_.begin(); it != connections_.end(); ++it)
        if (!it->answered && !it->done && !it->ticket &&
            (oldest == connections_.end() || it->deadline < oldest->deadline))
          oldest = it;
      if (oldest == connections_.end()) {
        ::close(fd);
        continue;
      }
      end(*oldest);
      std::erase_if(connections_, [](const Connection& c) { return c.done; });
    }
    Connection& c =
        connections_.emplace_back(Connection{.fd = fd, .deadline = now + CONNECTION_TIMEOUT, .received = {}, .reply = {}});
    std::string refusal;
    if (!peer_allowed(fd, refusal)) {
      c.reply = encode_response(err(refusal));
      c.answered = true;
    }
  }
}

// The reply to the request line that has arrived.
Json SocketServer::respond(Connection& c) {
  try {
    Json request = decode_request(decoded_line(c.received));
    if (auto why = too_late(c.fd, request)) return err(*why);
    handling_ = &c;
    struct Handled {
      Connection*& handling;
      ~Handled() { handling = nullptr; }
    } handled{handling_};
    Json result = on_request_(request);
    return result.is_object() ? std::move(result) : ok();
  } catch (const ProtocolError& e) {
    return err(std::string("bad request: ") + e.what());
  } catch (const std::exception& e) {
    return err(e.what());
  } catch (...) {
    return err("unknown error");
  }
}

std::uint64_t SocketServer::defer(const Json& unanswered) {
  if (!handling_) throw std::logic_error("defer() outside the request handler");
  handling_->unanswered = encode_response(unanswered);
  handling_->ticket = ++last_ticket_;
  return handling_->ticket;
}

void SocketServer::answer(std::uint64_t ticket, const Json& reply) {
  if (ticket == 0) return;
  for (auto& c : connections_) {
    if (c.done || c.ticket != ticket) continue;
    c.ticket = 0;
    c.unanswered.clear();
    c.reply = encode_response(reply);
    c.answered = true;
    if (serving_) return;  // sent by the round under way
    advance(c, Clock::now());
    std::erase_if(connections_, [](const Connection& k) { return k.done; });
    return;
  }
}

void SocketServer::advance(Connection& c, Clock::time_point now) {
  if (c.done) return;
  if (c.ticket) {
    // Waiting for its deferred reply: dropped when the client has gone,
    // told so when its time is up.
    pollfd p{c.fd, 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) {
      end(c);
      return;
    }
    if (now < c.deadline) return;
    c.ticket = 0;
    c.reply = std::move(c.unanswered);
    c.answered = true;
  }
  if (!c.answered) {
    std::optional<Json> response;
    char chunk[detail::RECV_CHUNK];
    while (!response) {
      ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
          response = err(std::system_error(errno, std::generic_category(), "receive failed").what());
        break;
      }
      try {
        if (n == 0 || take_chunk(c.received, chunk, static_cast<std::size_t>(n))) response = respond(c);
      } catch (const ProtocolError& e) {
        response = err(std::string("bad request: ") + e.what());
      }
    }
    if (c.ticket) {
      c.received = std::string();
      return;
    }
    if (!response && now >= c.deadline)
      response = err(std::system_error(ETIMEDOUT, std::generic_category(), "receive timed out").what());
    if (!response) return;
    c.received = std::string();
    c.answered = true;
    c.reply = encode_response(*response);  // an unencodable object throws; the caller ends c
  }
  while (c.sent < c.reply.size()) {
    ssize_t n = ::send(c.fd, c.reply.data() + c.sent, c.reply.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      c.sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (now < c.deadline) return;  // the rest when the peer takes it
    }
    break;  // gone, stopped reading, or out of time: nobody is left to tell
  }
  end(c);
}

void SocketServer::end(Connection& c) noexcept {
  if (c.done) return;
  ::close(c.fd);
  c.done = true;
}

void SocketServer::close() {
  for (auto& c : connections_) end(c);
  connections_.clear();
  if (sock_ < 0 && lock_fd_ < 0) return;
  int close_error = 0;
  if (sock_ >= 0) {
    if (::close(sock_) < 0) close_error = errno;
    sock_ = -1;
  }
  int remove_error = 0;
  // Only the file this server bound: one that replaced it is somebody
  // else's (a daemon that took over the path).
  if (file_identity(path_, true) == bound_file_ && ::unlink(path_.c_str()) < 0 && errno != ENOENT)
    remove_error = errno;
  release_lock();
  if (remove_error != 0) throw_os_error(remove_error, "cannot remove socket " + quote(path_));
  if (close_error != 0) throw_os_error(close_error, "cannot close socket " + quote(path_));
}

bool SocketServer::lock_file_is_ours() const {
  struct stat held {};
  if (::fstat(lock_fd_, &held) < 0) return false;
  auto at_path = file_identity(lock_path_, false);
  return at_path && at_path->first == held.st_dev && at_path->second == held.st_ino;
}

// A non-blocking listening socket bound at the path, or throws; nothing of
// the server changes.
int SocketServer::bind_new_socket() const {
  Fd sock(new_socket());
  if (::fcntl(sock.get(), F_SETFL, ::fcntl(sock.get(), F_GETFL) | O_NONBLOCK) < 0)
    throw_os_error(errno, "cannot make the socket non-blocking");
  sockaddr_un addr = unix_address(path_);
  if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) < 0)
    throw_os_error(errno, "cannot bind " + quote(path_));
  (void)::chmod(path_.c_str(), 0600);
  if (::listen(sock.get(), LISTEN_BACKLOG) < 0) throw_os_error(errno, "cannot listen on " + quote(path_));
  return sock.release();
}

bool SocketServer::rebind_if_gone() {
  if (sock_ < 0) return false;
  if (file_identity(path_, true) == bound_file_) return false;

  prepare_directory(path_);
  if (!lock_file_is_ours()) {
    int fd = take_lock(lock_path_);
    release_lock();
    lock_fd_ = fd;
  }

  if (::unlink(path_.c_str()) < 0 && errno != ENOENT) throw_os_error(errno, "cannot remove " + quote(path_));
  Fd fresh(bind_new_socket());
  // Onto the old descriptor's number: whoever waits on fileno() goes on
  // waiting on the right socket.
  if (::dup3(fresh.get(), sock_, O_CLOEXEC) < 0) {
    int e = errno;
    (void)::unlink(path_.c_str());
    throw_os_error(e, "cannot replace the listening socket");
  }
  bound_file_ = file_identity(path_, true).value_or(std::pair<std::uint64_t, std::uint64_t>{0, 0});
  return true;
}

// ---------------------------------------------------------------- client

Json SocketClient::request(const Json& obj) const {
  std::optional<Fd> connected;
  try {
    connected.emplace(connected_socket(path_, CONNECTION_TIMEOUT));
  } catch (const std::system_error& e) {
    // A daemon whose queue of connections is full takes none: stopped, or stuck.
    if (e.code().value() == ETIMEDOUT)
      std::throw_with_nested(NotAnswering("the running daemon does not answer (" + path_ +
                                          " takes no connection within 2 s)"));
    std::throw_with_nested(NotRunning("no daemon at " + path_));
  }
  const Fd& sock = *connected;
  // Another user's socket at our path (a squatted directory) hears nothing.
  const std::optional<uid_t> uid = peer_uid(sock.get());
  if (uid != ::geteuid()) {
    const std::string who = uid ? "uid " + std::to_string(*uid) : "an unknown user";
    try {
      throw_os_error(EACCES, "the socket's peer runs as " + who);
    } catch (const std::system_error&) {
      std::throw_with_nested(NotRunning("no daemon of this user at " + path_ + " (its socket is served by " + who + ")"));
    }
  }
  const auto deadline = Clock::now() + CONNECTION_TIMEOUT;
  Json sent = obj;
  if (sent.is_object() && !sent.contains(DEADLINE_MEMBER))
    sent[DEADLINE_MEMBER] = monotonic_ms() + CONNECTION_TIMEOUT.count();
  std::string line;
  try {
    send_all(sock.get(), encode_request(sent), CONNECTION_TIMEOUT);
    // The reply has what is left of the time limit the request carries.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    set_timeout(sock.get(), SO_RCVTIMEO, std::max(left, std::chrono::milliseconds(1)));
    line = detail::readline(sock.get());
  } catch (const std::system_error& e) {
    if (e.code().value() != ETIMEDOUT) throw;
    std::throw_with_nested(NotAnswering("the running daemon does not answer (no reply from " + path_ +
                                        " within 2 s)"));
  }
  return decode_response(line);
}

bool is_running(const std::filesystem::path& path) { return detail::try_connect(path.string()); }

}  // namespace cvn
