/* Copyright (C) 2026 Ostrel
 * SPDX-License-Identifier: GPL-3.0-or-later */

/* The anchor for the daemon's memory: a minimal GTK 3 tray program in C.
 *
 *   cvn_bench_anchor_tray [appindicator|xapp] ICON_PNG
 *
 * It shows a status icon (the same library the daemon picks on this desktop)
 * whose menu holds 20 items and Quit, and idles in the GTK main loop. */
#include <gtk/gtk.h>
#include <string.h>

#ifdef HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif
#ifdef HAVE_XAPP
#include <libxapp/xapp-status-icon.h>
#endif

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  gtk_init(NULL, NULL);
  GtkWidget* menu = gtk_menu_new();
  for (int i = 0; i < 20; ++i) {
    char label[32];
    g_snprintf(label, sizeof label, "Preset %d", i + 1);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(label));
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  GtkWidget* quit = gtk_menu_item_new_with_label("Quit");
  g_signal_connect(quit, "activate", G_CALLBACK(gtk_main_quit), NULL);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), quit);
  gtk_widget_show_all(menu);

  const char* kind = argv[1];
  const char* icon = argv[2];
  gboolean shown = FALSE;
#ifdef HAVE_APPINDICATOR
  if (strcmp(kind, "appindicator") == 0) {
    AppIndicator* indicator = app_indicator_new("cvn-bench-tray", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_icon_full(indicator, icon, "tray anchor");
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    shown = TRUE;
  }
#endif
#ifdef HAVE_XAPP
  if (strcmp(kind, "xapp") == 0) {
    XAppStatusIcon* status = xapp_status_icon_new_with_name("cvn-bench-tray");
    xapp_status_icon_set_icon_name(status, icon);
    xapp_status_icon_set_primary_menu(status, GTK_MENU(menu));
    xapp_status_icon_set_visible(status, TRUE);
    shown = TRUE;
  }
#endif
  if (!shown) {
    g_printerr("cvn_bench_anchor_tray: no status icon library for %s\n", kind);
    return 1;
  }
  gtk_main();
  return 0;
}
