// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/general_page.hpp"

#include <algorithm>
#include <cstdint>

#include <gdkmm/rgba.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "cvn/core/cinnamon.hpp"
#include "cvn/core/text.hpp"

namespace cvn::gui {

namespace {

// Shows the general settings as widgets and hands the edited values back. The constructor and
// show() fill the widgets from a General; store_into() and with_edits() copy them out again. The
// tray colour lives as text in g_tray_color_, which the swatches and the colour button both set,
// and the output methods read that text, not the button. The hotkey line is filled through the
// callables in desktop_, whose failures end as text on the page.
std::string hex2(int v) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  // High half first: 171 gives "ab". The masks keep the low eight bits, so callers pass 0 to 255.
  return {DIGITS[(v >> 4) & 0xf], DIGITS[v & 0xf]};
}

// Maps 0.0-1.0 to 0-255: 0.5 is 127.5, which rounds to the even 128. The clamp catches values
// outside that range.
int channel(double v) { return static_cast<int>(std::clamp<std::int64_t>(cvn::round_half_even(v * 255.0), 0, 255)); }

}  // namespace

GeneralPage::GeneralPage(const model::General& general, DesktopEffects desktop)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12),
      desktop_(std::move(desktop)),
      g_tray_color_(general.status_badge_color),
      checks_(Gtk::ORIENTATION_VERTICAL, 6),
      g_tray_("Show tray icon"),
      g_login_("Start on login"),
      g_confirm_exit_("Confirm before exit?"),
      color_row_(Gtk::ORIENTATION_HORIZONTAL, 6),
      color_label_("Tray icon colour:"),
      trigger_(Gtk::ORIENTATION_VERTICAL, 6),
      trigger_label_("Menu trigger — bind this command to a hotkey:"),
      cmd_row_(Gtk::ORIENTATION_HORIZONTAL, 6),
      copy_btn_("Copy"),
      btn_row_(Gtk::ORIENTATION_HORIZONTAL, 6),
      open_btn_("Open Keyboard Settings"),
      refresh_btn_("Refresh"),
      hint_("Keyboard → Shortcuts → Custom Shortcuts: add a shortcut, paste the command above, then assign a key "
            "(suggested: Ctrl+Ins).") {
  set_border_width(8);

  g_tray_.set_active(general.tray_enabled);
  g_login_.set_active(general.start_on_login);
  g_confirm_exit_.set_active(general.confirm_before_exit);
  checks_.pack_start(g_tray_, false, false, 0);
  checks_.pack_start(g_login_, false, false, 0);
  checks_.pack_start(g_confirm_exit_, false, false, 0);
  pack_start(checks_, false, false, 0);

  color_row_.pack_start(color_label_, false, false, 0);
  // One index serves both arrays, so the palette needs at least as many entries as there are
  // swatches.
  for (std::size_t i = 0; i < swatches_.size(); ++i) {
    const std::string name(status_badge::PALETTE[i].label);
    const std::string hexv(status_badge::PALETTE[i].color);
    Gtk::Button& btn = swatches_[i];
    btn.set_size_request(26, 22);
    btn.set_tooltip_text(name);
    auto provider = Gtk::CssProvider::create();
    // The provider is added to this button's own style context, so each swatch keeps its own
    // colour. The theme's background image is switched off because it would cover that colour.
    provider->load_from_data("button { background-image:none; background-color:" + hexv + "; padding:0; }");
    btn.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The colour is captured by value, as hexv ends with this turn of the loop. The connection is
    // kept for the destructor.
    connections_.push_back(btn.signal_clicked().connect([this, hexv] { on_swatch_clicked(hexv); }, false));
    color_row_.pack_start(btn, false, false, 0);
  }
  g_color_btn_.set_tooltip_text("Custom colour…");
  Gdk::RGBA rgba;
  rgba.set(g_tray_color_);
  // Setting the colour from code does not emit color-set, so on_color_btn_color_set does not run
  // and the stored text keeps its spelling.
  g_color_btn_.set_rgba(rgba);
  connections_.push_back(
      g_color_btn_.signal_color_set().connect(sigc::mem_fun(*this, &GeneralPage::on_color_btn_color_set), false));
  color_row_.pack_start(g_color_btn_, false, false, 0);
  pack_start(color_row_, false, false, 0);

  trigger_.pack_start(trigger_label_, false, false, 0);
  trigger_cmd_.set_text(cinnamon::menu_command());
  trigger_cmd_.set_editable(false);
  connections_.push_back(
      copy_btn_.signal_clicked().connect(sigc::mem_fun(*this, &GeneralPage::on_copy_btn_clicked), false));
  cmd_row_.pack_start(trigger_cmd_, true, true, 0);
  cmd_row_.pack_start(copy_btn_, false, false, 0);
  trigger_.pack_start(cmd_row_, false, false, 0);

  connections_.push_back(
      open_btn_.signal_clicked().connect(sigc::mem_fun(*this, &GeneralPage::on_open_btn_clicked), false));
  connections_.push_back(
      refresh_btn_.signal_clicked().connect(sigc::mem_fun(*this, &GeneralPage::on_refresh_btn_clicked), false));
  btn_row_.pack_start(open_btn_, false, false, 0);
  btn_row_.pack_start(refresh_btn_, false, false, 0);
  trigger_.pack_start(btn_row_, false, false, 0);

  trigger_.pack_start(trigger_status_, false, false, 0);
  // Asks the desktop already during construction, so current_hotkey must be ready to be called by
  // then.
  refresh_trigger_status();

  hint_.set_line_wrap(true);
  trigger_.pack_start(hint_, false, false, 0);
  pack_start(trigger_, false, false, 0);
}

