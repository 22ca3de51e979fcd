// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/toml_nesting.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "cvn/core/config_file.hpp"

namespace cvn::model::detail {

namespace {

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

}  // namespace

void check_nesting(std::string_view text, std::string_view source_name) { NestingScan(text, source_name).run(); }

}  // namespace cvn::model::detail
