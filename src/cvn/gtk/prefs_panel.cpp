// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/gtk/prefs_panel.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <map>
#include <set>

#include <gdkmm/monitor.h>
#include <gdkmm/pixbuf.h>
#include <gdkmm/rgba.h>
#include <gdkmm/screen.h>
#include <glibmm/main.h>
#include <glibmm/spawn.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/flowboxchild.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/linkbutton.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/treeselection.h>

#include "cvn/core/build_config.hpp"
#include "cvn/core/cinnamon.hpp"
#include "cvn/core/menu.hpp"
#include "cvn/core/config_file.hpp"
#include "cvn/core/stock_actions.hpp"
#include "cvn/core/status_badge.hpp"
#include "cvn/core/text.hpp"
#include "cvn/core/version.hpp"

// Last: Xlib's macros must not meet the C++ headers above.
#include <gdk/gdkx.h>

namespace cvn::gui {

namespace detail {

const std::array<HelpSection, 9> HELP_SECTIONS = {{
    {"Using the menu",
     "Press your trigger (default Ctrl+Ins) while any window is active. The Corvane menu opens on that window. Each item shows one underlined letter — its mnemonic; press that letter to apply the preset, or use the arrow keys and Enter, or click. Esc closes the menu without changing anything.\n"
     "\n"
     "Across the top of that menu is a two-line readout of the target window's current geometry: line one is the outer window size and, when the window has a titlebar or border, its client-area size; line two is the top-left and bottom-right corners in screen pixels. It is a readout only — nothing to click.\n"
     "\n"
     "cvn places the one active window per action. It is not a tiling manager and never rearranges your other windows."},
    {"What a preset is",
     "A preset has four parts:\n"
     "\n"
     "• Size — a width and a height. Each is a percent of the monitor's work area, an exact pixel count, or 'keep' (leave that dimension unchanged).\n"
     "\n"
     "• Position — where the window lands: an anchor (pin to one of nine points), explicit x/y coordinates (percent or pixels), or 'keep' (don't move it).\n"
     "\n"
     "• Basis — 'outer' measures the whole window including its titlebar and border; 'client' measures only the content area.\n"
     "\n"
     "• Anchor grid — the nine points, row by row: Top-Left, Top-Center, Top-Right / Center-Left, Center, Center-Right / Bottom-Left, Bottom-Center, Bottom-Right."},
    {"Explicit x/y coordinates",
     "Set Position to xy to place a window by exact coordinates instead of an anchor. Each of X and Y is a percent of the work area, an exact pixel count, or 'keep' (hold that axis at its current spot).\n"
     "\n"
     "The switch beside each field picks which work-area edge that coordinate measures from, one axis at a time:\n"
     "• X — L measures from the left edge (positions the window's left edge); R measures from the right edge (positions the window's right edge).\n"
     "• Y — T measures from the top edge; B measures from the bottom edge.\n"
     "\n"
     "Because the two references are independent, any corner is reachable — L+T is the top-left, R+T the top-right, and so on.\n"
     "\n"
     "Each number is the distance INWARD from its edge, and the sign works the same for all four edges: 0 is flush with the edge, a positive value moves the window's edge into the work area, and a negative value pushes it past the edge (off-screen). For example X set to R with X = 50 percent puts the window's right edge at the horizontal midpoint of the work area.\n"
     "\n"
     "Note: your window manager may insist windows stay on-screen. Cinnamon (Muffin) does, so a placement that would land partly off the screen is clamped back into the visible work area."},
    {"Groups, mnemonics, and templates",
     "Presets are organized into groups, which become submenus. A '/' in a group name nests it further (for example 'Work/Left' is a Left submenu inside Work).\n"
     "\n"
     "Every preset and group can carry a mnemonic — the underlined menu letter. Leave it blank and cvn assigns one automatically when it builds the menu.\n"
     "\n"
     "Mark a preset as a Template to keep it in the Templates row on the Presets tab; templates are starting points you duplicate to make new presets."},
    {"Organizing presets on the Presets tab",
     "Presets are created, edited, and arranged on the Presets tab. Presets that share a group name appear together under a collapsible group row.\n"
     "\n"
     "• Double-click a group row to expand or collapse it, or use Expand All and Collapse All.\n"
     "• Select a preset and use Move Up / Move Down to reorder it within its group. Select a group row instead to move the whole group. Ungrouped presets reorder among themselves.\n"
     "• Rename a group by editing its group row — every preset in that group moves with the new name.\n"
     "• The order here is the order the menu shows: groups become submenus in this order, and presets appear in this order inside them."},
    {"A worked example",
     "To make a window 30% wide on the right, full height:\n"
     "\n"
     "• Size W = 30, unit percent\n"
     "• Size H = 100, unit percent\n"
     "• Position = anchor, then pick Top-Right (TR)\n"
     "• Basis = outer\n"
     "\n"
     "Apply it and the window becomes 30% of the work-area width, full height, pinned to the top-right corner. Click Test first to preview it on a throwaway window."},
    {"The built-in preset library",
     "cvn ships with a starter set you can edit or delete on the Presets tab:\n"
     "\n"
     "• Resolution — exact pixel sizes (4K down to VGA), holding the window's current position.\n"
     "• Center — centered at keep-size, 50%, or 70%, plus Right-of-Center and Left-of-Center offset placements.\n"
     "• Halves — left, right, top, bottom (50%).\n"
     "• Thirds — left, center, right columns (one third wide).\n"
     "• Quarters — the four corners (50% by 50%).\n"
     "• Sixths — a 3 by 2 grid (one third wide, half tall).\n"
     "• Move — reposition only (keep the current size) to any of the nine anchors.\n"
     "• Window — window-manager actions: Maximize, Restore, Minimize, Always on Top, Fullscreen, Close, and Kill. Close is graceful (the app's own close, so unsaved-work prompts still appear); Kill force-closes at the X level — it asks you to confirm first (from the shell, cvn --action kill --force skips the prompt)."},
    {"Setting the trigger",
     "cvn does not grab any key itself. Instead you bind one command to a hotkey in your desktop's Keyboard settings. The General tab shows the exact command to copy and the hotkey currently bound (suggested: Ctrl+Ins). See that tab to set or change it."},
    {"Tips and troubleshooting",
     "• Menu doesn't appear? Check that the trigger command is bound in Keyboard settings and that cvn is running (look for the tray icon).\n"
     "• A window resizes but won't move, or moves but won't resize? That axis is set to 'keep'.\n"
     "• Placement is a few pixels off on some apps? Apps that draw their own titlebar (client-side decorations) report their geometry differently — try Basis = client.\n"
     "• Want to see a preset before saving it? Use the Test button on the Presets tab."},
}};

}  // namespace detail

namespace {

namespace m = cvn::model;

constexpr std::array<std::string_view, 3> UNIT_KINDS = {"percent", "pixels", "keep"};
constexpr std::array<std::string_view, 3> POS_KINDS = {"anchor", "xy", "keep"};

// Texts of the Help and About pages that are ours to choose.
constexpr const char* DOC_URL = "https://corvane.example.org/docs/";
constexpr const char* DOC_HOST = "corvane.example.org";
constexpr const char* RIGHTS_LINE = "© 2026 Ostrel. Free software, without any warranty.";
constexpr const char* MAKER_URL = "https://ostrel.example.org/";
constexpr const char* MAKER_LINK_LABEL = "ostrel.example.org";
constexpr const char* CREDITS_MARKUP =
    "<small>Built with GTK, gtkmm, GLib and GdkPixbuf.\n"
    "Thanks to everyone who tried the presets and reported back.</small>";

int index_of(std::string_view value, const std::array<std::string_view, 3>& table) {
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i] == value) return static_cast<int>(i);
  return -1;
}

Gtk::Label* left_label(const Glib::ustring& text) {
  auto* label = Gtk::manage(new Gtk::Label(text));
  label->set_xalign(0.0);
  return label;
}

