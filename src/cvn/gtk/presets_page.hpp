// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The Presets page: the tree of presets by group (with Expand All, Collapse
// All, Move Up, Move Down, +Add, Dup and Del), the preset editor, and the row
// of templates a new preset can start from.
//
// The page edits the presets and group mnemonics of a configuration its
// window owns, and reports on the window's status line.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/flowboxchild.h>
#include <gtkmm/grid.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/stack.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

#include "cvn/core/config.hpp"
#include "cvn/core/preset.hpp"
#include "cvn/core/state.hpp"
#include "cvn/gtk/nine_grid.hpp"
#include "cvn/gtk/prefs_common.hpp"

namespace cvn::gui {

class PresetsPage : public Gtk::Box {
 public:
  // Shows the status line's text.
  using SetStatus = std::function<void(const std::string& text)>;
  // The editor's Test button was clicked.
  using OnTest = std::function<void()>;

  // Edits `config` (which outlives the page); `parent` is the window its
  // questions are asked over.  Without on_test the editor has no Test button.
  PresetsPage(model::Config& config, Gtk::Window& parent, SetStatus set_status, OnTest on_test = {});
  ~PresetsPage() override;

  PresetsPage(const PresetsPage&) = delete;
  PresetsPage& operator=(const PresetsPage&) = delete;

  // The window is being shown, before it takes its size: the geometry rows
  // are measured, so that changing Type moves nothing below them.
  void on_window_show();

  // The editor holds edits that were not applied.
  bool editor_changed() const;
  // Apply to preset: the editor's preset (or group) into the configuration.
  void apply_editor();
  // The configuration with the editor's preset in it as Apply would put it
  // there, asking nothing (a group edit, or a form that cannot become a
  // preset, is left out).
  model::Config with_editor_preset(model::Config config) const;
  // The editor's preset for a test, or nothing (the reason is on the status line).
  std::optional<model::Preset> preset_for_test();
  // The Test button reads "Stop test" while a test window is open.
  void set_test_running(bool running);
  // The configuration was replaced as a whole (read again from its file):
  // the tree and the templates show it, and the editor edits nothing.
  void show_replaced_config();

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
  // One button of the templates row, in its own cell of the row.
  struct TemplateChip {
    explicit TemplateChip(const Glib::ustring& label) : button(label) {}
    Gtk::FlowBoxChild child;
    Gtk::Button button;
  };

  void build_tree();
  void build_editor();
  void build_templates();
  void update_pos_inputs();
  void update_type_inputs();
  state::PresetForm form_from_editor() const;
  void load_form_into_editor(const state::PresetForm& f);
  void set_preset_fields_sensitive(bool on);
  // ---- tree selection
  Selection selection_kind();
  void select_row(const Gtk::TreeModel::Path& path);
  void select_preset(const std::string& pid);
  void select_group(const std::string& path);
  void update_move_buttons();
  // The groups whose rows are open, by path.
  std::set<std::string> expanded_groups();
  void expand_groups(const std::set<std::string>& paths);
  // ---- list operations
  void apply_group_edit();
  bool ask_merge(const std::string& leaf);
  void move(const std::string& direction);
  void refresh_preset_list();
  // ---- templates row
  void refresh_templates_section();
  void cap_templates_height(int rows = 3);
  // ---- signal handlers
  void on_preset_view_selection_changed();
  bool on_preset_view_button_press(GdkEventButton* event);
  void on_expand_btn_clicked();
  void on_collapse_btn_clicked();
  void on_move_up_clicked();
  void on_move_down_clicked();
  void on_add_btn_clicked();
  void on_dup_btn_clicked();
  void on_del_btn_clicked();
  void on_apply_btn_clicked();
  void on_test_btn_clicked();
  void on_template_clicked(const std::string& template_id);

  model::Config& config_;
  Gtk::Window& parent_;
  SetStatus set_status_;
  OnTest on_test_;

