/* Copyright (C) 2026 Ostrel
 * SPDX-License-Identifier: GPL-3.0-or-later */

/* The anchor for the hotkey menu: a minimal GTK 3 program in C that does what
 * the daemon does on the hotkey road, and nothing else.
 *
 *   cvn_bench_anchor_menu SOCKET [ITEMS]
 *
 * It listens on SOCKET for the same one-line request, answers it with
 * {"ok": true}, and pops up a 20-item menu (built once, kept; ITEMS, when
 * given, makes it that long) at the pointer
 * with the keyboard grabbed.  Two of its items, "Left Half" (l) and
 * "Top Right" (9), put the window that was active at the request on the left
 * half or the top right quarter of the work area (_NET_WORKAREA), the frame
 * included.  At most one
 * popup is pending; a newer request replaces the older one's target.
 * {"cmd": "quit"} ends it. */
#define _GNU_SOURCE /* accept4 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

static GtkWidget* menu;
static Window target;
static guint pending;

static gboolean get_longs(Window w, const char* name, long* out, int n) {
  Display* dpy = gdk_x11_get_default_xdisplay();
  Atom type;
  int format;
  unsigned long got, after;
  unsigned char* data = NULL;
  gboolean ok = FALSE;
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, n, False, XA_CARDINAL, &type, &format, &got,
                         &after, &data) == Success &&
      data && format == 32 && got >= (unsigned long)n) {
    memcpy(out, data, sizeof(long) * (size_t)n);
    ok = TRUE;
  }
  if (data) XFree(data);
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
  return ok;
}

static Window active_window(void) {
  Display* dpy = gdk_x11_get_default_xdisplay();
  Atom type;
  int format;
  unsigned long got, after;
  unsigned char* data = NULL;
  Window w = 0;
  if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &got, &after, &data) == Success &&
      data && got == 1)
    w = (Window) * (long*)data;
  if (data) XFree(data);
  return w;
}

static void on_place(GtkMenuItem* item, gpointer top_right) {
  (void)item;
  Display* dpy = gdk_x11_get_default_xdisplay();
  long wa[4], ext[4] = {0, 0, 0, 0};
  if (!target || !get_longs(DefaultRootWindow(dpy), "_NET_WORKAREA", wa, 4)) return;
  get_longs(target, "_NET_FRAME_EXTENTS", ext, 4);
  long w = wa[2] / 2, h = GPOINTER_TO_INT(top_right) ? wa[3] / 2 : wa[3];
  long x = wa[0] + (GPOINTER_TO_INT(top_right) ? wa[2] - w : 0);
  gdk_x11_display_error_trap_push(gdk_display_get_default());
  XMoveResizeWindow(dpy, target, (int)x, (int)wa[1], (unsigned)(w - ext[0] - ext[1]), (unsigned)(h - ext[2] - ext[3]));
  XFlush(dpy);
  gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
}

static gboolean try_popup(void) {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkScreen* screen = NULL;
  int x = 0, y = 0;
  gdk_device_get_position(gdk_seat_get_pointer(seat), &screen, &x, &y);
  if (!screen) screen = gdk_display_get_default_screen(display);
  GdkWindow* root = gdk_screen_get_root_window(screen);
  GdkRectangle at = {x, y, 1, 1};
  /* No event is behind a popup from a socket: a stand-in key press makes GTK
   * grab the seat now and drive the menu from the keyboard. */
  GdkEvent* trigger = gdk_event_new(GDK_KEY_PRESS);
  trigger->key.window = GDK_WINDOW(g_object_ref(root));
  trigger->key.time = GDK_CURRENT_TIME;
  trigger->key.send_event = TRUE;
  gdk_event_set_device(trigger, gdk_seat_get_keyboard(seat));
  gtk_menu_popup_at_rect(GTK_MENU(menu), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  return gtk_widget_get_visible(menu);
}

static gboolean on_retry(gpointer data) {
  int* tries = data;
  if (try_popup() || ++*tries >= 50) {
    pending = 0;
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

static gboolean on_popup(gpointer data) {
  /* The last menu's grab may not be released yet: try again for half a second. */
  pending = try_popup() ? 0 : g_timeout_add(10, on_retry, data);
  return G_SOURCE_REMOVE;
}

static gboolean on_socket(gint fd, GIOCondition cond, gpointer data) {
  (void)cond;
  (void)data;
  int c = accept4(fd, NULL, NULL, SOCK_CLOEXEC);
  if (c < 0) return G_SOURCE_CONTINUE;
  struct timeval limit = {2, 0};
  setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  char buf[4096];
  ssize_t n;
  while ((n = read(c, buf, sizeof buf)) > 0)
    if (memchr(buf, '\n', (size_t)n)) break;
  if (n > 0) {
    static const char reply[] = "{\"ok\": true}\n";
    if (write(c, reply, sizeof reply - 1) < 0) { /* the client left */
    }
    if (memmem(buf, (size_t)n, "\"quit\"", 6)) {
      close(c);
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
    target = active_window();
    if (gtk_widget_get_visible(menu)) gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));
    if (!pending) {
      static int tries;
      tries = 0;
      pending = g_idle_add_full(G_PRIORITY_HIGH_IDLE, on_popup, &tries, NULL);
    }
  }
  close(c);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  /* A second argument: that many items in all, the ones past the twenty
   * plain "Preset N" entries (a flat library). */
  int items = argc == 3 ? atoi(argv[2]) : 20;
  gtk_init(NULL, NULL);
  static const char* const labels[20] = {
      "_Left Half",   "_Right Half",    "_Top Half",     "_Bottom Half", "Left _Third",
      "_Center Third", "Right T_hird",   "Top Left _7",   "Top Right _9", "Bottom Left _1",
      "Bottom Right _3", "C_enter",      "Center _50%",   "Center 7_0%",  "_Maximize",
      "R_estore",     "Mi_nimize",      "_Always on Top", "_Fullscreen",  "Cl_ose",
  };
  menu = gtk_menu_new();
  for (int i = 0; i < 20; ++i) {
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(labels[i]);
    if (i == 0 || i == 8) g_signal_connect(item, "activate", G_CALLBACK(on_place), GINT_TO_POINTER(i == 8));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  for (int i = 20; i < items; ++i) {
    char label[32];
    snprintf(label, sizeof label, "Preset %d", i + 1);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(label));
  }
  gtk_widget_show_all(menu);

  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  strncpy(a.sun_path, argv[1], sizeof a.sun_path - 1);
  unlink(argv[1]);
  if (bind(fd, (struct sockaddr*)&a, sizeof a) != 0 || listen(fd, 8) != 0) {
    perror("cvn_bench_anchor_menu");
    return 1;
  }
  g_unix_fd_add(fd, G_IO_IN, on_socket, NULL);
  gtk_main();
  return 0;
}
