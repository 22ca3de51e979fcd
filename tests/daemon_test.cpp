// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The daemon's callbacks of the configuration window, in process, on a real
// X server with openbox: Save writes the file and takes the new settings on;
// Test places the throwaway window and refuses to kill it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>
#include <gtkmm/separatormenuitem.h>

#include <cstdlib>
#include <functional>

#include "cvn/app/autostart.hpp"
#include "cvn/core/autostart_entry.hpp"
#include "cvn/app/daemon.hpp"
#include "cvn/app/tray.hpp"
#include "cvn/core/menu.hpp"
#include "cvn/gtk/popup_render.hpp"
#include "cvn/core/config_file.hpp"
#include "cvn/core/paths.hpp"
#include "e2e_support.hpp"

using namespace e2e;
using cvn::model::Preset;

namespace {

// Each test gets its own temporary environment and a Daemon living in this process. daemon_ is
// declared last, so it is destroyed before the configuration and environment it was built from.
class DaemonCallbacks : public ::testing::Test {
 protected:
  // gtk_init_check reports a missing display as a failure, where gtk_init would end the process.
  // No Gtk::Main object is created, so gtkmm's wrapper tables have to be set up by hand before a
  // gtkmm widget is used.
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    Gtk::Main::init_gtkmm_internals();
  }
  void SetUp() override {
    // Has to come first: make_env points XDG_CONFIG_HOME into a fresh directory and works out
    // env_.config from it.
    env_ = make_env();
    config_ = cvn::model::load_config(env_.config).config;  // the starter library
    daemon_ = std::make_unique<cvn::app::Daemon>(config_, env_.config);
  }
  Env env_;
  cvn::model::Config config_;
  std::unique_ptr<cvn::app::Daemon> daemon_;
};

TEST_F(DaemonCallbacks, SaveWritesTheFileAndTakesTheSettingsOn) {
  cvn::model::Config edited = config_;
  // Dropping a preset makes the edit differ in the library as well as in the general settings, so
  // the comparisons below cannot pass on an unchanged configuration. It needs a starter library
  // with at least one preset.
  edited.presets.erase(edited.presets.begin());
  edited.general.start_on_login = true;
  edited.general.tray_enabled = false;
  auto r = daemon_->apply_config(edited);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(daemon_->config(), edited);
  // Reading the file back checks the written text itself, apart from the copy the daemon holds in
  // memory.
  EXPECT_EQ(cvn::model::load_config(env_.config).config, edited);
  EXPECT_TRUE(std::filesystem::exists(cvn::paths::autostart_file()));

  // A file that cannot be written (its directory is a plain file): nothing
  // changes, and Save says so.
  cvn::model::Config more = edited;
  // The refused edit turns the login start off. The autostart entry from the first Save must
  // therefore still exist at the end, which shows that a failed write stops the later steps too.
  more.general.start_on_login = false;
  // With a plain file in the middle of the path, nothing below it can be created, whatever rights
  // the test runs with.
  write_file(env_.tmp / "not-a-directory", "");
  cvn::app::Daemon blocked(edited, env_.tmp / "not-a-directory" / "config.toml");
  auto failed = blocked.apply_config(more);
  EXPECT_FALSE(failed.ok);
  EXPECT_FALSE(failed.saved);
  EXPECT_EQ(blocked.config(), edited);
  EXPECT_TRUE(std::filesystem::exists(cvn::paths::autostart_file()));
}

