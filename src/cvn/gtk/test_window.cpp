// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/test_window.hpp"

#include <glibmm/main.h>

// Last: Xlib's macros must not meet the C++ headers above.
#include <gdk/gdkx.h>

namespace cvn::gui {

TestWindow::TestWindow(Apply apply, OnHidden on_hidden)
    : apply_(std::move(apply)),
      on_hidden_(std::move(on_hidden)),
      box_(Gtk::ORIENTATION_VERTICAL, 12),
      text_("The selected preset is applied to this window.\n"
            "Close it, press Esc, or click Stop test to end."),
      close_btn_("Close") {
  set_title("cvn test");
  set_default_size(480, 320);
  set_skip_taskbar_hint(true);

  box_.set_border_width(24);
  box_.set_valign(Gtk::ALIGN_CENTER);
  heading_.set_markup("<span size=\"large\" weight=\"bold\">cvn test window</span>");
  box_.pack_start(heading_, false, false, 0);
  box_.pack_start(text_, false, false, 0);
  close_btn_.set_halign(Gtk::ALIGN_CENTER);
  connections_.push_back(
      close_btn_.signal_clicked().connect(sigc::mem_fun(*this, &TestWindow::on_close_btn_clicked), false));
  box_.pack_start(close_btn_, false, false, 0);
  add(box_);

  // Connected before the default handler (false), so Esc is seen before the window passes the key
  // to its focused button.
  connections_.push_back(
      signal_key_press_event().connect(sigc::mem_fun(*this, &TestWindow::on_window_key_press), false));
  connections_.push_back(signal_hide().connect(sigc::mem_fun(*this, &TestWindow::on_window_hide)));
  connections_.push_back(signal_map_event().connect(sigc::mem_fun(*this, &TestWindow::on_window_map), false));
}

// Cut before the members go, so a hide during destruction cannot reach on_hidden_.
TestWindow::~TestWindow() { disconnect_all(); }

void TestWindow::disconnect_all() {
  // Disconnecting a timer that has already ended does nothing, and with the list cleared a second
  // call has nothing left to do.
  for (auto& c : connections_) c.disconnect();
  connections_.clear();
}

void TestWindow::on_close_btn_clicked() { hide(); }

bool TestWindow::on_window_key_press(GdkEventKey* event) {
  if (event->keyval != GDK_KEY_Escape) return false;
  hide();
  return true;
}

bool TestWindow::on_window_map(GdkEventAny*) {
  // A window can be mapped again, for instance after being minimised; scheduled_ is not reset, so
  // the preset is tried once.
  if (scheduled_) return false;
  scheduled_ = true;
  // The timer goes with the window's other connections when it closes.
  connections_.push_back(
      Glib::signal_timeout().connect(sigc::mem_fun(*this, &TestWindow::on_apply_timeout), detail::test_apply_delay_ms));
  return false;
}

bool TestWindow::on_apply_timeout() {
  const Glib::RefPtr<Gdk::Window> gdk_window = get_window();
  // Without an X11 window, as on Wayland, there is no xid to give; the test is then skipped, as it
  // is with an empty apply_.
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window->gobj()) || !apply_) return false;
  apply_(gdk_x11_window_get_xid(gdk_window->gobj()));
  // False ends the timeout after its first run.
  return false;
}

void TestWindow::on_window_hide() {
  // Comes first so that closing before the delay is over cancels the timer, and apply_ is not
  // called for a hidden window.
  disconnect_all();
  if (on_hidden_) on_hidden_();
}

}  // namespace cvn::gui
