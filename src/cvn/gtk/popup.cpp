// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/popup.hpp"

#include <gtk/gtk.h>
#include <gtkmm/menu.h>

#include <memory>

namespace cvn::input {
namespace {

struct Attempt {
  GtkMenu* menu;
  std::function<void()> on_given_up;
  gint64 deadline_us;
  guint source = 0;
};

constexpr const char* ATTEMPT_KEY = "cvn-popup-attempt";

bool try_popup(GtkMenu* menu) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkScreen* screen = nullptr;
  int x = 0, y = 0;
  if (pointer) {
    gdk_device_get_position(pointer, &screen, &x, &y);
  }
  if (!screen) screen = gdk_display_get_default_screen(display);
  GdkWindow* root = gdk_screen_get_root_window(screen);
  GdkRectangle at{x, y, 1, 1};
  gtk_menu_set_screen(menu, screen);
  // There is no event behind this popup (it comes from a socket request);
  // stand in a key press, as from the hotkey, so GTK grabs the seat now and
  // treats the menu as one driven from the keyboard.
  GdkEvent* trigger = gdk_event_new(GDK_KEY_PRESS);
  trigger->key.window = GDK_WINDOW(g_object_ref(root));
  trigger->key.time = GDK_CURRENT_TIME;
  trigger->key.send_event = TRUE;
  if (seat) gdk_event_set_device(trigger, gdk_seat_get_keyboard(seat));
  gtk_menu_popup_at_rect(menu, root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  // GTK gives up (and leaves the menu hidden) when it cannot take the
  // pointer and keyboard grab.
  return gtk_widget_get_visible(GTK_WIDGET(menu));
}

void free_attempt(gpointer data) {
  auto* a = static_cast<Attempt*>(data);
  if (a->source) g_source_remove(a->source);
  delete a;
}

gboolean on_retry(gpointer data) {
  auto* a = static_cast<Attempt*>(data);
  if (try_popup(a->menu)) {
    a->source = 0;
    g_object_set_data(G_OBJECT(a->menu), ATTEMPT_KEY, nullptr);  // frees a
    return G_SOURCE_REMOVE;
  }
  if (g_get_monotonic_time() >= a->deadline_us) {
    a->source = 0;
    auto given_up = std::move(a->on_given_up);
    g_object_set_data(G_OBJECT(a->menu), ATTEMPT_KEY, nullptr);
    if (given_up) given_up();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void popup_at_pointer(Gtk::Menu& menu, std::function<void()> on_given_up, std::chrono::milliseconds deadline) {
  GtkMenu* m = menu.gobj();
  cancel_popup(menu);
  if (try_popup(m)) return;
  auto* a = new Attempt{m, std::move(on_given_up),
                        g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(deadline).count()};
  a->source = g_timeout_add(static_cast<guint>(POPUP_RETRY_INTERVAL.count()), on_retry, a);
  g_object_set_data_full(G_OBJECT(m), ATTEMPT_KEY, a, free_attempt);
}

void cancel_popup(Gtk::Menu& menu) { g_object_set_data(G_OBJECT(menu.gobj()), ATTEMPT_KEY, nullptr); }

}  // namespace cvn::input