// A spin button over [lo, hi] in whole steps of 1, at its minimum.
Gtk::SpinButton* range_spin(double lo, double hi) {
  return Gtk::manage(new Gtk::SpinButton(Gtk::Adjustment::create(lo, lo, hi, 1.0, 10.0, 0.0), 1.0, 0));
}

// Decimals a percentage shows and keeps; a pixel count has none.
constexpr int PERCENT_DIGITS = 6;

// What a spin button shows for a value: at most `digits` decimals, no
// trailing zeros (33.3333, 5.5, 50).
std::string spin_text(double value, int digits) {
  std::string s = Glib::ustring::format(std::fixed, std::setprecision(digits), value);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s == "-0" ? "0" : s;
}

// The spin button shows its value as spin_text does, and keeps that value
// exactly while its text is what it showed: only typing changes a value.
void keep_values_exact(Gtk::SpinButton& spin, std::vector<sigc::connection>& connections) {
  connections.push_back(spin.signal_output().connect(
      [&spin] {
        const std::string text = spin_text(spin.get_value(), static_cast<int>(spin.get_digits()));
        if (spin.get_text() != text) spin.set_text(text);
        return true;
      },
      false));
  connections.push_back(spin.signal_input().connect(
      [&spin](double* value) {
        if (spin.get_text() != spin_text(spin.get_value(), static_cast<int>(spin.get_digits()))) return 0;
        *value = spin.get_value();
        return 1;
      },
      false));
}

// Percentages carry fractions; pixel counts are whole.
void digits_follow_unit(Gtk::ComboBoxText& kind, Gtk::SpinButton& spin, std::vector<sigc::connection>& connections) {
  auto follow = [&kind, &spin] { spin.set_digits(kind.get_active_text() == "pixels" ? 0 : PERCENT_DIGITS); };
  follow();
  connections.push_back(kind.signal_changed().connect(follow, false));
}

void add_screen_css(const std::string& css) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), provider,
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

std::string hex2(int v) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  return {DIGITS[(v >> 4) & 0xf], DIGITS[v & 0xf]};
}

int channel(double v) { return static_cast<int>(std::clamp<std::int64_t>(cvn::round_half_even(v * 255.0), 0, 255)); }

// The assets directory: the installed one when it exists, else the source tree's.
std::filesystem::path assets_dir() {
  std::error_code ec;
  const std::filesystem::path installed = cvn::build::assets_dir;
  if (std::filesystem::is_directory(installed, ec)) return installed;
  return cvn::build::source_assets_dir;
}

}  // namespace

// ================================================================ frame

PrefsPanel::PrefsPanel(const GetConfig& get_config, OnApply on_apply, OnClosed on_closed, OnTest on_test)
    : on_apply_(std::move(on_apply)),
      on_closed_(std::move(on_closed)),
      on_test_(std::move(on_test)),
      test_window_(),
      config_(get_config()) {
  set_title("Corvane — Configuration");
  set_skip_taskbar_hint(true);
  set_default_size(720, 725);
  // Centred on the monitor under the pointer, with the product's icon.  GTK
  // centres the window without its frame; once the frame is known the whole
  // window is centred.
  set_position(Gtk::WIN_POS_CENTER);
  connections_.push_back(signal_map_event().connect(
      [this](GdkEventAny*) {
        if (centred_) return false;
        centred_ = true;
        const Glib::RefPtr<Gdk::Window> win = get_window();
        const Glib::RefPtr<Gdk::Monitor> monitor = win ? get_display()->get_monitor_at_window(win) : Glib::RefPtr<Gdk::Monitor>();
        if (!monitor) return false;
        Gdk::Rectangle frame, area;
        win->get_frame_extents(frame);
        monitor->get_workarea(area);
        move(area.get_x() + (area.get_width() - frame.get_width()) / 2,
             area.get_y() + (area.get_height() - frame.get_height()) / 2);
        return false;
      },
      false));
  if (Gtk::IconTheme::get_default()->has_icon(cvn::build::icon_name)) {
    set_icon_name(cvn::build::icon_name);
  } else {
    try {
      set_icon(Gdk::Pixbuf::create_from_file((assets_dir() / "cvn-logo.png").string()));
    } catch (const Glib::Error&) {
    }
  }

  auto* outer = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  add(*outer);
  notebook_ = Gtk::manage(new Gtk::Notebook());
  outer->pack_start(*notebook_, true, true, 0);
  notebook_->append_page(*build_presets_tab(), *Gtk::manage(new Gtk::Label("Presets")));
  general_page_ = build_general_tab();
  notebook_->append_page(*general_page_, *Gtk::manage(new Gtk::Label("General")));
  help_page_ = build_help_tab();
  notebook_->append_page(*help_page_, *Gtk::manage(new Gtk::Label("Help")));
  notebook_->append_page(*build_about_tab(), *Gtk::manage(new Gtk::Label("About")));
  connections_.push_back(
      notebook_->signal_switch_page().connect([this](Gtk::Widget* page, guint) { on_switch_page(page); }, false));

  status_ = Gtk::manage(new Gtk::Label(""));
  status_->set_xalign(0.0);
  status_->set_margin_start(12);
  status_->set_margin_end(12);
  // A long message (a load problem names the file and the line) wraps
  // instead of widening the window.
  status_->set_line_wrap(true);
  status_->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  outer->pack_start(*status_, false, false, 0);

  auto* btns = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  btns->set_halign(Gtk::ALIGN_END);
  btns->set_valign(Gtk::ALIGN_CENTER);
  btns->set_margin_top(6);
  btns->set_margin_bottom(6);
  btns->set_margin_end(12);
  auto* save = Gtk::manage(new Gtk::Button("Save"));
  connections_.push_back(save->signal_clicked().connect([this] { on_save(); }, false));
  auto* close_btn = Gtk::manage(new Gtk::Button("Close"));
  connections_.push_back(close_btn->signal_clicked().connect([this] { close(); }, false));
  btns->pack_start(*close_btn, false, false, 0);
  btns->pack_start(*save, false, false, 0);
  outer->pack_start(*btns, false, false, 0);

  // Closing (the Close button or the window manager's) asks first when
  // edits would be lost.
  connections_.push_back(signal_delete_event().connect([this](GdkEventAny*) { return on_delete(); }, false));
  saved_ = config_;

  // A closed gtkmm window is hidden rather than destroyed: that is the end of
  // this window's life.
  connections_.push_back(signal_hide().connect([this] { on_destroy(); }));
}

PrefsPanel::~PrefsPanel() {
  on_destroy();
  for (auto& c : test_connections_) c.disconnect();
  for (auto& c : connections_) c.disconnect();
}

// ================================================================ presets page

