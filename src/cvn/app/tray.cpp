// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/app/tray.hpp"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <gtkmm/menu.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#ifdef CVN_HAVE_XAPP
#include <libxapp/xapp-status-icon.h>
#endif
#ifdef CVN_HAVE_APPINDICATOR
#include <libayatana-appindicator/app-indicator.h>
#endif

#include "cvn/app/log.hpp"
#include "cvn/core/paths.hpp"
#include "cvn/core/process.hpp"
#include "cvn/core/menu.hpp"
#include "cvn/gtk/popup_render.hpp"
#include "cvn/core/status_badge.hpp"


namespace cvn::app {

// With both libraries built in, Cinnamon gets xapp and other desktops appindicator; with one, that
// one is used everywhere. The match is by substring, so "X-Cinnamon" counts.
const char* preferred_tray_kind() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  bool cinnamon = desktop && std::string_view(desktop).find("Cinnamon") != std::string_view::npos;
  (void)cinnamon;
#ifdef CVN_HAVE_XAPP
  if (cinnamon) return "xapp";
#endif
#ifdef CVN_HAVE_APPINDICATOR
  return "appindicator";
#endif
#ifdef CVN_HAVE_XAPP
  return "xapp";
#endif
  return "none";
}

int render_badge_main(const std::string& color) {
  try {
    std::string path = status_badge::render_icon_png(color, paths::cache_dir());
    std::fputs(path.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const std::exception& e) {
    say(std::string("cannot draw the tray badge: ") + e.what());
    return 1;
  }
}

std::string render_badge_in_child(const std::string& color) {
  try {
    const process::Output done = process::run({.argv = {"/proc/self/exe", std::string(RENDER_BADGE_FLAG), color},
                                               .stdio = {process::INHERIT, process::CAPTURE, process::INHERIT}});
    if (!WIFEXITED(done.status) || WEXITSTATUS(done.status) != 0) return {};
    return done.out;
  } catch (const std::exception&) {
    return {};
  }
}

#ifdef CVN_HAVE_APPINDICATOR
namespace {

// An AppIndicator whose stand-in, for a desktop with no indicator host but a
// system tray (an XEmbed tray such as trayer or stalonetray), is a status
// icon that never renames its window.  The library's own stand-in names the
// icon after the indicator once the icon's window exists; GTK then makes
// that window anew, behind the tray's back (a GDK critical at every start:
// it thaws a window it never froze).  The window keeps the program's class.
// Its image is the badge file itself: the library looks a file's path up as
// an icon name, and the tray showed a missing image.
struct TrayIndicator {
  AppIndicator parent;
};
struct TrayIndicatorClass {
  AppIndicatorClass parent_class;
};

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void show_state(AppIndicator* indicator, GtkStatusIcon* icon) {
  const char* name = app_indicator_get_icon(indicator);
  const bool shown = app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE;
  if (!shown) gtk_status_icon_set_visible(icon, FALSE);
  if (name && g_path_is_absolute(name)) {
    gtk_status_icon_set_from_file(icon, name);
  } else if (name && *name) {
    gtk_status_icon_set_from_icon_name(icon, name);
  }
  if (shown) gtk_status_icon_set_visible(icon, TRUE);
}

void on_indicator_new_icon(AppIndicator* indicator, gpointer icon) { show_state(indicator, GTK_STATUS_ICON(icon)); }

void on_indicator_new_status(AppIndicator* indicator, const char*, gpointer icon) {
  show_state(indicator, GTK_STATUS_ICON(icon));
}

void on_status_icon_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer indicator) {
  if (GtkMenu* menu = app_indicator_get_menu(APP_INDICATOR(indicator)))
    gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

void on_status_icon_activate(GtkStatusIcon* icon, gpointer indicator) {
  on_status_icon_popup_menu(icon, 1, gtk_get_current_event_time(), indicator);
}

GtkStatusIcon* make_stand_in(AppIndicator* indicator) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  gtk_status_icon_set_title(icon, app_indicator_get_title(indicator));
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(on_indicator_new_icon), icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(on_indicator_new_status), icon);
  g_signal_connect(icon, "activate", G_CALLBACK(on_status_icon_activate), indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(on_status_icon_popup_menu), indicator);
  show_state(indicator, icon);
  return icon;
}

