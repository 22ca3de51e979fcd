// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/presets_page.hpp"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <iomanip>
#include <map>
#include <string_view>

#include <gtkmm/messagedialog.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/treeselection.h>

#include "cvn/core/stock_actions.hpp"
#include "cvn/core/text.hpp"

namespace cvn::gui {

namespace {

namespace m = cvn::model;

// The order is also the row order of the unit choosers, because fill_kinds appends from this table
// and load_form_into_editor turns index_of's result into the active row. Reordering the table
// moves both together, but percent must stay first: row 0 is the starting choice and the fallback
// for a coordinate whose unit isn't listed.
constexpr std::array<std::string_view, 3> UNIT_KINDS = {"percent", "pixels", "keep"};
// These names serve three uses at once: the rows of the position chooser, the index that
// load_form_into_editor activates, and the page names given to pos_stack_. A name changed here has
// to change where the stack's pages are added and in update_pos_inputs.
constexpr std::array<std::string_view, 3> POS_KINDS = {"anchor", "xy", "keep"};

// Gives the position of the value in the table, or -1 when it isn't there. Callers pick what -1
// means: size units and position kinds throw, coordinate units fall back to row 0.
int index_of(std::string_view value, const std::array<std::string_view, 3>& table) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == value) return static_cast<int>(i);
  return -1;
}

// The range of a spin button over [lo, hi] in whole steps of 1, at its minimum.
Glib::RefPtr<Gtk::Adjustment> range(double lo, double hi) { return Gtk::Adjustment::create(lo, lo, hi, 1.0, 10.0, 0.0); }

// A unit chooser: percent, pixels or keep, at percent.
void fill_kinds(Gtk::ComboBoxText& combo) {
  for (auto kind : UNIT_KINDS) combo.append(std::string(kind));
  combo.set_active(0);
}

// Two linked toggle buttons, one of them always down.
void setup_edge_switch(Gtk::Box& box, Gtk::RadioButton& a, Gtk::RadioButton& b) {
  // The "linked" style class joins the two buttons visually. The second class is the hook for the
  // narrow padding that build_editor installs through add_screen_css.
  box.get_style_context()->add_class("linked");
  box.get_style_context()->add_class("cvn-edge-switch");
  box.set_halign(Gtk::ALIGN_START);
  // Joining the group is what keeps exactly one button down: activating one releases the other, so
  // form_from_editor needs to look only at the R and B buttons. set_mode(false) then drops the
  // round radio indicator and draws plain toggle buttons.
  b.join_group(a);
  a.set_mode(false);
  b.set_mode(false);
  box.pack_start(a, false, false, 0);
  box.pack_start(b, false, false, 0);
}

// Decimals a percentage shows and keeps; a pixel count has none.
constexpr int PERCENT_DIGITS = 6;

// What a spin button shows for a value: at most `digits` decimals, no
// trailing zeros (33.3333, 5.5, 50).
std::string spin_text(double value, int digits) {
  // With 6 digits, 33.3333 is first written as 33.333300 and loses its last two zeros, while 50
  // becomes 50.000000, then "50." and finally "50".
  std::string s = Glib::ustring::format(std::fixed, std::setprecision(digits), value);
  // The zeros may go only when there is a decimal point. Without this test a pixel count of 50,
  // written with 0 digits, would shrink to 5.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A tiny negative value such as -0.0000001 rounds to -0.000000 and is stripped to "-0", so the
  // sign is dropped here.
  return s == "-0" ? "0" : s;
}

// The spin button shows its value as spin_text does, and keeps that value
// exactly while its text is what it showed: only typing changes a value.
void keep_values_exact(Gtk::SpinButton& spin, std::vector<sigc::connection>& connections) {
  // Runs ahead of GTK's own formatting and returns true to say the text is done, otherwise GTK
  // would write the padded decimals back. The text is set only when it differs, which avoids
  // needless change signals. Both slots hold a reference to the spin button, so the connections
  // must be cut before it is destroyed.
  connections.push_back(spin.signal_output().connect(
      [&spin] {
        const std::string text = spin_text(spin.get_value(), static_cast<int>(spin.get_digits()));
        if (spin.get_text() != text) spin.set_text(text);
        return true;
      },
      false));
  // GTK reads the text back into the value when the field is committed, for example on leaving it.
  // A stored 33.33333333 shows as 33.333333, and parsing that would quietly alter it. While the
  // text still matches what the value shows, the slot hands back the value itself.
  connections.push_back(spin.signal_input().connect(
      [&spin](double* value) {
        // Returning 0 means "not handled", so GTK parses what the user typed in its usual way.
        // Returning 1 means the value has been supplied.
        if (spin.get_text() != spin_text(spin.get_value(), static_cast<int>(spin.get_digits()))) return 0;
        *value = spin.get_value();
        return 1;
      },
      false));
}

// Percentages carry fractions; pixel counts are whole.
void digits_follow_unit(Gtk::ComboBoxText& kind, Gtk::SpinButton& spin, std::vector<sigc::connection>& connections) {
  auto follow = [&kind, &spin] { spin.set_digits(kind.get_active_text() == "pixels" ? 0 : PERCENT_DIGITS); };
  // The changed signal reports later choices only, so the digits for the unit that is already
  // active are set by hand here.
  follow();
  connections.push_back(kind.signal_changed().connect(follow, false));
}

// Holds the tree's selection still for as long as it lives.
class FrozenSelection {
 public:
  // A count rather than a flag lets freezes nest: the selection is released only when the last
  // holder is gone. The same counter is raised and lowered around the tree's grab_focus. The
  // referenced counter has to outlive the object.
  explicit FrozenSelection(int& count) : count_(count) { ++count_; }
  ~FrozenSelection() { --count_; }
  FrozenSelection(const FrozenSelection&) = delete;
  FrozenSelection& operator=(const FrozenSelection&) = delete;

 private:
  int& count_;
};

// Depth first, pre-order: the first row for which `hit` holds.
std::optional<Gtk::TreeModel::iterator> find_row(const Gtk::TreeModel::Children& rows,
                                                 const std::function<bool(const Gtk::TreeModel::Row&)>& hit) {
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    if (hit(*it)) return it;
    // The children are searched before the next sibling, which makes the order match the rows as
    // the tree shows them from top to bottom. A hit ends the search on every level, since each
    // caller returns it at once.
    if (auto below = find_row(it->children(), hit)) return below;
  }
  return std::nullopt;
}

}  // namespace

// ================================================================ construction