GeneralPage::~GeneralPage() {
  // The handlers use this object, and the buttons are destroyed only after this body.
  // Disconnecting first keeps a late signal from reaching a half-destroyed page.
  for (auto& c : connections_) c.disconnect();
}

// The hotkey can be changed outside this program, so it is read again.
void GeneralPage::on_shown() { refresh_trigger_status(); }

// Replaces whatever was edited on the page; the hotkey line is left as it is.
void GeneralPage::show(const model::General& general) {
  g_tray_.set_active(general.tray_enabled);
  g_login_.set_active(general.start_on_login);
  g_confirm_exit_.set_active(general.confirm_before_exit);
  g_tray_color_ = general.status_badge_color;
  Gdk::RGBA rgba;
  rgba.set(g_tray_color_);
  g_color_btn_.set_rgba(rgba);
}

void GeneralPage::store_into(model::General& general) const {
  general.tray_enabled = g_tray_.get_active();
  general.start_on_login = g_login_.get_active();
  general.confirm_before_exit = g_confirm_exit_.get_active();
  try {
    // When the text is not a colour, normalising throws before the assignment and `general` keeps
    // the colour it had. The three switches are stored all the same.
    general.status_badge_color = status_badge::normalize_hex_color(g_tray_color_);
  } catch (const ValueError&) {
  }
}

// Works on its own copy, so the caller's settings stay as they are and the result carries the
// edits.
model::General GeneralPage::with_edits(model::General general) const {
  general.tray_enabled = g_tray_.get_active();
  general.start_on_login = g_login_.get_active();
  general.confirm_before_exit = g_confirm_exit_.get_active();
  // An unchanged colour keeps its spelling here, whereas store_into() writes the normalised form
  // even then.
  if (g_tray_color_ != general.status_badge_color) {
    try {
      general.status_badge_color = status_badge::normalize_hex_color(g_tray_color_);
    } catch (const ValueError&) {
    }
  }
  return general;
}

void GeneralPage::pick_tray_color(const std::string& hexv) {
  try {
    // Normalising comes first: a text that is refused changes neither the stored colour nor the
    // button.
    g_tray_color_ = status_badge::normalize_hex_color(hexv);
  } catch (const ValueError&) {
    return;
  }
  Gdk::RGBA rgba;
  rgba.set(g_tray_color_);
  g_color_btn_.set_rgba(rgba);
}

void GeneralPage::on_swatch_clicked(const std::string& hexv) { pick_tray_color(hexv); }

void GeneralPage::on_color_btn_color_set() {
  const Gdk::RGBA rgba = g_color_btn_.get_rgba();
  // Only red, green and blue are kept; alpha is dropped. The channels 1.0, 0.5 and 0.0 give
  // "#ff8000".
  g_tray_color_ =
      "#" + hex2(channel(rgba.get_red())) + hex2(channel(rgba.get_green())) + hex2(channel(rgba.get_blue()));
}

void GeneralPage::refresh_trigger_status(const std::string& prefix) {
  std::optional<std::string> combo;
  try {
    // An empty callable is skipped and a throwing one is caught, so both end as "not set" below.
    if (desktop_.current_hotkey) combo = desktop_.current_hotkey();
  } catch (...) {
    combo.reset();
  }
  // A lookup without a result and one with an empty text look the same to the user.
  const std::string shown = combo && !combo->empty() ? *combo : "not set";
  trigger_status_.set_text(prefix + "Current hotkey: " + shown);
}

void GeneralPage::on_refresh_btn_clicked() { refresh_trigger_status("Refreshed. "); }

void GeneralPage::on_copy_btn_clicked() {
  // This is the clipboard used by the paste command, not the primary selection of the middle mouse
  // button.
  Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(trigger_cmd_.get_text());
  // The line is built anew with the notice in front, so copying also reads the hotkey again.
  refresh_trigger_status("Command copied. ");
}

void GeneralPage::on_open_btn_clicked() {
  try {
    // A missing callable is thrown like a failed start, so both lead to the same advice. That
    // advice replaces the hotkey line until the next refresh.
    if (!desktop_.open_keyboard_settings) throw std::bad_function_call();
    desktop_.open_keyboard_settings();
  } catch (...) {
    trigger_status_.set_text(
        "Open your desktop's Keyboard settings, then add a custom shortcut for the command above.");
  }
}

}  // namespace cvn::gui
