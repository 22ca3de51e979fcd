// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/config_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <exception>
#include <limits>
#include <optional>
#include <toml++/toml.h>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "cvn/core/stock_actions.hpp"
#include "cvn/core/status_badge.hpp"
#include "cvn/core/text.hpp"

namespace fs = std::filesystem;

namespace cvn::model {

// ================================================================ reading TOML

namespace {

std::string two_digits(unsigned v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

std::string pad(unsigned v, std::size_t width) {
  std::string s = std::to_string(v);
  while (s.size() < width) s.insert(s.begin(), '0');
  return s;
}

// Canonical TOML text of a date or time, for when the source text cannot be
// recovered.
std::string date_text(const toml::date& d) {
  return pad(d.year, 4) + "-" + two_digits(d.month) + "-" + two_digits(d.day);
}
std::string time_text(const toml::time& t) {
  std::string s = two_digits(t.hour) + ":" + two_digits(t.minute) + ":" + two_digits(t.second);
  if (t.nanosecond) {
    std::string frac = pad(t.nanosecond, 9);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    s += "." + frac;
  }
  return s;
}
std::string date_time_text(const toml::date_time& dt) {
  std::string s = date_text(dt.date) + "T" + time_text(dt.time);
  if (dt.offset) {
    int m = dt.offset->minutes;
    if (m == 0) {
      s += "Z";
    } else {
      s += m < 0 ? "-" : "+";
      unsigned a = static_cast<unsigned>(m < 0 ? -m : m);
      s += two_digits(a / 60) + ":" + two_digits(a % 60);
    }
  }
  return s;
}

// Turns toml++ nodes into stored values, putting table members back into
// source order.
class Converter {
 public:
  explicit Converter(std::string_view text) : text_(text) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') line_starts_.push_back(i + 1);
  }

  Value value(const toml::node& n) const {
    switch (n.type()) {
      case toml::node_type::table:
        return Value(table(*n.as_table()));
      case toml::node_type::array: {
        List out;
        for (const auto& e : *n.as_array()) out.push_back(value(e));
        return Value(std::move(out));
      }
      case toml::node_type::string:
        return Value(n.as_string()->get());
      case toml::node_type::integer:
        return Value(static_cast<std::int64_t>(n.as_integer()->get()));
      case toml::node_type::floating_point:
        return Value(n.as_floating_point()->get());
      case toml::node_type::boolean:
        return Value(n.as_boolean()->get());
      case toml::node_type::date:
        return Value(Datetime{source_text(n).value_or(date_text(n.as_date()->get()))});
      case toml::node_type::time:
        return Value(Datetime{source_text(n).value_or(time_text(n.as_time()->get()))});
      case toml::node_type::date_time:
        return Value(Datetime{source_text(n).value_or(date_time_text(n.as_date_time()->get()))});
      case toml::node_type::none:
        break;
    }
    return Value();
  }

  Table table(const toml::table& t) const {
    Table out;
    for (const auto& [key, node] : ordered(t)) out.set(std::string(key->str()), value(*node));
    return out;
  }

  // The members of a table in the order their keys stand in the source.
  static std::vector<std::pair<const toml::key*, const toml::node*>> ordered(const toml::table& t) {
    std::vector<std::pair<const toml::key*, const toml::node*>> members;
    for (const auto& [key, node] : t) members.emplace_back(&key, &node);
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
      const auto& pa = a.first->source().begin;
      const auto& pb = b.first->source().begin;
      return std::tie(pa.line, pa.column) < std::tie(pb.line, pb.column);
    });
    return members;
  }

 private:
  // The text between a node's begin and end; columns count code points.
  std::optional<std::string> source_text(const toml::node& n) const {
    const auto& r = n.source();
    if (r.begin.line == 0 || r.begin.line != r.end.line || r.end.column <= r.begin.column) return std::nullopt;
    auto begin = byte_offset(r.begin.line, r.begin.column);
    auto end = byte_offset(r.end.line, r.end.column);
    if (!begin || !end || *end <= *begin) return std::nullopt;
    std::string s(text_.substr(*begin, *end - *begin));
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    return s;
  }

