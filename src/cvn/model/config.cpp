/*
 * Looks up, replaces and removes mnemonics by exact group path, scanning a list of pairs.
 */
#include "cvn/model/config.hpp"

namespace cvn::model {

std::optional<std::string> GroupMnemonics::get(std::string_view path) const {
  for (const auto& [p, m] : entries_)
    if (p == path) return m;
  return std::nullopt;
}

void GroupMnemonics::set(std::string path, std::string mnemonic) {
  for (auto& e : entries_) {
    if (e.first == path) {
      e.second = std::move(mnemonic);
      return;
    }
  }
  // A new path goes last; one replaced above keeps its place in the order.
  entries_.emplace_back(std::move(path), std::move(mnemonic));
}

void GroupMnemonics::erase(std::string_view path) {
  std::erase_if(entries_, [&](const Entry& e) { return e.first == path; });
}

}  // namespace cvn::model