PresetsPage::PresetsPage(model::Config& config, Gtk::Window& parent, SetStatus set_status, OnTest on_test)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8),
      config_(config),
      parent_(parent),
      set_status_(std::move(set_status)),
      on_test_(std::move(on_test)),
      left_(Gtk::ORIENTATION_VERTICAL, 4),
      presets_title_("Presets"),
      row1_(Gtk::ORIENTATION_HORIZONTAL, 4),
      expand_btn_("Expand All"),
      collapse_btn_("Collapse All"),
      move_up_("Move Up"),
      move_down_("Move Down"),
      row2_(Gtk::ORIENTATION_HORIZONTAL, 4),
      add_btn_("+Add"),
      dup_btn_("Dup"),
      del_btn_("Del"),
      right_(Gtk::ORIENTATION_VERTICAL, 6),
      editor_title_("Edit Preset"),
      l_name_("Name"),
      l_group_("Group"),
      l_mnemonic_("Mnemonic"),
      l_type_("Type"),
      l_action_("Action"),
      l_w_("Size W"),
      e_w_(range(0, 100000), 1.0, 0),
      l_h_("Size H"),
      e_h_(range(0, 100000), 1.0, 0),
      l_basis_("Basis"),
      l_pos_("Position"),
      x_switch_(Gtk::ORIENTATION_HORIZONTAL, 0),
      e_x_ref_l_("L"),
      e_x_ref_r_("R"),
      x_label_("X"),
      e_x_(range(-100000, 100000), 1.0, 0),
      y_switch_(Gtk::ORIENTATION_HORIZONTAL, 0),
      e_y_ref_t_("T"),
      e_y_ref_b_("B"),
      y_label_("Y"),
      e_y_(range(-100000, 100000), 1.0, 0),
      apply_btn_("Apply to preset"),
      e_is_template_("Template?"),
      templates_title_("Templates"),
      none_label_("(none)") {
  // Order matters in this body: build_tree creates the store and build_templates fills the
  // scroller, and the two refresh calls at the end write into both. build_editor reads on_test_ to
  // decide whether there is a Test button, so the callback has to be set in the initializer list.
  set_border_width(8);
  build_tree();
  pack_start(left_, true, true, 0);

  right_.pack_start(editor_title_, false, false, 0);
  build_editor();
  right_.pack_start(editor_, true, true, 0);
  right_.pack_start(templates_title_, false, false, 0);
  build_templates();
  right_.pack_start(templates_scroller_, false, false, 0);
  pack_start(right_, false, false, 0);

  refresh_preset_list();
  refresh_templates_section();
}

// The slots call into this object or refer to its widgets, and widgets can still emit signals
// while the members are destroyed one after another. Cutting the connections first keeps such a
// signal from reaching a half-destroyed page.
PresetsPage::~PresetsPage() {
  for (auto& c : connections_) c.disconnect();
}

// Sets up the tree over a store with three columns in use: the text shown, the preset id and the
// group path. A row with an empty id is a group, and the other methods tell the two kinds apart by
// that alone. The rows themselves come from refresh_preset_list.
void PresetsPage::build_tree() {
  left_.pack_start(presets_title_, false, false, 0);

  preset_store_ = Gtk::TreeStore::create(cols_);
  preset_view_.set_model(preset_store_);
  preset_view_.set_headers_visible(false);
  preset_view_.append_column("Presets", cols_.text);
  connections_.push_back(preset_view_.get_selection()->signal_changed().connect(
      sigc::mem_fun(*this, &PresetsPage::on_preset_view_selection_changed)));
  // A tree view that takes the focus without a cursor selects its first row;
  // only the user chooses rows here.
  preset_view_.get_selection()->set_select_function(
      [this](const Glib::RefPtr<Gtk::TreeModel>&, const Gtk::TreeModel::Path&, bool) { return selection_frozen_ == 0; });
  // The pair brackets GTK's own focus handling: the first slot runs before the default handler and
  // raises the counter, the second runs after it and lowers it. In between, the select function
  // refuses every change. Both have to stay, because a missing decrement would leave the tree
  // unselectable for good.
  connections_.push_back(preset_view_.signal_grab_focus().connect([this] { ++selection_frozen_; }, false));
  connections_.push_back(preset_view_.signal_grab_focus().connect([this] { --selection_frozen_; }, true));
  // Connected ahead of the default handler, so that returning true for a double click on a group
  // keeps GTK from handling the press as well.
  connections_.push_back(preset_view_.signal_button_press_event().connect(
      sigc::mem_fun(*this, &PresetsPage::on_preset_view_button_press), false));

  name_by_label(presets_title_, preset_view_);
  tree_scroll_.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  tree_scroll_.set_min_content_width(300);
  tree_scroll_.add(preset_view_);
  left_.pack_start(tree_scroll_, true, true, 0);

  // The list's buttons, in two rows under the tree.
  using Handler = void (PresetsPage::*)();
  const std::pair<Gtk::Box*, std::vector<std::pair<Gtk::Button*, Handler>>> rows[] = {
      {&row1_,
       {{&expand_btn_, &PresetsPage::on_expand_btn_clicked},
        {&collapse_btn_, &PresetsPage::on_collapse_btn_clicked},
        {&move_up_, &PresetsPage::on_move_up_clicked},
        {&move_down_, &PresetsPage::on_move_down_clicked}}},
      {&row2_,
       {{&add_btn_, &PresetsPage::on_add_btn_clicked},
        {&dup_btn_, &PresetsPage::on_dup_btn_clicked},
        {&del_btn_, &PresetsPage::on_del_btn_clicked}}},
  };
  // One loop wires and packs the buttons of both rows. The connections join connections_, so the
  // destructor cuts them with the rest.
  for (const auto& [row, buttons] : rows) {
    for (const auto& [button, handler] : buttons) {
      connections_.push_back(button->signal_clicked().connect(sigc::mem_fun(*this, handler), false));
      row->pack_start(*button, true, true, 0);
    }
    left_.pack_start(*row, false, false, 0);
  }
}