  std::optional<std::size_t> byte_offset(std::size_t line, std::size_t column) const {
    if (line == 0 || line > line_starts_.size() || column == 0) return std::nullopt;
    std::size_t i = line_starts_[line - 1];
    for (std::size_t c = 1; c < column; ++c) {
      if (i >= text_.size() || text_[i] == '\n') return std::nullopt;
      ++i;
      while (i < text_.size() && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
  }

  std::string_view text_;
  std::vector<std::size_t> line_starts_;
};

// Refuses, before the parser sees it, text the parser could not take apart
// safely: toml++ builds and tears down nested tables recursively, so a header
// or dotted key some ten thousand levels deep overflows the stack.  The scan
// follows just enough of TOML (strings, comments, keys, brackets) to count how
// deep tables, inline tables and arrays nest; anything it does not understand
// is left for the parser to report.
class NestingScan {
 public:
  NestingScan(std::string_view text, std::string_view source) : t_(text.data()), n_(text.size()), source_(source) {}

  void run() {
    if (n_ > MAX_CONFIG_BYTES)
      throw ConfigError(std::string(source_) + ": larger than " + std::to_string(MAX_CONFIG_BYTES >> 20) +
                        " MiB; not read");
    while (i_ < n_) {
      const char c = t_[i_];
      if (c == '\n') {
        newline();
        if (open_.empty()) start_key(table_depth_);
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
      } else if (c == '#') {
        while (i_ < n_ && t_[i_] != '\n') ++i_;
      } else if (c == '"' || c == '\'') {
        skip_string();
      } else if (in_key_) {
        key_char(c);
      } else {
        value_char(c);
      }
    }
  }

 private:
  struct Open {
    char bracket;       // '[' array or '{' inline table
    std::size_t depth;  // depth of what it holds
  };

  void key_char(char c) {
    if (c == '[' && open_.empty() && key_depth_ == base_) {
      header();
    } else if (c == '.') {
      deeper(key_depth_);
      ++i_;
    } else if (c == '=') {
      in_key_ = false;
      value_depth_ = key_depth_;
      ++i_;
    } else if (c == '}') {
      close();  // an empty inline table
    } else {
      ++i_;
    }
  }

  void value_char(char c) {
    if (c == '[' || c == '{') {
      deeper(value_depth_);
      open_.push_back({c, value_depth_});
      ++i_;
      if (c == '{')
        start_key(value_depth_);
      else
        value_depth_ = open_.back().depth;
    } else if (c == ']' || c == '}') {
      close();
    } else if (c == ',') {
      ++i_;
      if (!open_.empty() && open_.back().bracket == '{')
        start_key(open_.back().depth);
      else if (!open_.empty())
        value_depth_ = open_.back().depth;
    } else {
      ++i_;
    }
  }

  // [a.b.c] or [[a.b.c]]: the depth of the table it opens.  A segment that
  // names an array of tables (opened by an earlier [[...]] header) goes one
  // level deeper, into its last element: each such header seen so far is
  // taken to be one.
  void header() {
    const std::size_t start = i_++;
    const bool array = i_ < n_ && t_[i_] == '[';
    if (array) ++i_;
    std::size_t segments = 1;
    while (i_ < n_ && t_[i_] != ']' && t_[i_] != '\n') {
      if (t_[i_] == '"' || t_[i_] == '\'') {
        skip_string();
        continue;
      }
      if (t_[i_] == '.') ++segments;
      ++i_;
    }
    while (i_ < n_ && t_[i_] == ']') ++i_;
    const std::size_t depth = segments + std::min(segments - 1, arrays_seen_) + (array ? 1 : 0);
    if (depth > MAX_CONFIG_NESTING) too_deep(start);
    if (array) ++arrays_seen_;
    table_depth_ = depth;
    start_key(table_depth_);
  }

  void close() {
    ++i_;
    if (open_.empty()) return;  // a stray bracket: the parser's to report
    const std::size_t held = open_.back().depth;
    open_.pop_back();
    value_depth_ = held - 1;
    in_key_ = false;
  }

  void start_key(std::size_t base) {
    in_key_ = true;
    base_ = base;
    key_depth_ = base;
  }

  void deeper(std::size_t& depth) {
    if (++depth > MAX_CONFIG_NESTING) too_deep(i_);
  }

  [[noreturn]] void too_deep(std::size_t at) const {
    throw ConfigError(std::string(source_) + ":" + std::to_string(line_) + ":" + std::to_string(column(at)) +
                      ": nested more than " + std::to_string(MAX_CONFIG_NESTING) + " levels deep; not read");
  }

  // Skips a basic or literal string, one-line or multi-line.
  void skip_string() {
    const char q = t_[i_];
    const bool basic = q == '"';
    if (at_triple(q)) {
      i_ += 3;
      while (i_ < n_) {
        const char c = t_[i_];
        if (basic && c == '\\') {
          skip_escape();
        } else if (c == '\n') {
          newline();
        } else if (at_triple(q)) {
          i_ += 3;
          // Up to two quotes right before the closing three belong to the text.
          for (int k = 0; k < 2 && i_ < n_ && t_[i_] == q; ++k) ++i_;
          return;
        } else {
          ++i_;
        }
      }
      return;
    }
    ++i_;
    while (i_ < n_ && t_[i_] != '\n') {
      const char c = t_[i_];
      if (basic && c == '\\') {
        skip_escape();
        continue;
      }
      ++i_;
      if (c == q) return;
    }
  }

  bool at_triple(char q) const { return i_ + 2 < n_ && t_[i_] == q && t_[i_ + 1] == q && t_[i_ + 2] == q; }

  // A backslash and the character it escapes; a line break stays to be counted.
  void skip_escape() {
    ++i_;
    if (i_ < n_ && t_[i_] != '\n') ++i_;
  }

  void newline() {
    ++i_;
    ++line_;
    line_start_ = i_;
  }

  // Columns count code points, as the parser's do.
  std::size_t column(std::size_t at) const {
    std::size_t col = 1;
    for (std::size_t k = line_start_; k < at && k < n_; ++k)
      if ((static_cast<unsigned char>(t_[k]) & 0xC0) != 0x80) ++col;
    return col;
  }

  const char* t_;  // plain indexing: this runs over every byte of the file
  std::size_t n_;
  std::string_view source_;
  std::size_t i_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;
  std::vector<Open> open_;
  std::size_t table_depth_ = 0;  // the table of the last header
  std::size_t arrays_seen_ = 0;  // [[...]] headers so far
  bool in_key_ = true;
  std::size_t base_ = 0;         // the table a key being read starts in
  std::size_t key_depth_ = 0;    // ... and how deep its dotted parts have gone
  std::size_t value_depth_ = 0;  // the table or array a value being read goes into
};

toml::table parse_document(std::string_view text, std::string_view source_name) {
  NestingScan(text, source_name).run();
  try {
    return toml::parse(text, source_name);
  } catch (const toml::parse_error& e) {
    const auto& b = e.source().begin;
    std::string where(source_name);
    if (b.line) where += ":" + std::to_string(b.line) + ":" + std::to_string(b.column);
    std::throw_with_nested(ConfigError(where + ": invalid TOML: " + std::string(e.description())));
  }
}

// Collects the problems of one load.
class Problems {
 public:
  explicit Problems(std::string_view source) : source_(source) {}
  void add(std::size_t line, const std::string& message) {
    std::string text(source_);
    if (line) text += ":" + std::to_string(line);
    items_.push_back(text + ": " + message);
  }
  std::vector<std::string> take() { return std::move(items_); }

 private:
  std::string source_;
  std::vector<std::string> items_;
};

std::size_t line_of(const toml::node& n) { return n.source().begin.line; }
std::size_t line_of(const toml::key& k) { return k.source().begin.line; }

void read_general(const toml::node& node, const Converter& conv, General& g, Problems& problems) {
  const toml::table* t = node.as_table();
  if (!t) {
    problems.add(line_of(node), "'general' must be a table: " + repr(conv.value(node)) + "; using the defaults");
    return;
  }
  for (const auto& [key, value] : Converter::ordered(*t)) {
    const std::string name(key->str());
    bool* flag = name == "tray_enabled"          ? &g.tray_enabled
                 : name == "start_on_login"      ? &g.start_on_login
                 : name == "confirm_before_exit" ? &g.confirm_before_exit
                                                 : nullptr;
    if (flag) {
      if (const auto* b = value->as_boolean()) {
        *flag = b->get();
      } else {
        problems.add(line_of(*key), "general: " + quote(name) + " must be true or false: " + repr(conv.value(*value)) +
                                        "; using " + (*flag ? "true" : "false"));
      }
    } else if (name == "status_badge_color") {
      if (const auto* s = value->as_string()) {
        // A colour the tray cannot draw is not kept, or Save would store it again.
        try {
          status_badge::normalize_hex_color(s->get());
          g.status_badge_color = s->get();
        } catch (const ValueError&) {
          problems.add(line_of(*key), "general: 'status_badge_color' is not a colour (#rrggbb): " +
                                          quote(s->get()) + "; using " + quote(g.status_badge_color));
        }
      } else {
        problems.add(line_of(*key), "general: 'status_badge_color' must be a string: " + repr(conv.value(*value)) +
                                        "; using " + quote(g.status_badge_color));
      }
    } else {
      problems.add(line_of(*key), "general: unknown setting " + quote(name) + " ignored");
    }
  }
}

void read_group_mnemonics(const toml::node& node, const Converter& conv, GroupMnemonics& out, Problems& problems) {
  const toml::table* t = node.as_table();
  if (!t) {
    problems.add(line_of(node), "'group_mnemonics' must be a table: " + repr(conv.value(node)) + "; ignored");
    return;
  }
  for (const auto& [key, value] : Converter::ordered(*t)) {
    std::string path(key->str());
    std::string m = text_form(conv.value(*value));
    if (length(m) != 1) {
      problems.add(line_of(*key), "group_mnemonics: mnemonic of group " + quote(path) +
                                      " must be a single character: " + quote(m) + "; ignored");
      continue;
    }
    out.set(std::move(path), std::move(m));
  }
}

void read_presets(const toml::node& node, const Converter& conv, std::vector<Preset>& out, Problems& problems) {
  const toml::array* a = node.as_array();
  if (!a) {
    problems.add(line_of(node), "'presets' must be an array of tables ([[presets]]): " + repr(conv.value(node)) +
                                    "; no presets loaded");
    return;
  }
  struct Seen {
    std::size_t index;
    std::size_t line;
  };
  std::unordered_map<std::string, Seen> seen;  // by id
  std::size_t index = 0;
  for (const auto& elem : *a) {
    ++index;
    const std::size_t line = line_of(elem);
    const Value v = conv.value(elem);
    std::string label = "preset " + std::to_string(index);
    if (v.is_table())
      if (const Value* id = v.as_table().find("id"); id && !id->is_none()) label += " (id " + quote(text_form(*id)) + ")";
    try {
      Preset p = parse_preset(v);
      const auto [first, fresh] = seen.try_emplace(p.id(), Seen{index, line});
      if (!fresh) {
        problems.add(line, label + ": id already used by preset " + std::to_string(first->second.index) + " (line " +
                               std::to_string(first->second.line) + "); this one is ignored");
        continue;
      }
      out.push_back(std::move(p));
    } catch (const PresetError& e) {
      problems.add(line, label + ": " + e.what());
    }
  }
}

}  // namespace

namespace detail {
Table parse_toml(std::string_view text, std::string_view source_name) {
  toml::table root = parse_document(text, source_name);
  return Converter(text).table(root);
}
}  // namespace detail

LoadResult config_from_toml(std::string_view text, std::string_view source_name) {
  toml::table root = parse_document(text, source_name);
  Converter conv(text);
  Problems problems(source_name);
  LoadResult out;
  for (const auto& [key, node] : Converter::ordered(root)) {
    const std::string name(key->str());
    if (name == "general") {
      read_general(*node, conv, out.config.general, problems);
    } else if (name == "group_mnemonics") {
      read_group_mnemonics(*node, conv, out.config.group_mnemonics, problems);
    } else if (name == "presets") {
      if (const toml::array* a = node->as_array(); a && a->size() > MAX_PRESETS)
        throw ConfigError(std::string(source_name) + ": " + std::to_string(a->size()) + " presets, more than the " +
                          std::to_string(MAX_PRESETS) + " a library may hold; not read");
      read_presets(*node, conv, out.config.presets, problems);
    } else {
      problems.add(line_of(*key), "unknown key " + quote(name) + " ignored");
    }
  }
  out.problems = problems.take();
  return out;
}

// ================================================================ writing TOML

namespace {

void require_utf8(std::string_view text) {
  if (to_utf8(to_u32(text)) != text) throw ConfigError("text is not valid UTF-8: " + quote(text));
}

std::string basic_string(std::string_view text) {
  require_utf8(text);
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : text) {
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
  if (key.empty()) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string toml_key(std::string_view key) { return is_bare_key(key) ? std::string(key) : basic_string(key); }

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
    std::string operator()(const Datetime& d) const { return d.text; }
  } visitor;
  return std::visit(visitor, v.storage());
}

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
      parse_preset(Value(preset_to_dict(p)));
    } catch (const PresetError& e) {
      std::throw_with_nested(ConfigError(preset_label(i + 1, p) + " cannot be saved: " + e.what()));
    }
    if (const auto [first, fresh] = ids.try_emplace(p.id(), i); !fresh)
      throw ConfigError("duplicate preset id " + quote(p.id()) + ": presets " + std::to_string(first->second + 1) +
                        " and " + std::to_string(i + 1));
  }
  std::unordered_set<std::string_view> paths;
  for (const auto& [path, m] : config.group_mnemonics) {
    if (length(m) != 1)
      throw ConfigError("mnemonic of group " + quote(path) + " must be a single character: " + quote(m));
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
  out += "\n[group_mnemonics]\n";
  for (const auto& [path, m] : config.group_mnemonics) out += toml_key(path) + " = " + basic_string(m) + "\n";
  for (const Preset& p : config.presets) {
    out += "\n[[presets]]\n";
    for (const auto& m : preset_to_dict(p)) out += toml_key(m.first) + " = " + toml_value(m.second) + "\n";
  }

  // What we wrote must read back as what we meant.
  LoadResult back = config_from_toml(out, "(written configuration)");
  Config expected = config;
  for (Preset& p : expected.presets) p = parse_preset(Value(preset_to_dict(p)));
  if (!back.problems.empty() || !(back.config == expected))
    throw ConfigError("the configuration does not read back as written" +
                      (back.problems.empty() ? std::string() : ": " + back.problems.front()));
  return out;
}