void drop_stand_in(AppIndicator* indicator, GtkStatusIcon* icon) {
  g_signal_handlers_disconnect_by_data(indicator, icon);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

GType tray_indicator_get_type() {
  static const GType type = g_type_register_static_simple(
      APP_INDICATOR_TYPE, "CvnTrayIndicator", sizeof(TrayIndicatorClass),
      [](gpointer klass, gpointer) {
        auto* c = static_cast<AppIndicatorClass*>(klass);
        c->fallback = make_stand_in;
        c->unfallback = drop_stand_in;
      },
      sizeof(TrayIndicator), nullptr, GTypeFlags(0));
  return type;
}

AppIndicator* new_tray_indicator(const char* id) {
  return APP_INDICATOR(
      g_object_new(tray_indicator_get_type(), "id", id, "category", "ApplicationStatus", "icon-name", "", nullptr));
}

}  // namespace
#endif

// At most one icon pointer is set, the one `kind` names; with "none" there is no icon, and
// update() skips the tray calls.
struct Tray::Impl {
  std::string kind = "none";
#ifdef CVN_HAVE_XAPP
  XAppStatusIcon* xapp = nullptr;
#endif
#ifdef CVN_HAVE_APPINDICATOR
  AppIndicator* indicator = nullptr;
#endif
  ~Impl() {
#ifdef CVN_HAVE_XAPP
    if (xapp) g_object_unref(xapp);
#endif
#ifdef CVN_HAVE_APPINDICATOR
    if (indicator) g_object_unref(indicator);
#endif
  }
};

Tray::Tray(Callbacks callbacks) : callbacks_(std::move(callbacks)), impl_(std::make_unique<Impl>()) {
  impl_->kind = preferred_tray_kind();
#ifdef CVN_HAVE_XAPP
  if (impl_->kind == "xapp") {
    impl_->xapp = xapp_status_icon_new_with_name("corvane");
    xapp_status_icon_set_tooltip_text(impl_->xapp, "Corvane");
  }
#endif
#ifdef CVN_HAVE_APPINDICATOR
  if (impl_->kind == "appindicator") {
    impl_->indicator = new_tray_indicator("corvane");
    app_indicator_set_title(impl_->indicator, "Corvane");
  }
#endif
}

Tray::~Tray() {
#ifdef CVN_HAVE_XAPP
  if (impl_->xapp) xapp_status_icon_set_visible(impl_->xapp, FALSE);
#endif
#ifdef CVN_HAVE_APPINDICATOR
  if (impl_->indicator) app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_PASSIVE);
#endif
  // The icon's reference is dropped before menu_, whose GtkMenu the icon was given.
  impl_.reset();
  menu_.reset();
}

const char* Tray::kind() const { return impl_->kind.c_str(); }

void Tray::update(const model::Config& config, const std::string& icon) {
  icon_path_ = icon.empty() ? status_badge::render_icon_png(config.general.status_badge_color, paths::cache_dir()) : icon;
  auto nodes = input::build_full_menu(config);
  std::unique_ptr<Gtk::Menu> menu = input::build_gtk_menu(nodes, {
                                                                      .on_action = callbacks_.on_action,
                                                                      .on_configure = callbacks_.on_configure,
                                                                      .on_quit = callbacks_.on_quit,
                                                                      .force_underline = false,
                                                                      .header = {},
                                                                      .submenus_when_opened = true,
                                                                  });
#ifdef CVN_HAVE_XAPP
  if (impl_->xapp) {
    xapp_status_icon_set_icon_name(impl_->xapp, icon_path_.c_str());
    xapp_status_icon_set_primary_menu(impl_->xapp, menu->gobj());
    xapp_status_icon_set_secondary_menu(impl_->xapp, menu->gobj());
    xapp_status_icon_set_visible(impl_->xapp, TRUE);
  }
#endif
#ifdef CVN_HAVE_APPINDICATOR
  if (impl_->indicator) {
    app_indicator_set_icon_full(impl_->indicator, icon_path_.c_str(), "Corvane");
    app_indicator_set_menu(impl_->indicator, menu->gobj());
    app_indicator_set_status(impl_->indicator, APP_INDICATOR_STATUS_ACTIVE);
  }
#endif
  menu_ = std::move(menu);
}

}  // namespace cvn::app