// Another program changed the file after it was loaded: Save replaces
// nothing and says so; the user then keeps the window's version (the other
// kept beside it) or reloads the file; a preset only that file has is named
// as such.
TEST_F(DaemonCallbacks, SaveAndActionsSeeAFileChangedSinceItWasLoaded) {
  config_.general.tray_enabled = false;  // no badge to draw in a child
  cvn::model::save_config(env_.config, config_);
  daemon_ = std::make_unique<cvn::app::Daemon>(config_, env_.config);
  daemon_->set_config_stamp(cvn::model::load_config(env_.config).stamp);
  const std::string theirs = read_file(env_.config) +
                             "\n[[presets]]\nid = \"theirs\"\nname = \"Theirs\"\naction = \"maximize\"\n";
  write_file(env_.config, theirs);

  const auto error_of = [&](const cvn::Json& reply) { return reply.is_object() ? reply.value("error", "") : ""; };
  EXPECT_EQ(error_of(daemon_->handle(cvn::dispatch_request("theirs", "active"))),
            "unknown action: 'theirs' (not a window action, and no preset in " + env_.config.string() +
                " has this id; the file has changed since Corvane loaded it: restart Corvane (cvn --quit) to use it)");

  cvn::model::Config mine = config_;
  mine.presets.erase(mine.presets.begin());
  const auto refused = daemon_->apply_config(mine);
  EXPECT_FALSE(refused.saved);
  EXPECT_TRUE(refused.changed_on_disk);
  EXPECT_EQ(refused.error, env_.config.string() + " has changed since it was loaded");
  EXPECT_EQ(read_file(env_.config), theirs);
  EXPECT_EQ(daemon_->config(), config_);

  const auto replaced = daemon_->apply_config(mine, true);
  EXPECT_TRUE(replaced.saved);
  ASSERT_FALSE(replaced.kept_copy.empty());
  EXPECT_EQ(read_file(replaced.kept_copy), theirs);
  EXPECT_EQ(cvn::model::load_config(env_.config).config, mine);
  EXPECT_EQ(daemon_->config(), mine);
  // The daemon's own file now: the next Save asks nothing.
  EXPECT_TRUE(daemon_->apply_config(config_).saved);

  write_file(env_.config, theirs);
  const auto reloaded = daemon_->reload_config();
  EXPECT_EQ(daemon_->config(), reloaded.config);
  EXPECT_EQ(daemon_->config().presets.back().id(), "theirs");
  EXPECT_EQ(error_of(daemon_->handle(cvn::dispatch_request("theirs", "active"))).find("unknown action"),
            std::string::npos);
  EXPECT_TRUE(daemon_->apply_config(mine).saved);
}

// Every step of a Save that fails is reported with its reason, for the
// status line; the steps that worked stay done.
TEST_F(DaemonCallbacks, SaveReportsEachStepThatFailed) {
  const std::filesystem::path autostart_dir = cvn::paths::autostart_file().parent_path();
  // One row per step that can break: edit asks for the settings, block then spoils the step, and
  // apply_config runs last so that it meets both.
  struct Case {
    std::string what;
    std::function<void(cvn::model::Config&)> edit;
    std::function<void()> block;  // breaks one step
    // True with an overall failure means the configuration file was written and only a later step
    // went wrong.
    bool saved;
    std::vector<std::string> starts;  // each entry of not_applied begins so
  } cases[] = {
      {"autostart entry cannot be written",
       [](cvn::model::Config& c) {
         c.general.start_on_login = true;
         c.general.tray_enabled = false;
       },
       [&] {
         // The directory may already exist, and a plain file cannot take its name until it is
         // gone.
         std::filesystem::remove_all(autostart_dir);
         write_file(autostart_dir, "");  // a plain file where the directory belongs
       },
       true,
       {"start on login ("}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cvn::model::Config edited = config_;
    c.edit(edited);
    c.block();
    const auto r = daemon_->apply_config(edited);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.saved, c.saved);
    // Fatal on a mismatch, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(r.not_applied.size(), c.starts.size());
    for (std::size_t i = 0; i < c.starts.size(); ++i) {
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(r.not_applied[i].rfind(c.starts[i], 0), 0u) << r.not_applied[i];
      // The prefix is 16 characters long, so a message needs at least 18: "start on login ()" has
      // 17 and fails for lack of a reason.
      EXPECT_GT(r.not_applied[i].size(), c.starts[i].size() + 1) << "no reason given";
    }
    EXPECT_EQ(cvn::model::load_config(env_.config).config.general, edited.general) << "the file was written";
    // Clears the blocking file so that the next row can have a directory there again.
    std::filesystem::remove_all(autostart_dir);
  }

  // A file that cannot be written: the reason comes back with it.
  write_file(env_.tmp / "not-a-directory", "");
  cvn::app::Daemon blocked(config_, env_.tmp / "not-a-directory" / "config.toml");
  testing::internal::CaptureStderr();
  const auto r = blocked.apply_config(config_);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(r.saved);
  EXPECT_NE(r.error.find("not-a-directory"), std::string::npos) << r.error;
  // The daemon's report reads like Corvane's other messages and names the
  // file once.
  EXPECT_EQ(said, "cvn: saving the configuration: " + r.error + "\n");
}

