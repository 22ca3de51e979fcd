// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The panel status icon: the badge in the configured colour, with the full
// preset menu.  On Cinnamon it is an XApp status icon (the panel's own
// applet); elsewhere an AppIndicator.  Without either, or without a panel to
// show it, the daemon simply runs without one.
#include <functional>
#include <memory>
#include <string>

#include "cvn/core/config.hpp"

namespace Gtk {
class Menu;
}

namespace cvn::app {

class Tray {
 public:
  struct Callbacks {
    std::function<void(const std::string&)> on_action;
    std::function<void()> on_configure;
    std::function<void()> on_quit;
  };

  explicit Tray(Callbacks callbacks);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Shows the badge `icon` (or, when empty, draws it into cache_dir()) and
  // rebuilds the menu from `config`.
  void update(const model::Config& config, const std::string& icon = {});

  // "xapp", "appindicator" or "none".
  const char* kind() const;
  // The badge file shown, empty before the first update.
  const std::string& icon_path() const { return icon_path_; }
  Gtk::Menu* menu() const { return menu_.get(); }

 private:
  struct Impl;
  Callbacks callbacks_;
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<Gtk::Menu> menu_;
  std::string icon_path_;
};

// Draws the badge for `color` into cache_dir() in a child process (this
// executable again, with RENDER_BADGE_FLAG) and returns its path; empty when
// that failed (the reason goes to stderr).  The SVG loader then never stays
// in the daemon, which keeps its resident memory small.
std::string render_badge_in_child(const std::string& color);
inline constexpr const char* RENDER_BADGE_FLAG = "--render-badge";
// The child's side: draws the badge and prints its path.  Exit status.
int render_badge_main(const std::string& color);

// Which status-icon library suits this session: "xapp" on Cinnamon when it
// was built in, else "appindicator" when built in, else "xapp", else "none".
const char* preferred_tray_kind();

}  // namespace cvn::app
