// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/value.hpp"

#include "cvn/core/text.hpp"

namespace cvn {

// Keeps tables in insertion order and gives stored values their printable and truth forms. A Table
// holds its members in a vector and their positions in an index; set() changes both, and find()
// relies on their agreeing. The printable form visits the variant and calls itself for nested
// lists and tables. The special members are defaulted here because Member is still incomplete
// inside the class.
Table::Table() = default;
Table::Table(const Table&) = default;
Table::Table(Table&&) noexcept = default;
Table& Table::operator=(const Table&) = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;
std::size_t Table::size() const { return members_.size(); }
bool Table::empty() const { return members_.empty(); }
Table::const_iterator Table::begin() const { return members_.begin(); }
Table::const_iterator Table::end() const { return members_.end(); }

Table::Table(std::initializer_list<Member> members) {
  // Going through set() keeps keys unique: a=1, b=2, a=3 gives a=3, b=2.
  for (const auto& m : members) set(m.first, m.second);
}

// The pointer leads into the vector, so a later set() that adds a member may leave it dangling.
const Value* Table::find(std::string_view key) const {
  auto it = index_.find(key);
  return it == index_.end() ? nullptr : &members_[it->second].second;
}

void Table::set(std::string key, Value value) {
  // The size before the append is the position the new member will get. The key is copied here
  // because it is moved into the member below.
  auto [it, added] = index_.try_emplace(key, members_.size());
  if (!added) {
    members_[it->second].second = std::move(value);
    return;
  }
  members_.push_back(Member{std::move(key), std::move(value)});
}

// The order of members counts; the index follows from them and needs no comparison.
bool operator==(const Table& a, const Table& b) { return a.members_ == b.members_; }

namespace {
struct ReprVisitor {
  std::string operator()(std::monostate) const { return "None"; }
  std::string operator()(bool b) const { return repr_bool(b); }
  std::string operator()(std::int64_t i) const { return std::to_string(i); }
  std::string operator()(double d) const { return repr_double(d); }
  std::string operator()(const std::string& s) const { return quote(s); }
  std::string operator()(const Datetime& d) const { return d.text; }
  std::string operator()(const List& l) const {
    std::string out = "[";
    for (std::size_t i = 0; i < l.size(); ++i) {
      if (i) out += ", ";
      out += repr(l[i]);
    }
    return out + "]";
  }
  std::string operator()(const Table& t) const {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : t) {
      if (!first) out += ", ";
      first = false;
      out += quote(k) + ": " + repr(v);
    }
    return out + "}";
  }
};
}  // namespace

std::string repr(const Value& v) { return std::visit(ReprVisitor{}, v.storage()); }

// The text a stays a here, while repr() gives 'a'; inside a list or table, texts are quoted in
// both forms.
std::string text_form(const Value& v) { return v.is_text() ? v.as_text() : repr(v); }

bool truth(const Value& v) {
  struct {
    bool operator()(std::monostate) const { return false; }
    bool operator()(bool b) const { return b; }
    bool operator()(std::int64_t i) const { return i != 0; }
    bool operator()(double d) const { return d != 0.0; }  // nan != 0 is true
    bool operator()(const std::string& s) const { return !s.empty(); }
    bool operator()(const List& l) const { return !l.empty(); }
    bool operator()(const Table& t) const { return !t.empty(); }
    bool operator()(const Datetime&) const { return true; }
  } visitor;
  return std::visit(visitor, v.storage());
}

}  // namespace cvn
