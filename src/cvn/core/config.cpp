// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/config.hpp"

namespace cvn::model {

// Entries are kept as given, repeats included (the writer refuses those);
// lookups find the first.
GroupMnemonics::GroupMnemonics(std::initializer_list<Entry> entries) : entries_(entries) { reindex(); }

void GroupMnemonics::reindex() {
  index_.clear();
  for (std::size_t i = 0; i < entries_.size(); ++i) index_.try_emplace(entries_[i].first, i);
}

std::optional<std::string> GroupMnemonics::get(std::string_view path) const {
  auto it = index_.find(path);
  if (it == index_.end()) return std::nullopt;
  return entries_[it->second].second;
}

void GroupMnemonics::set(std::string path, std::string mnemonic) {
  auto [it, added] = index_.try_emplace(path, entries_.size());
  if (!added) {
    entries_[it->second].second = std::move(mnemonic);
    return;
  }
  entries_.emplace_back(std::move(path), std::move(mnemonic));
}

void GroupMnemonics::erase(std::string_view path) {
  if (!index_.contains(path)) return;
  std::erase_if(entries_, [&](const Entry& e) { return e.first == path; });
  reindex();
}

}  // namespace cvn::model
