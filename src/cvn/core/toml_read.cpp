// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Reading a configuration from TOML text.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <toml++/toml.h>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "cvn/core/config_file.hpp"
#include "cvn/core/status_badge.hpp"
#include "cvn/core/text.hpp"
#include "cvn/core/toml_nesting.hpp"

namespace cvn::model {

namespace {

// Turns TOML text into stored values, and into a loaded configuration. Both entry points parse the
// text after a nesting check and then walk the toml++ tree through a Converter, which needs the
// same text again to restore source order and the spelling of dates. For a configuration, each
// known top-level key goes to its own reader, and the readers share one Problems collector, so a
// bad entry is reported and ignored or left at its default while the rest still loads. Text that
// is too large, too deeply nested, malformed or over the preset limit throws ConfigError, and no
// partial result comes back.
std::string two_digits(unsigned v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// A number already wider than `width` is kept whole, never cut.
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
    // Padded to nine digits first because the leading zeros carry place value: 5000000 ns becomes
    // "005000000", and dropping the trailing zeros leaves ".005".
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
      // The sign is already written, so hours and minutes are split from the magnitude: -330 gives
      // "-", then 330 / 60 and 330 % 60, "05:30".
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
  // `text` must be the very text the nodes were parsed from, since their positions are looked up
  // in it, and must outlive the converter, which keeps only a view.
  explicit Converter(std::string_view text) : text_(text) {
    // Entry k holds the byte offset where line k + 1 starts: "a\nb" gives 0 and 2.
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') line_starts_.push_back(i + 1);
  }

  // Recurses through arrays here and through table() for tables; the nesting check in
  // parse_document is what bounds the depth.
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
        // The user's own spelling is preferred, so a time written 07:32:00.500 keeps its zeros;
        // the rebuilt form would end in .5.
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
    // A date or time starts with a digit; anything else means the region is not the bare value,
    // and the caller falls back to the canonical text.
    if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
    return s;
  }

  // Line and column count from 1. Each step passes one code point, lead byte and continuation
  // bytes together: in "é = 1", column 3 is byte 3 of the line, as é takes two. The column just
  // past the last character is accepted, because a region's end is exclusive; one further gives
  // nullopt.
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

toml::table parse_document(std::string_view text, std::string_view source_name) {
  // Has to come before toml::parse, which would otherwise already have built the deep tree. Its
  // ConfigError reaches the caller unchanged.
  detail::check_nesting(text, source_name);
  try {
    return toml::parse(text, source_name);
  } catch (const toml::parse_error& e) {
    const auto& b = e.source().begin;
    std::string where(source_name);
    if (b.line) where += ":" + std::to_string(b.line) + ":" + std::to_string(b.column);
    // The parser's exception stays attached as the nested one, while callers need to catch only
    // ConfigError.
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
  // Empties the collector, so it is called once, after the last reader has finished.
  std::vector<std::string> take() { return std::move(items_); }

 private:
  std::string source_;
  std::vector<std::string> items_;
};

std::size_t line_of(const toml::node& n) { return n.source().begin.line; }
std::size_t line_of(const toml::key& k) { return k.source().begin.line; }

// `g` must arrive holding the defaults: a rejected value leaves its field untouched, and the
// message names the field's current value as the one in use.
void read_general(const toml::node& node, const Converter& conv, General& g, Problems& problems) {
  const toml::table* t = node.as_table();
  if (!t) {
    problems.add(line_of(node), "'general' must be a table: " + repr(conv.value(node)) + "; using the defaults");
    return;
  }
  for (const auto& [key, value] : Converter::ordered(*t)) {
    const std::string name(key->str());
    // Picks the field to write so that the three switches share one type check; nullptr sends the
    // name on to the other settings.
    bool* flag = name == "tray_enabled"          ? &g.tray_enabled
                 : name == "start_on_login"      ? &g.start_on_login
                 : name == "confirm_before_exit" ? &g.confirm_before_exit
                                                 : nullptr;
    if (flag) {
      // No conversion is made: 1 or "true" in quotes is reported, not taken as true.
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
          // Called only for the ValueError it throws on a bad colour; what gets stored is the text
          // as the user wrote it.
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
    // Counted in code points, so "é" as one code point passes although it takes two bytes, while
    // an empty text or a letter followed by a combining mark is refused.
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
    // Counts faulty and duplicate entries too, so the number in a message is the preset's position
    // in the source, from 1.
    ++index;
    const std::size_t line = line_of(elem);
    const Value v = conv.value(elem);
    std::string label = "preset " + std::to_string(index);
    // The id is looked up before parsing so that a preset parse_preset rejects can still be named
    // by it.
    if (v.is_table())
      if (const Value* id = v.as_table().find("id"); id && !id->is_none()) label += " (id " + quote(text_form(*id)) + ")";
    try {
      Preset p = parse_preset(v);
      // The first preset with an id keeps it, as try_emplace leaves an existing entry alone; a
      // third duplicate is therefore also told of the first. Since this runs after parse_preset, a
      // rejected preset does not claim its id, and a later valid one with the same id loads.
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
// Keeps every key, with none of the name, type or limit checks config_from_toml makes.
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
  // Visiting keys in source order makes the problems of different sections come out in that order
  // too.
  for (const auto& [key, node] : Converter::ordered(root)) {
    const std::string name(key->str());
    if (name == "general") {
      read_general(*node, conv, out.config.general, problems);
    } else if (name == "group_mnemonics") {
      read_group_mnemonics(*node, conv, out.config.group_mnemonics, problems);
    } else if (name == "presets") {
      // Counts all entries, faulty ones included, before any is read, and refuses the whole load
      // instead of cutting the list. A value that is not an array passes on to read_presets, which
      // reports it.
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

}  // namespace cvn::model
