// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What running an action id on a window means, decided from the
// configuration alone: which placement or window action it comes to,
// whether it must be confirmed first, and whether it ends the window's
// client.  The daemon and the X11 backend carry the decision out.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "cvn/core/config.hpp"
#include "cvn/core/preset.hpp"

namespace cvn::model {

// The preset of `config` with this id, or null.
const Preset* find_preset(const Config& config, std::string_view id);

class Intent {
 public:
  enum class Kind {
    place,    // a placement: preset() says where
    center,   // the window, unchanged in size, to the centre of its work area
    restore,  // shown again when minimized, then out of the maximized and fullscreen states
    act,      // a window action done at once: action() is one of WINDOW_STATE_ACTIONS but "restore"
  };

  Kind kind() const { return kind_; }
  // The placement preset (place only).
  const std::optional<Preset>& preset() const { return preset_; }
  // The built-in action it runs ("center", "restore", "kill", ...); empty
  // for a placement preset.
  const std::string& action() const { return action_; }
  // Must be confirmed before it runs (unless forced): kill.
  bool asks() const;
  // Ends the X client that owns the window: refused on Corvane's own windows.
  bool kills() const;

  friend bool operator==(const Intent&, const Intent&) = default;

 private:
  friend std::optional<Intent> builtin_intent(std::string_view action);
  friend Intent preset_intent(const Preset& preset);
  Intent(Kind kind, std::optional<Preset> preset, std::string action)
      : kind_(kind), preset_(std::move(preset)), action_(std::move(action)) {}

  Kind kind_;
  std::optional<Preset> preset_;
  std::string action_;
};

// Intent(kind=act, action='kill', asks=true, kills=true)
// Intent(kind=place, action='', preset=Preset(...), asks=false, kills=false)
std::string repr(const Intent& intent);

// What the built-in action `action` (one of STOCK_ACTIONS) means; none for
// any other text.
std::optional<Intent> builtin_intent(std::string_view action);

// What running `preset` means: its placement, or its window action.  Throws
// ValueError for an action that is not a built-in one.
Intent preset_intent(const Preset& preset);

// What `id` means under `config`: a built-in action (these come first),
// else the preset with that id; none when it is neither.
std::optional<Intent> intent_of(const Config& config, std::string_view id);

}  // namespace cvn::model

template <>
struct std::hash<cvn::model::Intent> {
  std::size_t operator()(const cvn::model::Intent& intent) const noexcept;
};