// Fills the choosers, wires the fields to each other, lays out the grid and records the starting
// baseline. The grid has ten fixed rows: 0 to 3 are the name, group, mnemonic and type, 4 is the
// action, 5 to 8 are the geometry rows and 9 is the position stack. Only one of the action row and
// the geometry rows shows at a time.
void PresetsPage::build_editor() {
  editor_.set_column_spacing(6);
  editor_.set_row_spacing(6);

  e_mnemonic_.set_max_length(1);
  e_mnemonic_.set_width_chars(2);
  fill_kinds(e_w_kind_);
  fill_kinds(e_h_kind_);
  e_basis_.append("outer");
  e_basis_.append("client");
  e_basis_.set_active(0);
  for (auto kind : POS_KINDS) e_pos_kind_.append(std::string(kind));
  e_pos_kind_.set_active(0);
  e_type_.append("Geometry");
  e_type_.append("Window Action");
  e_type_.set_active(0);

  // The chooser shows labels while presets store ids, so action_ids_ runs parallel to the
  // chooser's rows: row i stands for action_ids_[i]. Both are filled from the same table in the
  // same order, and form_from_editor and load_form_into_editor rely on it.
  action_ids_.clear();
  for (const auto& [id, label] : m::WINDOW_ACTION_LABELS) action_ids_.emplace_back(id);
  for (const auto& [id, label] : m::WINDOW_ACTION_LABELS) e_action_.append(std::string(label));
  e_action_.set_active(0);

  fill_kinds(e_x_kind_);
  fill_kinds(e_y_kind_);
  e_x_.set_value(0);
  e_y_.set_value(0);
  // keep_values_exact comes first because digits_follow_unit sets the digits at once, which makes
  // the spin button redraw its text; the output slot has to be in place by then.
  for (auto [kind, spin] : {std::pair{&e_w_kind_, &e_w_}, {&e_h_kind_, &e_h_}, {&e_x_kind_, &e_x_}, {&e_y_kind_, &e_y_}}) {
    keep_values_exact(*spin, connections_);
    digits_follow_unit(*kind, *spin, connections_);
  }

  setup_edge_switch(x_switch_, e_x_ref_l_, e_x_ref_r_);
  setup_edge_switch(y_switch_, e_y_ref_t_, e_y_ref_b_);
  e_x_ref_l_.set_tooltip_text("X measured from the work area's LEFT edge");
  e_x_ref_r_.set_tooltip_text("X measured from the work area's RIGHT edge");
  e_y_ref_t_.set_tooltip_text("Y measured from the work area's TOP edge");
  e_y_ref_b_.set_tooltip_text("Y measured from the work area's BOTTOM edge");
  add_screen_css(".cvn-edge-switch button { padding-left: 4px; padding-right: 4px; min-width: 0; }");
  x_switch_.set_margin_end(10);
  y_switch_.set_margin_end(10);

  xy_box_.set_column_spacing(6);
  xy_box_.set_row_spacing(6);
  xy_box_.attach(x_switch_, 0, 0);
  xy_box_.attach(x_label_, 1, 0);
  xy_box_.attach(e_x_, 2, 0);
  xy_box_.attach(e_x_kind_, 3, 0);
  xy_box_.attach(y_switch_, 0, 1);
  xy_box_.attach(y_label_, 1, 1);
  xy_box_.attach(e_y_, 2, 1);
  xy_box_.attach(e_y_kind_, 3, 1);

  // A homogeneous stack takes the size of its largest page, so switching between anchor, xy and
  // keep doesn't shift the rows below or change the window's size.
  pos_stack_.set_hhomogeneous(true);
  pos_stack_.set_vhomogeneous(true);
  pos_stack_.add(anchor_, "anchor");
  pos_stack_.add(xy_box_, "xy");
  pos_stack_.add(keep_page_, "keep");
  // A stack switches only to pages that are shown; the host's show_all()
  // would show them anyway.
  anchor_.show_all();
  xy_box_.show_all();
  keep_page_.show();

  // Each field is named by the label beside it; the unit choosers and the
  // edge switches, whose visible texts are a value or a letter, say what
  // they choose.
  name_by_label(l_name_, e_name_);
  name_by_label(l_group_, e_group_);
  name_by_label(l_mnemonic_, e_mnemonic_);
  name_by_label(l_type_, e_type_);
  name_by_label(l_action_, e_action_);
  name_by_label(l_w_, e_w_);
  name_by_label(l_h_, e_h_);
  name_by_label(l_basis_, e_basis_);
  name_by_label(l_pos_, e_pos_kind_);
  name_by_label(x_label_, e_x_);
  name_by_label(y_label_, e_y_);
  set_accessible_name(e_w_kind_, "Size W unit");
  set_accessible_name(e_h_kind_, "Size H unit");
  set_accessible_name(e_x_kind_, "X unit");
  set_accessible_name(e_y_kind_, "Y unit");
  set_accessible_name(anchor_, "Anchor");
  set_accessible_name(e_x_ref_l_, "measure X from the left edge");
  set_accessible_name(e_x_ref_r_, "measure X from the right edge");
  set_accessible_name(e_y_ref_t_, "measure Y from the top edge");
  set_accessible_name(e_y_ref_b_, "measure Y from the bottom edge");

  // A row each: the label, the field over `span` columns and, for a size,
  // its unit.
  struct Row {
    Gtk::Widget* label;
    Gtk::Widget* field;
    int span;
    Gtk::Widget* unit;
  };
  const Row rows[] = {
      {&l_name_, &e_name_, 3, nullptr},
      {&l_group_, &e_group_, 3, nullptr},
      {&l_mnemonic_, &e_mnemonic_, 1, nullptr},
      {&l_type_, &e_type_, 1, nullptr},
      {&l_action_, &e_action_, 1, nullptr},
      {&l_w_, &e_w_, 1, &e_w_kind_},
      {&l_h_, &e_h_, 1, &e_h_kind_},
      {&l_basis_, &e_basis_, 1, nullptr},
      {&l_pos_, &e_pos_kind_, 1, nullptr},
  };
  int row = 0;
  for (const Row& r : rows) {
    editor_.attach(*r.label, 0, row);
    editor_.attach(*r.field, 1, row, r.span, 1);
    if (r.unit) editor_.attach(*r.unit, 2, row);
    ++row;
  }
  // The stack has no label in column 0. That leaves the cell free for the last strut, which is
  // attached to this same row.
  editor_.attach(pos_stack_, 1, row, 3, 1);
  ++row;

  connections_.push_back(e_pos_kind_.signal_changed().connect([this] { update_pos_inputs(); }, false));

  // update_type_inputs shows one of these two lists and hides the other. A new field that applies
  // to only one type belongs in the matching list, and a new geometry row also needs an entry in
  // geom_rows_ so that its height is measured.
  geom_widgets_ = {&l_w_, &e_w_, &e_w_kind_, &l_h_, &e_h_, &e_h_kind_, &l_basis_, &e_basis_, &l_pos_, &e_pos_kind_,
                   &pos_stack_};
  action_widgets_ = {&l_action_, &e_action_};
  // The host shows the window with show_all(), which would otherwise reveal the action row next to
  // the geometry rows. The geometry widgets have no such mark, so on_window_show calls
  // update_type_inputs again to settle which set is visible.
  for (auto* w : action_widgets_) w->set_no_show_all(true);

  // While the Action row shows, the hidden geometry rows keep their height
  // less the Action row's (empty struts in the label column), so changing
  // Type moves nothing below them.  Heights are measured when the window is
  // shown, before it takes its size.
  geom_rows_ = {{{&l_w_, &e_w_, &e_w_kind_},
                 {&l_h_, &e_h_, &e_h_kind_},
                 {&l_basis_, &e_basis_},
                 {&l_pos_, &e_pos_kind_},
                 {&pos_stack_}}};
  // Row 5 is where Size W sits, after name, group, mnemonic, type and action, so strut i shares a
  // row with geom_rows_[i]. Adding or removing a row above Size W means changing this number too.
  for (std::size_t i = 0; i < geom_struts_.size(); ++i) editor_.attach(geom_struts_[i], 0, 5 + static_cast<int>(i));

  connections_.push_back(e_type_.signal_changed().connect([this] { update_type_inputs(); }, false));

  connections_.push_back(
      apply_btn_.signal_clicked().connect(sigc::mem_fun(*this, &PresetsPage::on_apply_btn_clicked), false));
  editor_.attach(apply_btn_, 1, row);
  editor_.attach(e_is_template_, 2, row);
  ++row;

  if (on_test_) {
    test_btn_ = std::make_unique<Gtk::Button>("Test this preset");
    test_btn_->set_halign(Gtk::ALIGN_CENTER);
    connections_.push_back(
        test_btn_->signal_clicked().connect(sigc::mem_fun(*this, &PresetsPage::on_test_btn_clicked), false));
    editor_.attach(*test_btn_, 1, row, 2, 1);
  }

  // The baseline is read last, after the choosers have their starting rows, so a fresh editor
  // doesn't count as changed. With both ids empty, Apply creates a new preset.
  editing_id_.reset();
  editing_group_.reset();
  update_pos_inputs();
  update_type_inputs();
  editor_baseline_ = form_from_editor();
}