// The hotkey menu is ready before the first request: built once the daemon
// is idle after its start, and again after each Save.
TEST_F(DaemonCallbacks, MenuIsBuiltWhenIdleAfterStartAndAfterSave) {
  auto entries = [](const Gtk::Menu* menu) {
    std::vector<std::string> labels;
    if (!menu) return labels;
    for (Gtk::Widget* w : const_cast<Gtk::Menu*>(menu)->get_children())
      if (auto* item = dynamic_cast<Gtk::MenuItem*>(w); item && !item->get_label().empty())
        labels.push_back(item->get_label());
    return labels;
  };
  auto idle_then = [&](std::function<void()> check) {
    // Runs the daemon's loop until it has nothing left to do, then checks.
    g_idle_add_full(
        G_PRIORITY_LOW + 10,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(check)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  };
  // Every map of a menu-like window (override-redirect) meanwhile, seen
  // from a connection of the test's own.
  X x;
  XSelectInput(x.dpy(), x.root(), SubstructureNotifyMask);
  XSync(x.dpy(), False);
  auto menu_maps = [&] {
    int maps = 0;
    XSync(x.dpy(), False);
    while (XPending(x.dpy())) {
      XEvent ev;
      XNextEvent(x.dpy(), &ev);
      if (ev.type == MapNotify && ev.xmap.override_redirect) ++maps;
    }
    return maps;
  };
  EXPECT_EQ(daemon_->hotkey_menu(), nullptr);
  std::vector<std::string> at_start, after_save;
  int maps_at_start = -1, maps_after_save = -1;
  cvn::model::Config edited = config_;
  edited.presets.clear();
  idle_then([&] {
    at_start = entries(daemon_->hotkey_menu());
    maps_at_start = menu_maps();
    ASSERT_TRUE(daemon_->apply_config(edited).ok);
    idle_then([&] {
      after_save = entries(daemon_->hotkey_menu());
      maps_after_save = menu_maps();
      daemon_->quit();
    });
  });
  EXPECT_EQ(daemon_->run(), 0);
  EXPECT_FALSE(at_start.empty()) << "no menu built before the first request";
  EXPECT_FALSE(after_save.empty()) << "no menu built after Save";
  EXPECT_LT(after_save.size(), at_start.size()) << "the menu after Save is the old one";
  // Readied (styled, sized, its texts drawn off the screen) without ever showing.
  EXPECT_EQ(maps_at_start, 0) << "a menu window showed while the daemon readied the menu";
  EXPECT_EQ(maps_after_save, 0) << "a menu window showed while the daemon readied the menu after Save";
}

TEST_F(DaemonCallbacks, TestPlacesTheWindowAndNeverKillsIt) {
  X x;
  Child win({env_.window.string(), "x11", "Test window"});
  auto line = win.read_line();
  ASSERT_TRUE(line);
  // The helper program prints its window id as a decimal number on its first line.
  Window w = std::stoul(*line);
  // A top extent above zero shows that the window manager has framed the window. Measured earlier,
  // the extents would be zero and the expected rectangle would be worked out from the wrong frame.
  ASSERT_TRUE(wait_for([&] { return x.frame_extents(w).top > 0; }));
  Preset left({.id = "l", .name = "Left", .size = cvn::model::Size(cvn::model::Percent(0.5), cvn::model::Percent(1.0)),
               .pos = cvn::model::AnchorPos("top-left")});
  // Worked out before the move and with the model's own function, so the test checks that the
  // window lands there and not the arithmetic.
  auto want = cvn::model::resolve(left, cvn::model::Monitor(x.workarea()), x.visible_rect(w), x.frame_extents(w));
  EXPECT_EQ(daemon_->test_preset(left, w), std::nullopt);
  // The window manager moves the window in its own time, so the position is polled.
  EXPECT_TRUE(wait_for([&] { return x.visible_rect(w) == want; }));

  Preset kill({.id = "k", .name = "Kill", .action = "kill"});
  auto refused = daemon_->test_preset(kill, w);
  // Fatal when empty, since the next line looks inside the message.
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("not tried"), std::string::npos);
  EXPECT_TRUE(win.running());

  EXPECT_TRUE(daemon_->test_preset(left, 0x7fffff0).has_value()) << "no error for a window that does not exist";
}

}  // namespace

