// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Feeds arbitrary bytes to the command channel's decoders and, through a
// socket pair, to its line reader.  Every refusal must be a ProtocolError;
// whatever decodes must encode to one ASCII line that decodes to the same
// value; the line reader must stop exactly where its chunk arithmetic says.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "cvn/core/cmdlink.hpp"
#include "cvn/core/text.hpp"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void round_trip(const cvn::Json& value) {
  const std::string line = cvn::encode_response(value);
  require(!line.empty() && line.back() == '\n');
  for (std::size_t i = 0; i + 1 < line.size(); ++i)
    require(static_cast<unsigned char>(line[i]) < 0x80 && line[i] != '\n');
  require(cvn::encode_request(value) == line);
  require(cvn::decode_response(line) == value);
}

void decode_both(std::string_view text) {
  try {
    cvn::Json request = cvn::decode_request(text);
    require(request.is_object() && request.contains("cmd"));
    round_trip(request);
  } catch (const cvn::ProtocolError&) {
  }
  try {
    round_trip(cvn::decode_response(text));
  } catch (const cvn::ProtocolError&) {
  }
}

// What the line reader must return for `sent` followed by the peer's close,
// when every receive gets as much as is queued (absent: too long).
std::optional<std::string> expected_line(const std::string& sent) {
  std::size_t total = 0;
  while (total < sent.size()) {
    std::size_t n = std::min(cvn::detail::RECV_CHUNK, sent.size() - total);
    bool has_lf = std::memchr(sent.data() + total, '\n', n) != nullptr;
    total += n;
    if (has_lf) break;
    if (total > cvn::detail::MAX_MESSAGE_BYTES) return std::nullopt;
  }
  return cvn::to_utf8(cvn::to_u32(std::string_view(sent).substr(0, total)));
}

void read_through_socket(const std::uint8_t* data, std::size_t size) {
  // The first byte repeats the rest, so that long lines are reached.
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string sent;
  const std::size_t reps = 1 + data[0] % 64;
  for (std::size_t i = 0; i < reps && sent.size() + body.size() <= 72000; ++i) sent += body;

  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) return;
  std::size_t off = 0;
  while (off < sent.size()) {
    ssize_t n = ::send(sv[0], sent.data() + off, sent.size() - off, MSG_NOSIGNAL);
    require(n > 0);
    off += static_cast<std::size_t>(n);
  }
  ::shutdown(sv[0], SHUT_WR);

  std::optional<std::string> want = expected_line(sent);
  try {
    std::string got = cvn::detail::readline(sv[1]);
    require(want && got == *want);
    require(cvn::to_utf8(cvn::to_u32(got)) == got);
    decode_both(got);
  } catch (const cvn::ProtocolError& e) {
    require(!want && std::string(e.what()) == "message exceeds maximum length");
  }
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  decode_both(std::string_view(reinterpret_cast<const char*>(data), size));
  read_through_socket(data, size);
  return 0;
}
