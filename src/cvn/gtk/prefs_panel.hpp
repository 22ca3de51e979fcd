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
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/colorbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/grid.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/notebook.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/stack.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

#include "cvn/gtk/nine_grid.hpp"
#include "cvn/core/state.hpp"
#include "cvn/core/config.hpp"
#include "cvn/core/preset.hpp"

namespace cvn::gui {

namespace detail {
// Delay between the test window's first map and trying the preset on it.
inline constexpr unsigned TEST_APPLY_DELAY_MS = 200;

struct HelpSection {
  std::string_view title;
  std::string_view body;
};
// The Help page, section by section.
extern const std::array<HelpSection, 9> HELP_SECTIONS;
}  // namespace detail

class PrefsPanel : public Gtk::Window {
 public:
  // Called once, by the constructor: the configuration to edit (copied).
  using GetConfig = std::function<model::Config()>;
  // Save: persist and re-apply the working configuration; nothing or an
  // ApplyResult to report.
  using OnApply = std::function<std::optional<model::ApplyResult>(model::Config& config)>;
  // The window is gone for good.
  using OnClosed = std::function<void()>;
  // Apply the preset to the test window with this X11 window id; nothing or
  // an empty text on success, otherwise the error text to show.
  using OnTest = std::function<std::optional<std::string>(const model::Preset& preset, unsigned long xid)>;

  // Builds the window, hidden.  Without on_test the editor has no Test button.
  PrefsPanel(const GetConfig& get_config, OnApply on_apply, OnClosed on_closed = {}, OnTest on_test = {});
  ~PrefsPanel() override;

  PrefsPanel(const PrefsPanel&) = delete;
  PrefsPanel& operator=(const PrefsPanel&) = delete;

  // Names on the status line what was left out when the configuration was
  // loaded (one complete text each).
  void show_load_problems(const std::vector<std::string>& problems);

  // The working configuration.
  const model::Config& config() const { return config_; }

 private:
  friend struct PrefsPanelProbe;  // tests reach the widgets through it

  struct PresetColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> id;     // "" on a group row
    Gtk::TreeModelColumn<Glib::ustring> text;   // what the row shows
    Gtk::TreeModelColumn<Glib::ustring> group;  // group path (group row) or group text (preset row)
    PresetColumns() {
      add(id);
      add(text);
      add(group);
    }
  };
  // ("preset", id), ("group", path) or ("", "") for nothing selected.
  using Selection = std::pair<std::string, std::string>;
  struct EdgeSwitch {
    Gtk::Box* box;
    Gtk::RadioButton* a;
    Gtk::RadioButton* b;
  };

  // ---- presets page and editor
  Gtk::Widget* build_presets_tab();
  Gtk::Widget* build_preset_editor();
  Gtk::ComboBoxText* kind_combo();
  Gtk::ComboBoxText* coord_kind_combo();
  static EdgeSwitch edge_switch(const Glib::ustring& label_a, const Glib::ustring& label_b);
  void update_pos_inputs();
  void update_type_inputs();
  state::PresetForm form_from_editor() const;
  void load_form_into_editor(const state::PresetForm& f);
  void set_preset_fields_sensitive(bool on);
  // ---- tree selection
  Selection selection_kind() const;
  bool on_preset_row_click(GdkEventButton* event);
  void on_preset_selected();
  void select_row(const Gtk::TreeModel::Path& path);
  void select_preset(const std::string& pid);
  void select_group(const std::string& path);
  void update_move_buttons();
  // The groups whose rows are open, by path.
  std::set<std::string> expanded_groups() const;
  void expand_groups(const std::set<std::string>& paths);
  // ---- list operations
  void apply_group_edit();
  bool ask_merge(const std::string& leaf);
  void on_add_preset();
  void on_dup();
  void on_move(const std::string& direction);
  void on_del();
  void on_apply_editor();
  void refresh_preset_list();
  // ---- templates row
  void refresh_templates_section();
  void cap_templates_height(int rows = 3);
  void on_new_from_template(const std::string& template_id);
  // ---- general, help, about
  Gtk::Widget* build_general_tab();
  Gtk::ScrolledWindow* build_help_tab();
  Gtk::Widget* build_about_tab();
  static Gtk::Image* load_logo(const std::string& filename, int size);
  std::optional<std::string> current_trigger_combo() const;
  void refresh_trigger_status(const std::string& prefix = "");
  void on_switch_page(Gtk::Widget* page);
  void on_trigger_refresh();
  void on_trigger_copy();
  void on_open_keyboard_settings();
  Gtk::Button* swatch_button(const std::string& name, const std::string& hexv);
  void pick_tray_color(const std::string& hexv);
  void on_tray_color_set();
  // ---- save, status, teardown
  void collect_general();
  void on_save();
  void set_status(const std::string& msg);
  void on_destroy();
  // The window manager's or the Close button's request to close: true keeps
  // the window open.
  bool on_delete();
  bool editor_changed() const;  // the editor holds edits that were not applied
  bool has_unsaved_edits();     // ... or the configuration differs from the last saved one
  // ---- test window
  void on_test_clicked();
  void spawn_test_window(const model::Preset& preset);
  bool on_test_key(Gtk::Window& win, GdkEventKey* event);
  bool on_test_mapped(const model::Preset& preset);
  bool apply_test(const model::Preset& preset);
  void on_test_window_destroyed();
  void destroy_test_window();

