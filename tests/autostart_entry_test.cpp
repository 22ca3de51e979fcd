// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The autostart entry's text: the Exec and TryExec values quoted and escaped
// as the desktop entry rules want.
#include <gtest/gtest.h>

#include <string>

#include "cvn/core/autostart_entry.hpp"

namespace {

TEST(Autostart, ExecArgumentQuoting) {
  struct {
    const char* path;
    const char* written;
  } cases[] = {
      {"/usr/local/libexec/corvane/cvn-daemon", "/usr/local/libexec/corvane/cvn-daemon"},
      {"/opt/my apps/cvn-daemon", "\"/opt/my apps/cvn-daemon\""},
      {"/opt/$HOME/cvn", "\"/opt/\\$HOME/cvn\""},
      {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
      {"/opt/100%/cvn", "\"/opt/100%%/cvn\""},
      {"/opt/\"q\"", "\"/opt/\\\"q\\\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(cvn::autostart::desktop_exec_quote(c.path), c.written) << c.path;
  std::string entry = cvn::autostart::entry_text("/opt/my apps/cvn-daemon");
  EXPECT_NE(entry.find("\nExec=\"/opt/my apps/cvn-daemon\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nTryExec=/opt/my apps/cvn-daemon\n"), std::string::npos) << entry;
  EXPECT_NE(cvn::autostart::entry_text("/opt/a\\b\n").find("\nTryExec=/opt/a\\\\b\\n\n"), std::string::npos);
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
}

}  // namespace
