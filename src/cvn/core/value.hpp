// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// A stored value: what the configuration file reader hands to the preset
// reader.  Absent, truth value, integer, floating-point number, text, list,
// table (members kept in file order, never sorted), or a date/time that the
// file format has (kept as its own text).
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace cvn {

// Hashes any text form alike, so that maps keyed by std::string can be
// searched with a std::string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Key -> position in an insertion-ordered vector; keeps lookups of wide
// tables (a file may hold hundreds of thousands of keys) constant-time.
using PositionIndex = std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>>;

class Value;

using List = std::vector<Value>;

// A table keeps its members in insertion order.  Keys are unique: set()
// replaces the value of an existing key in place.
class Table {
 public:
  struct Member;  // {first: key, second: value}; defined below Value
  using const_iterator = std::vector<Member>::const_iterator;

  Table();
  Table(std::initializer_list<Member> members);
  Table(const Table&);
  Table(Table&&) noexcept;
  Table& operator=(const Table&);
  Table& operator=(Table&&) noexcept;
  ~Table();

  const Value* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  void set(std::string key, Value value);
  std::size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;
  friend bool operator==(const Table&, const Table&);

 private:
  std::vector<Member> members_;
  PositionIndex index_;
};

// A date or time of the file format, kept as the text the file held.
struct Datetime {
  std::string text;
  friend bool operator==(const Datetime&, const Datetime&) = default;
};

class Value {
 public:
  using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, List, Table, Datetime>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(static_cast<std::int64_t>(i)) {}
  Value(std::int64_t i) : v_(i) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(List l) : v_(std::move(l)) {}
  Value(Table t) : v_(std::move(t)) {}
  Value(Datetime d) : v_(std::move(d)) {}

  bool is_none() const { return std::holds_alternative<std::monostate>(v_); }
  bool is_bool() const { return std::holds_alternative<bool>(v_); }
  bool is_int() const { return std::holds_alternative<std::int64_t>(v_); }
  bool is_double() const { return std::holds_alternative<double>(v_); }
  bool is_text() const { return std::holds_alternative<std::string>(v_); }
  bool is_list() const { return std::holds_alternative<List>(v_); }
  bool is_table() const { return std::holds_alternative<Table>(v_); }

  bool as_bool() const { return std::get<bool>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  const std::string& as_text() const { return std::get<std::string>(v_); }
  const List& as_list() const { return std::get<List>(v_); }
  const Table& as_table() const { return std::get<Table>(v_); }
  const Storage& storage() const { return v_; }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  Storage v_;
};

struct Table::Member {
  std::string first;
  Value second;
  friend bool operator==(const Member&, const Member&) = default;
};

// Quoted printable form: 'text', 7, 1.5, True, None, [1, 2], {'w': '50%'}.
std::string repr(const Value& v);
// Text form: a text unchanged, anything else its quoted printable form.
std::string text_form(const Value& v);
// Truth value: false for False, 0, 0.0, '', [], {} and None; true otherwise.
bool truth(const Value& v);

}  // namespace cvn