// Prepares the wrapping row of template buttons and its scroller; refresh_templates_section
// supplies the buttons. The large per-line limit leaves the wrapping to the available width, and
// the extra CSS takes away the padding a flow box child has by default.
void PresetsPage::build_templates() {
  templates_flow_.set_selection_mode(Gtk::SELECTION_NONE);
  templates_flow_.set_homogeneous(false);
  templates_flow_.set_max_children_per_line(1000);
  templates_flow_.set_row_spacing(1);
  templates_flow_.set_column_spacing(1);
  templates_flow_.get_style_context()->add_class("cvn-templates");
  add_screen_css(".cvn-templates flowboxchild { min-height: 0; padding: 0; margin: 0; }");
  none_child_.add(none_label_);
  name_by_label(templates_title_, templates_flow_);

  // With no horizontal scrolling the buttons wrap instead. Passing on the natural height lets the
  // area grow with its rows until it reaches the limit set by cap_templates_height.
  templates_scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  templates_scroller_.set_propagate_natural_height(true);
  // A scrollbar that is always drawn shows that there are more templates.
  templates_scroller_.set_overlay_scrolling(false);
  templates_scroller_.add(templates_flow_);
}

// Measures the geometry rows so that update_type_inputs can reserve their height, then applies the
// visibility again after show_all. It has to run before the window takes its size.
void PresetsPage::on_window_show() {
  for (std::size_t i = 0; i < geom_rows_.size(); ++i)
    for (Gtk::Widget* w : geom_rows_[i]) {
      // A hidden widget reports a height of zero. Skipping it, and keeping the maximum below,
      // means that showing the window with the action type active doesn't erase heights measured
      // earlier.
      if (!w->get_visible()) continue;
      int minimum = 0, natural = 0;
      w->get_preferred_height(minimum, natural);
      geom_heights_[i] = std::max(geom_heights_[i], natural);
    }
  int minimum = 0;
  // The type chooser stands in for the action chooser, which is normally hidden at this point and
  // would measure zero. Both are the same kind of widget, each on a single row.
  e_type_.get_preferred_height(minimum, action_height_);
  update_type_inputs();
}

// ================================================================ the tree

std::set<std::string> PresetsPage::expanded_groups() {
  // Collects full group paths rather than tree positions, because paths still mean the same thing
  // after the store is cleared and filled again, when row numbers may have shifted.
  std::set<std::string> out;
  preset_view_.map_expanded_rows([&](Gtk::TreeView*, const Gtk::TreeModel::Path& path) {
    if (const auto it = preset_store_->get_iter(path)) out.insert(Glib::ustring((*it)[cols_.group]));
  });
  return out;
}

void PresetsPage::expand_groups(const std::set<std::string>& paths) {
  // Pre-order: a group's parent is open before the group is.
  std::function<void(const Gtk::TreeModel::Children&)> walk = [&](const Gtk::TreeModel::Children& rows) {
    for (auto it = rows.begin(); it != rows.end(); ++it) {
      // An empty id marks a group, so preset rows are skipped. A group that isn't in the set is
      // skipped together with everything below it.
      if (!Glib::ustring((*it)[cols_.id]).empty()) continue;
      if (!paths.contains(Glib::ustring((*it)[cols_.group]))) continue;
      preset_view_.expand_row(preset_store_->get_path(it), false);
      walk(it->children());
    }
  };
  walk(preset_store_->children());
}

void PresetsPage::refresh_preset_list() {
  // Clearing the store walks GTK's cursor over the rows as they go; none of
  // that is a selection.  The groups that were open stay open.
  const FrozenSelection frozen(selection_frozen_);
  // Has to be read before clear(), which removes the rows and their expanded state with them.
  const std::set<std::string> expanded = expanded_groups();
  preset_store_->clear();
  std::map<std::vector<std::string>, Gtk::TreeModel::iterator> group_iters;

  // Returns the row for a group path, creating the missing levels on the way. For the segments "a"
  // and "b" it first makes a row "a" with group path "a", then below it a row "b" with path "a/b".
  // No segments give no parent, and the preset goes to the top level. Groups thus appear where
  // their first preset stands in the configuration.
  auto parent_iter = [&](const std::vector<std::string>& segments) -> std::optional<Gtk::TreeModel::iterator> {
    std::optional<Gtk::TreeModel::iterator> it;
    std::vector<std::string> path;
    for (const auto& segment : segments) {
      path.push_back(segment);
      // The key is the whole path so far, not the single segment, so a group "b" under "a" stays
      // apart from a "b" under "c". Keeping the iterators is sound because rows of a tree store
      // keep theirs valid while others are appended.
      auto found = group_iters.find(path);
      if (found == group_iters.end()) {
        Gtk::TreeModel::iterator row = it ? preset_store_->append((*it)->children()) : preset_store_->append();
        std::string joined;
        for (std::size_t i = 0; i < path.size(); ++i) joined += (i ? "/" : "") + path[i];
        (*row)[cols_.id] = "";
        (*row)[cols_.text] = segment;
        (*row)[cols_.group] = joined;
        found = group_iters.emplace(path, row).first;
      }
      it = found->second;
    }
    return it;
  };

  for (const auto& p : config_.presets) {
    // Templates have no row in the tree; refresh_templates_section shows them as buttons. This is
    // why select_preset can find nothing for an id that does exist.
    if (p.is_template()) continue;
    const auto parent = parent_iter(m::group_segments(p.group()));
    Gtk::TreeModel::iterator row = parent ? preset_store_->append((*parent)->children()) : preset_store_->append();
    (*row)[cols_.id] = p.id();
    (*row)[cols_.text] = p.name();
    (*row)[cols_.group] = p.group().value_or("");
  }
  expand_groups(expanded);
}

