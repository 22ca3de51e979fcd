// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The kill guard's wording and the confirm function, without a display.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cvn/core/confirm.hpp"
#include "expect_throw_msg.hpp"

namespace {

const std::string BODY =
    "This force-closes the application at the X level. Unsaved work will be lost, and other windows "
    "belonging to the same application may also close. This cannot be undone.";

TEST(KillConfirmText, HeadingNamesTheTrimmedWindowAndBodyIsFixed) {
  struct Case {
    std::optional<std::string> name;
    std::string primary;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Kill this window?"},
      {"", "Kill this window?"},
      {" \t\n ", "Kill this window?"},
      {"\u3000\u00a0", "Kill this window?"},  // ideographic and no-break spaces are blanks too
      {"Firefox", "Kill \"Firefox\"?"},
      {"  Text Editor \n", "Kill \"Text Editor\"?"},
      // No escaping, no format directives interpreted.
      {"100% <b>done</b> & \"x\" %s", "Kill \"100% <b>done</b> & \"x\" %s\"?"},
      {"caf\u00e9 \u2014 \U0001F600", "Kill \"caf\u00e9 \u2014 \U0001F600\"?"},
      // One line, cut to what the question can lay out.
      {"two\nlines", "Kill \"two lines\"?"},
      {std::string(5000, 'a'), "Kill \"" + std::string(59, 'a') + "\u2026\"?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name ? *c.name : std::string("<none>"));
    const auto [primary, secondary] = cvn::kill_confirm_text(c.name);
    EXPECT_EQ(primary, c.primary);
    EXPECT_EQ(secondary, BODY);
  }
}

// A backend and dialog function that record how they were called.
struct Recorder {
  std::vector<cvn::WindowId> asked;
  std::vector<std::optional<std::string>> shown;
  std::optional<std::string> name = "Terminal";
  bool answer = true;

  cvn::WindowNameFn window_name() {
    return [this](cvn::WindowId win) {
      asked.push_back(win);
      return name;
    };
  }
  cvn::KillDialogFn dialog() {
    return [this](std::optional<std::string> n) {
      shown.push_back(std::move(n));
      return answer;
    };
  }
};

TEST(MakeKillConfirm, MakingTheGuardCallsNothing) {
  Recorder rec;
  cvn::ConfirmFn confirm = cvn::make_kill_confirm(rec.window_name(), rec.dialog());
  EXPECT_TRUE(rec.asked.empty());
  EXPECT_TRUE(rec.shown.empty());
  ASSERT_TRUE(confirm);
}

TEST(MakeKillConfirm, AsksTheBackendOnceThenTheDialogOnceAndReturnsItsAnswer) {
  struct Case {
    std::string op;
    std::optional<std::string> name;
    bool answer;
  };
  const std::vector<Case> cases = {
      {"kill", "Terminal", true},
      {"kill", "Terminal", false},
      {"maximize", std::nullopt, true},  // op is not consulted
      {"", "  ", false},                 // the name goes on untouched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    Recorder rec;
    rec.name = c.name;
    rec.answer = c.answer;
    cvn::ConfirmFn confirm = cvn::make_kill_confirm(rec.window_name(), rec.dialog());
    EXPECT_EQ(confirm(c.op, 0x3c00007), c.answer);
    EXPECT_EQ(rec.asked, std::vector<cvn::WindowId>{0x3c00007});
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0], c.name);
  }
}

TEST(MakeKillConfirm, BackendFailureShowsNoDialog) {
  Recorder rec;
  cvn::ConfirmFn confirm = cvn::make_kill_confirm(
      [](cvn::WindowId) -> std::optional<std::string> { throw std::runtime_error("BadWindow"); }, rec.dialog());
  EXPECT_THROW_MSG(confirm("kill", 1), std::runtime_error, "BadWindow");
  EXPECT_TRUE(rec.shown.empty());
}

TEST(MakeKillConfirm, DialogFailureReachesTheCaller) {
  Recorder rec;
  cvn::ConfirmFn confirm = cvn::make_kill_confirm(
      rec.window_name(), [](std::optional<std::string>) -> bool { throw std::runtime_error("no display"); });
  EXPECT_THROW_MSG(confirm("kill", 1), std::runtime_error, "no display");
  EXPECT_EQ(rec.asked.size(), 1u);
}

// The dialog runs a nested main loop in which the guard's holder may drop or
// replace it (a configuration reload, say).  The call must still finish
// cleanly and give the answer; the sanitizers catch any use of the freed guard.
TEST(MakeKillConfirm, SurvivesItsHolderDroppingItDuringTheDialog) {
  auto holder = std::make_unique<cvn::ConfirmFn>();
  std::string seen;
  *holder = cvn::make_kill_confirm([](cvn::WindowId) { return std::optional<std::string>(std::string(64, 'w')); },
                                   [&](std::optional<std::string> name) {
                                     holder.reset();  // drops the only copy of the guard
                                     seen = name.value_or("");
                                     return true;
                                   });
  cvn::ConfirmFn& confirm = *holder;
  EXPECT_TRUE(confirm("kill", 7));
  EXPECT_EQ(holder, nullptr);
  EXPECT_EQ(seen, std::string(64, 'w'));
}

}  // namespace
