// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The configuration record the daemon owns and hands to the menus, the tray
// and the configuration window.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cvn/core/preset.hpp"

namespace cvn::model {

inline constexpr const char* DEFAULT_BADGE_COLOR = "#0068c4";

struct General {
  bool tray_enabled = true;
  bool start_on_login = false;
  bool confirm_before_exit = false;
  std::string status_badge_color = DEFAULT_BADGE_COLOR;
  friend bool operator==(const General&, const General&) = default;
};

// Group path -> one-character mnemonic, in the order they were given.
class GroupMnemonics {
 public:
  using Entry = std::pair<std::string, std::string>;
  GroupMnemonics() = default;
  GroupMnemonics(std::initializer_list<Entry> entries);
  std::optional<std::string> get(std::string_view path) const;
  void set(std::string path, std::string mnemonic);
  void erase(std::string_view path);
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  friend bool operator==(const GroupMnemonics& a, const GroupMnemonics& b) { return a.entries_ == b.entries_; }

 private:
  void reindex();
  std::vector<Entry> entries_;
  PositionIndex index_;
};

struct Config {
  std::vector<Preset> presets;  // menu order
  GroupMnemonics group_mnemonics;
  General general;
  friend bool operator==(const Config&, const Config&) = default;
};

// What the daemon's apply callback reports after a save.
struct ApplyResult {
  bool ok = false;
  bool saved = false;
  // (key combination, what holds it) for each binding that could not be taken.
  std::vector<std::pair<std::string, std::string>> failed;
  // Why the configuration was not written, when it was not.
  std::string error;
  // Each setting that was saved but could not be put into effect, with the
  // reason: "tray icon (cannot draw ...)".
  std::vector<std::string> not_applied;
  // Another program changed the file since it was loaded or last saved: it
  // was not replaced (error says so).  The user chooses: save again with
  // that file kept as a copy, or reload it.
  bool changed_on_disk = false;
  // Where the replaced file was kept, when it held what the new text does
  // not; and what that was, one text each (the entries left out at load,
  // "comments", ...).
  std::string kept_copy;
  std::vector<std::string> left_out;
};

}  // namespace cvn::model