// ================================================================ starter library

namespace {

Value anchor(const char* a) { return Value(Table{{"anchor", Value(a)}}); }

Value explicit_pos(const char* x, const char* y, const char* ref) {
  Table t{{"x", Value(x)}, {"y", Value(y)}};
  if (std::string_view(ref) != "top-left") t.set("ref", Value(ref));
  return Value(std::move(t));
}

struct StarterBuilder {
  std::vector<Preset> presets;

  void place(const char* id, const char* name, const char* group, const char* mnemonic, const char* w, const char* h,
             Value pos, const char* basis = "outer") {
    Table t{{"id", Value(id)},
            {"name", Value(name)},
            {"size", Value(Table{{"w", Value(w)}, {"h", Value(h)}})},
            {"pos", std::move(pos)},
            {"basis", Value(basis)}};
    if (group) t.set("group", Value(group));
    if (mnemonic) t.set("mnemonic", Value(mnemonic));
    presets.push_back(parse_preset(Value(std::move(t))));
  }
  void action(const char* id, const char* name, const char* group, const char* mnemonic, std::string_view action) {
    presets.push_back(parse_preset(Value(Table{{"id", Value(id)},
                                               {"name", Value(name)},
                                               {"action", Value(action)},
                                               {"group", Value(group)},
                                               {"mnemonic", Value(mnemonic)}})));
  }
  void templ(const char* id, const char* name, const char* w, const char* h, Value pos) {
    presets.push_back(parse_preset(Value(Table{{"id", Value(id)},
                                               {"name", Value(name)},
                                               {"size", Value(Table{{"w", Value(w)}, {"h", Value(h)}})},
                                               {"pos", std::move(pos)},
                                               {"basis", Value("outer")},
                                               {"is_template", Value(true)}})));
  }
};

}  // namespace