namespace {

TEST(Autostart, SaysWhatTheDesktopEntrySays) {
  std::string entry = cvn::autostart::entry_text("/opt/my apps/cvn-daemon");
  // The autostart entry and the menu's desktop entry say the same about Corvane.
  std::string desktop = read_file(std::filesystem::path(CVN_TEST_BINARY_DIR) / "data" / "corvane.desktop");
  for (const char* key : {"\nComment=", "\nIcon="}) {
    auto line = [&](const std::string& text) {
      auto at = text.find(key);
      return at == std::string::npos ? std::string("(none)") : text.substr(at, text.find('\n', at + 1) - at);
    };
    EXPECT_EQ(line(entry), line(desktop)) << key;
  }
}

}  // namespace

namespace {

TEST(TrayIcon, FullMenuAndBadgeAndTheLibraryForTheDesktop) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  Gtk::Main::init_gtkmm_internals();
  // Goes before the desktop name is set, because make_env clears XDG_CURRENT_DESKTOP.
  Env env = make_env();
  ::setenv("XDG_CURRENT_DESKTOP", "X-Cinnamon", 1);
  EXPECT_STREQ(cvn::app::preferred_tray_kind(), "xapp");
  ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  EXPECT_STREQ(cvn::app::preferred_tray_kind(), "appindicator");
  ::unsetenv("XDG_CURRENT_DESKTOP");

  std::vector<std::string> activated;
  int quits = 0;
  // on_configure is left empty on purpose of the last check: choosing Configure… must then arrive
  // at on_action as the id "__configure__".
  cvn::app::Tray tray({.on_action = [&](const std::string& id) { activated.push_back(id); },
                       .on_configure = {},
                       .on_quit = [&] { ++quits; }});
  cvn::model::Config config = cvn::model::starter_config();
  config.general.status_badge_color = "#e03131";
  tray.update(config);
  // The badge colour is part of the icon's file name, without its leading #.
  EXPECT_EQ(std::filesystem::path(tray.icon_path()).filename(), "cvn-tray-e03131.png");
  EXPECT_TRUE(std::filesystem::exists(tray.icon_path()));
  ASSERT_NE(tray.menu(), nullptr);
  auto items = tray.menu()->get_children();
  EXPECT_EQ(items.size(), cvn::input::build_full_menu(config).size());
  // The last item is Quit, the one before it Configure….
  dynamic_cast<Gtk::MenuItem*>(items.back())->activate();
  dynamic_cast<Gtk::MenuItem*>(items[items.size() - 2])->activate();
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(activated, (std::vector<std::string>{"__configure__"}));
}

}  // namespace