// ================================================================ editor

void PresetsPage::update_pos_inputs() {
  std::string kind = e_pos_kind_.get_active_text();
  if (kind.empty()) kind = "anchor";
  pos_stack_.set_visible_child(kind == "anchor" || kind == "xy" ? kind : "keep");
}

// Swaps the action row for the geometry rows, or back, and sizes the struts so that the total
// height stays the same. In geometry mode the struts ask for no height, as the real fields fill
// those rows.
void PresetsPage::update_type_inputs() {
  const bool is_action = e_type_.get_active_text() == "Window Action";
  for (auto* w : action_widgets_) w->set_visible(is_action);
  for (auto* w : geom_widgets_) w->set_visible(!is_action);
  const int spacing = 6;  // the editor grid's row spacing
  for (std::size_t i = 0; i < geom_struts_.size(); ++i) {
    int height = is_action ? geom_heights_[i] : 0;
    // The action row takes up its own height and one gap more, so the last strut gives up that
    // much. With a position stack of 90, an action row of 34 and a spacing of 6, it is 90 - 34 - 6
    // = 50. The lower bound matters for a short stack, since a negative request has a different
    // meaning in GTK. The spacing has to match the one set in build_editor.
    if (is_action && i + 1 == geom_struts_.size()) height = std::max(0, height - action_height_ - spacing);
    geom_struts_[i].set_size_request(0, height);
  }
}

// Called with false when a group is selected. The group and mnemonic fields are left out of the
// list on purpose: they are the two values apply_group_edit reads, so they must stay editable.
void PresetsPage::set_preset_fields_sensitive(bool on) {
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{
           &e_name_, &e_type_, &e_action_, &e_w_, &e_w_kind_, &e_h_, &e_h_kind_, &e_basis_, &e_pos_kind_, &anchor_,
           &xy_box_, &e_x_, &e_x_kind_, &e_y_, &e_y_kind_, &e_is_template_})
    w->set_sensitive(on);
}

// Reads the widgets into a plain form without checking it; form_to_preset does the checking. Two
// such forms are compared to detect edits, so each value that can be edited has to be included
// here or its changes go unnoticed.
state::PresetForm PresetsPage::form_from_editor() const {
  auto field = [](const Gtk::SpinButton& spin, const Gtk::ComboBoxText& kind_combo) {
    std::string kind = kind_combo.get_active_text();
    // With "keep" there is no number, whatever the spin button still shows, so a leftover value
    // doesn't count as a difference between two forms.
    return state::AxisField{kind, kind == "keep" ? std::nullopt : std::optional<double>(spin.get_value())};
  };
  auto coord = [](const Gtk::SpinButton& spin, const Gtk::ComboBoxText& kind_combo) {
    std::string kind = kind_combo.get_active_text();
    if (kind.empty()) kind = "percent";
    return state::AxisField{kind, kind == "keep" ? std::nullopt : std::optional<double>(spin.get_value())};
  };

  const bool is_action = e_type_.get_active_text() == "Window Action";
  std::string action;
  // The action is filled in only for the action type; an empty string is how the form says
  // geometry. A chooser with no active row reports -1, which is raised to 0 before it is used as
  // an index.
  if (is_action) action = action_ids_.at(static_cast<std::size_t>(std::max(e_action_.get_active_row_number(), 0)));
  std::string basis = e_basis_.get_active_text();
  if (basis.empty()) basis = "outer";
  std::string pos_kind = e_pos_kind_.get_active_text();
  if (pos_kind.empty()) pos_kind = "anchor";

  return state::PresetForm{
      .name = e_name_.get_text(),
      .group = e_group_.get_text(),
      .mnemonic = trim(std::string(e_mnemonic_.get_text())),
      .is_template = e_is_template_.get_active(),
      .action = std::move(action),
      .w = field(e_w_, e_w_kind_),
      .h = field(e_h_, e_h_kind_),
      .x = coord(e_x_, e_x_kind_),
      .y = coord(e_y_, e_y_kind_),
      .basis = std::move(basis),
      .pos_kind = std::move(pos_kind),
      .anchor = anchor_.get_anchor(),
      .x_ref = e_x_ref_r_.get_active() ? "right" : "left",
      .y_ref = e_y_ref_b_.get_active() ? "bottom" : "top",
  };
}

// Writes a form into the widgets and makes the result the new baseline. Setting the choosers fires
// their changed signals, which switch the visible rows, the stack page and the digits along the
// way. An unknown size unit or position kind throws ValueError before the baseline is updated.
void PresetsPage::load_form_into_editor(const state::PresetForm& f) {
  e_name_.set_text(f.name);
  e_group_.set_text(f.group);
  e_mnemonic_.set_text(f.mnemonic);
  e_is_template_.set_active(f.is_template);

  auto size_axis = [](const state::AxisField& a, Gtk::ComboBoxText& combo, Gtk::SpinButton& spin) {
    const int i = index_of(a.kind, UNIT_KINDS);
    if (i < 0) throw ValueError("unknown size unit: " + quote(a.kind));
    // The unit goes in before the number, so the spin button already has the right digits when the
    // value is shown. A missing value, as with "keep", loads as 0.
    combo.set_active(i);
    spin.set_value(a.value.value_or(0.0));
  };
  size_axis(f.w, e_w_kind_, e_w_);
  size_axis(f.h, e_h_kind_, e_h_);
  auto coord_axis = [](const state::AxisField& a, Gtk::ComboBoxText& combo, Gtk::SpinButton& spin) {
    combo.set_active(std::max(index_of(a.kind, UNIT_KINDS), 0));
    spin.set_value(a.value.value_or(0.0));
  };
  coord_axis(f.x, e_x_kind_, e_x_);
  coord_axis(f.y, e_y_kind_, e_y_);

  (f.x_ref == "right" ? e_x_ref_r_ : e_x_ref_l_).set_active(true);
  (f.y_ref == "bottom" ? e_y_ref_b_ : e_y_ref_t_).set_active(true);
  e_basis_.set_active(f.basis == "outer" ? 0 : 1);
  const int pos = index_of(f.pos_kind, POS_KINDS);
  if (pos < 0) throw ValueError("unknown position kind: " + quote(f.pos_kind));
  e_pos_kind_.set_active(pos);
  anchor_.set_anchor(f.anchor);

  // An empty action, or one that isn't among the known ids, selects the geometry type. The
  // iterator's distance from the start is the chooser row, thanks to the parallel order.
  const auto action = std::find(action_ids_.begin(), action_ids_.end(), f.action);
  if (!f.action.empty() && action != action_ids_.end()) {
    e_action_.set_active(static_cast<int>(action - action_ids_.begin()));
    e_type_.set_active(1);
  } else {
    e_type_.set_active(0);
  }
  // Read back from the widgets instead of copied from the form, because widgets may normalise what
  // they are given. A width of 150000 is held at the spin button's limit of 100000; with that in
  // the baseline, loading alone doesn't look like an edit, and keep_untouched can tell that the
  // user left the field alone.
  editor_baseline_ = form_from_editor();
}