Gtk::Widget* PrefsPanel::build_presets_tab() {
  auto* outer = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
  outer->set_border_width(8);

  auto* left = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
  left->pack_start(*left_label("Presets"), false, false, 0);

  preset_store_ = Gtk::TreeStore::create(cols_);
  preset_view_ = Gtk::manage(new Gtk::TreeView(preset_store_));
  preset_view_->set_headers_visible(false);
  auto* column = Gtk::manage(new Gtk::TreeViewColumn("Presets"));
  auto* cell = Gtk::manage(new Gtk::CellRendererText());
  column->pack_start(*cell, true);
  column->add_attribute(cell->property_text(), cols_.text);
  preset_view_->append_column(*column);
  connections_.push_back(preset_view_->get_selection()->signal_changed().connect([this] { on_preset_selected(); }));
  // A tree view that takes the focus without a cursor selects its first row;
  // only the user chooses rows here.
  preset_view_->get_selection()->set_select_function(
      [this](const Glib::RefPtr<Gtk::TreeModel>&, const Gtk::TreeModel::Path&, bool) { return selection_frozen_ == 0; });
  connections_.push_back(preset_view_->signal_grab_focus().connect([this] { ++selection_frozen_; }, false));
  connections_.push_back(preset_view_->signal_grab_focus().connect([this] { --selection_frozen_; }, true));
  connections_.push_back(preset_view_->signal_button_press_event().connect(
      [this](GdkEventButton* event) { return on_preset_row_click(event); }, false));

  auto* tree_scroll = Gtk::manage(new Gtk::ScrolledWindow());
  tree_scroll->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  tree_scroll->set_min_content_width(300);
  tree_scroll->add(*preset_view_);
  left->pack_start(*tree_scroll, true, true, 0);

  auto* row1 = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
  auto* expand = Gtk::manage(new Gtk::Button("Expand All"));
  connections_.push_back(expand->signal_clicked().connect([this] { preset_view_->expand_all(); }, false));
  auto* collapse = Gtk::manage(new Gtk::Button("Collapse All"));
  connections_.push_back(collapse->signal_clicked().connect([this] { preset_view_->collapse_all(); }, false));
  row1->pack_start(*expand, true, true, 0);
  row1->pack_start(*collapse, true, true, 0);
  move_up_ = Gtk::manage(new Gtk::Button("Move Up"));
  connections_.push_back(move_up_->signal_clicked().connect([this] { on_move("up"); }, false));
  move_down_ = Gtk::manage(new Gtk::Button("Move Down"));
  connections_.push_back(move_down_->signal_clicked().connect([this] { on_move("down"); }, false));
  row1->pack_start(*move_up_, true, true, 0);
  row1->pack_start(*move_down_, true, true, 0);
  left->pack_start(*row1, false, false, 0);

  auto* row2 = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
  auto* add_btn = Gtk::manage(new Gtk::Button("+Add"));
  connections_.push_back(add_btn->signal_clicked().connect([this] { on_add_preset(); }, false));
  auto* dup_btn = Gtk::manage(new Gtk::Button("Dup"));
  connections_.push_back(dup_btn->signal_clicked().connect([this] { on_dup(); }, false));
  auto* del_btn = Gtk::manage(new Gtk::Button("Del"));
  connections_.push_back(del_btn->signal_clicked().connect([this] { on_del(); }, false));
  row2->pack_start(*add_btn, true, true, 0);
  row2->pack_start(*dup_btn, true, true, 0);
  row2->pack_start(*del_btn, true, true, 0);
  left->pack_start(*row2, false, false, 0);
  outer->pack_start(*left, true, true, 0);

  auto* right = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  right->pack_start(*left_label("Edit Preset"), false, false, 0);
  editor_ = build_preset_editor();
  right->pack_start(*editor_, true, true, 0);
  right->pack_start(*left_label("Templates"), false, false, 0);

  templates_flow_ = Gtk::manage(new Gtk::FlowBox());
  templates_flow_->set_selection_mode(Gtk::SELECTION_NONE);
  templates_flow_->set_homogeneous(false);
  templates_flow_->set_max_children_per_line(1000);
  templates_flow_->set_row_spacing(1);
  templates_flow_->set_column_spacing(1);
  templates_flow_->get_style_context()->add_class("cvn-templates");
  add_screen_css(".cvn-templates flowboxchild { min-height: 0; padding: 0; margin: 0; }");

  templates_scroller_ = Gtk::manage(new Gtk::ScrolledWindow());
  templates_scroller_->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  templates_scroller_->set_propagate_natural_height(true);
  // A scrollbar that is always drawn shows that there are more templates.
  templates_scroller_->set_overlay_scrolling(false);
  templates_scroller_->add(*templates_flow_);
  right->pack_start(*templates_scroller_, false, false, 0);
  outer->pack_start(*right, false, false, 0);

  refresh_preset_list();
  refresh_templates_section();
  return outer;
}

namespace {

// Holds the tree's selection still for as long as it lives.
class FrozenSelection {
 public:
  explicit FrozenSelection(int& count) : count_(count) { ++count_; }
  ~FrozenSelection() { --count_; }
  FrozenSelection(const FrozenSelection&) = delete;
  FrozenSelection& operator=(const FrozenSelection&) = delete;

 private:
  int& count_;
};

}  // namespace

std::set<std::string> PrefsPanel::expanded_groups() const {
  std::set<std::string> out;
  preset_view_->map_expanded_rows([&](Gtk::TreeView*, const Gtk::TreeModel::Path& path) {
    if (const auto it = preset_store_->get_iter(path)) out.insert(Glib::ustring((*it)[cols_.group]));
  });
  return out;
}

void PrefsPanel::expand_groups(const std::set<std::string>& paths) {
  // Pre-order: a group's parent is open before the group is.
  std::function<void(const Gtk::TreeModel::Children&)> walk = [&](const Gtk::TreeModel::Children& rows) {
    for (auto it = rows.begin(); it != rows.end(); ++it) {
      if (!Glib::ustring((*it)[cols_.id]).empty()) continue;
      if (!paths.contains(Glib::ustring((*it)[cols_.group]))) continue;
      preset_view_->expand_row(preset_store_->get_path(it), false);
      walk(it->children());
    }
  };
  walk(preset_store_->children());
}

