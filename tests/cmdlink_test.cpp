// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The command channel over real Unix sockets in a private temporary directory.
#include "cvn/core/cmdlink.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cvn/core/text.hpp"
#include "expect_throw_msg.hpp"

namespace fs = std::filesystem;
using cvn::Json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- helpers

class TempDir {
 public:
  TempDir() {
    // An empty variable counts as unset at both steps. The base should be short: a Unix socket
    // address holds only about a hundred bytes. With /tmp, the fixture's socket path comes to 36
    // bytes.
    const char* base = std::getenv("CVN_TEST_TMP");
    if (base == nullptr || *base == '\0') base = std::getenv("TMPDIR");
    if (base == nullptr || *base == '\0') base = "/tmp";
    // mkdtemp writes the six random characters into the string itself, so it needs a writable
    // buffer. The finished name is then read back from the same string.
    std::string tmpl = std::string(base) + "/cvn-cmdlink-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload keeps remove_all from throwing out of a destructor, which would end
    // the whole test process.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The path must be shorter than sun_path. The zeroed structure supplies the terminating NUL, so
// callers can pass the size of the whole structure as the address length.
sockaddr_un address_of(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, path.data(), path.size());
  return a;
}

// A client end that the test drives byte by byte.
int raw_connect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a = address_of(path);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    ::close(fd);
    throw std::runtime_error("connect failed: " + std::string(std::strerror(errno)));
  }
  // Bounds a single receive at 10 s, so a server that never answers leaves a test with a short or
  // empty reply to compare instead of hanging the run.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

