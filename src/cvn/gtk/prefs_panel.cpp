// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/prefs_panel.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>

#include <gdkmm/devicemanager.h>
#include <gdkmm/monitor.h>
#include <gdkmm/seat.h>
#include <gdkmm/pixbuf.h>
#include <glibmm/main.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/messagedialog.h>

#include "cvn/core/build_config.hpp"
#include "cvn/core/config_file.hpp"
#include "cvn/core/errors.hpp"
#include "cvn/core/menu.hpp"
#include "cvn/gtk/accessible_state.hpp"
#include "cvn/gtk/prefs_common.hpp"
#include "cvn/gtk/present.hpp"

namespace cvn::gui {

namespace {

namespace m = cvn::model;

constexpr int DEFAULT_WIDTH = 720;
constexpr int DEFAULT_HEIGHT = 725;

constexpr const char* TEST_OPEN_TEXT = "Test window open — Stop test (or close it) to end.";

// Two configurations that would be stored alike.
bool stored_alike(const m::Config& a, const m::Config& b) {
  if (a == b) return true;
  try {
    return m::config_to_toml(a) == m::config_to_toml(b);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

PrefsPanel::PrefsPanel(const GetConfig& get_config, OnApply on_apply, DesktopEffects desktop, OnClosed on_closed,
                       OnTest on_test)
    : on_apply_(std::move(on_apply)),
      on_closed_(std::move(on_closed)),
      on_test_(std::move(on_test)),
      config_(get_config()),
      outer_(Gtk::ORIENTATION_VERTICAL, 6),
      status_(""),
      presets_tab_("Presets"),
      general_tab_("General"),
      help_tab_("Help"),
      about_tab_("About"),
      presets_view_(presets_scroll_.get_hadjustment(), presets_scroll_.get_vadjustment()),
      presets_(config_, *this, [this](const std::string& text) { set_status(text); },
               on_test_ ? PresetsPage::OnTest([this] { toggle_test(); }) : PresetsPage::OnTest()),
      general_(config_.general, std::move(desktop)),
      btns_(Gtk::ORIENTATION_HORIZONTAL, 6),
      close_btn_("Close"),
      save_btn_("Save") {
  mend_defunct_accessibles();
  set_title("Corvane — Configuration");
  set_skip_taskbar_hint(true);
  set_default_size(DEFAULT_WIDTH, DEFAULT_HEIGHT);
  // Centred on the monitor under the pointer, with the product's icon.  GTK
  // centres the window without its frame; once the frame is known the whole
  // window is centred.
  set_position(Gtk::WIN_POS_CENTER);
  connections_.push_back(signal_map_event().connect(sigc::mem_fun(*this, &PrefsPanel::on_window_map), false));
  if (Gtk::IconTheme::get_default()->has_icon(cvn::build::icon_name)) {
    set_icon_name(cvn::build::icon_name);
  } else {
    try {
      set_icon(Gdk::Pixbuf::create_from_file((assets_dir() / "cvn-logo.png").string()));
    } catch (const Glib::Error&) {
    }
  }

  add(outer_);
  outer_.pack_start(notebook_, true, true, 0);
  // The Presets page is the tallest: on a short work area it scrolls, so
  // the window fits (see on_window_map).  A click never scrolls it: the
  // control under the pointer stays there, or a double click on a group row
  // would land on another spot than its first click (the viewport a
  // scrolled window makes for itself scrolls to every control that takes
  // the focus, also by a click).  Keys do (on_key_press_event).
  presets_scroll_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  presets_view_.add(presets_);
  presets_scroll_.add(presets_view_);
  notebook_.append_page(presets_scroll_, presets_tab_);
  notebook_.append_page(general_, general_tab_);
  notebook_.append_page(help_, help_tab_);
  notebook_.append_page(about_, about_tab_);
  connections_.push_back(
      notebook_.signal_switch_page().connect(sigc::mem_fun(*this, &PrefsPanel::on_notebook_switch_page), false));

  status_.set_xalign(0.0);
  status_.set_margin_start(12);
  status_.set_margin_end(12);
  // A long message (a load problem names the file and the line) wraps
  // instead of widening the window.
  status_.set_line_wrap(true);
  status_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  outer_.pack_start(status_, false, false, 0);

  btns_.set_halign(Gtk::ALIGN_END);
  btns_.set_valign(Gtk::ALIGN_CENTER);
  btns_.set_margin_top(6);
  btns_.set_margin_bottom(6);
  btns_.set_margin_end(12);
  connections_.push_back(
      save_btn_.signal_clicked().connect(sigc::mem_fun(*this, &PrefsPanel::on_save_btn_clicked), false));
  connections_.push_back(
      close_btn_.signal_clicked().connect(sigc::mem_fun(*this, &PrefsPanel::on_close_btn_clicked), false));
  btns_.pack_start(close_btn_, false, false, 0);
  btns_.pack_start(save_btn_, false, false, 0);
  outer_.pack_start(btns_, false, false, 0);

  // Closing (the Close button or the window manager's) asks first when
  // edits would be lost.
  connections_.push_back(signal_delete_event().connect(sigc::mem_fun(*this, &PrefsPanel::on_window_delete), false));
  saved_ = config_;

  // A closed gtkmm window is hidden rather than destroyed: that is the end of
  // this window's life.
  connections_.push_back(signal_hide().connect(sigc::mem_fun(*this, &PrefsPanel::on_window_hide)));
}

PrefsPanel::~PrefsPanel() {
  tear_down();
  for (auto& c : connections_) c.disconnect();
  // The pages are members: each leaves the notebook as it is destroyed, and
  // the notebook's accessible then retires the page's tab, whose name and
  // state an assistive technology reads from the page's tab label — which
  // the notebook no longer holds (a critical for every page).  With the tabs
  // off the tab asks nothing of the notebook.
  notebook_.set_show_tabs(false);
}

// ================================================================ frame

bool PrefsPanel::on_window_map(GdkEventAny*) {
  if (centred_) return false;
  centred_ = true;
  const Glib::RefPtr<Gdk::Window> win = get_window();
  const Glib::RefPtr<Gdk::Monitor> monitor = win ? get_display()->get_monitor_at_window(win) : Glib::RefPtr<Gdk::Monitor>();
  if (!monitor) return false;
  Gdk::Rectangle frame, area;
  win->get_frame_extents(frame);
  monitor->get_workarea(area);
  // A window that does not fit the work area with its frame (a laptop's
  // screen less its panel) gives up what does not fit: the Presets page
  // scrolls by that much.
  const int over_w = std::max(0, frame.get_width() - area.get_width());
  const int over_h = std::max(0, frame.get_height() - area.get_height());
  int frame_w = frame.get_width(), frame_h = frame.get_height();
  if (over_w > 0 || over_h > 0) {
    int w = 0, h = 0;
    get_size(w, h);
    resize(std::max(1, w - over_w), std::max(1, h - over_h));
    frame_w -= over_w;
    frame_h -= over_h;
  }
  move(area.get_x() + (area.get_width() - frame_w) / 2, area.get_y() + (area.get_height() - frame_h) / 2);
  return false;
}

void PrefsPanel::on_show() {
  // Before the window takes its size.
  presets_.on_window_show();
  // The window opens as large as it would be if the Presets page did not
  // scroll (and at least its default size), as far as the work area of the
  // monitor it opens on allows; it may be made smaller than that.
  int page_w = 0, page_h = 0, natural = 0;
  presets_.get_preferred_width(page_w, natural);
  presets_.get_preferred_height_for_width(page_w, page_h, natural);
  presets_scroll_.set_min_content_width(page_w);
  presets_scroll_.set_min_content_height(page_h);
  int full_w = 0, full_h = 0;
  get_preferred_width(full_w, natural);
  get_preferred_height_for_width(full_w, full_h, natural);
  presets_scroll_.set_min_content_width(-1);
  presets_scroll_.set_min_content_height(-1);
  int w = std::max(DEFAULT_WIDTH, full_w), h = std::max(DEFAULT_HEIGHT, full_h);
  int px = 0, py = 0;
  const Glib::RefPtr<Gdk::Display> display = get_display();
  if (const auto seat = display->get_default_seat(); seat && seat->get_pointer()) {
    seat->get_pointer()->get_position(px, py);
    if (const Glib::RefPtr<Gdk::Monitor> monitor = display->get_monitor_at_point(px, py)) {
      Gdk::Rectangle area;
      monitor->get_workarea(area);
      w = std::min(w, area.get_width());
      h = std::min(h, area.get_height());
    }
  }
  set_default_size(w, h);
  Gtk::Window::on_show();
}

bool PrefsPanel::on_key_press_event(GdkEventKey* event) {
  // The window moves the focus (Tab, arrows, mnemonics) while it handles the key.
  presets_view_.set_focus_hadjustment(presets_scroll_.get_hadjustment());
  presets_view_.set_focus_vadjustment(presets_scroll_.get_vadjustment());
  const bool handled = Gtk::Window::on_key_press_event(event);
  gtk_container_set_focus_hadjustment(GTK_CONTAINER(presets_view_.gobj()), nullptr);
  gtk_container_set_focus_vadjustment(GTK_CONTAINER(presets_view_.gobj()), nullptr);
  return handled;
}

void PrefsPanel::on_notebook_switch_page(Gtk::Widget* page, guint) {
  if (page == &general_) general_.on_shown();
  if (page == &help_) help_.on_shown();
}

// ================================================================ save, status, teardown

void PrefsPanel::on_save_btn_clicked() { save(); }

void PrefsPanel::on_close_btn_clicked() { close(); }

void PrefsPanel::on_changed_file(OnApply save_over, OnReload reload) {
  save_over_ = std::move(save_over);
  reload_ = std::move(reload);
}

void PrefsPanel::save() {
  // What is typed in the editor is part of what the user saves.
  if (presets_.editor_changed()) {
    presets_.apply_editor();
    if (presets_.editor_changed()) {
      // apply_editor said why on the status line.
      set_status("Not saved: the edit in the editor cannot be applied. " + std::string(status_.get_text()));
      return;
    }
  }
  general_.store_into(config_.general);
  std::optional<m::ApplyResult> result = on_apply_(config_);
  if (result && result->changed_on_disk && save_over_ && reload_) {
    result = ask_about_changed_file(*result);
    if (!result) return;
  }
  if (!result || result->ok || result->saved) saved_ = config_;
  if (!result) {
    set_status("Saved.");
  } else if (result->ok) {
    set_status("Saved and applied.");
  } else if (!result->saved) {
    set_status("Save FAILED — config not written." + (result->error.empty() ? "" : " " + result->error));
    return;
  } else {
    // Saved, but not all of it took effect: say what did not, and why.
    std::string text;
    if (!result->failed.empty()) {
      text = "Saved, but already in use: ";
      for (std::size_t i = 0; i < result->failed.size(); ++i) text += (i ? ", " : "") + result->failed[i].first;
    }
    if (!result->not_applied.empty()) {
      text += text.empty() ? "Saved, but not applied: " : "; not applied: ";
      for (std::size_t i = 0; i < result->not_applied.size(); ++i) text += (i ? "; " : "") + result->not_applied[i];
    }
    set_status(text.empty() ? "Saved, but not applied." : text);
  }
  if (result && !result->kept_copy.empty()) {
    // The file replaced held what the new one does not: say where it is.
    std::string text = std::string(status_.get_text()) + " The old file is kept as " +
                       std::filesystem::path(result->kept_copy).filename().string();
    if (!result->left_out.empty()) {
      text += ": the rewrite leaves out ";
      for (std::size_t i = 0; i < result->left_out.size(); ++i) text += (i ? "; " : "") + result->left_out[i];
    }
    set_status(text + ".");
  }
  const auto conflicts = input::mnemonic_conflicts(config_);
  if (!conflicts.empty()) {
    std::string text = std::string(status_.get_text()) + " — duplicate mnemonics: ";
    for (std::size_t i = 0; i < conflicts.size(); ++i)
      text += (i ? ", " : "") + conflicts[i].first + "='" + conflicts[i].second + "'";
    set_status(text);
  }
}

std::optional<m::ApplyResult> PrefsPanel::ask_about_changed_file(const m::ApplyResult& refused) {
  Gtk::MessageDialog dialog(*this, "The configuration file has changed", false, Gtk::MESSAGE_WARNING,
                            Gtk::BUTTONS_NONE, true);
  dialog.set_title("Corvane — File Changed");
  set_accessible_name(dialog, dialog.get_title());
  dialog.set_secondary_text(refused.error +
                            " (another program wrote it). Keep this window's version and keep the file's as a copy "
                            "beside it, or reload the file into this window and drop the window's edits?");
  dialog.add_button("Cancel", Gtk::RESPONSE_CANCEL);
  dialog.add_button("Reload File", Gtk::RESPONSE_REJECT);
  dialog.add_button("Keep Window's Version", Gtk::RESPONSE_ACCEPT);
  dialog.set_default_response(Gtk::RESPONSE_CANCEL);
  const int response = dialog.run();
  dialog.hide();
  if (response == Gtk::RESPONSE_ACCEPT) return save_over_(config_);
  if (response == Gtk::RESPONSE_REJECT) {
    reload_file();
  } else {
    set_status("Not saved: " + refused.error + "; the file was left as it is.");
  }
  return std::nullopt;
}

void PrefsPanel::reload_file() {
  m::LoadResult loaded;
  try {
    loaded = reload_();
  } catch (const std::exception& e) {
    set_status("Reload FAILED — the window keeps its version. " + cvn::describe_error(e));
    return;
  }
  config_ = std::move(loaded.config);
  saved_ = config_;
  presets_.show_replaced_config();
  general_.show(config_.general);
  std::string text = "Reloaded the file; the window's edits were dropped.";
  if (!loaded.problems.empty()) {
    text += " Left out when it was loaded: ";
    for (std::size_t i = 0; i < loaded.problems.size(); ++i) text += (i ? "; " : "") + loaded.problems[i];
  }
  set_status(text);
}

void PrefsPanel::set_status(const std::string& msg) { status_.set_text(msg); }

void PrefsPanel::show_load_problems(const std::vector<std::string>& problems) {
  if (problems.empty()) return;
  std::string text = "Left out when the configuration was loaded: ";
  for (std::size_t i = 0; i < problems.size(); ++i) text += (i ? "; " : "") + problems[i];
  set_status(text);
}

bool PrefsPanel::has_unsaved_edits() {
  if (presets_.editor_changed()) return true;
  m::Config pending = config_;
  pending.general = general_.with_edits(config_.general);
  return !stored_alike(pending, saved_);
}

int PrefsPanel::ask_to_save(const std::string& question) {
  Gtk::MessageDialog dialog(*this, question, false, Gtk::MESSAGE_QUESTION, Gtk::BUTTONS_NONE, true);
  // A message dialog's accessible name is its kind ("Question") unless set.
  dialog.set_title("Corvane — Unsaved Changes");
  set_accessible_name(dialog, dialog.get_title());
  dialog.set_secondary_text(presets_.editor_changed() ? "The preset in the editor has changes that were not applied."
                                                      : "Some changes have not been saved.");
  dialog.add_button("Cancel", Gtk::RESPONSE_CANCEL);
  dialog.add_button("Discard", Gtk::RESPONSE_REJECT);
  dialog.add_button("Save", Gtk::RESPONSE_ACCEPT);
  dialog.set_default_response(Gtk::RESPONSE_ACCEPT);
  // The question runs a nested main loop: forget it on every way out.
  question_ = &dialog;
  struct Forget {
    Gtk::Dialog*& question;
    ~Forget() { question = nullptr; }
  } forget{question_};
  const int response = dialog.run();
  dialog.hide();
  return response;
}

bool PrefsPanel::on_window_delete(GdkEventAny*) {
  if (question_) {
    present_now(*question_);
    return true;
  }
  if (!has_unsaved_edits()) return false;
  const int response = ask_to_save("Save the changes before closing?");
  if (response == Gtk::RESPONSE_REJECT) return false;
  if (response != Gtk::RESPONSE_ACCEPT) return true;
  // Save (the editor's changes first): the window stays when it fails, with
  // the reason on the status line.
  save();
  return has_unsaved_edits();
}

PrefsPanel::BeforeQuit PrefsPanel::settle_before_quit() {
  if (question_) {
    present_now(*question_);
    return BeforeQuit::stay;
  }
  if (!has_unsaved_edits()) return BeforeQuit::go_on;
  present_now(*this);
  const int response = ask_to_save("Save the changes before quitting Corvane?");
  if (response == Gtk::RESPONSE_REJECT) return BeforeQuit::go_on;
  if (response != Gtk::RESPONSE_ACCEPT) return BeforeQuit::stay;
  save();
  return has_unsaved_edits() ? BeforeQuit::stay : BeforeQuit::go_on;
}

m::Config PrefsPanel::held_config() {
  m::Config held = presets_.with_editor_preset(config_);
  held.general = general_.with_edits(config_.general);
  return held;
}

void PrefsPanel::show_recovered(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return;
  std::string text = "Edits that could not be saved when Corvane was ended are kept in ";
  for (std::size_t i = 0; i < files.size(); ++i) text += (i ? ", " : "") + files[i].string();
  text += ".";
  const std::string now = status_.get_text();
  set_status(now.empty() ? text : now + " " + text);
}

void PrefsPanel::on_window_hide() { tear_down(); }

void PrefsPanel::tear_down() {
  if (torn_down_) return;
  torn_down_ = true;
  destroy_test_window();
  if (on_closed_) on_closed_();
}

// ================================================================ test window

void PrefsPanel::destroy_test_window() {
  // Hiding is how a gtkmm window is closed; its hide handler lets it go.
  if (test_window_) test_window_->hide();
}

void PrefsPanel::toggle_test() {
  if (test_window_) {
    destroy_test_window();
    return;
  }
  if (const std::optional<m::Preset> preset = presets_.preset_for_test()) spawn_test_window(*preset);
}

void PrefsPanel::spawn_test_window(const model::Preset& preset) {
  test_window_ = std::make_unique<TestWindow>(
      [this, preset](unsigned long xid) {
        if (!on_test_) return;
        const std::optional<std::string> error = on_test_(preset, xid);
        if (error && !error->empty()) set_status("Test error: " + *error);
      },
      [this] { on_test_window_hidden(); });
  test_window_->show_all();
  presets_.set_test_running(true);
  status_before_test_ = status_.get_text();
  set_status(TEST_OPEN_TEXT);
}

void PrefsPanel::on_test_window_hidden() {
  // Still inside the window's own signal: let it go once the loop is idle.
  std::shared_ptr<TestWindow> gone(test_window_.release());
  Glib::signal_idle().connect_once([gone] {});
  presets_.set_test_running(false);
  // The line said the window was open; what it said before is true again.
  if (status_.get_text() == TEST_OPEN_TEXT) set_status(status_before_test_);
}

}  // namespace cvn::gui
