// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Feeds arbitrary text to the configuration reader: a refusal of the whole
// text must be a ConfigError, whatever it takes must nest no deeper than its
// limit, whatever loads must be storable (config_to_toml checks that its text
// reads back), and a second write gives the same text.
//
// Texts far larger than an input are built by repetition: an input holding
// two NUL bytes (which no TOML text may hold) reads as
//   head NUL piece NUL k tail
// and stands for head, then piece 2^(k % 18) times, then tail, up to 256 KiB
// (deep enough to have overflowed a parser's stack).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cvn/core/config_file.hpp"

namespace {

std::string expand(std::string_view in) {
  const auto first = in.find('\0');
  const auto second = first == std::string_view::npos ? first : in.find('\0', first + 1);
  if (second == std::string_view::npos || second + 1 >= in.size()) return std::string(in);
  const std::string_view head = in.substr(0, first);
  const std::string_view piece = in.substr(first + 1, second - first - 1);
  const std::size_t times = std::size_t{1} << (static_cast<unsigned char>(in[second + 1]) % 18);
  const std::string_view tail = in.substr(second + 2);
  const std::size_t cap = std::size_t{256} << 10;
  std::string out(head);
  for (std::size_t i = 0; i < times && out.size() < cap; ++i) out += piece;
  out += tail;
  if (out.size() > cap) out.resize(cap);
  return out;
}

std::size_t depth(const cvn::Value& v) {
  std::size_t deepest = 0;
  if (v.is_table())
    for (const auto& m : v.as_table()) deepest = std::max(deepest, depth(m.second));
  else if (v.is_list())
    for (const auto& e : v.as_list()) deepest = std::max(deepest, depth(e));
  else
    return 0;
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cvn::model;
  const std::string text = expand(std::string_view(reinterpret_cast<const char*>(data), size));
  LoadResult loaded;
  try {
    if (depth(cvn::Value(detail::parse_toml(text, "fuzz.toml"))) - 1 > MAX_CONFIG_NESTING) std::abort();
    loaded = config_from_toml(text, "fuzz.toml");
  } catch (const ConfigError&) {
    return 0;
  }
  const std::string written = config_to_toml(loaded.config);
  LoadResult back = config_from_toml(written, "written.toml");
  if (!back.problems.empty() || config_to_toml(back.config) != written) std::abort();
  return 0;
}