  // ---- the tree and its buttons
  Gtk::Box left_;
  LeftLabel presets_title_;
  PresetColumns cols_;
  Glib::RefPtr<Gtk::TreeStore> preset_store_;
  Gtk::ScrolledWindow tree_scroll_;
  Gtk::TreeView preset_view_;
  Gtk::Box row1_;
  Gtk::Button expand_btn_;
  Gtk::Button collapse_btn_;
  Gtk::Button move_up_;
  Gtk::Button move_down_;
  Gtk::Box row2_;
  Gtk::Button add_btn_;
  Gtk::Button dup_btn_;
  Gtk::Button del_btn_;

  // ---- the editor
  Gtk::Box right_;
  LeftLabel editor_title_;
  Gtk::Grid editor_;
  LeftLabel l_name_;
  Gtk::Entry e_name_;
  LeftLabel l_group_;
  Gtk::Entry e_group_;
  LeftLabel l_mnemonic_;
  Gtk::Entry e_mnemonic_;
  LeftLabel l_type_;
  Gtk::ComboBoxText e_type_;
  LeftLabel l_action_;
  std::vector<std::string> action_ids_;
  Gtk::ComboBoxText e_action_;
  LeftLabel l_w_;
  Gtk::SpinButton e_w_;
  Gtk::ComboBoxText e_w_kind_;
  LeftLabel l_h_;
  Gtk::SpinButton e_h_;
  Gtk::ComboBoxText e_h_kind_;
  LeftLabel l_basis_;
  Gtk::ComboBoxText e_basis_;
  LeftLabel l_pos_;
  Gtk::ComboBoxText e_pos_kind_;
  Gtk::Stack pos_stack_;
  NineGrid anchor_;
  Gtk::Grid xy_box_;
  Gtk::Box x_switch_;
  Gtk::RadioButton e_x_ref_l_;
  Gtk::RadioButton e_x_ref_r_;
  LeftLabel x_label_;
  Gtk::SpinButton e_x_;
  Gtk::ComboBoxText e_x_kind_;
  Gtk::Box y_switch_;
  Gtk::RadioButton e_y_ref_t_;
  Gtk::RadioButton e_y_ref_b_;
  LeftLabel y_label_;
  Gtk::SpinButton e_y_;
  Gtk::ComboBoxText e_y_kind_;
  Gtk::Box keep_page_;
  std::array<Gtk::Box, 5> geom_struts_;  // stand-ins for the geometry rows while hidden
  Gtk::Button apply_btn_;
  Gtk::CheckButton e_is_template_;
  std::unique_ptr<Gtk::Button> test_btn_;  // only with on_test

  std::vector<Gtk::Widget*> geom_widgets_;
  std::vector<Gtk::Widget*> action_widgets_;
  std::array<std::vector<Gtk::Widget*>, 5> geom_rows_;  // the geometry rows, top to bottom
  std::array<int, 5> geom_heights_{};
  int action_height_ = 0;
  std::optional<std::string> editing_id_;
  std::optional<std::string> editing_group_;
  state::PresetForm editor_baseline_;  // the editor as last loaded or applied

  // ---- the templates row
  LeftLabel templates_title_;
  Gtk::ScrolledWindow templates_scroller_;
  Gtk::FlowBox templates_flow_;
  Gtk::FlowBoxChild none_child_;
  LeftLabel none_label_;
  std::vector<std::unique_ptr<TemplateChip>> template_chips_;

  // Above zero while the tree changes for reasons of its own (a rebuild, GTK
  // putting its cursor somewhere on a focus grab): no row may be selected
  // then, and the selection handler ignores what happens.
  int selection_frozen_ = 0;

  // Every connection whose handler reaches this object; cut before the
  // widgets go, so nothing calls in while the page is taken apart.
  std::vector<sigc::connection> connections_;
};

}  // namespace cvn::gui
