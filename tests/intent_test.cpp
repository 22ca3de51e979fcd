// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// What an action id means under a configuration: the placement or window
// action it comes to, whether it asks first, whether it kills.
#include "cvn/core/intent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

#include "cvn/core/config_file.hpp"
#include "cvn/core/errors.hpp"
#include "expect_throw_msg.hpp"

namespace {

using cvn::model::Intent;
using cvn::model::Preset;
using Kind = Intent::Kind;

cvn::model::Config library() {
  cvn::model::Config config = cvn::model::starter_config();
  // Ids of built-in actions: the built-in action wins.
  config.presets.push_back(Preset({.id = "kill", .name = "Not a kill", .pos = cvn::model::AnchorPos("top-left")}));
  config.presets.push_back(Preset({.id = "maximize", .name = "Close, really", .action = "close"}));
  return config;
}

TEST(Intent, EachIdComesToOnePlacementOrAction) {
  const cvn::model::Config config = library();
  const Preset& left = *cvn::model::find_preset(config, "halves-left");
  struct Case {
    const char* id;
    Kind kind;
    std::string action;
    std::optional<Preset> preset;
    bool asks, kills;
  } cases[] = {
      {"maximize", Kind::act, "maximize", std::nullopt, false, false},
      {"close", Kind::act, "close", std::nullopt, false, false},
      {"kill", Kind::act, "kill", std::nullopt, true, true},
      {"restore", Kind::restore, "restore", std::nullopt, false, false},
      // The built-in centring, not the starter library's preset of that id.
      {"center", Kind::center, "center", std::nullopt, false, false},
      {"halves-left", Kind::place, "", left, false, false},
      // Action presets run their action.
      {"window-kill", Kind::act, "kill", std::nullopt, true, true},
      {"window-restore", Kind::restore, "restore", std::nullopt, false, false},
      {"window-always-on-top", Kind::act, "always-on-top", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    const std::optional<Intent> intent = cvn::model::intent_of(config, c.id);
    ASSERT_TRUE(intent) << c.id;
    EXPECT_EQ(intent->kind(), c.kind) << c.id;
    EXPECT_EQ(intent->action(), c.action) << c.id;
    EXPECT_EQ(intent->preset(), c.preset) << c.id;
    EXPECT_EQ(intent->asks(), c.asks) << c.id;
    EXPECT_EQ(intent->kills(), c.kills) << c.id;
  }
  // Exact ids only.
  for (const char* id : {"", "Maximize", "kill ", "nope", "window-"})
    EXPECT_EQ(cvn::model::intent_of(config, id), std::nullopt) << id;
  EXPECT_EQ(cvn::model::builtin_intent("halves-left"), std::nullopt);
  EXPECT_EQ(cvn::model::find_preset(config, "nope"), nullptr);
}

TEST(Intent, APresetOnItsOwn) {
  EXPECT_EQ(cvn::model::preset_intent(Preset({.id = "k", .name = "K", .action = "kill"})),
            cvn::model::builtin_intent("kill"));
  const Preset placement({.id = "p", .name = "P", .pos = cvn::model::AnchorPos("top-left")});
  EXPECT_EQ(cvn::model::preset_intent(placement).preset(), placement);
  EXPECT_THROW_MSG(cvn::model::preset_intent(Preset({.id = "s", .name = "S", .action = "shrink"})), cvn::ValueError,
                   "unknown window action: 'shrink'");
}

TEST(Intent, ValueForm) {
  const Intent kill = *cvn::model::builtin_intent("kill");
  EXPECT_EQ(repr(kill), "Intent(kind=act, action='kill', asks=true, kills=true)");
  EXPECT_EQ(repr(*cvn::model::builtin_intent("restore")),
            "Intent(kind=restore, action='restore', asks=false, kills=false)");
  const Preset placement({.id = "p", .name = "P", .pos = cvn::model::AnchorPos("top-left")});
  EXPECT_EQ(repr(cvn::model::preset_intent(placement)),
            "Intent(kind=place, action='', preset=" + repr(placement) + ", asks=false, kills=false)");
  std::unordered_set<Intent> seen;
  for (const char* id : {"kill", "close", "center", "restore", "kill"}) seen.insert(*cvn::model::builtin_intent(id));
  seen.insert(cvn::model::preset_intent(placement));
  seen.insert(cvn::model::preset_intent(placement));
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(std::hash<Intent>{}(kill), std::hash<Intent>{}(*cvn::model::intent_of(library(), "window-kill")));
}

}  // namespace