void PrefsPanel::refresh_preset_list() {
  // Clearing the store walks GTK's cursor over the rows as they go; none of
  // that is a selection.  The groups that were open stay open.
  const FrozenSelection frozen(selection_frozen_);
  const std::set<std::string> expanded = preset_view_ ? expanded_groups() : std::set<std::string>{};
  preset_store_->clear();
  std::map<std::vector<std::string>, Gtk::TreeModel::iterator> group_iters;

  auto parent_iter = [&](const std::vector<std::string>& segments) -> std::optional<Gtk::TreeModel::iterator> {
    std::optional<Gtk::TreeModel::iterator> it;
    std::vector<std::string> path;
    for (const auto& segment : segments) {
      path.push_back(segment);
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

Gtk::ComboBoxText* PrefsPanel::kind_combo() {
  auto* combo = Gtk::manage(new Gtk::ComboBoxText());
  for (auto kind : UNIT_KINDS) combo->append(std::string(kind));
  combo->set_active(0);
  return combo;
}

Gtk::ComboBoxText* PrefsPanel::coord_kind_combo() {
  auto* combo = Gtk::manage(new Gtk::ComboBoxText());
  for (auto kind : UNIT_KINDS) combo->append(std::string(kind));
  combo->set_active(0);
  return combo;
}

PrefsPanel::EdgeSwitch PrefsPanel::edge_switch(const Glib::ustring& label_a, const Glib::ustring& label_b) {
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
  box->get_style_context()->add_class("linked");
  box->get_style_context()->add_class("cvn-edge-switch");
  box->set_halign(Gtk::ALIGN_START);
  auto* a = Gtk::manage(new Gtk::RadioButton(label_a));
  Gtk::RadioButton::Group group = a->get_group();
  auto* b = Gtk::manage(new Gtk::RadioButton(group, label_b));
  a->set_mode(false);
  b->set_mode(false);
  box->pack_start(*a, false, false, 0);
  box->pack_start(*b, false, false, 0);
  return {box, a, b};
}

Gtk::Widget* PrefsPanel::build_preset_editor() {
  auto* grid = Gtk::manage(new Gtk::Grid());
  grid->set_column_spacing(6);
  grid->set_row_spacing(6);

  e_name_ = Gtk::manage(new Gtk::Entry());
  e_group_ = Gtk::manage(new Gtk::Entry());
  e_mnemonic_ = Gtk::manage(new Gtk::Entry());
  e_mnemonic_->set_max_length(1);
  e_mnemonic_->set_width_chars(2);
  e_is_template_ = Gtk::manage(new Gtk::CheckButton("Template?"));
  e_w_ = range_spin(0, 100000);
  e_w_kind_ = kind_combo();
  e_h_ = range_spin(0, 100000);
  e_h_kind_ = kind_combo();
  e_basis_ = Gtk::manage(new Gtk::ComboBoxText());
  e_basis_->append("outer");
  e_basis_->append("client");
  e_basis_->set_active(0);
  e_pos_kind_ = Gtk::manage(new Gtk::ComboBoxText());
  for (auto kind : POS_KINDS) e_pos_kind_->append(std::string(kind));
  e_pos_kind_->set_active(0);
  e_type_ = Gtk::manage(new Gtk::ComboBoxText());
  e_type_->append("Geometry");
  e_type_->append("Window Action");
  e_type_->set_active(0);

  action_ids_.clear();
  for (const auto& [id, label] : m::WINDOW_ACTION_LABELS) action_ids_.emplace_back(id);
  e_action_ = Gtk::manage(new Gtk::ComboBoxText());
  for (const auto& [id, label] : m::WINDOW_ACTION_LABELS) e_action_->append(std::string(label));
  e_action_->set_active(0);

  anchor_ = Gtk::manage(new NineGrid());

  e_x_ = range_spin(-100000, 100000);
  e_x_kind_ = coord_kind_combo();
  e_y_ = range_spin(-100000, 100000);
  e_y_kind_ = coord_kind_combo();
  e_x_->set_value(0);
  e_y_->set_value(0);
  for (auto [kind, spin] : {std::pair{e_w_kind_, e_w_}, {e_h_kind_, e_h_}, {e_x_kind_, e_x_}, {e_y_kind_, e_y_}}) {
    keep_values_exact(*spin, connections_);
    digits_follow_unit(*kind, *spin, connections_);
  }

  const EdgeSwitch xs = edge_switch("L", "R");
  e_x_ref_l_ = xs.a;
  e_x_ref_r_ = xs.b;
  const EdgeSwitch ys = edge_switch("T", "B");
  e_y_ref_t_ = ys.a;
  e_y_ref_b_ = ys.b;
  e_x_ref_l_->set_tooltip_text("X measured from the work area's LEFT edge");
  e_x_ref_r_->set_tooltip_text("X measured from the work area's RIGHT edge");
  e_y_ref_t_->set_tooltip_text("Y measured from the work area's TOP edge");
  e_y_ref_b_->set_tooltip_text("Y measured from the work area's BOTTOM edge");
  add_screen_css(".cvn-edge-switch button { padding-left: 4px; padding-right: 4px; min-width: 0; }");
  xs.box->set_margin_end(10);
  ys.box->set_margin_end(10);

  xy_box_ = Gtk::manage(new Gtk::Grid());
  xy_box_->set_column_spacing(6);
  xy_box_->set_row_spacing(6);
  xy_box_->attach(*xs.box, 0, 0);
  xy_box_->attach(*left_label("X"), 1, 0);
  xy_box_->attach(*e_x_, 2, 0);
  xy_box_->attach(*e_x_kind_, 3, 0);
  xy_box_->attach(*ys.box, 0, 1);
  xy_box_->attach(*left_label("Y"), 1, 1);
  xy_box_->attach(*e_y_, 2, 1);
  xy_box_->attach(*e_y_kind_, 3, 1);

  pos_stack_ = Gtk::manage(new Gtk::Stack());
  pos_stack_->set_hhomogeneous(true);
  pos_stack_->set_vhomogeneous(true);
  auto* keep_page = Gtk::manage(new Gtk::Box());
  pos_stack_->add(*anchor_, "anchor");
  pos_stack_->add(*xy_box_, "xy");
  pos_stack_->add(*keep_page, "keep");
  // A stack switches only to pages that are shown; the host's show_all()
  // would show them anyway.
  anchor_->show_all();
  xy_box_->show_all();
  keep_page->show();

  int row = 0;
  auto* l_name = left_label("Name");
  grid->attach(*l_name, 0, row);
  grid->attach(*e_name_, 1, row, 3, 1);
  ++row;
  grid->attach(*left_label("Group"), 0, row);
  grid->attach(*e_group_, 1, row, 3, 1);
  ++row;
  grid->attach(*left_label("Mnemonic"), 0, row);
  grid->attach(*e_mnemonic_, 1, row);
  ++row;
  grid->attach(*left_label("Type"), 0, row);
  grid->attach(*e_type_, 1, row);
  ++row;
  auto* l_action = left_label("Action");
  grid->attach(*l_action, 0, row);
  grid->attach(*e_action_, 1, row);
  ++row;
  auto* l_w = left_label("Size W");
  grid->attach(*l_w, 0, row);
  grid->attach(*e_w_, 1, row);
  grid->attach(*e_w_kind_, 2, row);
  ++row;
  auto* l_h = left_label("Size H");
  grid->attach(*l_h, 0, row);
  grid->attach(*e_h_, 1, row);
  grid->attach(*e_h_kind_, 2, row);
  ++row;
  auto* l_basis = left_label("Basis");
  grid->attach(*l_basis, 0, row);
  grid->attach(*e_basis_, 1, row);
  ++row;
  auto* l_pos = left_label("Position");
  grid->attach(*l_pos, 0, row);
  grid->attach(*e_pos_kind_, 1, row);
  ++row;
  grid->attach(*pos_stack_, 1, row, 3, 1);
  ++row;

  connections_.push_back(e_pos_kind_->signal_changed().connect([this] { update_pos_inputs(); }, false));

  geom_widgets_ = {l_w, e_w_, e_w_kind_, l_h, e_h_, e_h_kind_, l_basis, e_basis_, l_pos, e_pos_kind_, pos_stack_};
  action_widgets_ = {l_action, e_action_};
  for (auto* w : action_widgets_) w->set_no_show_all(true);

  // While the Action row shows, the hidden geometry rows keep their height
  // less the Action row's (empty struts in the label column), so changing
  // Type moves nothing below them.  Heights are measured when the window is
  // shown, before it takes its size.
  geom_rows_ = {{{l_w, e_w_, e_w_kind_}, {l_h, e_h_, e_h_kind_}, {l_basis, e_basis_}, {l_pos, e_pos_kind_}, {pos_stack_}}};
  for (std::size_t i = 0; i < geom_struts_.size(); ++i) {
    geom_struts_[i] = Gtk::manage(new Gtk::Box());
    grid->attach(*geom_struts_[i], 0, 5 + static_cast<int>(i));
  }
  connections_.push_back(signal_show().connect(
      [this] {
        for (std::size_t i = 0; i < geom_rows_.size(); ++i)
          for (Gtk::Widget* w : geom_rows_[i]) {
            if (!w->get_visible()) continue;
            int minimum = 0, natural = 0;
            w->get_preferred_height(minimum, natural);
            geom_heights_[i] = std::max(geom_heights_[i], natural);
          }
        int minimum = 0;
        e_type_->get_preferred_height(minimum, action_height_);
        update_type_inputs();
      },
      false));

  connections_.push_back(e_type_->signal_changed().connect([this] { update_type_inputs(); }, false));

  auto* apply_btn = Gtk::manage(new Gtk::Button("Apply to preset"));
  connections_.push_back(apply_btn->signal_clicked().connect([this] { on_apply_editor(); }, false));
  grid->attach(*apply_btn, 1, row);
  grid->attach(*e_is_template_, 2, row);
  ++row;

  if (on_test_) {
    test_btn_ = Gtk::manage(new Gtk::Button("Test this preset"));
    test_btn_->set_halign(Gtk::ALIGN_CENTER);
    connections_.push_back(test_btn_->signal_clicked().connect([this] { on_test_clicked(); }, false));
    grid->attach(*test_btn_, 1, row, 2, 1);
  }

  editing_id_.reset();
  editing_group_.reset();
  update_pos_inputs();
  update_type_inputs();
  editor_baseline_ = form_from_editor();
  return grid;
}

void PrefsPanel::update_pos_inputs() {
  std::string kind = e_pos_kind_->get_active_text();
  if (kind.empty()) kind = "anchor";
  pos_stack_->set_visible_child(kind == "anchor" || kind == "xy" ? kind : "keep");
}

void PrefsPanel::update_type_inputs() {
  const bool is_action = e_type_->get_active_text() == "Window Action";
  for (auto* w : action_widgets_) w->set_visible(is_action);
  for (auto* w : geom_widgets_) w->set_visible(!is_action);
  if (!geom_struts_.front()) return;
  const int spacing = 6;  // the editor grid's row spacing
  for (std::size_t i = 0; i < geom_struts_.size(); ++i) {
    int height = is_action ? geom_heights_[i] : 0;
    if (is_action && i + 1 == geom_struts_.size()) height = std::max(0, height - action_height_ - spacing);
    geom_struts_[i]->set_size_request(0, height);
  }
}

void PrefsPanel::set_preset_fields_sensitive(bool on) {
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{
           e_name_, e_type_, e_action_, e_w_, e_w_kind_, e_h_, e_h_kind_, e_basis_, e_pos_kind_, anchor_, xy_box_,
           e_x_, e_x_kind_, e_y_, e_y_kind_, e_is_template_})
    w->set_sensitive(on);
}

state::PresetForm PrefsPanel::form_from_editor() const {
  auto field = [](const Gtk::SpinButton& spin, const Gtk::ComboBoxText& kind_combo) {
    std::string kind = kind_combo.get_active_text();
    return state::AxisField{kind, kind == "keep" ? std::nullopt : std::optional<double>(spin.get_value())};
  };
  auto coord = [](const Gtk::SpinButton& spin, const Gtk::ComboBoxText& kind_combo) {
    std::string kind = kind_combo.get_active_text();
    if (kind.empty()) kind = "percent";
    return state::AxisField{kind, kind == "keep" ? std::nullopt : std::optional<double>(spin.get_value())};
  };

  const bool is_action = e_type_->get_active_text() == "Window Action";
  std::string action;
  if (is_action) action = action_ids_.at(static_cast<std::size_t>(std::max(e_action_->get_active_row_number(), 0)));
  std::string basis = e_basis_->get_active_text();
  if (basis.empty()) basis = "outer";
  std::string pos_kind = e_pos_kind_->get_active_text();
  if (pos_kind.empty()) pos_kind = "anchor";

  return state::PresetForm{
      .name = e_name_->get_text(),
      .group = e_group_->get_text(),
      .mnemonic = trim(std::string(e_mnemonic_->get_text())),
      .is_template = e_is_template_->get_active(),
      .action = std::move(action),
      .w = field(*e_w_, *e_w_kind_),
      .h = field(*e_h_, *e_h_kind_),
      .x = coord(*e_x_, *e_x_kind_),
      .y = coord(*e_y_, *e_y_kind_),
      .basis = std::move(basis),
      .pos_kind = std::move(pos_kind),
      .anchor = anchor_->get_anchor(),
      .x_ref = e_x_ref_r_->get_active() ? "right" : "left",
      .y_ref = e_y_ref_b_->get_active() ? "bottom" : "top",
  };
}

void PrefsPanel::load_form_into_editor(const state::PresetForm& f) {
  e_name_->set_text(f.name);
  e_group_->set_text(f.group);
  e_mnemonic_->set_text(f.mnemonic);
  e_is_template_->set_active(f.is_template);

  auto size_axis = [](const state::AxisField& a, Gtk::ComboBoxText& combo, Gtk::SpinButton& spin) {
    const int i = index_of(a.kind, UNIT_KINDS);
    if (i < 0) throw ValueError("unknown size unit: " + quote(a.kind));
    combo.set_active(i);
    spin.set_value(a.value.value_or(0.0));
  };
  size_axis(f.w, *e_w_kind_, *e_w_);
  size_axis(f.h, *e_h_kind_, *e_h_);
  auto coord_axis = [](const state::AxisField& a, Gtk::ComboBoxText& combo, Gtk::SpinButton& spin) {
    combo.set_active(std::max(index_of(a.kind, UNIT_KINDS), 0));
    spin.set_value(a.value.value_or(0.0));
  };
  coord_axis(f.x, *e_x_kind_, *e_x_);
  coord_axis(f.y, *e_y_kind_, *e_y_);

  (f.x_ref == "right" ? e_x_ref_r_ : e_x_ref_l_)->set_active(true);
  (f.y_ref == "bottom" ? e_y_ref_b_ : e_y_ref_t_)->set_active(true);
  e_basis_->set_active(f.basis == "outer" ? 0 : 1);
  const int pos = index_of(f.pos_kind, POS_KINDS);
  if (pos < 0) throw ValueError("unknown position kind: " + quote(f.pos_kind));
  e_pos_kind_->set_active(pos);
  anchor_->set_anchor(f.anchor);

  const auto action = std::find(action_ids_.begin(), action_ids_.end(), f.action);
  if (!f.action.empty() && action != action_ids_.end()) {
    e_action_->set_active(static_cast<int>(action - action_ids_.begin()));
    e_type_->set_active(1);
  } else {
    e_type_->set_active(0);
  }
  editor_baseline_ = form_from_editor();
}

// ================================================================ tree selection

PrefsPanel::Selection PrefsPanel::selection_kind() const {
  const auto it = preset_view_->get_selection()->get_selected();
  if (!it) return {"", ""};
  const Glib::ustring id = (*it)[cols_.id];
  if (!id.empty()) return {"preset", id};
  const Glib::ustring group = (*it)[cols_.group];
  if (!group.empty()) return {"group", group};
  return {"", ""};
}

bool PrefsPanel::on_preset_row_click(GdkEventButton* event) {
  if (event->type != GDK_2BUTTON_PRESS || event->button != 1) return false;
  Gtk::TreeModel::Path path;
  if (!preset_view_->get_path_at_pos(static_cast<int>(event->x), static_cast<int>(event->y), path)) return false;
  const auto it = preset_store_->get_iter(path);
  if (!it || !Glib::ustring((*it)[cols_.id]).empty()) return false;
  if (preset_view_->row_expanded(path))
    preset_view_->collapse_row(path);
  else
    preset_view_->expand_row(path, false);
  return true;
}

void PrefsPanel::on_preset_selected() {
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
    const auto slash = ref.rfind('/');
    e_group_->set_text(slash == std::string::npos ? ref : ref.substr(slash + 1));
    e_mnemonic_->set_text(state::group_mnemonic_for(config_.group_mnemonics, ref));
    set_preset_fields_sensitive(false);
    editor_baseline_ = form_from_editor();
  } else {
    // Nothing selected: nothing is being edited, so Apply makes a new preset.
    editing_id_.reset();
    editing_group_.reset();
    set_preset_fields_sensitive(true);
  }
  update_move_buttons();
}

namespace {

// Depth first, pre-order: the first row for which `hit` holds.
std::optional<Gtk::TreeModel::iterator> find_row(const Gtk::TreeModel::Children& rows,
                                                 const std::function<bool(const Gtk::TreeModel::Row&)>& hit) {
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    if (hit(*it)) return it;
    if (auto below = find_row(it->children(), hit)) return below;
  }
  return std::nullopt;
}

}  // namespace