bool PresetsPage::editor_changed() const { return !(form_from_editor() == editor_baseline_); }

// Builds a preset from the fields as they stand, applied or not, and stores nothing. A preset
// without an id yet gets a fixed one just for the test. When the form isn't valid, the reason goes
// to the status line and the result is empty.
std::optional<model::Preset> PresetsPage::preset_for_test() {
  const state::PresetForm f = form_from_editor();
  try {
    return state::form_to_preset(f, editing_id_ && !editing_id_->empty() ? *editing_id_ : "cvn-test");
  } catch (const state::FormError& e) {
    set_status_(std::string("Test error: ") + e.what());
    return std::nullopt;
  }
}

void PresetsPage::set_test_running(bool running) {
  // The button exists only if a test callback was given, so this does nothing otherwise.
  if (test_btn_) test_btn_->set_label(running ? "Stop test" : "Test");
}

// Brings the page in line after the contents of config_ were replaced as a whole. The ids being
// edited are dropped first because they may not exist in the new configuration, then the tree, the
// templates and the editor are rebuilt, the editor with an empty form.
void PresetsPage::show_replaced_config() {
  {
    const FrozenSelection frozen(selection_frozen_);
    preset_view_.get_selection()->unselect_all();
  }
  editing_id_.reset();
  editing_group_.reset();
  refresh_preset_list();
  refresh_templates_section();
  set_preset_fields_sensitive(true);
  load_form_into_editor(state::PresetForm{});
  update_move_buttons();
}

// ================================================================ tree selection

PresetsPage::Selection PresetsPage::selection_kind() {
  // Returns the kind together with the id or the group path. Both are copies, so callers can go on
  // using them after the rows have been rebuilt.
  const auto it = preset_view_.get_selection()->get_selected();
  if (!it) return {"", ""};
  const Glib::ustring id = (*it)[cols_.id];
  if (!id.empty()) return {"preset", id};
  const Glib::ustring group = (*it)[cols_.group];
  if (!group.empty()) return {"group", group};
  return {"", ""};
}

bool PresetsPage::on_preset_view_button_press(GdkEventButton* event) {
  if (event->type != GDK_2BUTTON_PRESS || event->button != 1) return false;
  Gtk::TreeModel::Path path;
  // The click may land below the last row, where there is no path. A preset row is left to GTK
  // too, so double clicks have an effect here only on groups.
  if (!preset_view_.get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path)) return false;
  const auto it = preset_store_->get_iter(path);
  if (!it || !Glib::ustring((*it)[cols_.id]).empty()) return false;
  if (preset_view_.row_expanded(path))
    preset_view_.collapse_row(path);
  else
    preset_view_.expand_row(path, false);
  return true;
}

// Decides what the editor works on. At most one of editing_id_ and editing_group_ is set
// afterwards, and apply_editor chooses its route by them. Changes that occur while the selection
// is frozen are ignored, so rebuilding the tree doesn't disturb the preset being edited.
void PresetsPage::on_preset_view_selection_changed() {
  if (selection_frozen_) return;
  const Selection sel = selection_kind();
  const std::string& kind = sel.first;
  const std::string& ref = sel.second;
  if (kind == "preset") {
    const auto it = std::find_if(config_.presets.begin(), config_.presets.end(),
                                 [&](const m::Preset& p) { return p.id() == ref; });
    if (it != config_.presets.end()) {
      editing_id_ = ref;
      editing_group_.reset();
      set_preset_fields_sensitive(true);
      load_form_into_editor(state::preset_to_form(*it));
    }
  } else if (kind == "group") {
    editing_id_.reset();
    editing_group_ = ref;
    // The field shows just the last part of the path: for "a/b/c" the last slash is at 3 and the
    // text is "c". apply_group_edit puts the parent path back in front.
    const auto slash = ref.rfind('/');
    e_group_.set_text(slash == std::string::npos ? ref : ref.substr(slash + 1));
    e_mnemonic_.set_text(state::group_mnemonic_for(config_.group_mnemonics, ref));
    set_preset_fields_sensitive(false);
    // The group and mnemonic fields were just overwritten, so without a new baseline the group's
    // own name would count as an unsaved edit.
    editor_baseline_ = form_from_editor();
  } else {
    // Nothing selected: nothing is being edited, so Apply makes a new preset.
    editing_id_.reset();
    editing_group_.reset();
    set_preset_fields_sensitive(true);
  }
  update_move_buttons();
}

// Selects the row and puts GTK's cursor on it, so that nothing else is
// selected when the tree takes the focus later.
void PresetsPage::select_row(const Gtk::TreeModel::Path& path) {
  // A row inside a closed group can't take the cursor, so its parents are opened first. Setting
  // the cursor also selects the row, which runs on_preset_view_selection_changed and loads the
  // editor.
  preset_view_.expand_to_path(path);
  preset_view_.set_cursor(path);
}

void PresetsPage::select_preset(const std::string& pid) {
  const auto it =
      find_row(preset_store_->children(), [&](const Gtk::TreeModel::Row& r) { return r[cols_.id] == pid; });
  if (!it) return;
  select_row(preset_store_->get_path(*it));
}

