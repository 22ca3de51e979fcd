// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The configuration window: a notebook of Presets, General, Help and About
// pages over one status line and the Close and Save buttons.
//
// The window edits a private copy of the daemon's configuration.  Save hands
// that copy to the daemon's on_apply callback (the same object every time;
// the window goes on editing it afterwards); closing the window drops any
// edits made since.
//
// Lifetime.  The daemon owns the PrefsPanel (it is a top-level window, so it
// cannot be Gtk::manage()d) and shows it with show_all().  Closing it (its
// Close button or the window manager's close) hides it for good: at that
// moment an open test window is destroyed and then on_closed() is called,
// once.  The daemon deletes the panel afterwards, but not from inside
// on_closed (hand the deletion to an idle callback).  Deleting an open panel
// runs the same teardown, so on_closed() is then called from the destructor.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/notebook.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>
#include <gtkmm/window.h>

#include "cvn/core/config.hpp"
#include "cvn/core/config_file.hpp"
#include "cvn/core/preset.hpp"
#include "cvn/gtk/about_page.hpp"
#include "cvn/gtk/desktop_effects.hpp"
#include "cvn/gtk/general_page.hpp"
#include "cvn/gtk/help_page.hpp"
#include "cvn/gtk/presets_page.hpp"
#include "cvn/gtk/test_window.hpp"

namespace cvn::gui {

class PrefsPanel : public Gtk::Window {
 public:
  // Called once, by the constructor: the configuration to edit (copied).
  using GetConfig = std::function<model::Config()>;
  // Save: persist and re-apply the working configuration; nothing or an
  // ApplyResult to report.
  using OnApply = std::function<std::optional<model::ApplyResult>(model::Config& config)>;
  // The file read again in place of the working configuration; throws when
  // it cannot be read.
  using OnReload = std::function<model::LoadResult()>;
  // The window is gone for good.
  using OnClosed = std::function<void()>;
  // Apply the preset to the test window with this X11 window id; nothing or
  // an empty text on success, otherwise the error text to show.
  using OnTest = std::function<std::optional<std::string>(const model::Preset& preset, unsigned long xid)>;

  // Builds the window, hidden; the General page asks the desktop through
  // `desktop`.  Without on_test the editor has no Test button.
  PrefsPanel(const GetConfig& get_config, OnApply on_apply, DesktopEffects desktop, OnClosed on_closed = {},
             OnTest on_test = {});
  ~PrefsPanel() override;

  PrefsPanel(const PrefsPanel&) = delete;
  PrefsPanel& operator=(const PrefsPanel&) = delete;

  // Names on the status line what was left out when the configuration was
  // loaded (one complete text each).
  void show_load_problems(const std::vector<std::string>& problems);

  // When a Save finds that another program has changed the file since it
  // was loaded or last saved, the window asks the user: keep the window's
  // version (`save_over` replaces the file, keeping the other as a copy),
  // reload the file into the window (`reload`), or cancel.  Without these
  // the Save just fails with the reason.
  void on_changed_file(OnApply save_over, OnReload reload);

  // The working configuration.
  const model::Config& config() const { return config_; }

  // The window holds edits that were not saved: applied ones, the General
  // page's, or what is typed in the editor.
  bool has_unsaved_edits();
  // The configuration as the window holds it: the working one with the
  // General page's settings and the editor's preset (when it would apply).
  model::Config held_config();
  // A question of the window's about its edits is open.
  bool asking() const { return question_ != nullptr; }
  enum class BeforeQuit { go_on, stay };
  // Corvane is about to quit: with unsaved edits it asks whether to save
  // them (Save / Discard / Cancel), and the quit goes on when they were
  // saved or discarded.  With a question already open, that one is brought
  // forward and the quit waits (stay).
  BeforeQuit settle_before_quit();
  // Names on the status line the files that hold edits an earlier run could
  // not save.
  void show_recovered(const std::vector<std::filesystem::path>& files);

 private:
  friend struct PrefsPanelProbe;  // tests reach the widgets through it

  void set_status(const std::string& msg);
  void save();
  // The file changed under the window (`refused` says how): the user's
  // choice, carried out.  The result of the Save that replaced the file, or
  // nothing when none did (the status line says what happened then).
  std::optional<model::ApplyResult> ask_about_changed_file(const model::ApplyResult& refused);
  void reload_file();
  void tear_down();
  // The question whether to save the edits, before the window closes or
  // Corvane quits: the response (Gtk::RESPONSE_ACCEPT to save, _REJECT to
  // discard, anything else to cancel).
  int ask_to_save(const std::string& question);
  // ---- test window
  void toggle_test();
  void spawn_test_window(const model::Preset& preset);
  void destroy_test_window();
  void on_test_window_hidden();
  // ---- signal handlers
  bool on_window_map(GdkEventAny* event);
  // Showing: the editor's rows are measured and the window's size chosen
  // before it takes its size.
  void on_show() override;
  // Keys that move the focus to a control of the Presets page out of view
  // scroll the page to it.
  bool on_key_press_event(GdkEventKey* event) override;
  void on_window_hide();
  // The window manager's or the Close button's request to close: true keeps
  // the window open.
  bool on_window_delete(GdkEventAny* event);
  void on_notebook_switch_page(Gtk::Widget* page, guint page_number);
  void on_save_btn_clicked();
  void on_close_btn_clicked();

  OnApply on_apply_;
  OnApply save_over_;
  OnReload reload_;
  OnClosed on_closed_;
  OnTest on_test_;
  model::Config config_;
  model::Config saved_;  // as the last successful Save left it

  Gtk::Box outer_;
  Gtk::Notebook notebook_;
  Gtk::Label status_;
  Gtk::Label presets_tab_;
  Gtk::Label general_tab_;
  Gtk::Label help_tab_;
  Gtk::Label about_tab_;
  Gtk::ScrolledWindow presets_scroll_;
  Gtk::Viewport presets_view_;
  PresetsPage presets_;
  GeneralPage general_;
  HelpPage help_;
  AboutPage about_;
  Gtk::Box btns_;
  Gtk::Button close_btn_;
  Gtk::Button save_btn_;

  std::unique_ptr<TestWindow> test_window_;
  std::string status_before_test_;  // the status line's text when the test window opened

  Gtk::Dialog* question_ = nullptr;  // the open question about the edits
  bool centred_ = false;  // placed on its monitor once its frame was known
  bool torn_down_ = false;
  // Every connection whose handler reaches this object; cut before the
  // widgets go, so nothing calls in while the window is taken apart.
  std::vector<sigc::connection> connections_;
};

}  // namespace cvn::gui
