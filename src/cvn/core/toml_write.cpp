// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Writing a configuration as TOML text.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "cvn/core/config_file.hpp"
#include "cvn/core/text.hpp"

namespace cvn::model {

namespace {

// Turns a configuration into TOML text and checks the text by reading it back. config_to_toml
// first lets check_storable refuse what cannot be stored, then writes the general settings, the
// mnemonics and one table per preset. Keys go through toml_key and values through toml_value or
// basic_string, which checks the encoding before it escapes. The finished text is parsed again and
// returned only when it gives the same configuration. A refusal is thrown, so no partial text
// reaches the caller.
void require_utf8(std::string_view text) {
  // Decoding and encoding again gives the same bytes only for valid text; whatever the decoder had
  // to change shows up as a difference.
  if (to_utf8(to_u32(text)) != text) throw ConfigError("text is not valid UTF-8: " + quote(text));
}

std::string basic_string(std::string_view text) {
  require_utf8(text);
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up are negative: they would pass the control character
    // test below and index HEX out of range. As unsigned they reach the last branch, so multi-byte
    // characters are copied unescaped.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          out += "\\u00";
          out += HEX[u >> 4];
          out += HEX[u & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

bool is_bare_key(std::string_view key) {
  // all_of is true for an empty range, so without this an empty key would be written as nothing
  // instead of "".
  if (key.empty()) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string toml_key(std::string_view key) { return is_bare_key(key) ? std::string(key) : basic_string(key); }

// Picks the overload by the alternative held. Lists and tables call back into this function for
// their elements, so nesting of any depth comes out on one line.
std::string toml_value(const Value& v) {
  struct {
    std::string operator()(std::monostate) const { throw ConfigError("an absent value cannot be stored in TOML"); }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    // inf, -inf, nan, 0.5, 1280.0, 1e+16: each is a TOML float as it stands.
    std::string operator()(double d) const { return repr_double(d); }
    std::string operator()(const std::string& s) const { return basic_string(s); }
    std::string operator()(const List& l) const {
      std::string out = "[";
      for (std::size_t i = 0; i < l.size(); ++i) out += (i ? ", " : "") + toml_value(l[i]);
      return out + "]";
    }
    // Writes an inline table, such as { w = "50%", n = 2 }, so that a table nested in a preset
    // stays a value of its key and needs no header of its own.
    std::string operator()(const Table& t) const {
      if (t.empty()) return "{}";
      std::string out = "{ ";
      bool first = true;
      for (const auto& m : t) {
        out += (first ? "" : ", ") + toml_key(m.first) + " = " + toml_value(m.second);
        first = false;
      }
      return out + " }";
    }
    // Written without quotes: with them it would read back as a string, not as a date or time.
    std::string operator()(const Datetime& d) const { return d.text; }
  } visitor;
  return std::visit(visitor, v.storage());
}

// The index is printed as given, so callers pass a position counted from one.
std::string preset_label(std::size_t index, const Preset& p) {
  return "preset " + std::to_string(index) + " (id " + quote(p.id()) + ")";
}

// Refuses what the reader would refuse or could not tell apart.
void check_storable(const Config& config) {
  if (config.presets.size() > MAX_PRESETS)
    throw ConfigError(std::to_string(config.presets.size()) + " presets, more than the " + std::to_string(MAX_PRESETS) +
                      " a library may hold");
  std::unordered_map<std::string_view, std::size_t> ids;  // to the first preset with it
  for (std::size_t i = 0; i < config.presets.size(); ++i) {
    const Preset& p = config.presets[i];
    try {
      // The parsed preset is thrown away; only the exception matters. It uses the same dictionary
      // form that is written later.
      parse_preset(Value(preset_to_dict(p)));
    } catch (const PresetError& e) {
      // The PresetError stays nested inside the new error, so a caller can still reach the cause.
      std::throw_with_nested(ConfigError(preset_label(i + 1, p) + " cannot be saved: " + e.what()));
    }
    // try_emplace leaves an existing entry alone, so the message names the first holder: the same
    // id at indexes 0 and 2 gives "presets 1 and 3".
    if (const auto [first, fresh] = ids.try_emplace(p.id(), i); !fresh)
      throw ConfigError("duplicate preset id " + quote(p.id()) + ": presets " + std::to_string(first->second + 1) +
                        " and " + std::to_string(i + 1));
  }
  std::unordered_set<std::string_view> paths;
  for (const auto& [path, m] : config.group_mnemonics) {
    if (length(m) != 1)
      throw ConfigError("mnemonic of group " + quote(path) + " must be a single character: " + quote(m));
    // The mnemonics are a sequence of pairs and may repeat a path; written out, that would be a
    // duplicate key, which TOML forbids.
    if (!paths.insert(path).second) throw ConfigError("group " + quote(path) + " has more than one mnemonic");
  }
}

}  // namespace

std::string config_to_toml(const Config& config) {
  check_storable(config);
  const General& g = config.general;
  std::string out =
      "# Corvane configuration.  Corvane rewrites this file when its settings are\n"
      "# saved; comments are not kept.\n"
      "\n[general]\n";
  out += "tray_enabled = " + toml_value(Value(g.tray_enabled)) + "\n";
  out += "start_on_login = " + toml_value(Value(g.start_on_login)) + "\n";
  out += "confirm_before_exit = " + toml_value(Value(g.confirm_before_exit)) + "\n";
  out += "status_badge_color = " + basic_string(g.status_badge_color) + "\n";
  // A key belongs to the last header above it, so each section must be complete before the next
  // header is written.
  out += "\n[group_mnemonics]\n";
  for (const auto& [path, m] : config.group_mnemonics) out += toml_key(path) + " = " + basic_string(m) + "\n";
  for (const Preset& p : config.presets) {
    out += "\n[[presets]]\n";
    for (const auto& m : preset_to_dict(p)) out += toml_key(m.first) + " = " + toml_value(m.second) + "\n";
  }

  // What we wrote must read back as what we meant.
  LoadResult back = config_from_toml(out, "(written configuration)");
  Config expected = config;
  // Parsing may bring a preset into another form than the one held in memory. The expected side
  // takes the same route, so only a loss in the TOML text counts as a difference.
  for (Preset& p : expected.presets) p = parse_preset(Value(preset_to_dict(p)));
  if (!back.problems.empty() || !(back.config == expected))
    throw ConfigError("the configuration does not read back as written" +
                      (back.problems.empty() ? std::string() : ": " + back.problems.front()));
  return out;
}

}  // namespace cvn::model
