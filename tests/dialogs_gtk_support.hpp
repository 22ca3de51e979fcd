// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// What the dialog widget tests share: GTK set-up on the test's own X server,
// spinning the main loop until something happens, and real input through the
// X server (XTest, by way of xdotool).
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/main.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

namespace cvn_test {

// Brings GTK up; false when there is no display.
inline bool init_gtk() {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  Gtk::Main::init_gtkmm_internals();
  return true;
}

// For the configuration window's tests: GTK on the test's display, and a
// private folder (`dir()`) that holds XDG_CONFIG_HOME; the hotkey lookup
// reads a private settings file.
class PanelEnvironment : public ::testing::Environment {
 public:
  explicit PanelEnvironment(std::string prefix) : prefix_(std::move(prefix)) {}
  void SetUp() override {
    const char* base = std::getenv("CVN_TEST_TMP");
    if (!base) base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base ? base : "/tmp") + "/" + prefix_ + "-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directories(dir_ / "config");
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ASSERT_TRUE(init_gtk()) << "no display";
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::string prefix_;
  std::filesystem::path dir_;
};

// Runs the main loop until `done` holds or `limit` has passed; gives `done()`.
inline bool spin_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

// Handles whatever is pending, including replies from the X server.
inline void flush() {
  gdk_display_sync(gdk_display_get_default());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

inline bool is_on_screen(Gtk::Widget& w) {
  auto win = w.get_window();
  return w.get_mapped() && win && win->is_viewable();
}

// Runs xdotool with these arguments and waits for it; true when it succeeded.
inline bool xdotool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string prog = "xdotool";
  argv.push_back(prog.data());
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = 0;
  GError* error = nullptr;
  const gboolean ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                                    nullptr, &status, &error);
  if (error) g_error_free(error);
  return ran && g_spawn_check_wait_status(status, nullptr);
}

// Straight to the X server (dialogs_x11.cpp keeps Xlib's macros away from
// everything else).
// The atom names in the window's _NET_WM_STATE property.
std::vector<std::string> net_wm_state(Gtk::Window& w);
// Sends the window what a window manager sends when the user closes it.
void send_wm_delete(Gtk::Window& w);

}  // namespace cvn_test
