// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The hotkey lookup against the real gsettings tool and the real Cinnamon
// keybinding schemas, compiled into a private schema directory and stored by
// the keyfile backend in a private configuration directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cvn/core/cinnamon.hpp"

namespace cin = cvn::cinnamon;
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

namespace {

// Exercises the hotkey lookup end to end against the installed gsettings tool. Suite setup
// compiles the Cinnamon keybinding schemas in a temporary root and redirects the environment to
// it; SetUp then gives each test an empty configuration directory under that root. Tests write
// slots with the set helpers and read them back through the lookups, sometimes through a counting
// runner that shows how many processes were started. The environment is shared by the whole
// process, so a test that changes a variable SetUp does not reset has to restore it itself.
class RealGsettings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string tmpl = base + "/cvn-gsettings-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer with the name it created, so tmpl is the real
    // directory path from here on.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = new fs::path(tmpl);
    const fs::path schemas = *root_ / "schemas";
    fs::create_directories(schemas);
    // Stays without schema files. ToolFailing points the tool here to get a failing read while
    // gsettings itself still runs.
    fs::create_directories(*root_ / "no-schemas");
    fs::create_directories(*root_ / "data");
    int copied = 0;
    for (const auto& entry : fs::directory_iterator("/usr/share/glib-2.0/schemas")) {
      std::string name = entry.path().filename();
      // The suffix ".gschema.xml" has 12 characters; the size check comes first so that size() -
      // 12 cannot wrap around before substr.
      if (name.rfind("org.cinnamon.desktop.keybindings", 0) == 0 && name.size() > 12 &&
          name.substr(name.size() - 12) == ".gschema.xml") {
        fs::copy_file(entry.path(), schemas / name);
        ++copied;
      }
    }
    // With no schema copied the tests below would have nothing to look up, so setup stops here
    // with a hint about the package.
    ASSERT_GT(copied, 0) << "Cinnamon keybinding schemas are not installed (cinnamon-desktop-data)";
    // run_command throws when the tool exits with a non-zero status, so a schema that fails to
    // compile ends the setup.
    cin::detail::run_command({"glib-compile-schemas", "--strict", schemas.string()});
    cin::detail::run_command({"glib-compile-schemas", (*root_ / "no-schemas").string()});
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    // Only the private schemas are visible.
    ::setenv("XDG_DATA_DIRS", (*root_ / "data").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (*root_ / "data").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  static void TearDownTestSuite() {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the teardown.
    fs::remove_all(*root_, ec);
    delete root_;
    root_ = nullptr;
  }

  // Every test starts on the schema defaults, in its own settings store.
  void SetUp() override {
    ::setenv("GSETTINGS_SCHEMA_DIR", (*root_ / "schemas").c_str(), 1);
    // The counter is static, so it keeps rising across fixture objects: config-1, config-2 and so
    // on, and no test sees settings stored by an earlier one.
    config_ = *root_ / ("config-" + std::to_string(++counter_));
    fs::create_directories(config_);
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
  }

  static void set(const std::string& schema, const std::string& key, const std::string& value) {
    cin::detail::run_command({"gsettings", "set", schema, key, value});
  }
  // The argument is the list as gsettings prints it, such as "['custom0']", not a plain slot name.
  static void set_slots(const std::string& printed) { set(std::string(cin::SCHEMA), "custom-list", printed); }
  // A slot's command and binding are stored under the schema-and-path text from slot_path, the
  // same text the lookups read from.
  static void set_slot(const std::string& slot, const std::string& command, const std::string& binding) {
    set(cin::detail::slot_path(slot), "command", command);
    set(cin::detail::slot_path(slot), "binding", binding);
  }

  // The default runner, counting the processes it starts.
  cin::Runner counting() {
    // The runner captures this, so it must not outlive the test. reads_ starts at 0 because each
    // test gets a new fixture object.
    return [this](const Strings& args) {
      ++reads_;
      return cin::default_runner(args);
    };
  }

  static fs::path* root_;
  static int counter_;
  fs::path config_;
  int reads_ = 0;
};

fs::path* RealGsettings::root_ = nullptr;
int RealGsettings::counter_ = 0;

}  // namespace