  OnApply on_apply_;
  OnClosed on_closed_;
  OnTest on_test_;
  std::unique_ptr<Gtk::Window> test_window_;
  model::Config config_;

  // Widgets are Gtk::manage()d and die with the window; these only point at them.
  Gtk::Notebook* notebook_ = nullptr;
  Gtk::Widget* general_page_ = nullptr;
  Gtk::ScrolledWindow* help_page_ = nullptr;
  Gtk::Label* status_ = nullptr;

  PresetColumns cols_;
  Glib::RefPtr<Gtk::TreeStore> preset_store_;
  Gtk::TreeView* preset_view_ = nullptr;
  Gtk::Button* move_up_ = nullptr;
  Gtk::Button* move_down_ = nullptr;
  Gtk::Widget* editor_ = nullptr;
  Gtk::FlowBox* templates_flow_ = nullptr;
  Gtk::ScrolledWindow* templates_scroller_ = nullptr;

  Gtk::Entry* e_name_ = nullptr;
  Gtk::Entry* e_group_ = nullptr;
  Gtk::Entry* e_mnemonic_ = nullptr;
  Gtk::CheckButton* e_is_template_ = nullptr;
  Gtk::SpinButton* e_w_ = nullptr;
  Gtk::ComboBoxText* e_w_kind_ = nullptr;
  Gtk::SpinButton* e_h_ = nullptr;
  Gtk::ComboBoxText* e_h_kind_ = nullptr;
  Gtk::ComboBoxText* e_basis_ = nullptr;
  Gtk::ComboBoxText* e_pos_kind_ = nullptr;
  Gtk::ComboBoxText* e_type_ = nullptr;
  std::vector<std::string> action_ids_;
  Gtk::ComboBoxText* e_action_ = nullptr;
  NineGrid* anchor_ = nullptr;
  Gtk::SpinButton* e_x_ = nullptr;
  Gtk::ComboBoxText* e_x_kind_ = nullptr;
  Gtk::SpinButton* e_y_ = nullptr;
  Gtk::ComboBoxText* e_y_kind_ = nullptr;
  Gtk::RadioButton* e_x_ref_l_ = nullptr;
  Gtk::RadioButton* e_x_ref_r_ = nullptr;
  Gtk::RadioButton* e_y_ref_t_ = nullptr;
  Gtk::RadioButton* e_y_ref_b_ = nullptr;
  Gtk::Grid* xy_box_ = nullptr;
  Gtk::Stack* pos_stack_ = nullptr;
  std::vector<Gtk::Widget*> geom_widgets_;
  std::vector<Gtk::Widget*> action_widgets_;
  std::array<std::vector<Gtk::Widget*>, 5> geom_rows_;  // the geometry rows, top to bottom
  std::array<Gtk::Box*, 5> geom_struts_{};            // their stand-ins while hidden
  std::array<int, 5> geom_heights_{};
  int action_height_ = 0;
  Gtk::Button* test_btn_ = nullptr;  // only with on_test
  std::optional<std::string> editing_id_;
  std::optional<std::string> editing_group_;

  Gtk::CheckButton* g_tray_ = nullptr;
  Gtk::CheckButton* g_login_ = nullptr;
  Gtk::CheckButton* g_confirm_exit_ = nullptr;
  std::string g_tray_color_;
  Gtk::ColorButton* g_color_btn_ = nullptr;
  Gtk::Entry* trigger_cmd_ = nullptr;
  Gtk::Label* trigger_status_ = nullptr;

  // Above zero while the tree changes for reasons of its own (a rebuild, GTK
  // putting its cursor somewhere on a focus grab): no row may be selected
  // then, and the selection handler ignores what happens.
  int selection_frozen_ = 0;

  model::Config saved_;               // as the last successful Save left it
  state::PresetForm editor_baseline_;  // the editor as last loaded or applied

  bool centred_ = false;  // placed on its monitor once its frame was known
  bool test_applied_ = false;
  bool torn_down_ = false;
  // Every connection whose handler reaches this object; cut before the
  // widgets go, so nothing calls in while the window is taken apart.
  std::vector<sigc::connection> connections_;
  std::vector<sigc::connection> test_connections_;  // the open test window's
};

}  // namespace cvn::gui