void send_raw(int fd, std::string_view data) {
  // send may take only part of the data, so the loop drops what went out and goes on. Empty data
  // sends nothing at all, which the early-leaving client test relies on.
  while (!data.empty()) {
    // Without MSG_NOSIGNAL, writing to a peer that has closed would raise SIGPIPE and end the test
    // process; with it the call fails and becomes an exception.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Everything until the peer closes (or the 10 s safety limit).
std::string read_all(int fd) {
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Zero is the peer's close; a negative result is an error or the receive time limit. Both
    // simply end the text, so a caller judges by what has arrived so far.
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// A socket that listens at `path` without any daemon behind it.
int raw_listener(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a = address_of(path);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(fd, 8) < 0)
    throw std::runtime_error("listen failed");
  return fd;
}

mode_t mode_of(const fs::path& p) {
  // lstat reports on the entry itself, never on what a link points to. A missing file gives 0,
  // which cannot match the 0600 or 0700 the tests expect.
  struct stat st {};
  if (::lstat(p.c_str(), &st) < 0) return 0;
  return st.st_mode & 07777;
}

int error_code_of(const std::exception& e) {
  // -1 stands for an exception without an error code. It equals no errno value, so a comparison
  // with EACCES or ETIMEDOUT fails instead of passing by accident.
  if (auto* se = dynamic_cast<const std::system_error*>(&e)) return se->code().value();
  return -1;
}

// The error nested inside `e` as its cause, rethrown into `check`.
void with_cause(const std::exception& e, const std::function<void(const std::exception&)>& check) {
  try {
    // Throws only if the object behind e also derives from std::nested_exception and holds
    // something. Otherwise it returns, and the next line records the failure.
    std::rethrow_if_nested(e);
    ADD_FAILURE() << "no cause attached to: " << e.what();
  } catch (const std::exception& cause) {
    check(cause);
  }
}

// Serves `server` as the daemon's main loop does (waiting on its poll set,
// for at most its time left), on a thread of the test until destroyed.
class ServeThread {
 public:
  explicit ServeThread(cvn::SocketServer& server)
      : thread_([this, &server] {
          while (!stop_) {
            auto set = server.poll_set();
            // The wait is capped at 50 ms so that the destructor's stop request is noticed soon.
            // With 2000 ms left the poll still waits 50, with 12 ms left it waits 12.
            int wait = 50;
            if (auto left = server.time_left()) wait = std::min<int>(wait, static_cast<int>(left->count()));
            ::poll(set.data(), set.size(), wait);
            // Runs after a poll that timed out as well, because connections whose time has run out
            // must be ended even when no descriptor became ready.
            server.accept_and_handle();
          }
        }) {}
  // Joining here means that the server is no longer touched by another thread once the object is
  // gone. The server must outlive this object, since the thread holds a reference to it.
  ~ServeThread() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared ahead of thread_, because members are initialised in this order and the thread reads
  // the flag as soon as it starts.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// ---------------------------------------------------------------- messages

TEST(CmdlinkMessages, ExactLines) {
  // The table pins the wire format byte for byte: a space after colon and comma, members in
  // insertion order, pure ASCII and one line feed. An "ok" member given by the caller replaces the
  // default value but keeps first place. A character beyond U+FFFF becomes a surrogate pair:
  // U+1F600 less 0x10000 is 0xF600, whose upper ten bits give d83d and lower ten de00.
  struct Case {
    Json obj;
    std::string line;
  } cases[] = {
      {cvn::menu_request(), "{\"cmd\": \"menu\"}\n"},
      {cvn::quit_request(), "{\"cmd\": \"quit\"}\n"},
      {cvn::ok(), "{\"ok\": true}\n"},
      {cvn::ok({{"b", 2}, {"a", "x"}}), "{\"ok\": true, \"b\": 2, \"a\": \"x\"}\n"},
      {cvn::ok({{"n", 1}, {"ok", false}}), "{\"ok\": false, \"n\": 1}\n"},
      {cvn::err(""), "{\"ok\": false, \"error\": \"\"}\n"},
      {cvn::err(" as is "), "{\"ok\": false, \"error\": \" as is \"}\n"},
      {cvn::dispatch_request("maximize", " Firefox/x "),
       "{\"cmd\": \"dispatch\", \"action\": \"maximize\", \"rule\": \" Firefox/x \"}\n"},
      {Json::object(), "{}\n"},
      {Json::array(), "[]\n"},
      {Json::parse(R"({"z": [1, -2, true, null, {}, []], "a": {"q": false}})"),
       "{\"z\": [1, -2, true, null, {}, []], \"a\": {\"q\": false}}\n"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615\n"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808\n"},
      {Json(0.5), "0.5\n"},
      {Json(1e16), "1e+16\n"},
      // Escapes: everything outside printable ASCII, in lower-case hex.
      {Json("\x7f"), "\"\\u007f\"\n"},
      {Json("caf\xc3\xa9"), "\"caf\\u00e9\"\n"},
      {Json("\xf0\x9f\x98\x80"), "\"\\ud83d\\ude00\"\n"},
      {Json("a\nb"), "\"a\\nb\"\n"},
      {Json("\"\\/\b\f\r\t"), "\"\\\"\\\\/\\b\\f\\r\\t\"\n"},
      {Json(std::string("\x00\x01\x1f", 3)), "\"\\u0000\\u0001\\u001f\"\n"},
      {Json("\xef\xbf\xbf\xe2\x80\xa8"), "\"\\uffff\\u2028\"\n"},
      {Json::object({{"k\xc3\xa9y", 1}}), "{\"k\\u00e9y\": 1}\n"},
      // Bytes that are no UTF-8 at all still give a valid ASCII line.
      {Json("a\xff"), "\"a\\ufffd\"\n"},
  };
  // Requests and responses share one encoding, so each value must give the same line through both
  // functions.
  for (const auto& c : cases) {
    EXPECT_EQ(cvn::encode_request(c.obj), c.line);
    EXPECT_EQ(cvn::encode_response(c.obj), c.line);
  }
}

TEST(CmdlinkMessages, BuildersReturnFreshObjects) {
  Json first = cvn::menu_request();
  first["extra"] = 1;
  EXPECT_EQ(cvn::menu_request(), Json::parse(R"({"cmd": "menu"})"));
  Json q = cvn::quit_request();
  q["cmd"] = "x";
  EXPECT_EQ(cvn::quit_request()["cmd"], "quit");
}

// JSON can write neither NaN nor infinity, and has no binary type. Such a value can be put into an
// object without complaint; the error comes when the object is turned into a line.
TEST(CmdlinkMessages, ValuesWithoutJsonForm) {
  EXPECT_THROW_MSG(cvn::encode_response(cvn::ok({{"x", std::nan("")}})), cvn::ValueError, "number has no JSON form: nan");
  EXPECT_THROW_MSG(cvn::encode_request(Json{{"x", INFINITY}}), cvn::ValueError, "number has no JSON form: inf");
  EXPECT_THROW_MSG(cvn::encode_request(Json::binary({1, 2})), cvn::TypeError, "value of type binary has no JSON form");
}

TEST(CmdlinkMessages, DecodeRequest) {
  // Only the presence of "cmd" is checked here, not its type: null and 5 both pass, so a handler
  // has to be ready for them. White space around the object, including CR LF, is accepted.
  EXPECT_TRUE(cvn::decode_request(R"({"cmd": null})")["cmd"].is_null());
  EXPECT_EQ(cvn::decode_request("{\"cmd\": \"menu\"}\r\n"), cvn::menu_request());
  EXPECT_EQ(cvn::decode_request(" \t{\"cmd\": 5}\n \n")["cmd"], 5);
  // Members stay in the order of the text.
  Json r = cvn::decode_request(R"({"z": 1, "cmd": "dispatch", "a": [2]})");
  EXPECT_EQ(cvn::encode_request(r), "{\"z\": 1, \"cmd\": \"dispatch\", \"a\": [2]}\n");

  // The cases include a number too large for a double, half a surrogate pair, two documents in one
  // text and a NUL inside a string. The last one is built with its length of 13, since a plain C
  // string would end after 10 bytes, at the NUL.
  struct Bad {
    std::string line;
    std::string message;  // exact, or a prefix when it ends in ": "
  } bad[] = {
      {"{}", "request missing 'cmd'"},
      {R"({"Cmd": "menu"})", "request missing 'cmd'"},
      {"[]", "request must be a JSON object"},
      {"\"menu\"", "request must be a JSON object"},
      {"3", "request must be a JSON object"},
      {"null", "request must be a JSON object"},
      {"", "invalid JSON: "},
      {"not json", "invalid JSON: "},
      {"{\"cmd\": \"menu\"}\n{\"cmd\": \"quit\"}\n", "invalid JSON: "},
      {"\xef\xbb\xbf{\"cmd\": \"menu\"}", "invalid JSON: "},
      {"{\"cmd\": 1e400}", "invalid JSON: "},
      {"{\"cmd\": \"\\ud800\"}", "invalid JSON: "},
      {std::string("{\"cmd\": \"a\0\"}", 13), "invalid JSON: "},
  };
  for (const auto& c : bad) {
    try {
      cvn::decode_request(c.line);
      ADD_FAILURE() << "accepted " << cvn::quote(c.line);
    } catch (const cvn::ProtocolError& e) {
      // A message ending in a colon and a space marks a parser error, whose further wording is
      // left open. The length check then makes sure that some description really follows the
      // prefix.
      const bool prefix = c.message.ends_with(": ");
      if (prefix) {
        EXPECT_THAT(e.what(), StartsWith(c.message)) << cvn::quote(c.line);
        EXPECT_GT(std::strlen(e.what()), c.message.size()) << cvn::quote(c.line);
      } else {
        EXPECT_EQ(e.what(), c.message) << cvn::quote(c.line);
      }
    }
  }
  // The reader's own failure stays attached.
  try {
    cvn::decode_request("{");
    ADD_FAILURE();
  } catch (const cvn::ProtocolError& e) {
    // The ProtocolError carries the parser's own exception as its nested cause, so a caller can
    // still get at the original type and text.
    with_cause(e, [](const std::exception& cause) {
      EXPECT_NE(dynamic_cast<const Json::parse_error*>(&cause), nullptr);
      EXPECT_THAT(std::string(cause.what()), HasSubstr("parse error"));
    });
  }
  // A ProtocolError is an invalid-value error.
  EXPECT_THROW_MSG(cvn::decode_request("{}"), cvn::ValueError, "request missing 'cmd'");
}

TEST(CmdlinkMessages, DecodeResponse) {
  EXPECT_EQ(cvn::decode_response("{}\n"), Json::object());
  Json failure = cvn::decode_response("{\"ok\": false, \"error\": \"no\"}\n");
  EXPECT_EQ(failure, cvn::err("no"));
  try {
    cvn::decode_response("[1]\n");
    ADD_FAILURE();
  } catch (const cvn::ProtocolError& e) {
    EXPECT_STREQ(e.what(), "response must be a JSON object");
  }
  // The parser library's wording is part of the expected text, so a library update that rephrases
  // it shows up here.
  EXPECT_THROW_MSG(cvn::decode_response(""), cvn::ProtocolError, "invalid JSON: [json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing value - "
                   "unexpected end of input; expected '[', '{', or a literal");
}

TEST(CmdlinkMessages, DeepNestingIsRefusedNotFatal) {
  // The enclosing object is a level of its own, hence one bracket pair fewer than the depth:
  // nested(3) gives an object holding two arrays, one in the other.
  auto nested = [](std::size_t depth) {
    return "{\"cmd\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  // The limit itself is still accepted and one level more is refused, so 512 levels pass and 513
  // do not.
  EXPECT_NO_THROW(cvn::decode_request(nested(cvn::detail::MAX_NESTING)));
  EXPECT_THROW_MSG(cvn::decode_request(nested(cvn::detail::MAX_NESTING + 1)), cvn::ProtocolError, "invalid JSON: nesting deeper than 512 levels");
  // As deep as a full-length line allows: refused, and the stack survives.
  EXPECT_THROW_MSG(cvn::decode_request(nested(34000)), cvn::ProtocolError, "invalid JSON: nesting deeper than 512 levels");
  // These brackets are never closed, so the error reported is the syntax error at the end of the
  // input, at column 69001, and not the depth. Its text has 161 characters, of which the first 160
  // are kept; that is why the last letter of "literal" is missing.
  EXPECT_THROW_MSG(cvn::decode_response(std::string(69000, '[')), cvn::ProtocolError, "invalid JSON: [json.exception.parse_error.101] parse error at line 1, column 69001: syntax error while parsing "
                   "value - unexpected end of input; expected '[', '{', or a litera\u2026 (cut, 161 characters in all)");
}

// ---------------------------------------------------------------- line reader

struct SocketPair {
  // The tests write into a and let the reader under test work on b. Both ends are closed on
  // destruction, also when a test throws on the way.
  int a = -1, b = -1;
  SocketPair() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) throw std::runtime_error("socketpair");
    a = sv[0];
    b = sv[1];
  }
  ~SocketPair() {
    ::close(a);
    ::close(b);
  }
};

TEST(CmdlinkReadline, ChunkArithmetic) {
  // The length is judged by whole chunks: a line of max + chunk bytes passes if its line feed is
  // in the last chunk, while the same number of bytes without one is refused. At exactly max bytes
  // followed by a close the text is returned, at max + 1 it is refused.
  const std::size_t max = cvn::detail::MAX_MESSAGE_BYTES, chunk = cvn::detail::RECV_CHUNK;
  struct Case {
    const char* what;
    std::string sent;
    bool peer_closes;
    std::optional<std::string> got;  // absent: "message exceeds maximum length"
  } cases[] = {
      {"one line", "{\"cmd\": \"menu\"}\n", false, "{\"cmd\": \"menu\"}\n"},
      {"peer closes at once", "", true, ""},
      {"peer closes without a line feed", "{\"cmd\"", true, "{\"cmd\""},
      {"line feed in the 17th full chunk", std::string(max + chunk - 1, 'a') + "\n", false,
       std::string(max + chunk - 1, 'a') + "\n"},
      {"17 chunks without a line feed", std::string(max + chunk, 'a'), false, std::nullopt},
      {"exactly the limit, then close", std::string(max, 'a'), true, std::string(max, 'a')},
      {"one byte past the limit", std::string(max + 1, 'a'), true, std::nullopt},
      {"bytes behind the line feed in its chunk", "ab\ncd", true, "ab\ncd"},
      {"character split over two chunks", std::string(chunk - 1, 'a') + "\xc3\xa9\n", false,
       std::string(chunk - 1, 'a') + "\xc3\xa9\n"},
      {"ill-formed bytes", "\xff\xe0\x80x\n", false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdx\n"},
  };
  for (const auto& c : cases) {
    SocketPair sp;
    // The whole text is written before anything reads it, on the same thread, so it has to fit
    // into the socket's buffer; otherwise the send would block for good.
    send_raw(sp.a, c.sent);
    // Shutting down the sending side gives the reader its end of input while the descriptor stays
    // open for SocketPair to close. The cases without it must end by a line feed or by the limit,
    // or the read would wait forever.
    if (c.peer_closes) ::shutdown(sp.a, SHUT_WR);
    if (c.got) {
      // Ill-formed input comes back repaired, not refused. In ff e0 80 the byte 80 cannot follow
      // e0, so the three bytes become three replacement characters. A character split between two
      // chunks must survive, so the repair may not be done chunk by chunk.
      EXPECT_EQ(cvn::detail::readline(sp.b), *c.got) << c.what;
    } else {
      try {
        cvn::detail::readline(sp.b);
        ADD_FAILURE() << c.what;
      } catch (const cvn::ProtocolError& e) {
        EXPECT_STREQ(e.what(), "message exceeds maximum length") << c.what;
      }
    }
  }
}

TEST(CmdlinkReadline, ReadsNothingPastTheChunkWithTheLineFeed) {
  SocketPair sp;
  // Two bytes plus the filling make exactly one chunk, so TAIL starts the next one. The reader
  // returns its whole chunk, including what follows the line feed, and must leave the four bytes
  // of TAIL in the socket.
  std::string first = "x\n" + std::string(cvn::detail::RECV_CHUNK - 2, 'y');
  send_raw(sp.a, first + "TAIL");
  EXPECT_EQ(cvn::detail::readline(sp.b), first);
  char buf[16];
  EXPECT_EQ(::recv(sp.b, buf, sizeof buf, 0), 4);
  EXPECT_EQ(std::string(buf, 4), "TAIL");
}

TEST(CmdlinkReadline, InvalidUtf8InsideARequest) {
  SocketPair sp;
  send_raw(sp.a, "{\"cmd\": \"a\xff\"}\n");
  // The reader has already turned the byte ff into U+FFFD, so the parser sees well-formed text and
  // the request goes through with the replacement in its value.
  Json r = cvn::decode_request(cvn::detail::readline(sp.b));
  EXPECT_EQ(r["cmd"], "a\xef\xbf\xbd");
}

TEST(CmdlinkReadline, ReceiveErrorsAreTheSocketsOwn) {
  SocketPair sp;
  // A limit of 100 ms on the reading end. With no line feed and no close after the partial text,
  // the second receive can only run into it, and the reader has to report that as ETIMEDOUT.
  timeval tv{0, 100000};
  ::setsockopt(sp.b, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  send_raw(sp.a, "partial");
  try {
    cvn::detail::readline(sp.b);
    ADD_FAILURE();
  } catch (const cvn::ProtocolError&) {
    ADD_FAILURE() << "a time-out is no protocol error";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ETIMEDOUT);
  }
  // A pipe is a valid descriptor but no socket, so recv fails at once and the system's text for
  // that error must come through.
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_THROW_MSG(cvn::detail::readline(p[0]), std::system_error, "receive failed: Socket operation on non-socket");
  ::close(p[0]);
  ::close(p[1]);
}

// ---------------------------------------------------------------- server

class ServerTest : public ::testing::Test {
 protected:
  // The directory "run" does not exist at first; the server creates it. Tests that need something
  // at this path before a server starts create the directory themselves.
  std::string sock() const { return (tmp.path() / "run" / "cvn.sock").string(); }

  cvn::SocketServer& start() {
    // The handler looks up behave at call time, so a test may set or replace it after start(). The
    // null value returned when behave is empty makes the server send its plain ok reply.
    server.emplace(sock(), [this](const Json& req) {
      ++calls;
      last = req;
      return behave ? behave(req) : Json();
    });
    return *server;
  }

  // Sends `bytes`, serves until the server has closed that connection,
  // returns what came back.
  std::string exchange(std::string_view bytes, bool close_write = false) {
    // Connecting and sending work before anyone serves: the kernel queues the connection on the
    // listening socket until the server thread takes it.
    int fd = raw_connect(sock());
    send_raw(fd, bytes);
    if (close_write) ::shutdown(fd, SHUT_WR);
    std::string reply;
    {
      // The inner scope ends the thread before the function returns, so a test can look at what
      // the handler left behind, or change behave, without a lock.
      ServeThread serving(*server);
      reply = read_all(fd);
    }
    ::close(fd);
    return reply;
  }

  // Declared before the server, so it is destroyed after it: the server removes its socket while
  // the directory still exists.
  TempDir tmp;
  std::optional<cvn::SocketServer> server;
  std::function<Json(const Json&)> behave;
  // Atomic because the handler usually runs on a ServeThread while the test reads the count. The
  // request kept in last has no such protection and is read only when no such thread is running.
  std::atomic<int> calls{0};
  Json last;
};

TEST_F(ServerTest, RepliesToEachKindOfRequest) {
  start();
  const std::string bad = "{\"ok\": false, \"error\": \"bad request: ";
  // Twelve bytes go to what surrounds the padding: nine before it, the closing quote and brace,
  // and the line feed. The whole line is then max + chunk bytes, the longest the reader takes.
  const std::string pad(cvn::detail::MAX_MESSAGE_BYTES + cvn::detail::RECV_CHUNK - 12, 'p');
  std::string deep = "{\"cmd\": " + std::string(600, '[') + std::string(600, ']') + "}\n";
  auto returns = [](Json j) { return [j](const Json&) { return j; }; };
  struct Case {
    const char* what;
    std::string sent;
    // Null leaves the fixture's default, a null result. A result that is no object, such as null
    // or the list [1], is answered with a plain ok; an object is sent as it stands, even without
    // an "ok" member. An exception becomes an error reply with its text.
    std::function<Json(const Json&)> handler;
    std::string reply;  // exact; a prefix when it ends in ": "
    bool handled;
  } cases[] = {
      {"no cmd", "{}\n", nullptr, bad + "request missing 'cmd'\"}\n", false},
      {"not JSON", "not json\n", nullptr, bad + "invalid JSON: ", false},
      {"not an object", "[]\n", nullptr, bad + "request must be a JSON object\"}\n", false},
      {"byte-order mark", "\xef\xbb\xbf{\"cmd\": \"menu\"}\n", nullptr, bad + "invalid JSON: ", false},
      {"nested too deeply", deep, nullptr, bad + "invalid JSON: ", false},
      {"oversized", std::string(70000, 'x'), nullptr, bad + "message exceeds maximum length\"}\n", false},
      {"handler returns nothing", "{\"cmd\": \"menu\"}\n", nullptr, "{\"ok\": true}\n", true},
      {"handler returns a list", "{\"cmd\": \"menu\"}\n", returns(Json::array({1})), "{\"ok\": true}\n", true},
      {"handler returns a response", "{\"cmd\": \"menu\"}\r\n", returns(cvn::ok({{"x", 1}})),
       "{\"ok\": true, \"x\": 1}\n", true},
      {"object without ok", "{\"cmd\": \"menu\"}\n", returns(Json{{"z", "\xc3\xa9"}}), "{\"z\": \"\\u00e9\"}\n",
       true},
      {"handler echoes", "{\"b\": 1, \"cmd\": \"a\xff\", \"a\": [2]}\n", [](const Json& r) { return r; },
       "{\"b\": 1, \"cmd\": \"a\\ufffd\", \"a\": [2]}\n", true},
      {"handler fails", "{\"cmd\": \"menu\"}\n",
       [](const Json&) -> Json { throw std::runtime_error("boom \"x\""); },
       "{\"ok\": false, \"error\": \"boom \\\"x\\\"\"}\n", true},
      {"longest line", "{\"cmd\": \"" + pad + "\"}\n",
       [](const Json& r) { return cvn::ok({{"n", r["cmd"].get<std::string>().size()}}); },
       "{\"ok\": true, \"n\": " + std::to_string(pad.size()) + "}\n", true},
  };
  // Picks the longest line by its position in the table, so a case inserted ahead of it means
  // changing this index.
  EXPECT_EQ(cases[12].sent.size(), cvn::detail::MAX_MESSAGE_BYTES + cvn::detail::RECV_CHUNK);
  for (const auto& c : cases) {
    // Changed only between exchanges, when no server thread is running that could be calling it.
    behave = c.handler;
    calls = 0;
    std::string reply = exchange(c.sent);
    if (c.reply.ends_with(": "))
      EXPECT_THAT(reply, StartsWith(c.reply)) << c.what;
    else
      EXPECT_EQ(reply, c.reply) << c.what;
    EXPECT_EQ(reply.find('\n'), reply.size() - 1) << c.what;
    EXPECT_EQ(calls, c.handled ? 1 : 0) << c.what;
  }
}

// The reader's description of a fault quotes the token it stopped at; cut
// short, so that a reply never grows with the request.
TEST_F(ServerTest, ErrorRepliesStaySmall) {
  start();
  // Large in two ways: the reader turns each of these bytes into a three-byte replacement
  // character, and a reply writes that as a six-byte escape. Quoted in full, the 60000 bytes would
  // make a reply of 360000.
  const std::string ff(60000, '\xff');
  const std::string cases[] = {
      "{\"cmd\": \"" + std::string(65000, 'x') + "\n",
      "{\"cmd\": \"" + ff + "\n",
      "{\"cmd\": " + ff + "}\n",
      "[" + std::string(30000, '1') + "x]\n",
  };
  for (const auto& sent : cases) {
    std::string reply = exchange(sent);
    EXPECT_THAT(reply, StartsWith("{\"ok\": false, \"error\": \"bad request: invalid JSON: ")) << reply.substr(0, 80);
    EXPECT_LT(reply.size(), 1024u) << reply.substr(0, 200);
  }
}

TEST_F(ServerTest, HandlerGetsTheDecodedRequest) {
  start();
  exchange("{\"cmd\": \"dispatch\", \"action\": \"kill\", \"rule\": \"r\", \"x\": null}\n");
  ASSERT_EQ(calls, 1);
  // Comparing the encoded line checks the order of the members as well as their values.
  EXPECT_EQ(cvn::encode_request(last), "{\"cmd\": \"dispatch\", \"action\": \"kill\", \"rule\": \"r\", \"x\": null}\n");
}

TEST_F(ServerTest, ClientsThatLeaveEarly) {
  start();
  // Closes its sending side at once: an empty line, refused, no harm done.
  EXPECT_THAT(exchange("", true), StartsWith("{\"ok\": false, \"error\": \"bad request: invalid JSON: "));
  // Sends a request and goes away before it is served: it has given up, so
  // the request is dropped, and the reply fails quietly (a SIGPIPE would end
  // this test process).
  int fd = raw_connect(sock());
  send_raw(fd, "{\"cmd\": \"menu\"}\n");
  ::close(fd);
  // The connection and its request are already queued, so the test can serve it on its own thread
  // with a single call and would see any exception directly.
  EXPECT_NO_THROW(server->accept_and_handle());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(exchange("{\"cmd\": \"menu\"}\n"), "{\"ok\": true}\n");
  EXPECT_EQ(calls, 1);
}

// A handler may leave its reply for later (a question the user answers):
// answer() sends it at once; when it does not come within the connection's
// time the client is told what defer() was given; a deferred request whose
// client hangs up is dropped, and answering it then does nothing.
TEST_F(ServerTest, DeferredRepliesComeWhenAnsweredOrSaySo) {
  std::atomic<std::uint64_t> ticket{0};
  // Once defer() has been called, the handler's return value is not sent; the text "not sent" must
  // never reach a client. The ticket is kept so that the test can answer later, outside the
  // handler.
  behave = [&](const Json&) {
    ticket = server->defer(cvn::err("still asking"));
    return cvn::err("not sent");
  };
  start();
  // Serves on the test's own thread, so that answer() can be called between two rounds. At most
  // 200 rounds of 10 ms make it give up after about 2 s; the result tells whether the condition
  // was met.
  const auto serve_until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) {
      auto set = server->poll_set();
      ::poll(set.data(), set.size(), 10);
      server->accept_and_handle();
    }
    return done();
  };

  int answered = raw_connect(sock());
  send_raw(answered, "{\"cmd\": \"quit\"}\n");
  ASSERT_TRUE(serve_until([&] { return calls == 1; }));
  // No serving round follows before the client reads, so answer() must itself send the reply and
  // close the connection.
  server->answer(ticket, cvn::ok());
  EXPECT_EQ(read_all(answered), "{\"ok\": true}\n");
  ::close(answered);

  int gone = raw_connect(sock());
  send_raw(gone, "{\"cmd\": \"quit\"}\n");
  ASSERT_TRUE(serve_until([&] { return calls == 2; }));
  ::close(gone);
  // A poll set of one entry is the listening socket alone, which shows that the connection of the
  // vanished client is gone. The ticket now refers to nothing, and answering it must be harmless.
  EXPECT_TRUE(serve_until([&] { return server->poll_set().size() == 1; })) << "the connection was kept";
  EXPECT_NO_THROW(server->answer(ticket, cvn::ok()));

  int unanswered = raw_connect(sock());
  send_raw(unanswered, "{\"cmd\": \"quit\"}\n");
  std::string reply;
  {
    // Nobody answers this ticket. The thread keeps serving until the connection's time is up, and
    // the client then gets the reply that was handed to defer().
    ServeThread serving(*server);
    reply = read_all(unanswered);
  }
  ::close(unanswered);
  EXPECT_EQ(reply, "{\"ok\": false, \"error\": \"still asking\"}\n");
  EXPECT_EQ(calls, 3);

  try {
    // There is no request in progress here whose connection a ticket could stand for, so the call
    // throws.
    server->defer(cvn::ok());
    ADD_FAILURE() << "defer() outside the handler";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "defer() outside the request handler");
  }
}

