// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Without a display the kill confirmation fails instead of answering (or
// ending the process), so the command-line client can ask for --force.
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "cvn/core/confirm.hpp"
#include "cvn/gtk/confirm_dialog.hpp"
#include "expect_throw_msg.hpp"

namespace {

TEST(ConfirmKillDialogWithoutDisplay, Fails) {
  // Twice: a failed attempt leaves nothing behind that makes the next one crash.
  EXPECT_THROW_MSG(cvn::confirm_kill_dialog("Terminal"), std::runtime_error, "cannot open a display to ask for confirmation");
  EXPECT_THROW_MSG(cvn::confirm_kill_dialog(std::nullopt), std::runtime_error, "cannot open a display to ask for confirmation");
}

TEST(ConfirmKillDialogWithoutDisplay, GuardFailsAfterAskingTheName) {
  int asked = 0;
  cvn::ConfirmFn confirm = cvn::make_kill_confirm([&](cvn::WindowId) {
    ++asked;
    return std::optional<std::string>("Terminal");
  });
  EXPECT_THROW_MSG(confirm("kill", 5), std::runtime_error, "cannot open a display to ask for confirmation");
  EXPECT_EQ(asked, 1);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Whatever the environment of the run, there is no display to be had.
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  setenv("GDK_BACKEND", "x11", 1);
  return RUN_ALL_TESTS();
}
