// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The test window: a throwaway top-level window that a preset is tried on.
//
// A short while after it is first mapped it hands its X11 window id to the
// `apply` callable, once.  Its Close button and Esc close it (a gtkmm window
// is closed by hiding it); `on_hidden` is called then, after the window has
// cut its own connections.  Its owner deletes it afterwards, but not from
// inside on_hidden.
#include <functional>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

namespace cvn::gui {

namespace detail {
// Delay between the test window's first map and trying the preset on it.
inline constexpr unsigned TEST_APPLY_DELAY_MS = 200;
// The delay in use: TEST_APPLY_DELAY_MS, longer only in tests that must fit a
// few clicks inside it on a busy machine.
inline unsigned test_apply_delay_ms = TEST_APPLY_DELAY_MS;
}  // namespace detail

class TestWindow : public Gtk::Window {
 public:
  using Apply = std::function<void(unsigned long xid)>;
  using OnHidden = std::function<void()>;

  TestWindow(Apply apply, OnHidden on_hidden);
  ~TestWindow() override;

  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  // The window has been mapped and the preset's turn is scheduled.
  bool test_scheduled() const { return scheduled_; }

 private:
  void on_close_btn_clicked();
  bool on_window_key_press(GdkEventKey* event);
  bool on_window_map(GdkEventAny* event);
  void on_window_hide();
  bool on_apply_timeout();
  void disconnect_all();

  Apply apply_;
  OnHidden on_hidden_;
  bool scheduled_ = false;

  Gtk::Box box_;
  Gtk::Label heading_;
  Gtk::Label text_;
  Gtk::Button close_btn_;

  std::vector<sigc::connection> connections_;
};

}  // namespace cvn::gui