// A request that comes too late never reaches the handler: its time limit
// has passed, or its client has gone.  Half-closing (shutting down only the
// sending side) is not going away.
TEST_F(ServerTest, RequestsThatComeTooLateAreDropped) {
  start();
  const std::int64_t now = cvn::monotonic_ms();
  // The value is pasted in as raw JSON, so a case can also pass a quoted string. A deadline that
  // is no number is treated as no deadline; 0 is an ordinary time long past, not a way to say "no
  // limit".
  auto with_deadline = [](const std::string& value) {
    return "{\"cmd\": \"menu\", \"deadline_ms\": " + value + "}\n";
  };
  const std::string late = "{\"ok\": false, \"error\": \"dropped: the request's time limit has passed\"}\n";
  struct {
    const char* what;
    std::string sent;
    bool close_write;
    std::string reply;
    bool handled;
  } cases[] = {
      {"time limit passed", with_deadline(std::to_string(now - 1)), false, late, false},
      {"time limit long passed", with_deadline("0"), false, late, false},
      {"time limit ahead", with_deadline(std::to_string(now + 60000)), false, "{\"ok\": true}\n", true},
      {"time limit ahead, sending side shut", with_deadline(std::to_string(now + 60000)), true, "{\"ok\": true}\n",
       true},
      {"no time limit", "{\"cmd\": \"menu\"}\n", false, "{\"ok\": true}\n", true},
      {"a time limit that is no number", with_deadline("\"soon\""), false, "{\"ok\": true}\n", true},
  };
  for (const auto& c : cases) {
    calls = 0;
    EXPECT_EQ(exchange(c.sent, c.close_write), c.reply) << c.what;
    EXPECT_EQ(calls, c.handled ? 1 : 0) << c.what;
  }
  // Queued while the daemon did not serve, given up by their clients.
  for (int i = 0; i < 3; ++i) {
    int fd = raw_connect(sock());
    // The deadline is a minute ahead, so only the clients' hanging up can be the reason for
    // dropping these requests.
    send_raw(fd, with_deadline(std::to_string(cvn::monotonic_ms() + 60000)));
    ::close(fd);
  }
  calls = 0;
  server->accept_and_handle();
  EXPECT_EQ(calls, 0);
}