// Selects the row and puts GTK's cursor on it, so that nothing else is
// selected when the tree takes the focus later.
void PrefsPanel::select_row(const Gtk::TreeModel::Path& path) {
  preset_view_->expand_to_path(path);
  preset_view_->set_cursor(path);
}

void PrefsPanel::select_preset(const std::string& pid) {
  const auto it =
      find_row(preset_store_->children(), [&](const Gtk::TreeModel::Row& r) { return r[cols_.id] == pid; });
  if (!it) return;
  select_row(preset_store_->get_path(*it));
}

void PrefsPanel::select_group(const std::string& path) {
  const auto it = find_row(preset_store_->children(), [&](const Gtk::TreeModel::Row& r) {
    return r[cols_.group] == path && Glib::ustring(r[cols_.id]).empty();
  });
  if (!it) return;
  select_row(preset_store_->get_path(*it));
}

void PrefsPanel::update_move_buttons() {
  if (!move_up_ || !move_down_) return;
  const Selection sel = selection_kind();
  const std::string& kind = sel.first;
  const std::string& ref = sel.second;
  if (kind == "preset") {
    move_up_->set_sensitive(state::can_move_preset(config_.presets, ref, "up"));
    move_down_->set_sensitive(state::can_move_preset(config_.presets, ref, "down"));
  } else if (kind == "group") {
    move_up_->set_sensitive(state::can_move_group(config_.presets, ref, "up"));
    move_down_->set_sensitive(state::can_move_group(config_.presets, ref, "down"));
  } else {
    move_up_->set_sensitive(false);
    move_down_->set_sensitive(false);
  }
}