void PresetsPage::select_group(const std::string& path) {
  // Preset rows carry the path of their group as well, so the path alone would also match a preset
  // inside the group; the empty id singles out the group's own row.
  const auto it = find_row(preset_store_->children(), [&](const Gtk::TreeModel::Row& r) {
    return r[cols_.group] == path && Glib::ustring(r[cols_.id]).empty();
  });
  if (!it) return;
  select_row(preset_store_->get_path(*it));
}

// Has to be called after each change of the selection or of the order, as whether a move is
// possible depends on both. With nothing selected neither button is usable.
void PresetsPage::update_move_buttons() {
  const Selection sel = selection_kind();
  const std::string& kind = sel.first;
  const std::string& ref = sel.second;
  if (kind == "preset") {
    move_up_.set_sensitive(state::can_move_preset(config_.presets, ref, "up"));
    move_down_.set_sensitive(state::can_move_preset(config_.presets, ref, "down"));
  } else if (kind == "group") {
    move_up_.set_sensitive(state::can_move_group(config_.presets, ref, "up"));
    move_down_.set_sensitive(state::can_move_group(config_.presets, ref, "down"));
  } else {
    move_up_.set_sensitive(false);
    move_down_.set_sensitive(false);
  }
}

// ================================================================ list operations

void PresetsPage::on_expand_btn_clicked() { preset_view_.expand_all(); }

void PresetsPage::on_collapse_btn_clicked() { preset_view_.collapse_all(); }

void PresetsPage::on_move_up_clicked() { move("up"); }

void PresetsPage::on_move_down_clicked() { move("down"); }

void PresetsPage::on_add_btn_clicked() {
  // The new preset has no row yet: none stays highlighted.
  preset_view_.get_selection()->unselect_all();
  // Clearing the ids makes the next Apply create a preset. Nothing is added to the configuration
  // until then, and since the form also becomes the baseline, an untouched new preset isn't
  // counted as an edit.
  editing_id_.reset();
  editing_group_.reset();
  set_preset_fields_sensitive(true);
  load_form_into_editor(state::PresetForm{.name = "New preset"});
  update_move_buttons();
}

void PresetsPage::on_dup_btn_clicked() {
  // The source is the stored preset with the editor's id, so changes typed but not applied aren't
  // in the copy. A new preset that was never applied, or a selected group, finds no source.
  const auto src = std::find_if(config_.presets.begin(), config_.presets.end(),
                                [&](const m::Preset& p) { return editing_id_ && p.id() == *editing_id_; });
  if (src == config_.presets.end()) {
    set_status_("Select a preset to duplicate first.");
    return;
  }
  const std::string new_name = src->name() + " (copy)";
  // The copy needs an id of its own because presets are looked up by id throughout, so the ids in
  // use are passed along.
  const std::string pid = state::slugify_id(new_name, state::preset_ids(config_.presets));
  m::PresetFields fields = src->fields();
  fields.id = pid;
  fields.name = new_name;
  std::vector<m::Preset> presets = config_.presets;
  presets.emplace_back(std::move(fields));
  // From here on src is invalid, since the list it points into has been replaced. Its name and
  // fields were copied beforehand for that reason.
  config_.presets = std::move(presets);
  refresh_preset_list();
  refresh_templates_section();
  select_preset(pid);
  update_move_buttons();
  set_status_("Duplicated as “" + new_name + "”.");
}

void PresetsPage::on_del_btn_clicked() {
  // Without a preset id there is nothing to delete; this covers groups and presets that were never
  // applied.
  if (!editing_id_) return;
  std::vector<m::Preset> presets;
  for (const auto& p : config_.presets)
    if (p.id() != *editing_id_) presets.push_back(p);
  config_.presets = std::move(presets);
  refresh_preset_list();
  refresh_templates_section();
  // The id is needed up to here by the loop above, and the frozen selection keeps the rebuild from
  // clearing it. Afterwards the fields keep their contents with no preset behind them: Apply would
  // add them as a new preset, and the new baseline keeps them from counting as an edit.
  editing_id_.reset();
  editor_baseline_ = form_from_editor();
  update_move_buttons();
}

void PresetsPage::move(const std::string& direction) {
  const Selection sel = selection_kind();
  const std::string& kind = sel.first;
  const std::string& ref = sel.second;
  if (kind == "preset")
    config_.presets = state::move_preset(config_.presets, ref, direction);
  else if (kind == "group")
    config_.presets = state::move_group(config_.presets, ref, direction);
  else
    return;
  // Rebuilding the tree loses the selection, so the same preset or group is selected again. That
  // lets the user press the button repeatedly to move it several places.
  refresh_preset_list();
  if (kind == "preset")
    select_preset(ref);
  else
    select_group(ref);
  update_move_buttons();
}

void PresetsPage::on_apply_btn_clicked() { apply_editor(); }

void PresetsPage::on_test_btn_clicked() {
  if (on_test_) on_test_();
}

// Stores the editor's contents in the configuration. A group goes its own way; otherwise the form
// is converted completely before anything is changed, so an invalid form leaves the configuration
// as it was and just reports the reason.
void PresetsPage::apply_editor() {
  if (editing_group_) {
    apply_group_edit();
    return;
  }
  const state::PresetForm f = form_from_editor();
  std::string pid;
  std::optional<m::Preset> preset;
  try {
    // An existing preset keeps its id even when its name was changed, so it is replaced and not
    // added a second time. Only a new one gets an id made from its name.
    pid = editing_id_ && !editing_id_->empty() ? *editing_id_
                                               : state::slugify_id(f.name, state::preset_ids(config_.presets));
    preset = state::form_to_preset(f, pid);
    // What the user left alone stays as it was read.
    if (editing_id_) {
      const auto was = std::find_if(config_.presets.begin(), config_.presets.end(),
                                    [&](const m::Preset& p) { return p.id() == pid; });
      if (was != config_.presets.end()) preset = state::keep_untouched(*preset, *was, editor_baseline_, f);
    }
  } catch (const state::FormError& e) {
    set_status_(std::string("Preset error: ") + e.what());
    return;
  }
  config_.presets = state::replace_preset(config_.presets, *preset);
  editing_id_ = pid;
  refresh_preset_list();
  refresh_templates_section();
  // Selecting the row loads the stored preset back into the editor, so the fields show what was
  // really kept. editing_id_ is already set for the case where no row is found.
  select_preset(pid);
  update_move_buttons();
  editor_baseline_ = form_from_editor();  // also when no row shows it (a template)
  set_status_("Updated preset “" + preset->name() + "”.");
}