// A client that sends nothing, or its request a byte at a time, holds only
// its own connection, and that for 2 s in all: everyone else is answered
// meanwhile, and the late request gets a time-out reply before it is
// complete (the limit is for the whole connection, not for each receive).
TEST_F(ServerTest, SlowAndSilentClientsHoldOnlyTheirOwnConnection) {
  start();
  ServeThread serving(*server);
  int silent = raw_connect(sock());
  int slow = raw_connect(sock());
  auto t0 = Clock::now();
  std::atomic<bool> others_done{false};
  std::thread others([&] {
    for (int i = 0; i < 20; ++i) EXPECT_EQ(cvn::SocketClient(sock()).request(cvn::menu_request()), cvn::ok());
    others_done = true;
  });
  const std::string request = "{\"cmd\": \"menu\"}\n";
  std::string reply;
  std::size_t sent = 0;
  // The request has 16 bytes, so at 300 ms apiece it would take 4.8 s. The 2 s limit strikes after
  // about seven bytes, though no single gap comes near it; a limit that started afresh with each
  // receive would never fire.
  for (; sent < request.size() && reply.empty(); ++sent) {
    send_raw(slow, request.substr(sent, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char buf[256];
    // Looks for an early reply without waiting. The loop stops as soon as something has arrived,
    // and the read after it collects the rest up to the close.
    ssize_t n = ::recv(slow, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) reply.assign(buf, static_cast<std::size_t>(n));
  }
  EXPECT_LT(sent, request.size()) << "the whole request got through: the limit is per receive";
  reply += read_all(slow);
  EXPECT_THAT(reply, StartsWith("{\"ok\": false, \"error\": \"receive timed out"));
  others.join();
  EXPECT_TRUE(others_done);
  EXPECT_EQ(calls, 20) << "the slow request reached the handler";
  std::string silent_reply = read_all(silent);
  // Slightly less than 2 s, to leave room for the moment between the server's start of the limit
  // and the test's own time stamp.
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(1900));
  EXPECT_THAT(silent_reply, StartsWith("{\"ok\": false, \"error\": \"receive timed out"));
  EXPECT_EQ(silent_reply.find('\n'), silent_reply.size() - 1);
  ::close(silent);
  ::close(slow);
}

// More idle connections than the server keeps: the oldest make room, and a
// real request is answered at once.
TEST_F(ServerTest, ManyIdleConnectionsDoNotLockOutAClient) {
  start();
  // Must be serving before the connections are opened: a connect blocks once the listening queue
  // is full, and only a server that keeps accepting clears it.
  ServeThread serving(*server);
  std::vector<int> idle;
  for (std::size_t i = 0; i < cvn::detail::MAX_CONNECTIONS + 36; ++i) idle.push_back(raw_connect(sock()));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cvn::SocketClient(sock()).request(cvn::menu_request()), cvn::ok());
  EXPECT_EQ(calls, 5);
  for (int fd : idle) ::close(fd);
}