// ================================================================ list operations

void PrefsPanel::on_add_preset() {
  // The new preset has no row yet: none stays highlighted.
  preset_view_->get_selection()->unselect_all();
  editing_id_.reset();
  editing_group_.reset();
  set_preset_fields_sensitive(true);
  load_form_into_editor(state::PresetForm{.name = "New preset"});
  update_move_buttons();
}

void PrefsPanel::on_dup() {
  const auto src = std::find_if(config_.presets.begin(), config_.presets.end(),
                                [&](const m::Preset& p) { return editing_id_ && p.id() == *editing_id_; });
  if (src == config_.presets.end()) {
    set_status("Select a preset to duplicate first.");
    return;
  }
  const std::string new_name = src->name() + " (copy)";
  const std::string pid = state::slugify_id(new_name, state::preset_ids(config_.presets));
  m::PresetFields fields = src->fields();
  fields.id = pid;
  fields.name = new_name;
  std::vector<m::Preset> presets = config_.presets;
  presets.emplace_back(std::move(fields));
  config_.presets = std::move(presets);
  refresh_preset_list();
  refresh_templates_section();
  select_preset(pid);
  update_move_buttons();
  set_status("Duplicated as “" + new_name + "”.");
}

void PrefsPanel::on_del() {
  if (!editing_id_) return;
  std::vector<m::Preset> presets;
  for (const auto& p : config_.presets)
    if (p.id() != *editing_id_) presets.push_back(p);
  config_.presets = std::move(presets);
  refresh_preset_list();
  refresh_templates_section();
  editing_id_.reset();
  editor_baseline_ = form_from_editor();
  update_move_buttons();
}

void PrefsPanel::on_move(const std::string& direction) {
  const Selection sel = selection_kind();
  const std::string& kind = sel.first;
  const std::string& ref = sel.second;
  if (kind == "preset")
    config_.presets = state::move_preset(config_.presets, ref, direction);
  else if (kind == "group")
    config_.presets = state::move_group(config_.presets, ref, direction);
  else
    return;
  refresh_preset_list();
  if (kind == "preset")
    select_preset(ref);
  else
    select_group(ref);
  update_move_buttons();
}

void PrefsPanel::on_apply_editor() {
  if (editing_group_) {
    apply_group_edit();
    return;
  }
  const state::PresetForm f = form_from_editor();
  std::string pid;
  std::optional<m::Preset> preset;
  try {
    pid = editing_id_ && !editing_id_->empty() ? *editing_id_
                                               : state::slugify_id(f.name, state::preset_ids(config_.presets));
    preset = state::form_to_preset(f, pid);
  } catch (const state::FormError& e) {
    set_status(std::string("Preset error: ") + e.what());
    return;
  }
  config_.presets = state::replace_preset(config_.presets, *preset);
  editing_id_ = pid;
  refresh_preset_list();
  refresh_templates_section();
  select_preset(pid);
  update_move_buttons();
  editor_baseline_ = form_from_editor();  // also when no row shows it (a template)
  set_status("Updated preset “" + preset->name() + "”.");
}

bool PrefsPanel::ask_merge(const std::string& leaf) {
  Gtk::MessageDialog dialog(*this, "Group \"" + leaf + "\" already exists.", false, Gtk::MESSAGE_WARNING,
                            Gtk::BUTTONS_NONE, true);
  dialog.set_secondary_text("Merge this group into it?");
  dialog.add_button("Cancel", Gtk::RESPONSE_CANCEL);
  dialog.add_button("Merge", Gtk::RESPONSE_OK);
  const int response = dialog.run();
  dialog.hide();
  return response == Gtk::RESPONSE_OK;
}

void PrefsPanel::apply_group_edit() {
  const std::string leaf = trim(std::string(e_group_->get_text()));
  if (leaf.empty()) {
    set_status("Group name cannot be empty.");
    return;
  }
  if (leaf.find('/') != std::string::npos) {
    set_status("Group name cannot contain '/'.");
    return;
  }
  const std::string old_path = *editing_group_;
  const std::string parent = state::parent_path(old_path);
  const std::string new_path = parent.empty() ? leaf : parent + "/" + leaf;
  if (new_path != old_path && state::group_exists_outside(config_.presets, new_path, old_path)) {
    if (!ask_merge(leaf)) return;
  }
  auto [presets, gm] = state::rename_group(config_.presets, config_.group_mnemonics, old_path, new_path);
  const std::string mnemonic = trim(std::string(e_mnemonic_->get_text()));
  if (!mnemonic.empty())
    gm.set(new_path, mnemonic);
  else
    gm.erase(new_path);
  config_.presets = std::move(presets);
  config_.group_mnemonics = std::move(gm);
  editing_group_ = new_path;
  refresh_preset_list();
  select_group(new_path);
  set_status("Renamed group → \"" + new_path + "\".");
}

// ================================================================ templates row

void PrefsPanel::refresh_templates_section() {
  for (Gtk::Widget* child : templates_flow_->get_children()) gtk_widget_destroy(child->gobj());

  std::vector<const m::Preset*> templates;
  for (const auto& p : config_.presets)
    if (p.is_template()) templates.push_back(&p);
  std::stable_sort(templates.begin(), templates.end(), [](const m::Preset* a, const m::Preset* b) {
    return lower(to_u32(a->name())) < lower(to_u32(b->name()));
  });

  if (templates.empty()) {
    auto* none = Gtk::manage(new Gtk::Label("(none)"));
    none->set_xalign(0.0);
    templates_flow_->add(*none);
  }
  for (const m::Preset* t : templates) {
    auto* btn = Gtk::manage(new Gtk::Button(t->name()));
    const std::string id = t->id();
    connections_.push_back(btn->signal_clicked().connect([this, id] { on_new_from_template(id); }, false));
    templates_flow_->add(*btn);
  }
  templates_flow_->show_all();
  cap_templates_height();
}

void PrefsPanel::cap_templates_height(int rows) {
  const auto children = templates_flow_->get_children();
  if (children.empty()) {
    templates_scroller_->set_max_content_height(-1);
    return;
  }
  int minimum = 0;
  int natural = 0;
  children.front()->get_preferred_height(minimum, natural);
  const int spacing = static_cast<int>(templates_flow_->get_row_spacing());
  templates_scroller_->set_max_content_height(rows * natural + (rows - 1) * spacing);
  // However tight the window, one whole row stays in view.
  templates_scroller_->set_min_content_height(natural);
}

void PrefsPanel::on_new_from_template(const std::string& template_id) {
  const auto src = std::find_if(config_.presets.begin(), config_.presets.end(),
                                [&](const m::Preset& p) { return p.id() == template_id; });
  if (src == config_.presets.end()) return;
  state::PresetForm form = state::preset_to_form(*src);
  form.is_template = false;
  form.name = src->name() + " (copy)";
  editing_id_.reset();
  editing_group_.reset();
  set_preset_fields_sensitive(true);
  load_form_into_editor(form);
  set_status("New preset from template “" + src->name() + "”.");
}