TEST_F(RealGsettings, NoBinding) {
  EXPECT_TRUE(cin::available());
  // An empty array carries its type when printed, so the parser must accept "@as []" as well as
  // "[]".
  EXPECT_EQ(cin::default_runner({"get", std::string(cin::SCHEMA), "custom-list"}), "@as []");
  EXPECT_EQ(cin::list_slots(cin::default_runner), Strings{});
  EXPECT_EQ(cin::current_combo(counting()), std::nullopt);
  // With no slots listed, the lookup stops after the list read.
  EXPECT_EQ(reads_, 1);
}

TEST_F(RealGsettings, OneSlot) {
  set_slots("['custom0']");
  set_slot("custom0", "cvn --menu", "['<Primary>Insert']");
  EXPECT_EQ(cin::find_our_slot(cin::default_runner), "custom0");
  EXPECT_EQ(cin::current_combo(counting()), "Ctrl+Insert");
  // One read each for the list, the command of custom0 and its binding.
  EXPECT_EQ(reads_, 3);
}

TEST_F(RealGsettings, SeveralSlotsFirstOfOursWins) {
  set_slots("['custom0', 'custom1', 'custom2']");
  set_slot("custom0", "firefox --new-window", "['<Super>f']");
  // Spaces around the command do not stop it from matching, and the first of the two accelerators
  // gives the combo.
  set_slot("custom1", "  /usr/bin/python3 -m cvn.cli --menu ", "['<Control><Alt>t', '<Super>e']");
  set_slot("custom2", "cvn --menu", "['<Primary>Insert']");
  EXPECT_EQ(cin::list_slots(cin::default_runner), (Strings{"custom0", "custom1", "custom2"}));
  EXPECT_EQ(cin::current_combo(counting()), "Ctrl+Alt+T");
  EXPECT_EQ(reads_, 4);  // the list, two commands, one binding
}

TEST_F(RealGsettings, TriggerCommandOfThisProcessIsRecognised) {
  set_slots("['custom7']");
  set_slot("custom7", cin::menu_command(), "['<Shift><Super>m']");
  EXPECT_EQ(cin::current_combo(), "Shift+Super+M");
}

TEST_F(RealGsettings, SlotRunningAnotherCommand) {
  set_slots("['custom0']");
  set_slot("custom0", "cvn --menu --verbose", "['<Primary>Insert']");
  EXPECT_EQ(cin::find_our_slot(cin::default_runner), std::nullopt);
  EXPECT_EQ(cin::current_combo(counting()), std::nullopt);
  EXPECT_EQ(reads_, 2);  // no binding read
}

TEST_F(RealGsettings, EmptyBinding) {
  set_slots("['custom0']");
  // A command holding both quote kinds makes the tool print escapes; the lookup has to get past
  // this slot to reach custom1.
  set_slot("custom0", "it's \"cvn\"", "[]");
  set_slots("['custom0', 'custom1']");
  set_slot("custom1", "cvn --menu", "[]");
  // A matching slot without accelerators gives no combo, while one empty accelerator, set next,
  // gives an empty combo. Callers can tell the two apart.
  EXPECT_EQ(cin::current_combo(), std::nullopt);
  set_slot("custom1", "cvn --menu", "['']");
  EXPECT_EQ(cin::current_combo(), std::string());
}

TEST_F(RealGsettings, ToolFailing) {
  ::setenv("GSETTINGS_SCHEMA_DIR", (*root_ / "no-schemas").c_str(), 1);
  // available() turns the failure into false, whereas current_combo() below lets it through.
  EXPECT_FALSE(cin::available());
  try {
    cin::current_combo();
    ADD_FAILURE() << "no failure";
  } catch (const cin::ChildProcessError& e) {
    EXPECT_NE(e.returncode(), 0);
    // The default runner puts "gsettings" in front of the arguments it is given, and the error
    // carries that complete command line.
    EXPECT_EQ(e.argv(), (Strings{"gsettings", "get", std::string(cin::SCHEMA), "custom-list"}));
    EXPECT_NE(e.err(), "");
  }
}

TEST_F(RealGsettings, ToolMissing) {
  // Copied into a string because setenv may invalidate the pointer from getenv. PATH is put back
  // at the end for the tests that follow.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  const fs::path empty = *root_ / "empty-bin";
  fs::create_directories(empty);
  ::setenv("PATH", empty.c_str(), 1);
  EXPECT_FALSE(cin::available());
  try {
    cin::current_combo();
    ADD_FAILURE() << "no failure";
  } catch (const std::system_error& e) {
    // A program that cannot be started is reported as a system_error, not as a ChildProcessError
    // with an exit status.
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
  ::setenv("PATH", saved.c_str(), 1);
}