TEST_F(ServerTest, UnencodableResponseReachesTheDaemon) {
  start();
  behave = [](const Json&) { return cvn::ok({{"x", std::nan("")}}); };
  int fd = raw_connect(sock());
  send_raw(fd, "{\"cmd\": \"menu\"}\n");
  // The handler succeeds and the encoding of its result fails, so the error goes to the caller of
  // accept_and_handle(), not to the client. It is called directly here because an exception
  // leaving a ServeThread would terminate the process.
  EXPECT_THROW_MSG(server->accept_and_handle(), cvn::ValueError, "number has no JSON form: nan");
  EXPECT_EQ(read_all(fd), "");  // closed without a reply
  ::close(fd);
  behave = nullptr;
  EXPECT_EQ(exchange("{\"cmd\": \"menu\"}\n"), "{\"ok\": true}\n");
}

TEST_F(ServerTest, SingleInstanceAndRestart) {
  start();
  const std::string lock = sock() + ".lock";
  try {
    // The null handler does not matter: construction fails at the lock, before there could be a
    // request. The first server's socket must still be in place and working afterwards.
    cvn::SocketServer second(sock(), nullptr);
    ADD_FAILURE() << "second server started";
  } catch (const cvn::AlreadyRunning& e) {
    EXPECT_EQ(e.what(), "daemon already running (lock held: " + lock + ")");
    with_cause(e, [](const std::exception& c) { EXPECT_EQ(error_code_of(c), EWOULDBLOCK); });
  }
  EXPECT_TRUE(fs::is_socket(sock()));
  EXPECT_EQ(exchange("{\"cmd\": \"menu\"}\n"), "{\"ok\": true}\n");

  struct stat before {};
  ASSERT_EQ(::stat(lock.c_str(), &before), 0);
  server->close();
  EXPECT_EQ(server->fileno(), -1);
  EXPECT_FALSE(fs::exists(sock()));
  // close() removes the socket but keeps the lock file. If the file were deleted, two daemons
  // could each hold a lock on a different file of the same name; the inode comparison below shows
  // that the next server uses the very same one.
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_NO_THROW(server->close());

  // A new daemon reuses the lock file; the old object, closed, leaves it alone.
  cvn::SocketServer next(sock(), nullptr);
  struct stat after {};
  ASSERT_EQ(::stat(lock.c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  // The closed object still knows the path, which now belongs to the next server. Neither a second
  // close nor the destructor may remove that server's socket.
  server->close();
  server.reset();
  EXPECT_TRUE(fs::is_socket(sock()));
  EXPECT_TRUE(cvn::is_running(sock()));
}

// The socket file, then its whole directory, removed under a running
// server: it binds again on the same descriptor and stays the only one; a
// server that took the path over meanwhile keeps it.
TEST_F(ServerTest, RemovedSocketIsBoundAgainUnlessAnotherTookOver) {
  start();
  const int fd = server->fileno();
  const fs::path dir = fs::path(sock()).parent_path();
  EXPECT_FALSE(server->rebind_if_gone());
  // The second round builds on the first: the socket restored there disappears again together with
  // its directory, and this time the lock file goes too.
  for (bool whole_directory : {false, true}) {
    SCOPED_TRACE(whole_directory ? "directory removed" : "socket removed");
    if (whole_directory)
      fs::remove_all(dir);
    else
      fs::remove(sock());
    EXPECT_TRUE(server->rebind_if_gone());
    EXPECT_EQ(server->fileno(), fd);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(sock()), 0600u);
    EXPECT_EQ(exchange("{\"cmd\": \"menu\"}\n"), "{\"ok\": true}\n");
    // Holds in the second round only if the lock has been taken anew: a lock on the deleted file
    // would not stop a second server, which would create and lock a fresh one.
    EXPECT_THROW_MSG(cvn::SocketServer(sock(), nullptr), cvn::AlreadyRunning, "daemon already running (lock held: " + sock() + ".lock)");
    EXPECT_FALSE(server->rebind_if_gone());
  }

  fs::remove_all(dir);
  // With the old lock file deleted, nothing at the path keeps this server out. The old one then
  // finds the new lock taken and must neither bind again nor remove the other's socket when it
  // closes.
  cvn::SocketServer other(sock(), nullptr);
  EXPECT_THROW_MSG(server->rebind_if_gone(), cvn::AlreadyRunning, "daemon already running (lock held: " + sock() + ".lock)");
  server->close();
  EXPECT_TRUE(fs::is_socket(sock())) << "the old server removed the new one's socket";
  EXPECT_TRUE(cvn::is_running(sock()));
}

TEST_F(ServerTest, FilesAndPermissionBits) {
  const fs::path dir = tmp.path() / "a" / "b";
  const std::string path = (dir / "s").string();
  {
    // Two missing directory levels are created on the way. The inner scope ends this server, so
    // that the second one below can take the lock.
    cvn::SocketServer s(path, nullptr);
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path + ".lock"), 0600u);
    EXPECT_TRUE(fs::is_socket(path));
  }
  // An existing directory is made private again; an existing lock file keeps its bits.
  ::chmod(dir.c_str(), 0755);
  ::chmod((path + ".lock").c_str(), 0640);
  cvn::SocketServer s(path, nullptr);
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(path + ".lock"), 0640u);
}