Config starter_config() {
  StarterBuilder b;
  const Value keep("keep");

  // Exact sizes of the client area, the window staying where it is.
  struct Res {
    const char* id;
    const char* name;
    const char* w;
    const char* h;
  };
  static constexpr Res RESOLUTIONS[] = {
      {"resolution-3840x2160", "3840 × 2160 (4K UHD)", "3840px", "2160px"},
      {"resolution-2560x1440", "2560 × 1440 (QHD)", "2560px", "1440px"},
      {"resolution-1920x1080", "1920 × 1080 (Full HD)", "1920px", "1080px"},
      {"resolution-1600x900", "1600 × 900 (HD+)", "1600px", "900px"},
      {"resolution-1366x768", "1366 × 768", "1366px", "768px"},
      {"resolution-1280x720", "1280 × 720 (HD)", "1280px", "720px"},
      {"resolution-1024x768", "1024 × 768 (XGA)", "1024px", "768px"},
      {"resolution-800x600", "800 × 600 (SVGA)", "800px", "600px"},
      {"resolution-640x480", "640 × 480 (VGA)", "640px", "480px"},
  };
  for (const auto& r : RESOLUTIONS) b.place(r.id, r.name, "Resolution", nullptr, r.w, r.h, keep, "client");

  b.place("center", "Center", "Center", "c", "keep", "keep", anchor("center"));
  b.place("center-50", "Center 50%", "Center", "5", "50%", "50%", anchor("center"));
  b.place("center-70", "Center 70%", "Center", "7", "70%", "70%", anchor("center"));
  // Beside the vertical centre line: the left edge, or the right edge, at the middle.
  b.place("center-right-of", "Right of Center", "Center", "r", "40%", "70%", explicit_pos("50%", "15%", "top-left"));
  b.place("center-left-of", "Left of Center", "Center", "l", "40%", "70%", explicit_pos("50%", "15%", "top-right"));

  b.place("halves-left", "Left Half", "Halves", "l", "50%", "100%", anchor("center-left"));
  b.place("halves-right", "Right Half", "Halves", "r", "50%", "100%", anchor("center-right"));
  b.place("halves-top", "Top Half", "Halves", "t", "100%", "50%", anchor("top-center"));
  b.place("halves-bottom", "Bottom Half", "Halves", "b", "100%", "50%", anchor("bottom-center"));

  b.place("thirds-left", "Left Third", "Thirds", "l", "33.3333%", "100%", anchor("center-left"));
  b.place("thirds-center", "Center Third", "Thirds", "c", "33.3333%", "100%", anchor("center"));
  b.place("thirds-right", "Right Third", "Thirds", "r", "33.3333%", "100%", anchor("center-right"));

  // Corners and grid cells take the numeric keypad's layout as mnemonics.
  b.place("quarters-top-left", "Top Left", "Quarters", "7", "50%", "50%", anchor("top-left"));
  b.place("quarters-top-right", "Top Right", "Quarters", "9", "50%", "50%", anchor("top-right"));
  b.place("quarters-bottom-left", "Bottom Left", "Quarters", "1", "50%", "50%", anchor("bottom-left"));
  b.place("quarters-bottom-right", "Bottom Right", "Quarters", "3", "50%", "50%", anchor("bottom-right"));

  struct Cell {
    const char* id;
    const char* name;
    const char* mnemonic;
    const char* anchor;
  };
  static constexpr Cell SIXTHS[] = {
      {"sixths-top-left", "Top Left", "7", "top-left"},
      {"sixths-top-center", "Top Center", "8", "top-center"},
      {"sixths-top-right", "Top Right", "9", "top-right"},
      {"sixths-bottom-left", "Bottom Left", "1", "bottom-left"},
      {"sixths-bottom-center", "Bottom Center", "2", "bottom-center"},
      {"sixths-bottom-right", "Bottom Right", "3", "bottom-right"},
  };
  for (const auto& c : SIXTHS) b.place(c.id, c.name, "Sixths", c.mnemonic, "33.3333%", "50%", anchor(c.anchor));

  static constexpr Cell MOVES[] = {
      {"move-top-left", "Top Left", "7", "top-left"},
      {"move-top-center", "Top Center", "8", "top-center"},
      {"move-top-right", "Top Right", "9", "top-right"},
      {"move-center-left", "Center Left", "4", "center-left"},
      {"move-center", "Center", "5", "center"},
      {"move-center-right", "Center Right", "6", "center-right"},
      {"move-bottom-left", "Bottom Left", "1", "bottom-left"},
      {"move-bottom-center", "Bottom Center", "2", "bottom-center"},
      {"move-bottom-right", "Bottom Right", "3", "bottom-right"},
  };
  for (const auto& c : MOVES) b.place(c.id, c.name, "Move", c.mnemonic, "keep", "keep", anchor(c.anchor));

  static constexpr const char* ACTION_MNEMONICS[] = {"m", "r", "n", "a", "f", "c", "k"};
  static_assert(std::size(ACTION_MNEMONICS) == WINDOW_ACTION_LABELS.size());
  for (std::size_t i = 0; i < WINDOW_ACTION_LABELS.size(); ++i) {
    const auto& [action, label] = WINDOW_ACTION_LABELS[i];
    const std::string id = "window-" + std::string(action);
    const std::string name(label);
    b.action(id.c_str(), name.c_str(), "Window", ACTION_MNEMONICS[i], action);
  }

  // Starting points for new presets (never shown in menus).
  b.templ("template-column", "Right Column 30%", "30%", "100%", anchor("top-right"));
  b.templ("template-corner-offset", "Offset from Corner", "40%", "40%", explicit_pos("5%", "5%", "bottom-right"));

  Config c;
  c.presets = std::move(b.presets);
  c.group_mnemonics = GroupMnemonics{{"Resolution", "r"}, {"Center", "c"},   {"Halves", "h"}, {"Thirds", "t"},
                                     {"Quarters", "q"},   {"Sixths", "s"},   {"Move", "m"},   {"Window", "w"}};
  return c;
}

