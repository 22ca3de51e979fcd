// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/intent.hpp"

#include "cvn/core/errors.hpp"
#include "cvn/core/stock_actions.hpp"
#include "cvn/core/text.hpp"

namespace cvn::model {

// Turns an action id into an Intent, the value that says what running it means. intent_of tries
// the built-in actions first and then searches the presets; preset_intent sends a preset that
// names an action back through builtin_intent, so both routes yield the same Intent. The questions
// about confirming and killing are answered from kind and action on demand, not stored.
const Preset* find_preset(const Config& config, std::string_view id) {
  for (const auto& p : config.presets)
    if (p.id() == id) return &p;
  return nullptr;
}

bool Intent::asks() const { return kind_ == Kind::act && requires_confirmation(action_); }

bool Intent::kills() const { return kind_ == Kind::act && action_ == "kill"; }

std::string repr(const Intent& intent) {
  // Indexed by the numeric value of Kind, so these names must stay in the order of the
  // enumerators.
  static constexpr const char* KINDS[] = {"place", "center", "restore", "act"};
  std::string out = std::string("Intent(kind=") + KINDS[static_cast<int>(intent.kind())] +
                    ", action=" + quote(intent.action());
  if (intent.preset()) out += ", preset=" + repr(*intent.preset());
  return out + ", asks=" + (intent.asks() ? "true" : "false") + ", kills=" + (intent.kills() ? "true" : "false") +
         ")";
}

std::optional<Intent> builtin_intent(std::string_view action) {
  if (!is_builtin(action)) return std::nullopt;
  if (action == "center") return Intent(Intent::Kind::center, std::nullopt, std::string(action));
  if (action == "restore") return Intent(Intent::Kind::restore, std::nullopt, std::string(action));
  return Intent(Intent::Kind::act, std::nullopt, std::string(action));
}

Intent preset_intent(const Preset& preset) {
  // Only a placement keeps its preset. An action preset comes out as the plain built-in intent, so
  // its own id and name are lost here.
  if (!preset.is_action()) return Intent(Intent::Kind::place, preset, {});
  if (auto intent = builtin_intent(*preset.action())) return *intent;
  throw ValueError("unknown window action: " + quote(*preset.action()));
}

std::optional<Intent> intent_of(const Config& config, std::string_view id) {
  // Because this test comes first, a preset whose id is "center" cannot be reached by that id.
  if (auto intent = builtin_intent(id)) return intent;
  if (const Preset* preset = find_preset(config, id)) return preset_intent(*preset);
  return std::nullopt;
}

}  // namespace cvn::model

std::size_t std::hash<cvn::model::Intent>::operator()(const cvn::model::Intent& intent) const noexcept {
  std::size_t seed = static_cast<std::size_t>(intent.kind());
  const auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
  mix(std::hash<std::string>{}(intent.action()));
  if (intent.preset()) mix(std::hash<cvn::model::Preset>{}(*intent.preset()));
  return seed;
}