// Works on the copy passed in and leaves config_ alone, so the result can be compared or saved
// without applying anything. It follows the same steps as apply_editor, including the untouched
// values. Edits to a group's name or mnemonic aren't included.
model::Config PresetsPage::with_editor_preset(model::Config config) const {
  if (editing_group_ || !editor_changed()) return config;
  const state::PresetForm f = form_from_editor();
  try {
    const std::string pid = editing_id_ && !editing_id_->empty()
                                ? *editing_id_
                                : state::slugify_id(f.name, state::preset_ids(config.presets));
    m::Preset preset = state::form_to_preset(f, pid);
    const auto was = std::find_if(config.presets.begin(), config.presets.end(),
                                  [&](const m::Preset& p) { return p.id() == pid; });
    if (editing_id_ && was != config.presets.end()) preset = state::keep_untouched(preset, *was, editor_baseline_, f);
    // The only step that changes the copy, and the last one in the block. If an earlier step
    // throws, the configuration is returned just as it came in.
    config.presets = state::replace_preset(config.presets, preset);
  } catch (const ValueError&) {
    // Not a preset yet: what was applied stands.
  }
  return config;
}

bool PresetsPage::ask_merge(const std::string& leaf) {
  Gtk::MessageDialog dialog(parent_, "Group \"" + leaf + "\" already exists.", false, Gtk::MESSAGE_WARNING,
                            Gtk::BUTTONS_NONE, true);
  dialog.set_title("Corvane — Merge Groups");
  set_accessible_name(dialog, dialog.get_title());
  dialog.set_secondary_text("Merge this group into it?");
  dialog.add_button("Cancel", Gtk::RESPONSE_CANCEL);
  dialog.add_button("Merge", Gtk::RESPONSE_OK);
  // run() waits in a nested main loop until the user answers. Closing the dialog by other means
  // than Merge gives a different response, so it counts as a refusal.
  const int response = dialog.run();
  dialog.hide();
  return response == Gtk::RESPONSE_OK;
}

// Renames or merges the selected group and sets its mnemonic. All checks and the question come
// before the first change, so each early return leaves the configuration untouched.
void PresetsPage::apply_group_edit() {
  const std::string leaf = trim(std::string(e_group_.get_text()));
  if (leaf.empty()) {
    set_status_("Group name cannot be empty.");
    return;
  }
  // The slash separates the levels of a group path, so a name containing one would turn into
  // several groups.
  if (leaf.find('/') != std::string::npos) {
    set_status_("Group name cannot contain '/'.");
    return;
  }
  // A copy is needed because editing_group_ is given the new path further down, and the question
  // may run the main loop in between.
  const std::string old_path = *editing_group_;
  const std::string parent = state::parent_path(old_path);
  // Only the last part changes: with the parent "a" and the name "c" the new path is "a/c", while
  // a top-level group becomes just "c".
  const std::string new_path = parent.empty() ? leaf : parent + "/" + leaf;
  // An unchanged name, as when only the mnemonic is edited, isn't a clash. The old path is passed
  // so that the group being renamed doesn't count as the existing one.
  if (new_path != old_path && state::group_exists_outside(config_.presets, new_path, old_path)) {
    if (!ask_merge(leaf)) return;
  }
  auto [presets, gm] = state::rename_group(config_.presets, config_.group_mnemonics, old_path, new_path);
  // The mnemonic is settled after the rename and under the new path, so what is in the field
  // decides. An empty field removes the entry.
  const std::string mnemonic = trim(std::string(e_mnemonic_.get_text()));
  if (!mnemonic.empty())
    gm.set(new_path, mnemonic);
  else
    gm.erase(new_path);
  config_.presets = std::move(presets);
  config_.group_mnemonics = std::move(gm);
  editing_group_ = new_path;
  refresh_preset_list();
  select_group(new_path);
  set_status_("Renamed group → \"" + new_path + "\".");
}

// ================================================================ templates row

void PresetsPage::refresh_templates_section() {
  // Destroying the old buttons takes them out of the flow box. The "(none)" child is a member that
  // is used again, so it is removed from the box instead, and only if it is in there.
  template_chips_.clear();
  if (none_child_.get_parent()) templates_flow_.remove(none_child_);

  std::vector<const m::Preset*> templates;
  for (const auto& p : config_.presets)
    if (p.is_template()) templates.push_back(&p);
  // Names are compared in lower case, so "left" and "Left" rank the same; the stable sort then
  // keeps them in the order of the configuration. The pointers stay valid because the preset list
  // isn't changed in this method.
  std::stable_sort(templates.begin(), templates.end(), [](const m::Preset* a, const m::Preset* b) {
    return lower(to_u32(a->name())) < lower(to_u32(b->name()));
  });

  if (templates.empty()) templates_flow_.add(none_child_);
  for (const m::Preset* t : templates) {
    auto chip = std::make_unique<TemplateChip>(t->name());
    // The slot keeps its own copy of the id. A pointer to the preset would dangle as soon as an
    // edit replaces the preset list.
    const std::string id = t->id();
    // The slot goes with the button.
    chip->button.signal_clicked().connect([this, id] { on_template_clicked(id); }, false);
    chip->child.add(chip->button);
    templates_flow_.add(chip->child);
    template_chips_.push_back(std::move(chip));
  }
  templates_flow_.show_all();
  cap_templates_height();
}

// Limits the template area to the given number of rows, measured on the first child and assuming
// the others are as high. With 3 rows of 30 and a spacing of 1 the limit is 3 * 30 + 2 * 1 = 92;
// beyond that the area scrolls.
void PresetsPage::cap_templates_height(int rows) {
  const auto children = templates_flow_.get_children();
  if (children.empty()) {
    templates_scroller_.set_max_content_height(-1);
    return;
  }
  int minimum = 0;
  int natural = 0;
  children.front()->get_preferred_height(minimum, natural);
  const int spacing = static_cast<int>(templates_flow_.get_row_spacing());
  templates_scroller_.set_max_content_height(rows * natural + (rows - 1) * spacing);
  // However tight the window, one whole row stays in view.
  templates_scroller_.set_min_content_height(natural);
}

// Starts a new preset from a template, which itself stays unchanged. The template mark is cleared
// and the id dropped, so Apply adds an ordinary preset to the tree; until then the copy exists in
// the editor alone.
void PresetsPage::on_template_clicked(const std::string& template_id) {
  const auto src = std::find_if(config_.presets.begin(), config_.presets.end(),
                                [&](const m::Preset& p) { return p.id() == template_id; });
  // A template that is no longer in the configuration is ignored.
  if (src == config_.presets.end()) return;
  state::PresetForm form = state::preset_to_form(*src);
  form.is_template = false;
  form.name = src->name() + " (copy)";
  editing_id_.reset();
  editing_group_.reset();
  set_preset_fields_sensitive(true);
  load_form_into_editor(form);
  set_status_("New preset from template “" + src->name() + "”.");
}

}  // namespace cvn::gui