// ================================================================ general page

Gtk::Widget* PrefsPanel::build_general_tab() {
  auto* outer = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
  outer->set_border_width(8);
  const m::General& general = config_.general;

  auto* checks = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  g_tray_ = Gtk::manage(new Gtk::CheckButton("Show tray icon"));
  g_tray_->set_active(general.tray_enabled);
  g_login_ = Gtk::manage(new Gtk::CheckButton("Start on login"));
  g_login_->set_active(general.start_on_login);
  g_confirm_exit_ = Gtk::manage(new Gtk::CheckButton("Confirm before exit?"));
  g_confirm_exit_->set_active(general.confirm_before_exit);
  checks->pack_start(*g_tray_, false, false, 0);
  checks->pack_start(*g_login_, false, false, 0);
  checks->pack_start(*g_confirm_exit_, false, false, 0);
  outer->pack_start(*checks, false, false, 0);

  auto* color_row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  color_row->pack_start(*left_label("Tray icon colour:"), false, false, 0);
  g_tray_color_ = general.status_badge_color;
  for (const auto& entry : status_badge::PALETTE)
    color_row->pack_start(*swatch_button(std::string(entry.label), std::string(entry.color)), false, false, 0);
  g_color_btn_ = Gtk::manage(new Gtk::ColorButton());
  g_color_btn_->set_tooltip_text("Custom colour…");
  Gdk::RGBA rgba;
  rgba.set(g_tray_color_);
  g_color_btn_->set_rgba(rgba);
  connections_.push_back(g_color_btn_->signal_color_set().connect([this] { on_tray_color_set(); }, false));
  color_row->pack_start(*g_color_btn_, false, false, 0);
  outer->pack_start(*color_row, false, false, 0);

  auto* trigger = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
  trigger->pack_start(*left_label("Menu trigger — bind this command to a hotkey:"), false, false, 0);
  auto* cmd_row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  trigger_cmd_ = Gtk::manage(new Gtk::Entry());
  trigger_cmd_->set_text(cinnamon::menu_command());
  trigger_cmd_->set_editable(false);
  auto* copy_btn = Gtk::manage(new Gtk::Button("Copy"));
  connections_.push_back(copy_btn->signal_clicked().connect([this] { on_trigger_copy(); }, false));
  cmd_row->pack_start(*trigger_cmd_, true, true, 0);
  cmd_row->pack_start(*copy_btn, false, false, 0);
  trigger->pack_start(*cmd_row, false, false, 0);

  auto* btn_row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
  auto* open_btn = Gtk::manage(new Gtk::Button("Open Keyboard Settings"));
  connections_.push_back(open_btn->signal_clicked().connect([this] { on_open_keyboard_settings(); }, false));
  auto* refresh_btn = Gtk::manage(new Gtk::Button("Refresh"));
  connections_.push_back(refresh_btn->signal_clicked().connect([this] { on_trigger_refresh(); }, false));
  btn_row->pack_start(*open_btn, false, false, 0);
  btn_row->pack_start(*refresh_btn, false, false, 0);
  trigger->pack_start(*btn_row, false, false, 0);

  trigger_status_ = left_label("");
  trigger->pack_start(*trigger_status_, false, false, 0);
  refresh_trigger_status();

  auto* hint = left_label(
      "Keyboard → Shortcuts → Custom Shortcuts: add a shortcut, paste the command above, then assign a key "
      "(suggested: Ctrl+Ins).");
  hint->set_line_wrap(true);
  trigger->pack_start(*hint, false, false, 0);
  outer->pack_start(*trigger, false, false, 0);
  return outer;
}

Gtk::Button* PrefsPanel::swatch_button(const std::string& name, const std::string& hexv) {
  auto* btn = Gtk::manage(new Gtk::Button());
  btn->set_size_request(26, 22);
  btn->set_tooltip_text(name);
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data("button { background-image:none; background-color:" + hexv + "; padding:0; }");
  btn->get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  connections_.push_back(btn->signal_clicked().connect([this, hexv] { pick_tray_color(hexv); }, false));
  return btn;
}

void PrefsPanel::pick_tray_color(const std::string& hexv) {
  try {
    g_tray_color_ = status_badge::normalize_hex_color(hexv);
  } catch (const ValueError&) {
    return;
  }
  Gdk::RGBA rgba;
  rgba.set(g_tray_color_);
  g_color_btn_->set_rgba(rgba);
}

void PrefsPanel::on_tray_color_set() {
  const Gdk::RGBA rgba = g_color_btn_->get_rgba();
  g_tray_color_ =
      "#" + hex2(channel(rgba.get_red())) + hex2(channel(rgba.get_green())) + hex2(channel(rgba.get_blue()));
}

std::optional<std::string> PrefsPanel::current_trigger_combo() const {
  try {
    return cinnamon::current_combo();
  } catch (...) {
    return std::nullopt;
  }
}

void PrefsPanel::refresh_trigger_status(const std::string& prefix) {
  const auto combo = current_trigger_combo();
  const std::string shown = combo && !combo->empty() ? *combo : "not set";
  trigger_status_->set_text(prefix + "Current hotkey: " + shown);
}

void PrefsPanel::on_switch_page(Gtk::Widget* page) {
  if (page == general_page_) refresh_trigger_status();
  if (page == help_page_) {
    // Help opens at its top each time, also after the focus has moved into it.
    auto to_top = [this] {
      auto adj = help_page_->get_vadjustment();
      adj->set_value(adj->get_lower());
      return false;
    };
    to_top();
    connections_.push_back(Glib::signal_idle().connect(to_top));
  }
}

void PrefsPanel::on_trigger_refresh() { refresh_trigger_status("Refreshed. "); }

void PrefsPanel::on_trigger_copy() {
  Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->set_text(trigger_cmd_->get_text());
  refresh_trigger_status("Command copied. ");
}

void PrefsPanel::on_open_keyboard_settings() {
  try {
    Glib::spawn_async("", std::vector<std::string>{"cinnamon-settings", "keyboard"}, Glib::SPAWN_SEARCH_PATH);
  } catch (...) {
    trigger_status_->set_text(
        "Open your desktop's Keyboard settings, then add a custom shortcut for the command above.");
  }
}

// ================================================================ help and about

Gtk::ScrolledWindow* PrefsPanel::build_help_tab() {
  auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10));
  box->set_border_width(16);
  scroller->add(*box);
  for (const auto& section : detail::HELP_SECTIONS) {
    auto* heading = Gtk::manage(new Gtk::Label());
    heading->set_xalign(0.0);
    heading->set_markup("<span weight=\"bold\" size=\"large\">" + std::string(section.title) + "</span>");
    box->pack_start(*heading, false, false, 0);
    auto* body = Gtk::manage(new Gtk::Label(std::string(section.body)));
    body->set_xalign(0.0);
    body->set_line_wrap(true);
    body->set_max_width_chars(72);
    box->pack_start(*body, false, false, 0);
  }
  auto* link = Gtk::manage(new Gtk::LinkButton(DOC_URL, std::string("Full documentation — ") + DOC_HOST));
  box->pack_start(*link, false, false, 6);
  return scroller;
}

Gtk::Widget* PrefsPanel::build_about_tab() {
  const std::string version = cvn::version_string();
  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
  box->set_border_width(18);
  box->set_halign(Gtk::ALIGN_CENTER);
  box->set_valign(Gtk::ALIGN_START);
  if (auto* logo = load_logo("cvn-logo.png", 96)) box->pack_start(*logo, false, false, 4);
  auto* name = Gtk::manage(new Gtk::Label());
  name->set_markup("<span size=\"x-large\" weight=\"bold\">Corvane</span>");
  box->pack_start(*name, false, false, 0);
  box->pack_start(*Gtk::manage(new Gtk::Label("Version " + version)), false, false, 0);
  box->pack_start(*Gtk::manage(new Gtk::Label(RIGHTS_LINE)), false, false, 0);
  box->pack_start(*Gtk::manage(new Gtk::LinkButton(MAKER_URL, MAKER_LINK_LABEL)), false, false, 4);
  if (auto* logo = load_logo("ostrel-logo.svg", 48)) box->pack_start(*logo, false, false, 4);
  auto* credits = Gtk::manage(new Gtk::Label());
  credits->set_markup(CREDITS_MARKUP);
  credits->set_justify(Gtk::JUSTIFY_CENTER);
  box->pack_start(*credits, false, false, 6);
  return box;
}

