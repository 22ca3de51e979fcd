// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Feeds arbitrary stored values to the preset reader: every refusal must be a
// PresetError, and whatever it accepts must survive a write and a re-read.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cvn/core/preset.hpp"

namespace {

// Past the end byte() gives 0, so make_value needs no length checks: once the input runs out, each
// further value takes case 0 and is null.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ >= end_; }
  std::uint8_t byte() { return empty() ? 0 : *p_++; }
  std::string text() {
    // The length is 0 to 23; a text cut short by the end of the input is kept as it stands.
    std::size_t n = byte() % 24;
    std::string s;
    while (n-- && !empty()) s.push_back(static_cast<char>(byte()));
    return s;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// Order matters: table keys are drawn from the first 15 words, "id" to "anchor", so a new key
// belongs among them and the 15 in make_value must grow with it.
const char* const kWords[] = {"id",     "name",  "size",  "pos",  "basis", "group",    "mnemonic", "is_template",
                              "action", "w",     "h",     "x",    "y",     "ref",      "anchor",   "keep",
                              "50%",    "10px",  "center", "kill", "outer", "client",  "top-right", "1e999%",
                              "A/B",    "-5%",   " Keep ", "1_0px", "maximize", "bottom-left", "", "é"};

cvn::Value make_value(Bytes& in, int depth) {
  using cvn::Value;
  // Lists and tables are cases 7 and 8, which the smaller modulus leaves out from depth 5 on; this
  // bounds the recursion.
  switch (in.byte() % (depth > 4 ? 7 : 9)) {
    case 0: return Value();
    case 1: return Value(static_cast<bool>(in.byte() & 1));
    case 2: {
      std::int64_t v = 0;
      for (int i = 0; i < 8; ++i) v = (v << 8) | in.byte();
      // An even byte keeps only the lowest eight bits as a signed number, so small values turn up
      // often: a last byte of 0xF6 gives -10.
      return Value(in.byte() & 1 ? v : static_cast<std::int64_t>(static_cast<std::int8_t>(v)));
    }
    case 3: {
      std::uint64_t bits = 0;
      for (int i = 0; i < 8; ++i) bits = (bits << 8) | in.byte();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return Value(d);
    }
    case 4: return Value(in.text());
    case 5:
    case 6: return Value(kWords[in.byte() % (sizeof kWords / sizeof *kWords)]);
    case 7: {
      cvn::List l;
      for (int n = in.byte() % 4; n > 0; --n) l.push_back(make_value(in, depth + 1));
      return Value(std::move(l));
    }
    default: {
      cvn::Table t;
      for (int n = in.byte() % 10; n > 0; --n) {
        // A byte whose low three bits are zero, such as 8, gives a free text as key; any other
        // picks a known word.
        std::string key = in.byte() & 7 ? kWords[in.byte() % 15] : in.text();
        t.set(std::move(key), make_value(in, depth + 1));
      }
      return Value(std::move(t));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  cvn::Value v = make_value(in, 0);
  cvn::Value copy = v;
  try {
    // Only PresetError is caught below; any other exception leaves the function and ends the fuzz
    // run as a crash.
    cvn::model::Preset p = cvn::model::parse_preset(v);
    cvn::model::Preset again = cvn::model::parse_preset(cvn::model::preset_to_dict(p));
    // The second reading is compared with the third, not the first.
    if (cvn::model::parse_preset(cvn::model::preset_to_dict(again)) != again) std::abort();
  } catch (const cvn::model::PresetError&) {
  }
  if (cvn::repr(v) != cvn::repr(copy)) std::abort();  // the reader never changes its input (NaN-safe compare)
  return 0;
}