TEST_F(ServerTest, StaleSocketOfAKilledDaemon) {
  fs::create_directories(fs::path(sock()).parent_path());
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    try {
      cvn::SocketServer s(sock(), nullptr);
      (void)!::write(ready[1], "R", 1);
      // The child must never return into the test framework, or it would run the remaining tests a
      // second time. It waits here until SIGKILL, which runs no destructor: the socket file stays,
      // while the kernel releases the lock.
      for (;;) ::pause();
    } catch (...) {
      ::_exit(1);
    }
  }
  ::close(ready[1]);
  char c = 0;
  // Waits until the child is serving. If its server could not start, the child exits and the read
  // returns 0, because the parent has closed its own copy of the writing end; without that close
  // it would hang.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  // The child never accepts anything, so this also shows that the probe is content with a
  // connection being taken into the queue and expects no reply.
  EXPECT_TRUE(cvn::is_running(sock()));
  EXPECT_THROW_MSG(cvn::SocketServer(sock(), nullptr), cvn::AlreadyRunning, "daemon already running (lock held: " + sock() + ".lock)");
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);

  EXPECT_TRUE(fs::is_socket(sock()));  // left behind
  EXPECT_FALSE(cvn::is_running(sock()));
  start();
  EXPECT_EQ(exchange("{\"cmd\": \"menu\"}\n"), "{\"ok\": true}\n");
}

TEST_F(ServerTest, PathTooLongIsAnOsError) {
  // The name of 120 characters is fine for a file but too long for a socket address. The error
  // therefore comes when the address is made, after the lock file has been created.
  const std::string path = (tmp.path() / std::string(120, 'n')).string();
  try {
    cvn::SocketServer s(path, nullptr);
    ADD_FAILURE();
  } catch (const cvn::AlreadyRunning&) {
    ADD_FAILURE();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENAMETOOLONG);
  }
  // Nothing is held afterwards, and no shortened path was bound.
  int fd = ::open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Succeeds only if the failed constructor has let go of its lock.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);
  for (const auto& entry : fs::directory_iterator(tmp.path())) EXPECT_FALSE(entry.is_socket()) << entry.path();

  // The probe simply says no, while the client reports that there is no daemon and attaches the
  // address error as the cause.
  EXPECT_FALSE(cvn::is_running(path));
  try {
    cvn::SocketClient(path).request(cvn::menu_request());
    ADD_FAILURE();
  } catch (const cvn::NotRunning& e) {
    EXPECT_EQ(e.what(), "no daemon at " + path);
    with_cause(e, [](const std::exception& c) { EXPECT_EQ(error_code_of(c), ENAMETOOLONG); });
  }
}

TEST_F(ServerTest, LockFileIsNeverFollowedThroughASymlink) {
  const fs::path run = fs::path(sock()).parent_path();
  fs::create_directories(run);
  const fs::path target = tmp.path() / "victim";
  { std::FILE* f = std::fopen(target.c_str(), "w"); std::fclose(f); }
  ::chmod(target.c_str(), 0644);
  fs::create_symlink(target, sock() + ".lock");
  try {
    cvn::SocketServer s(sock(), nullptr);
    ADD_FAILURE();
  } catch (const std::system_error& e) {
    // ELOOP is what opening a symbolic link gives when following it is forbidden. The target keeps
    // its 0644, so its permissions were not changed through the link either.
    EXPECT_EQ(e.code().value(), ELOOP);
  }
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_FALSE(fs::exists(sock()));
}

// Another user's link at the socket directory's place, to one of this
// user's directories: refused, and the directory it points to is left as
// it was (not opened up to 700, no socket in it).
TEST_F(ServerTest, SocketDirectoryIsNeverReachedThroughALink) {
  const fs::path mine = tmp.path() / "documents";
  fs::create_directories(mine);
  ::chmod(mine.c_str(), 0755);
  fs::create_directory_symlink(mine, fs::path(sock()).parent_path());
  try {
    cvn::SocketServer s(sock(), nullptr);
    ADD_FAILURE() << "served through the link";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EACCES);
    EXPECT_THAT(e.what(), HasSubstr("a link or not a directory"));
  }
  EXPECT_EQ(mode_of(mine), 0755u);
  // Not even a lock file may appear behind the link, so the directory has to be checked before
  // anything is created in it.
  EXPECT_TRUE(fs::is_empty(mine));
}