Gtk::Image* PrefsPanel::load_logo(const std::string& filename, int size) {
  const std::filesystem::path path = assets_dir() / filename;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return nullptr;
  try {
    auto pixbuf = Gdk::Pixbuf::create_from_file(path.string(), size, size, true);
    return Gtk::manage(new Gtk::Image(pixbuf));
  } catch (...) {
    return nullptr;
  }
}

// ================================================================ save, status, teardown

void PrefsPanel::collect_general() {
  m::General& general = config_.general;
  general.tray_enabled = g_tray_->get_active();
  general.start_on_login = g_login_->get_active();
  general.confirm_before_exit = g_confirm_exit_->get_active();
  try {
    general.status_badge_color = status_badge::normalize_hex_color(g_tray_color_);
  } catch (const ValueError&) {
  }
}

void PrefsPanel::on_save() {
  collect_general();
  const std::optional<m::ApplyResult> result = on_apply_(config_);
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
  const auto conflicts = input::mnemonic_conflicts(config_);
  if (!conflicts.empty()) {
    std::string text = std::string(status_->get_text()) + " — duplicate mnemonics: ";
    for (std::size_t i = 0; i < conflicts.size(); ++i)
      text += (i ? ", " : "") + conflicts[i].first + "='" + conflicts[i].second + "'";
    set_status(text);
  }
}

void PrefsPanel::set_status(const std::string& msg) { status_->set_text(msg); }

void PrefsPanel::show_load_problems(const std::vector<std::string>& problems) {
  if (problems.empty()) return;
  std::string text = "Left out when the configuration was loaded: ";
  for (std::size_t i = 0; i < problems.size(); ++i) text += (i ? "; " : "") + problems[i];
  set_status(text);
}

namespace {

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

bool PrefsPanel::editor_changed() const { return !(form_from_editor() == editor_baseline_); }

bool PrefsPanel::has_unsaved_edits() {
  if (editor_changed()) return true;
  m::Config pending = config_;
  pending.general.tray_enabled = g_tray_->get_active();
  pending.general.start_on_login = g_login_->get_active();
  pending.general.confirm_before_exit = g_confirm_exit_->get_active();
  if (g_tray_color_ != config_.general.status_badge_color) {
    try {
      pending.general.status_badge_color = status_badge::normalize_hex_color(g_tray_color_);
    } catch (const ValueError&) {
    }
  }
  return !stored_alike(pending, saved_);
}

bool PrefsPanel::on_delete() {
  if (!has_unsaved_edits()) return false;
  Gtk::MessageDialog dialog(*this, "Save the changes before closing?", false, Gtk::MESSAGE_QUESTION,
                            Gtk::BUTTONS_NONE, true);
  dialog.set_secondary_text(editor_changed() ? "The preset in the editor has changes that were not applied."
                                             : "Some changes have not been saved.");
  dialog.add_button("Cancel", Gtk::RESPONSE_CANCEL);
  dialog.add_button("Discard", Gtk::RESPONSE_REJECT);
  dialog.add_button("Save", Gtk::RESPONSE_ACCEPT);
  dialog.set_default_response(Gtk::RESPONSE_ACCEPT);
  const int response = dialog.run();
  dialog.hide();
  if (response == Gtk::RESPONSE_REJECT) return false;
  if (response != Gtk::RESPONSE_ACCEPT) return true;
  // Save: the editor's changes first; the window stays when either step
  // fails, with the reason on the status line.
  if (editor_changed()) {
    on_apply_editor();
    if (editor_changed()) return true;
  }
  on_save();
  return has_unsaved_edits();
}

void PrefsPanel::on_destroy() {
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

void PrefsPanel::on_test_clicked() {
  if (test_window_) {
    destroy_test_window();
    return;
  }
  const state::PresetForm f = form_from_editor();
  std::optional<m::Preset> preset;
  try {
    preset = state::form_to_preset(f, editing_id_ && !editing_id_->empty() ? *editing_id_ : "cvn-test");
  } catch (const state::FormError& e) {
    set_status(std::string("Test error: ") + e.what());
    return;
  }
  spawn_test_window(*preset);
}

void PrefsPanel::spawn_test_window(const model::Preset& preset) {
  auto win = std::make_unique<Gtk::Window>();
  win->set_title("cvn test");
  win->set_default_size(480, 320);
  win->set_skip_taskbar_hint(true);

  auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12));
  box->set_border_width(24);
  box->set_valign(Gtk::ALIGN_CENTER);
  auto* heading = Gtk::manage(new Gtk::Label());
  heading->set_markup("<span size=\"large\" weight=\"bold\">cvn test window</span>");
  box->pack_start(*heading, false, false, 0);
  box->pack_start(*Gtk::manage(new Gtk::Label("The selected preset is applied to this window.\n"
                                              "Close it, press Esc, or click Stop test to end.")),
                  false, false, 0);
  auto* close_btn = Gtk::manage(new Gtk::Button("Close"));
  close_btn->set_halign(Gtk::ALIGN_CENTER);
  test_connections_.push_back(close_btn->signal_clicked().connect([this] { destroy_test_window(); }, false));
  box->pack_start(*close_btn, false, false, 0);
  win->add(*box);

  Gtk::Window* raw = win.get();
  test_connections_.push_back(
      win->signal_key_press_event().connect([this, raw](GdkEventKey* e) { return on_test_key(*raw, e); }, false));
  test_connections_.push_back(win->signal_hide().connect([this] { on_test_window_destroyed(); }));
  test_window_ = std::move(win);
  test_applied_ = false;
  test_connections_.push_back(
      test_window_->signal_map_event().connect([this, preset](GdkEventAny*) { return on_test_mapped(preset); }, false));
  test_window_->show_all();
  test_btn_->set_label("Stop test");
  set_status("Test window open — Stop test (or close it) to end.");
}

bool PrefsPanel::on_test_key(Gtk::Window& win, GdkEventKey* event) {
  if (event->keyval != GDK_KEY_Escape) return false;
  win.hide();
  return true;
}

bool PrefsPanel::on_test_mapped(const model::Preset& preset) {
  if (test_applied_) return false;
  test_applied_ = true;
  // A test belongs to the test window it was started for: the timer goes
  // with that window's other connections when it closes.
  test_connections_.push_back(
      Glib::signal_timeout().connect([this, preset] { return apply_test(preset); }, detail::TEST_APPLY_DELAY_MS));
  return false;
}

bool PrefsPanel::apply_test(const model::Preset& preset) {
  if (!test_window_) return false;
  const Glib::RefPtr<Gdk::Window> gdk_window = test_window_->get_window();
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window->gobj()) || !on_test_) return false;
  const unsigned long xid = gdk_x11_window_get_xid(gdk_window->gobj());
  const std::optional<std::string> error = on_test_(preset, xid);
  if (error && !error->empty()) set_status("Test error: " + *error);
  return false;
}

void PrefsPanel::on_test_window_destroyed() {
  for (auto& c : test_connections_) c.disconnect();
  test_connections_.clear();
  // Still inside the window's own signal: let it go once the loop is idle.
  std::shared_ptr<Gtk::Window> gone(test_window_.release());
  Glib::signal_idle().connect_once([gone] {});
  if (test_btn_) test_btn_->set_label("Test");
}

}  // namespace cvn::gui