// ================================================================ files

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

// A whole file and its status when it was read.
struct FileText {
  std::string text;
  struct stat st;
};

std::string file_kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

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
  return pad(static_cast<unsigned>(tm.tm_year + 1900), 4) + two_digits(static_cast<unsigned>(tm.tm_mon + 1)) +
         two_digits(static_cast<unsigned>(tm.tm_mday)) + "-" + two_digits(static_cast<unsigned>(tm.tm_hour)) +
         two_digits(static_cast<unsigned>(tm.tm_min)) + two_digits(static_cast<unsigned>(tm.tm_sec));
}

// Keeps the text of a file that is about to be replaced beside it.
void keep_copy(const fs::path& target, std::string_view text, std::optional<mode_t> mode) {
  const std::string base = target.string() + ".bad-" + local_stamp();
  for (int n = 0; n < 1000; ++n) {
    fs::path copy = n ? fs::path(base + "-" + std::to_string(n)) : fs::path(base);
    if (write_new_file(copy, text, mode)) return;
  }
  throw_os_error(EEXIST, "cannot find a free name to keep " + target.string());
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

}  // namespace

namespace detail {
void set_file_step_hook(FileStepHook hook) { step_hook() = std::move(hook); }
}  // namespace detail

void save_config(const fs::path& path, const Config& config) {
  const std::string text = config_to_toml(config);
  const fs::path target = follow_links(path);
  if (target.has_parent_path()) make_dirs(target.parent_path());

  std::optional<mode_t> mode;
  if (std::optional<FileText> old = read_file(target)) {
    // A file its owner made read-only stays as it is (renaming over it would
    // succeed all the same: the directory is writable).
    if (!(old->st.st_mode & S_IWUSR) || (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES))
      throw_os_error(EACCES, "cannot save to " + target.string() + ": the file is read-only");
    mode = old->st.st_mode & 07777;
    bool clean = false;
    try {
      clean = config_from_toml(old->text, target.string()).problems.empty();
    } catch (const ConfigError&) {
      clean = false;
    }
    if (!clean) keep_copy(target, old->text, mode);
  }
  replace_file(target, text, mode);
}

LoadResult load_config(const fs::path& path) {
  if (std::optional<FileText> file = read_file(follow_links(path))) return config_from_toml(file->text, path.string());
  LoadResult out;
  out.config = starter_config();
  save_config(path, out.config);
  out.created = true;
  return out;
}

}  // namespace cvn::model