TEST_F(ServerTest, RefusesADirectoryThatIsNotTheUsersAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
  const fs::path run = fs::path(sock()).parent_path();
  fs::create_directories(run);
  // Gives the directory to a user other than root, the user running the test. The server must
  // refuse it before it creates the lock file or the socket, as the last two checks show.
  ASSERT_EQ(::chown(run.c_str(), 65534, 65534), 0);
  try {
    cvn::SocketServer s(sock(), nullptr);
    ADD_FAILURE();
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EACCES);
    EXPECT_THAT(e.what(), HasSubstr("this user's alone"));
  }
  EXPECT_FALSE(fs::exists(sock() + ".lock"));
  EXPECT_FALSE(fs::exists(sock()));
}

TEST_F(ServerTest, RefusesPeersOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  start();
  // Open the way on purpose, so that only the peer check stands in it.
  ::chmod(tmp.path().c_str(), 0711);
  ::chmod(fs::path(sock()).parent_path().c_str(), 0711);
  ::chmod(sock().c_str(), 0666);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(out[0]);
    // The group goes first: once the user id has been given up, the process may no longer change
    // its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    try {
      int fd = raw_connect(sock());
      // The server answers without reading: the send may find it gone.
      (void)::send(fd, "{\"cmd\": \"menu\"}\n", 16, MSG_NOSIGNAL);
      std::string reply = read_all(fd);
      (void)!::write(out[1], reply.data(), reply.size());
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  // The child connects in its own time, so wait for it, for at most 10 s. After that a single call
  // has to accept the connection, refuse it and close it.
  pollfd p{server->fileno(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  server->accept_and_handle();
  std::string reply;
  char buf[512];
  // Ends when the child exits and the last writing end of the pipe closes; the parent has closed
  // its own copy for this reason.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit code 1 means that the child could not change its user, 2 that it could not connect. This
  // check tells those apart from a wrong reply.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(reply, "{\"ok\": false, \"error\": \"permission denied: peer uid 65534 is not this daemon's user\"}\n");
  EXPECT_EQ(calls, 0);
}

// A socket at the path served by another user (a squatted directory): the
// client sends it nothing and says whose it is.
TEST_F(ServerTest, ClientTalksOnlyToThisUsersDaemon) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to serve as another user";
  const fs::path run = fs::path(sock()).parent_path();
  fs::create_directories(run);
  ::chmod(tmp.path().c_str(), 0711);
  ::chmod(run.c_str(), 0777);
  int heard[2], ready[2];
  ASSERT_EQ(::pipe(heard), 0);
  ASSERT_EQ(::pipe(ready), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(heard[0]);
    ::close(ready[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    // Bound after the change of user, so the kernel names uid 65534 as the peer to whoever
    // connects. The parent learns through the pipe when the socket is ready.
    int listener = raw_listener(sock());
    ::chmod(sock().c_str(), 0666);
    (void)!::write(ready[1], "R", 1);
    int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // Collects whatever the client sends before closing. The text goes back through the pipe, and
    // it must be empty: the client has to check the peer before it writes.
    std::string got = read_all(conn);  // until the client closes
    (void)!::write(heard[1], got.data(), got.size());
    ::_exit(0);
  }
  ::close(heard[1]);
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  try {
    cvn::SocketClient(sock()).request(cvn::menu_request());
    ADD_FAILURE() << "talked to another user's socket";
  } catch (const cvn::NotRunning& e) {
    EXPECT_EQ(e.what(), "no daemon of this user at " + sock() + " (its socket is served by uid 65534)");
    with_cause(e, [](const std::exception& cause) { EXPECT_EQ(error_code_of(cause), EACCES); });
  }
  std::string heard_text;
  char buf[256];
  for (ssize_t n; (n = ::read(heard[0], buf, sizeof buf)) > 0;) heard_text.append(buf, static_cast<std::size_t>(n));
  ::close(heard[0]);
  ::close(ready[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(heard_text, "") << "the request reached the other user";
}

TEST_F(ServerTest, EveryDescriptorIsCloseOnExec) {
  start();
  auto cloexec = [](int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; };
  EXPECT_TRUE(cloexec(server->fileno()));
  // Every socket and the lock file, while a client request is being served.
  std::vector<std::string> leaking;
  int seen = 0;
  behave = [&](const Json&) {
    // On Linux this directory holds one link per open descriptor, and a socket's link reads
    // "socket:" with a number. Client and server share this process, so the handler sees the
    // descriptors of both sides.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      // With the error_code overload an entry that cannot be read gives an empty target and is
      // passed over, instead of throwing inside the handler.
      std::error_code ec;
      std::string target = fs::read_symlink(e.path(), ec).string();
      if (target.starts_with("socket:") || target == sock() + ".lock") {
        ++seen;
        if (!cloexec(std::stoi(e.path().filename().string()))) leaking.push_back(target);
      }
    }
    return Json();
  };
  {
    ServeThread serving(*server);
    cvn::SocketClient(sock()).request(cvn::menu_request());
  }
  EXPECT_GE(seen, 4);  // lock, listener, accepted, client
  EXPECT_THAT(leaking, ::testing::IsEmpty());
}

// ---------------------------------------------------------------- client

TEST_F(ServerTest, ClientAgainstTheServer) {
  start();
  behave = [](const Json& r) {
    if (r["cmd"] == "dispatch") return cvn::err("no such rule: " + r["rule"].get<std::string>());
    return cvn::ok({{"cmd", r["cmd"]}});
  };
  ServeThread serving(*server);
  // One client object makes several requests, although the server closes the connection after its
  // reply, so a request may not depend on the connection of the one before.
  cvn::SocketClient client(fs::path{sock()});
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(client.request(cvn::menu_request()), cvn::ok({{"cmd", "menu"}}));
  EXPECT_EQ(client.request(cvn::quit_request()), cvn::ok({{"cmd", "quit"}}));
  // A reply with "ok" false is an ordinary result for the client: it is returned like any other
  // and not thrown.
  EXPECT_EQ(client.request(cvn::dispatch_request("kill", "r")), cvn::err("no such rule: r"));
  // A probe is a connection that sends nothing; the server answers nobody and goes on.
  EXPECT_TRUE(cvn::is_running(sock()));
  EXPECT_TRUE(cvn::is_running(fs::path{sock()}));
  EXPECT_EQ(client.request(cvn::menu_request()), cvn::ok({{"cmd", "menu"}}));
}

TEST_F(ServerTest, ClientWithoutADaemon) {
  fs::create_directories(fs::path(sock()).parent_path());
  auto expect_not_running = [&](const char* what) {
    try {
      cvn::SocketClient(sock()).request(cvn::menu_request());
      ADD_FAILURE() << what;
    } catch (const cvn::NotRunning& e) {
      EXPECT_EQ(e.what(), "no daemon at " + sock()) << what;
      // The cause differs from case to case, for example a missing file or a refused connection,
      // so only the presence of a real error code is checked.
      with_cause(e, [](const std::exception& c) { EXPECT_GT(error_code_of(c), 0); });
    }
    EXPECT_FALSE(cvn::is_running(sock())) << what;
    EXPECT_FALSE(cvn::is_running(fs::path{sock()})) << what;
  };
  expect_not_running("no socket file");
  ::close(raw_listener(sock()));
  expect_not_running("socket file nobody listens on");
  ::unlink(sock().c_str());
  start();
  server->close();
  expect_not_running("closed server");
}

TEST_F(ServerTest, ClientAgainstFakeServers) {
  fs::create_directories(fs::path(sock()).parent_path());
  struct Case {
    const char* what;
    std::string reply;  // what the fake server sends after reading the request
    bool silent;        // sends nothing, waits for the client to give up
    std::string error;  // expected ProtocolError text (prefix when it ends in ": "), or "" for success
  } cases[] = {
      {"closes without a reply", "", false, "invalid JSON: "},
      {"not an object", "[1]\n", false, "response must be a JSON object"},
      {"endless line", std::string(70000, 'x'), false, "message exceeds maximum length"},
      {"failure response", "{\"ok\": false, \"error\": \"x\"}\n", false, ""},
      {"object without ok", "{\"n\": 1}\r\n", false, ""},
      {"never answers", "", true, "timed out"},
  };
  for (const auto& c : cases) {
    ::unlink(sock().c_str());
    // The socket left by the previous case is unlinked first, since bind refuses a path that
    // already exists.
    int listener = raw_listener(sock());
    std::string request_seen;
    std::thread fake([&] {
      int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      timeval tv{10, 0};
      ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      char ch;
      while (::recv(conn, &ch, 1, 0) == 1 && ch != '\n') request_seen += ch;
      if (c.silent) {
        // Keeps the connection open without a word, so that the client's own time limit has to end
        // the wait. The 10 s limit on the connection bounds this read in turn.
        read_all(conn);  // until the client gives up and closes
      } else {
        // The client may hang up before it has taken the whole reply, as with the endless line.
        // The failed send is swallowed here because an exception leaving the thread would
        // terminate the process.
        try {
          send_raw(conn, c.reply);
        } catch (...) {
        }
      }
      ::close(conn);
    });
    auto t0 = Clock::now();
    const std::int64_t sent_at = cvn::monotonic_ms();
    try {
      Json got = cvn::SocketClient(sock()).request(cvn::menu_request());
      // Reached when the client returned a reply, which is right only for cases that expect no
      // error.
      EXPECT_EQ(c.error, "") << c.what;
      EXPECT_EQ(got, cvn::decode_response(c.reply)) << c.what;
    } catch (const cvn::ProtocolError& e) {
      if (c.error.ends_with(": "))
        EXPECT_THAT(e.what(), StartsWith(c.error)) << c.what;
      else
        EXPECT_EQ(e.what(), c.error) << c.what;
    } catch (const cvn::NotAnswering& e) {
      EXPECT_EQ(c.error, "timed out") << c.what << ": " << e.what();
      EXPECT_EQ(e.what(), "the running daemon does not answer (no reply from " + sock() + " within 2 s)");
      with_cause(e, [](const std::exception& cause) { EXPECT_EQ(error_code_of(cause), ETIMEDOUT); });
      EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(1900)) << c.what;
    }
    // Joined before request_seen is read, since the fake server's thread fills it without a lock.
    fake.join();
    ::close(listener);
    // The request goes out with the moment its client stops waiting: 2 s on.
    Json seen = Json::parse(request_seen);
    EXPECT_EQ(seen.size(), 2u) << request_seen;
    EXPECT_EQ(seen["cmd"], "menu") << c.what;
    ASSERT_TRUE(seen["deadline_ms"].is_number_integer()) << request_seen;
    // sent_at was taken just before the request, so the deadline cannot lie below sent_at + 2000;
    // the 500 ms above that allow for a slow machine.
    EXPECT_GE(seen["deadline_ms"].get<std::int64_t>(), sent_at + 2000) << c.what;
    EXPECT_LT(seen["deadline_ms"].get<std::int64_t>(), sent_at + 2500) << c.what;
  }
}

TEST_F(ServerTest, ClientTimeLimitsOnAFullQueue) {
  fs::create_directories(fs::path(sock()).parent_path());
  // Something listens but never accepts; once its queue is full a connect
  // waits, and only the time limit ends it.
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a = address_of(sock());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Even a backlog of 0 lets Linux queue a connection, so the queue has to be filled before a
  // connect will wait.
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> queued;
  for (int i = 0; i < 64; ++i) {
    // Non-blocking, so that a connect on the full queue fails at once and ends the loop. A
    // blocking one would hang the test here.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
      ::close(fd);
      break;
    }
    queued.push_back(fd);
  }
  // Makes sure that the loop ended on a full queue and not by running out of attempts; otherwise
  // the time checks below would mean nothing.
  ASSERT_LT(queued.size(), 64u);

  auto t0 = Clock::now();
  EXPECT_FALSE(cvn::is_running(sock()));
  auto probe = Clock::now() - t0;
  // The probe gives up sooner than a request does: it must have waited at least 400 ms, yet end
  // well before the client's 2 s.
  EXPECT_GE(probe, std::chrono::milliseconds(400));
  EXPECT_LT(probe, std::chrono::milliseconds(1900));

  // A client is told that the daemon is there but does not answer.
  t0 = Clock::now();
  try {
    cvn::SocketClient(sock()).request(cvn::menu_request());
    ADD_FAILURE();
  } catch (const cvn::NotAnswering& e) {
    EXPECT_EQ(e.what(), "the running daemon does not answer (" + sock() + " takes no connection within 2 s)");
    with_cause(e, [](const std::exception& c) { EXPECT_EQ(error_code_of(c), ETIMEDOUT); });
  }
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(1900));
  for (int fd : queued) ::close(fd);
  ::close(listener);
}

TEST_F(ServerTest, ClientSurvivesADaemonThatHangsUp) {
  fs::create_directories(fs::path(sock()).parent_path());
  int listener = raw_listener(sock());
  std::thread fake([&] {
    int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::close(conn);
  });
  // Too large to fit the socket buffers: the send meets the closed peer.
  Json big = cvn::menu_request();
  // One mebibyte, so the client is still sending when the other side closes after 50 ms without
  // having read anything.
  big["pad"] = std::string(1 << 20, 'p');
  try {
    cvn::SocketClient(sock()).request(big);
    ADD_FAILURE();
  } catch (const std::system_error& e) {
    // Which of the two appears depends on the state of the connection when it is closed, so both
    // are accepted. What matters is an exception in place of a SIGPIPE that ends the process.
    EXPECT_TRUE(e.code().value() == EPIPE || e.code().value() == ECONNRESET) << e.what();
  }
  fake.join();
  ::close(listener);
}

TEST_F(ServerTest, ManyClientsInARowAndAtOnce) {
  std::atomic<int> handled{0};
  start();
  behave = [&](const Json& r) {
    ++handled;
    return cvn::ok({{"n", r["n"]}});
  };
  ServeThread serving(*server);
  // The number comes back in the reply, so a reply delivered to the wrong client counts as wrong
  // even though it is well formed.
  auto ask = [&](int n) {
    Json req = cvn::menu_request();
    req["n"] = n;
    return cvn::SocketClient(sock()).request(req) == cvn::ok({{"n", n}});
  };
  int answered = 0;
  for (int i = 0; i < 200; ++i) answered += ask(i) ? 1 : 0;
  EXPECT_EQ(answered, 200);

  // Thread t sends the numbers from 1000 + 10t to 1009 + 10t. The 200 requests thus carry
  // different numbers from 1000 to 1199, clear of the 0 to 199 used in the sequential part.
  constexpr int kThreads = 20, kEach = 10;
  std::atomic<int> right{0}, failed{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t)
    clients.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        try {
          (ask(1000 + t * kEach + i) ? right : failed)++;
        } catch (...) {
          // Exceptions are counted, not passed on, since one leaving a client thread would
          // terminate the test process.
          ++failed;
        }
      }
    });
  for (auto& th : clients) th.join();
  EXPECT_EQ(right.load(), kThreads * kEach);
  EXPECT_EQ(failed.load(), 0);
  // 200 requests in a row and 200 at once make 400 handler calls, so none was lost and none was
  // handled twice.
  EXPECT_EQ(handled.load(), 200 + kThreads * kEach);
}

}  // namespace
