// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The command channel between the daemon and its clients, and the daemon's
// single-instance lock.
//
// One newline-terminated JSON object per line over a Unix stream socket: one
// request line in and one response line out per connection.  The daemon owns
// a SocketServer (which also holds an exclusive flock on "<socket>.lock");
// clients send one request with SocketClient::request or probe with
// is_running.
//
// The codecs and builders are pure.  Every descriptor opened here is
// close-on-exec.  Nothing here starts a thread or writes a log.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <poll.h>

#include <nlohmann/json.hpp>

#include "cvn/core/errors.hpp"

namespace cvn {

// A message: a JSON value whose objects keep their member order.
using Json = nlohmann::ordered_json;
// Named payload fields of a success response, in order.
using Fields = std::vector<std::pair<std::string, Json>>;

// ---- errors

// A line that cannot be decoded as a protocol message.
class ProtocolError : public ValueError {
 public:
  using ValueError::ValueError;
};

// Another daemon holds the lock or the socket address.
class AlreadyRunning : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Nothing accepts connections at the socket path.
class NotRunning : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A daemon holds the socket but does not answer in time (it is stopped,
// or stuck): "the running daemon does not answer (" + what did not happen
// + ")", the time-out attached.
class NotAnswering : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ---- the time limit of a request

// The member of a request that carries the moment its client stops waiting
// for the reply: milliseconds on the machine's monotonic clock
// (CLOCK_MONOTONIC, one clock for every process), a number.
// SocketClient::request adds it; the server drops a request that has it
// once that moment has passed, without handling it.  A daemon that does not
// know the member ignores it, and a request without it is served as before.
inline constexpr const char* DEADLINE_MEMBER = "deadline_ms";
// Now, on the clock of DEADLINE_MEMBER.
std::int64_t monotonic_ms();

// ---- builders (each call returns a new object)

// {"ok": true, ...extra}.  A field named "ok" replaces the first member's value.
Json ok(const Fields& extra = {});
// {"ok": false, "error": msg}
Json err(std::string_view msg);
// {"cmd": "dispatch", "action": action, "rule": rule}
Json dispatch_request(std::string_view action, std::string_view rule);
// {"cmd": "quit"}
Json quit_request();
// {"cmd": "menu"}
Json menu_request();

// ---- codecs

// One line of pure ASCII JSON ending in "\n": ", " and ": " as the only
// whitespace, members in their order, \u escapes (lower case) for control
// characters and everything from U+007F up, surrogate pairs above U+FFFF.
// Throws ValueError for a non-finite number and TypeError for a binary
// value; bytes of a text that are not UTF-8 are written as U+FFFD.
std::string encode_request(const Json& obj);
std::string encode_response(const Json& obj);

// Parse one received line.  Throws ProtocolError:
//   "invalid JSON: " + the reader's description (cause attached); also for a
//     leading byte-order mark, a number out of range and nesting deeper than
//     detail::MAX_NESTING
//   "request must be a JSON object" / "response must be a JSON object"
//   "request missing 'cmd'" (decode_request only)
Json decode_request(std::string_view line);
Json decode_response(std::string_view line);

namespace detail {

// Bytes the line reader takes in before a line feed has arrived.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 65536;
// Bytes asked for by each receive call.
inline constexpr std::size_t RECV_CHUNK = 4096;
// The time one connection may take, from its accept to the last byte of the
// reply (the server), or for each operation (the client).
inline constexpr std::chrono::milliseconds CONNECTION_TIMEOUT{2000};
// Connections the server keeps open at once; past it the oldest one still
// waiting for its request line is dropped.
inline constexpr std::size_t MAX_CONNECTIONS = 64;
// Deepest nesting of arrays and objects a decoded message may have.
inline constexpr std::size_t MAX_NESTING = 512;

// Receives one line from the connected stream socket `fd` (4096-byte receive
// calls, until a chunk brings a line feed or the peer closes) and returns it
// decoded as UTF-8 with ill-formed parts replaced by U+FFFD, everything that
// arrived included.  Throws ProtocolError "message exceeds maximum length"
// when more than MAX_MESSAGE_BYTES arrived without a line feed, and
// std::system_error when a receive fails or runs past the socket's time
// limit (ETIMEDOUT).
std::string readline(int fd);

// Does a stream socket at `path` accept a connection within 0.5 s?
bool try_connect(const std::string& path);

}  // namespace detail

// ---- daemon end

// Serves the command channel without ever blocking the caller.  Each
// connection carries one request line in and one reply line out and must be
// done within CONNECTION_TIMEOUT of its accept; a slow or silent client only
// holds its own connection.  The caller waits on poll_set() (for at most
// time_left()) and calls accept_and_handle() whenever something is ready.
class SocketServer {
 public:
  // Called with each decoded request; a returned object is the response,
  // anything else (null, an array, ...) means {"ok": true}.  A thrown
  // exception becomes {"ok": false, "error": its message}.
  using Handler = std::function<Json(const Json& request)>;

  // Creates the socket's directory (bits 700) and refuses one that is not
  // this user's alone, takes the lock on `path` + ".lock", removes a stale
  // socket file, binds (socket bits 600) and listens.  Throws AlreadyRunning
  // when another daemon holds the lock or the address, std::system_error
  // otherwise; a failed construction holds nothing.
  SocketServer(const std::filesystem::path& path, Handler on_request);
  // Closes like close(), ignoring errors.
  ~SocketServer();
  SocketServer(const SocketServer&) = delete;
  SocketServer& operator=(const SocketServer&) = delete;

  // The listening descriptor; -1 once closed.
  int fileno() const noexcept { return sock_; }

  // What to wait for: the listening socket (POLLIN) and each open
  // connection (POLLIN while its request is arriving, POLLOUT while its
  // reply is going out).  Empty once closed.
  std::vector<pollfd> poll_set() const;
  // How long until the first open connection runs out of time (zero when
  // one has); nothing when no connection is open.
  std::optional<std::chrono::milliseconds> time_left() const;

  // Takes every connection as far as it goes without waiting: accepts the
  // pending ones, reads what has arrived, answers each complete request
  // (calling the handler), sends what the peers take, and ends connections
  // that are done or out of time (a request that did not arrive in time
  // gets an error reply).  A request that comes too late is answered with
  // an error and never reaches the handler: its client has closed the
  // connection (given up), or its DEADLINE_MEMBER has passed.  Request failures become error replies; only a
  // failed accept or an unencodable response object throws, after the
  // other connections have been served.
  void accept_and_handle();

  // Only while the handler runs: the request being handled is answered
  // later, by answer() with the ticket returned (the handler's own return
  // value is not used), or with `unanswered` once the connection's time is
  // up.  A deferred request whose client hangs up is dropped.  Throws
  // std::logic_error outside the handler.
  std::uint64_t defer(const Json& unanswered);
  // The reply to the deferred request of this ticket, sent at once as far as
  // the peer takes it; nothing happens when that request is no longer
  // waiting (answered, out of time, or its client gone).
  void answer(std::uint64_t ticket, const Json& reply);

  // Closes the listening socket and every open connection, removes the
  // socket file (when it is still the one this server bound) and releases
  // the lock (the lock file stays).  A second call does nothing.
  void close();

  // Someone removed or replaced the socket file (or its whole directory):
  // nobody can reach this server, and while it holds the lock nobody can
  // replace it either.  Binds the path again when the file there is not the
  // socket this server bound, taking the lock file again first when that is
  // gone too; the listening descriptor keeps its number, open connections
  // carry on.  True when it bound again.  Throws AlreadyRunning when
  // another daemon has taken the lock meanwhile, std::system_error when the
  // path cannot be bound (a later call tries again).
  bool rebind_if_gone();

 private:
  struct Connection {
    int fd;
    std::chrono::steady_clock::time_point deadline;
    std::string received;
    std::string reply;  // the line going out, once the request is answered
    std::size_t sent = 0;
    bool answered = false;
    bool done = false;
    std::uint64_t ticket = 0;  // while waiting for a deferred reply
    std::string unanswered = {};  // the line sent if that reply does not come in time
  };

  void release_lock() noexcept;
  bool lock_file_is_ours() const;
  int bind_new_socket() const;
  void accept_pending(std::chrono::steady_clock::time_point now);
  void advance(Connection& c, std::chrono::steady_clock::time_point now);
  Json respond(Connection& c);
  void end(Connection& c) noexcept;

  std::string path_;
  std::string lock_path_;
  int lock_fd_ = -1;
  Handler on_request_;
  int sock_ = -1;
  std::pair<std::uint64_t, std::uint64_t> bound_file_{0, 0};  // device and inode of the socket file bound
  std::vector<Connection> connections_;
  bool serving_ = false;
  Connection* handling_ = nullptr;  // the connection whose request the handler has
  std::uint64_t last_ticket_ = 0;
};

// ---- client end

class SocketClient {
 public:
  explicit SocketClient(const std::filesystem::path& path) : path_(path.string()) {}

  // Sends `obj` on a fresh connection and returns the decoded response,
  // whatever its "ok" says.  The connect may take 2.0 s; then the request
  // goes out with DEADLINE_MEMBER 2.0 s ahead (an object that has the
  // member keeps its own), and the reply must be in by then.  Throws
  // NotRunning ("no daemon at " + path) when the connect fails, and ("no
  // daemon of this user at " + path + " (its socket is served by uid N)")
  // without sending anything when the socket's peer runs as another user;
  // NotAnswering when the connect, the send or the reply runs out of time
  // (the daemon's queue is full, or it does not read or answer);
  // std::system_error for a failed send or receive; ProtocolError for an
  // undecodable answer.
  Json request(const Json& obj) const;

 private:
  std::string path_;
};

// True when something accepts connections at `path` (0.5 s at most).
bool is_running(const std::filesystem::path& path);

}  // namespace cvn
