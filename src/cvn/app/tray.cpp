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
    impl_->indicator = app_indicator_new("corvane", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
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
