// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The configuration window with real GTK widgets on the test's own X server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/clipboard.h>
#include <gtkmm/colorbutton.h>
#include <gtkmm/flowboxchild.h>
#include <gtkmm/image.h>
#include <gtkmm/linkbutton.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/scrollbar.h>
#include <gtkmm/treeselection.h>

#include "cvn/core/cinnamon.hpp"
#include "cvn/gtk/prefs_panel.hpp"
#include "cvn/core/version.hpp"
#include "dialogs_gtk_support.hpp"
#include "expect_throw_msg.hpp"

#include <gdk/gdkx.h>

namespace fs = std::filesystem;
namespace m = cvn::model;
namespace st = cvn::gui::state;
using cvn::gui::PrefsPanel;
using Strings = std::vector<std::string>;

namespace cvn::gui {

// Reaches the window's widgets and methods.
struct PrefsPanelProbe {
  // A reference, not an owner: the probe is usable only while its panel lives, so a test that
  // replaces the panel has to build a new probe as well.
  PrefsPanel& p;
// Yields the member's address, so tests write `probe.status()->...`. It suits members that are
// widgets held by value.
#define CVN_PROBE(name, member) \
  auto name() { return &member; }
// Yields a reference to the member itself. It serves handles, containers, strings and optionals,
// which tests compare or loop over directly.
#define CVN_PROBE_VALUE(name, member) \
  auto& name() { return member; }
  CVN_PROBE(notebook, p.notebook_)
  CVN_PROBE(general_page, p.general_)
  CVN_PROBE(status, p.status_)
  CVN_PROBE_VALUE(preset_store, p.presets_.preset_store_)
  CVN_PROBE(preset_view, p.presets_.preset_view_)
  CVN_PROBE(move_up, p.presets_.move_up_)
  CVN_PROBE(move_down, p.presets_.move_down_)
  CVN_PROBE(templates_flow, p.presets_.templates_flow_)
  CVN_PROBE(templates_scroller, p.presets_.templates_scroller_)
  CVN_PROBE(e_name, p.presets_.e_name_)
  CVN_PROBE(e_group, p.presets_.e_group_)
  CVN_PROBE(e_mnemonic, p.presets_.e_mnemonic_)
  CVN_PROBE(e_is_template, p.presets_.e_is_template_)
  CVN_PROBE(e_w, p.presets_.e_w_)
  CVN_PROBE(e_w_kind, p.presets_.e_w_kind_)
  CVN_PROBE(e_h, p.presets_.e_h_)
  CVN_PROBE(e_h_kind, p.presets_.e_h_kind_)
  CVN_PROBE(e_basis, p.presets_.e_basis_)
  CVN_PROBE(e_pos_kind, p.presets_.e_pos_kind_)
  CVN_PROBE(e_type, p.presets_.e_type_)
  CVN_PROBE(e_action, p.presets_.e_action_)
  CVN_PROBE(anchor, p.presets_.anchor_)
  CVN_PROBE(e_x, p.presets_.e_x_)
  CVN_PROBE(e_x_kind, p.presets_.e_x_kind_)
  CVN_PROBE(e_y, p.presets_.e_y_)
  CVN_PROBE(e_y_kind, p.presets_.e_y_kind_)
  CVN_PROBE(e_x_ref_l, p.presets_.e_x_ref_l_)
  CVN_PROBE(e_x_ref_r, p.presets_.e_x_ref_r_)
  CVN_PROBE(e_y_ref_t, p.presets_.e_y_ref_t_)
  CVN_PROBE(e_y_ref_b, p.presets_.e_y_ref_b_)
  CVN_PROBE(pos_stack, p.presets_.pos_stack_)
  CVN_PROBE_VALUE(action_widgets, p.presets_.action_widgets_)
  CVN_PROBE_VALUE(geom_widgets, p.presets_.geom_widgets_)
  CVN_PROBE_VALUE(editing_id, p.presets_.editing_id_)
  CVN_PROBE_VALUE(editing_group, p.presets_.editing_group_)
  CVN_PROBE(g_tray, p.general_.g_tray_)
  CVN_PROBE(g_login, p.general_.g_login_)
  CVN_PROBE(g_confirm_exit, p.general_.g_confirm_exit_)
  CVN_PROBE_VALUE(g_tray_color, p.general_.g_tray_color_)
  CVN_PROBE(g_color_btn, p.general_.g_color_btn_)
  CVN_PROBE(trigger_cmd, p.general_.trigger_cmd_)
  CVN_PROBE(trigger_status, p.general_.trigger_status_)
#undef CVN_PROBE
#undef CVN_PROBE_VALUE
  Gtk::Button* test_btn() { return p.presets_.test_btn_.get(); }
  // Null while no test window is open, so tests use it both to reach the window and to check that
  // it has gone.
  Gtk::Window* test_window() { return p.test_window_.get(); }
  // The column numbers let `dump()` print a hidden column of the preset store instead of the
  // visible text.
  int column_id() { return p.presets_.cols_.id.index(); }
  int column_group() { return p.presets_.cols_.group.index(); }
  // `form()` reads the editor's widgets and `load()` fills them. Tests pair the two to check a
  // round trip without touching the stored presets.
  st::PresetForm form() { return p.presets_.form_from_editor(); }
  void load(const st::PresetForm& f) { p.presets_.load_form_into_editor(f); }
  void select_preset(const std::string& id) { p.presets_.select_preset(id); }
  void select_group(const std::string& path) { p.presets_.select_group(path); }
  // The first string is the kind, "preset" or "group", and the second is the preset id or the
  // group path. With nothing selected the kind is empty.
  std::pair<std::string, std::string> selection() { return p.presets_.selection_kind(); }
  void refresh() { p.presets_.refresh_preset_list(); }
};

}  // namespace cvn::gui

using cvn::gui::PrefsPanelProbe;

namespace {

// ---------------------------------------------------------------- set-up

auto* const g_env = static_cast<cvn_test::PanelEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new cvn_test::PanelEnvironment("cvn-prefs")));

// `gsettings set` parses the value as GVariant text, which is why callers pass arrays with their
// brackets and quotes, such as "['custom0']".
void gsettings_set(const std::string& schema, const std::string& key, const std::string& value) {
  cvn::cinnamon::detail::run_command({"gsettings", "set", schema, key, value});
}

// Makes the desktop list hold the single slot custom0 and points that slot at the menu command.
// `binding` is array text too, for example "['<Primary>Insert']". The settings outlive the panel,
// so a test that binds has to call `unbind_trigger()` before it ends.
void bind_trigger(const std::string& binding) {
  gsettings_set(std::string(cvn::cinnamon::SCHEMA), "custom-list", "['custom0']");
  gsettings_set(cvn::cinnamon::detail::slot_path("custom0"), "command", "cvn --menu");
  gsettings_set(cvn::cinnamon::detail::slot_path("custom0"), "binding", binding);
}

// `@as` states the type of the array, because an empty pair of brackets shows no element type of
// its own.
void unbind_trigger() { gsettings_set(std::string(cvn::cinnamon::SCHEMA), "custom-list", "@as []"); }

// A geometry preset of half the width and the full height at the top left. Tests that only care
// about names, groups and order can ignore the geometry.
m::Preset geo(std::string id, std::string name, std::optional<std::string> group = std::nullopt,
              std::optional<std::string> mnemonic = std::nullopt) {
  return m::Preset({.id = std::move(id), .name = std::move(name), .size = m::Size(m::Percent(0.5), m::Percent(1.0)),
                    .pos = m::AnchorPos("top-left"), .group = std::move(group), .mnemonic = std::move(mnemonic)});
}

// Starts from the fields of `geo()` and changes them before building a second preset. The size and
// position mix pixels, percent and a kept height, so a form made from a template differs from the
// blank editor in nearly every geometry field.
m::Preset tpl(std::string id, std::string name, std::optional<std::string> group = std::nullopt) {
  m::PresetFields f = geo(std::move(id), std::move(name), std::move(group)).fields();
  f.is_template = true;
  f.size = m::Size(m::Pixels(800), m::KEEP);
  f.pos = m::ExplicitPos(m::Pixels(10), m::Percent(0.25), "bottom-right");
  return m::Preset(std::move(f));
}

// Nine presets, three of them templates, so the tree shows six preset rows. "Work/Left" and "Work
// / Left" are two spellings of one group, and the templates stand out of name order (beta, Alpha,
// alpha2) so that sorting shows. Many tests spell out these ids, sizes and positions, so a change
// here reaches them all.
m::Config sample() {
  m::Config c;
  c.presets = {
      geo("left", "Left half", "Halves", "l"),
      geo("right", "Right half", "Halves"),
      geo("tl", "Top left", "Work/Left"),
      tpl("tb", "beta", "Tpl"),
      geo("spaced", "Spaced", "Work / Left"),
      m::Preset({.id = "max", .name = "Maximize", .action = "maximize"}),
      tpl("ta", "Alpha"),
      tpl("ta2", "alpha2"),
      geo("free", "Free"),
  };
  // "Work" has no mnemonic while its sub-group has one, which lets a test tell the two rows apart
  // when they are loaded into the editor.
  c.group_mnemonics = {{"Halves", "h"}, {"Work/Left", "e"}};
  // The short colour form is deliberate input: the general page tests check that it stays as typed
  // until something sets or saves the colour.
  c.general = {.tray_enabled = true, .start_on_login = false, .confirm_before_exit = true,
               .status_badge_color = "#ABC"};
  return c;
}

// What the daemon sees of the window.
struct Host {
  // Handed out by value when a panel is made. Change it before `make()` to shape a panel; a change
  // afterwards does not reach that panel.
  m::Config config = sample();
  int get_calls = 0;
  int closed = 0;
  // Addresses of the configurations passed to Save, kept for identity checks. They point into the
  // panel, so they mean nothing once it is destroyed.
  std::vector<const m::Config*> applied;
  // The contents at the moment of each Save, which stay readable whatever the panel does to its
  // configuration later.
  std::vector<m::Config> applied_copies;
  // What the next Save gets back. `nullopt` stands for a host that reports no outcome, which the
  // panel words as plain "Saved.".
  std::optional<m::ApplyResult> result;
  struct TestCall {
    m::Preset preset;
    unsigned long xid;
    // Taken inside the callback, so a test can measure how long after the window's map event the
    // preset arrived.
    std::chrono::steady_clock::time_point at;
  };
  std::vector<TestCall> tests;
  // An error text for the panel to show, or `nullopt` when applying the test preset worked.
  std::optional<std::string> test_result;
  // Runs inside the closed callback, after the count has gone up, so a test can look at the state
  // of things at that very moment. It often captures test locals, so the panel must close before
  // they go out of scope.
  std::function<void()> closed_hook;

  // The callbacks capture `this`, so the Host has to stay at its address and outlive each panel it
  // makes. Destroying a panel can still call back, which is why tests declare the host first.
  // Passing false leaves the matching callback empty, as for a daemon that offers no such service.
  std::unique_ptr<PrefsPanel> make(bool with_test = true, bool with_closed = true) {
    PrefsPanel::OnClosed on_closed;
    if (with_closed)
      on_closed = [this] {
        ++closed;
        if (closed_hook) closed_hook();
      };
    PrefsPanel::OnTest on_test;
    if (with_test)
      on_test = [this](const m::Preset& p, unsigned long xid) {
        tests.push_back({p, xid, std::chrono::steady_clock::now()});
        return test_result;
      };
    return std::make_unique<PrefsPanel>(
        [this] {
          ++get_calls;
          return config;
        },
        [this](m::Config& c) {
          applied.push_back(&c);
          applied_copies.push_back(c);
          return result;
        },
        cvn::gui::cinnamon_desktop(), std::move(on_closed), std::move(on_test));
  }
};

// ---------------------------------------------------------------- widget helpers

template <class W>
void collect(Gtk::Widget& root, std::vector<W*>& out) {
  // Depth first, parent before children, in the order the containers list them. Tests rely on this
  // order when they compare button labels or help texts. A match is still searched inside, so a
  // matching widget nested in another is found too.
  if (auto* w = dynamic_cast<W*>(&root)) out.push_back(w);
  if (auto* c = dynamic_cast<Gtk::Container*>(&root))
    for (Gtk::Widget* child : c->get_children()) collect(*child, out);
}

template <class W>
std::vector<W*> all_of(Gtk::Widget& root) {
  std::vector<W*> out;
  collect(root, out);
  return out;
}

// The first button in tree order with this label, or null. Where a label could occur on several
// pages, pass the page rather than the window as the root.
Gtk::Button* button(Gtk::Widget& root, const std::string& label) {
  for (auto* b : all_of<Gtk::Button>(root))
    if (b->get_label() == label) return b;
  return nullptr;
}

void click(Gtk::Widget& root, const std::string& label) {
  Gtk::Button* b = button(root, label);
  // A fatal assertion in a helper leaves only the helper: the test is marked as failed but its
  // body goes on.
  ASSERT_NE(b, nullptr) << label;
  // Emits the signal directly, so the handler has run by the next line. GTK does not check
  // sensitivity here, so a greyed-out button's handler runs as well.
  b->clicked();
}

// The tree as text: rows separated by ",", children in braces.
std::string dump(const Gtk::TreeModel::Children& rows, int text_col = 1) {
  std::string out;
  for (auto it = rows.begin(); it != rows.end(); ++it) {
    if (!out.empty()) out += ",";
    Glib::ustring text;
    it->get_value(text_col, text);
    out += text;
    if (!it->children().empty()) out += "{" + dump(it->children(), text_col) + "}";
  }
  return out;
}

Strings ids(const std::vector<m::Preset>& presets) {
  Strings out;
  for (const auto& p : presets) out.push_back(p.id());
  return out;
}

// Sends the widget a real button event of this type at the middle of a row.
bool press_row(Gtk::TreeView& view, const Gtk::TreeModel::Path& path, GdkEventType type, guint button_no) {
  Gdk::Rectangle rect;
  // The cell area is in the coordinates of the tree view's bin window, so the event has to name
  // that window for x and y to hit the row.
  view.get_cell_area(path, *view.get_column(0), rect);
  GdkEvent* ev = gdk_event_new(type);
  // `gdk_event_free()` drops a reference on the event's window, so the event needs one of its own.
  ev->button.window = GDK_WINDOW(g_object_ref(view.get_bin_window()->gobj()));
  ev->button.send_event = TRUE;
  ev->button.time = GDK_CURRENT_TIME;
  ev->button.x = rect.get_x() + 8;
  ev->button.y = rect.get_y() + rect.get_height() / 2.0;
  ev->button.button = button_no;
  // Events made by hand carry no device, and GTK's handlers may ask for one, so the seat's pointer
  // is filled in.
  gdk_event_set_device(ev, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  // Delivers straight to the widget without a trip through the X server, so the handlers are done
  // on return. The result tells whether one of them consumed the event.
  const gboolean consumed = gtk_widget_event(GTK_WIDGET(view.gobj()), ev);
  gdk_event_free(ev);
  return consumed;
}

// The window must be realized, since the event names its GdkWindow. Only the key value is filled
// in, with no modifiers.
bool send_key(Gtk::Window& win, guint keyval) {
  GdkEvent* ev = gdk_event_new(GDK_KEY_PRESS);
  // The event's own reference also matters because a handler may destroy the window during
  // delivery, as Escape does to the test window.
  ev->key.window = GDK_WINDOW(g_object_ref(win.get_window()->gobj()));
  ev->key.send_event = TRUE;
  ev->key.time = GDK_CURRENT_TIME;
  ev->key.keyval = keyval;
  gdk_event_set_device(ev, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  const gboolean consumed = gtk_widget_event(GTK_WIDGET(win.gobj()), ev);
  gdk_event_free(ev);
  return consumed;
}

// Answers the next message dialog with `response`, keeping what it asked.
struct DialogAnswer {
  std::string text, secondary, cancel_label, merge_label;
  bool modal = false;
  bool transient_for_panel = false;
  // Counts the visible message dialogs answered. A value of 1 proves that the question was really
  // asked.
  int seen = 0;
  // Call this before the click that opens the dialog. The click does not return until the dialog
  // is answered, and the idle callback runs in the dialog's own main loop. It fires once, and it
  // captures this object and the panel, so both must still exist by then.
  void arm(PrefsPanel& panel, int response) {
    Glib::signal_idle().connect_once([this, &panel, response] {
      for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
        auto* d = dynamic_cast<Gtk::MessageDialog*>(w);
        // The list holds the panel and other top-level windows too, so anything that is not a
        // visible message dialog is skipped.
        if (!d || !d->get_visible()) continue;
        ++seen;
        text = d->property_text().get_value();
        secondary = d->property_secondary_text().get_value();
        modal = d->get_modal();
        transient_for_panel = d->get_transient_for() == &panel;
        // The buttons are found by response code rather than by position, so the labels recorded
        // are tied to what each answer means.
        auto label_for = [d](int r) {
          return gtk_button_get_label(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(d->gobj()), r)));
        };
        cancel_label = label_for(GTK_RESPONSE_CANCEL);
        merge_label = label_for(GTK_RESPONSE_OK);
        // Comes last, since it ends the dialog; the texts and labels have to be read before it.
        d->response(response);
      }
    });
  }
};

class Panel : public ::testing::Test {
 protected:
  void SetUp() override { open(); }
  // Flushing after the reset lets idle calls and timeouts left over from the window run here, not
  // in the middle of the next test.
  void TearDown() override {
    panel.reset();
    cvn_test::flush();
  }
  // Replaces a panel that is already open. The old one goes first, so its closed callback counts
  // in `host.closed`; the host's records are kept across the change.
  void open(bool with_test = true, bool with_closed = true) {
    panel.reset();
    panel = host.make(with_test, with_closed);
    // Rebuilt with the panel, because the previous probe refers to the one just destroyed.
    probe = std::make_unique<PrefsPanelProbe>(PrefsPanelProbe{*panel});
    panel->show_all();
    // Tests that send events or compare widths need a window that the X server has really mapped,
    // which takes some turns of the main loop.
    cvn_test::spin_until([&] { return cvn_test::is_on_screen(*panel); });
    cvn_test::flush();
  }
  Gtk::Widget& presets_page() { return *probe->notebook()->get_nth_page(0); }
  Gtk::Widget& general_page() { return *probe->notebook()->get_nth_page(1); }
  std::string status() { return probe->status()->get_text(); }
  // Puts a known text on the status line, so a test can prove that an action left it alone, not
  // merely that it is empty.
  void set_status_marker() { probe->status()->set_text("marker"); }
  std::string tree() { return dump(probe->preset_store()->children()); }

  // Declared before the panel, so destroyed after it: the panel's callbacks point into the host.
  Host host;
  std::unique_ptr<PrefsPanel> panel;
  std::unique_ptr<PrefsPanelProbe> probe;
};

// ---------------------------------------------------------------- frame

TEST(PanelFrame, ConstructionShowsNothingAndCopiesTheConfigurationOnce) {
  Host host;
  auto panel = host.make();
  EXPECT_EQ(host.get_calls, 1);
  EXPECT_FALSE(panel->get_visible());
  EXPECT_EQ(panel->get_title(), "Corvane — Configuration");
  EXPECT_TRUE(panel->get_skip_taskbar_hint());
  int w = 0, h = 0;
  panel->get_default_size(w, h);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 725);
  EXPECT_EQ(panel->config(), host.config);
  // Equal in content but at another address: the panel works on its own copy, so edits reach the
  // host only through Save.
  EXPECT_NE(&panel->config(), &host.config);

  PrefsPanelProbe probe{*panel};
  EXPECT_EQ(probe.status()->get_text(), "");
  Strings tabs;
  for (int i = 0; i < probe.notebook()->get_n_pages(); ++i)
    tabs.push_back(probe.notebook()->get_tab_label_text(*probe.notebook()->get_nth_page(i)));
  EXPECT_EQ(tabs, (Strings{"Presets", "General", "Help", "About"}));
  EXPECT_EQ(probe.general_page(), probe.notebook()->get_nth_page(1));

  // Close then Save at the right end of the bottom row.
  Gtk::Button* save = button(*panel, "Save");
  ASSERT_NE(save, nullptr);
  auto* row = dynamic_cast<Gtk::Box*>(save->get_parent());
  ASSERT_NE(row, nullptr);
  auto children = row->get_children();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(dynamic_cast<Gtk::Button*>(children[0])->get_label(), "Close");
  EXPECT_EQ(children[1], save);
  EXPECT_EQ(row->get_halign(), Gtk::ALIGN_END);
  EXPECT_EQ(row->get_margin_end(), 12);

  // The host's record never reaches the open window again.
  host.config.presets.clear();
  EXPECT_EQ(panel->config().presets.size(), sample().presets.size());
  EXPECT_EQ(host.get_calls, 1);
  EXPECT_TRUE(host.applied.empty());
  EXPECT_EQ(host.closed, 0);

  panel->show_all();
  cvn_test::flush();
  EXPECT_EQ(probe.notebook()->get_current_page(), 0);
  EXPECT_EQ(probe.trigger_status()->get_text(), "Current hotkey: not set");  // the General page was never switched to
  panel.reset();
  EXPECT_EQ(host.closed, 1);  // deleting the window is its end too
  EXPECT_EQ(host.get_calls, 1);
}

TEST(PanelFrame, WithoutTestCallbackThereIsNoTestButton) {
  Host host;
  // Both callbacks are left empty. The panel must leave out the Test button and must also manage
  // to close with nobody to tell.
  auto panel = host.make(false, false);
  PrefsPanelProbe probe{*panel};
  EXPECT_EQ(probe.test_btn(), nullptr);
  EXPECT_EQ(button(*panel, "Test this preset"), nullptr);
  panel->show_all();
  cvn_test::flush();
  // GTK delivers this close request from the main loop, not during the call, hence the wait that
  // follows.
  panel->close();
  cvn_test::spin_until([&] { return !panel->get_visible(); });
  EXPECT_EQ(host.closed, 0);  // nothing to call back
  EXPECT_EQ(probe.test_window(), nullptr);
}

TEST_F(Panel, CloseButtonEndsTheWindowOnce) {
  click(*panel, "Close");
  ASSERT_TRUE(cvn_test::spin_until([&] { return host.closed == 1; }));
  EXPECT_FALSE(panel->get_visible());
  // Destroying a window that has already closed must not report the end a second time, so the
  // count stays at 1.
  panel.reset();
  EXPECT_EQ(host.closed, 1);
  EXPECT_TRUE(host.applied.empty());  // unsaved edits are dropped without a question
}

// ---------------------------------------------------------------- tree

TEST_F(Panel, TreeListsPresetsByGroupInListOrderWithoutTemplates) {
  // "Top left" and "Spaced" spell their group differently but share one row. The groups come first
  // only because their first members do, not because groups are sorted ahead of presets.
  EXPECT_EQ(tree(), "Halves{Left half,Right half},Work{Left{Top left,Spaced}},Maximize,Free");
  // The group column keeps each preset's own spelling, while a group row holds the normalised
  // path. The two commas at the end are Maximize and Free, whose cells are empty.
  EXPECT_EQ(dump(probe->preset_store()->children(), probe->column_group()),
            "Halves{Halves,Halves},Work{Work/Left{Work/Left,Work / Left}},,");
  EXPECT_EQ(dump(probe->preset_store()->children(), probe->column_id()), "{left,right},{{tl,spaced}},max,free");
  // Nothing is expanded or selected after a rebuild, and a second one gives the same store.
  EXPECT_FALSE(probe->preset_view()->row_expanded(Gtk::TreeModel::Path("0")));
  EXPECT_EQ(probe->selection().first, "");
  probe->refresh();
  EXPECT_EQ(tree(), "Halves{Left half,Right half},Work{Left{Top left,Spaced}},Maximize,Free");
}

TEST(PanelTree, SiblingOrderFollowsFirstMembers) {
  Host host;
  // G takes its place from preset a, and S stands between A and C because b comes between them in
  // the list. The group that holds only a template gets no row.
  host.config.presets = {geo("a", "A", "G"), geo("b", "B", "G/S"), geo("c", "C", "G"), geo("d", "D"),
                         tpl("t", "T", "OnlyTemplates")};
  auto panel = host.make();
  PrefsPanelProbe probe{*panel};
  EXPECT_EQ(dump(probe.preset_store()->children()), "G{A,S{B},C},D");

  host.config.presets = {tpl("t", "T")};
  auto empty = host.make();
  EXPECT_EQ(dump(PrefsPanelProbe{*empty}.preset_store()->children()), "");
}

TEST_F(Panel, SelectingRowsLoadsTheEditor) {
  // "right" is the last of two in Halves, so it can move up but not down. Its group starts
  // collapsed and has to be expanded to show the row.
  probe->select_preset("right");
  EXPECT_EQ(probe->editing_id(), "right");
  EXPECT_EQ(probe->editing_group(), std::nullopt);
  EXPECT_EQ(probe->e_name()->get_text(), "Right half");
  EXPECT_EQ(probe->e_group()->get_text(), "Halves");
  EXPECT_TRUE(probe->preset_view()->row_expanded(Gtk::TreeModel::Path("0")));
  EXPECT_TRUE(probe->move_up()->get_sensitive());
  EXPECT_FALSE(probe->move_down()->get_sensitive());

  probe->select_group("Work/Left");
  EXPECT_EQ(probe->editing_id(), std::nullopt);
  EXPECT_EQ(probe->editing_group(), "Work/Left");
  // Only the last part of the path is editable, since a group edit renames within the parent.
  EXPECT_EQ(probe->e_group()->get_text(), "Left");
  EXPECT_EQ(probe->e_mnemonic()->get_text(), "e");
  EXPECT_EQ(probe->e_name()->get_text(), "Right half");  // kept, but not editable
  EXPECT_FALSE(probe->e_name()->get_sensitive());
  EXPECT_FALSE(probe->anchor()->get_sensitive());
  EXPECT_TRUE(probe->e_group()->get_sensitive());
  EXPECT_TRUE(probe->e_mnemonic()->get_sensitive());
  EXPECT_FALSE(probe->move_up()->get_sensitive());  // Left is Work's only entry
  EXPECT_FALSE(probe->move_down()->get_sensitive());

  // Work stands between Halves and Maximize, so both moves are possible. Its empty mnemonic also
  // shows that the "e" of Work/Left was cleared from the editor.
  probe->select_group("Work");
  EXPECT_EQ(probe->e_group()->get_text(), "Work");
  EXPECT_EQ(probe->e_mnemonic()->get_text(), "");
  EXPECT_TRUE(probe->move_up()->get_sensitive());
  EXPECT_TRUE(probe->move_down()->get_sensitive());

  // An empty selection edits nothing: Apply then makes a new preset.
  probe->preset_view()->get_selection()->unselect_all();
  EXPECT_TRUE(probe->e_name()->get_sensitive());
  EXPECT_EQ(probe->editing_group(), std::nullopt);
  EXPECT_EQ(probe->editing_id(), std::nullopt);
  EXPECT_FALSE(probe->move_up()->get_sensitive());
  EXPECT_FALSE(probe->move_down()->get_sensitive());

  // Ids and paths without a row select nothing; a preset row's group text is no group row.
  probe->select_preset("ta");
  probe->select_group("Work / Left");
  EXPECT_EQ(probe->selection().first, "");
}

TEST_F(Panel, DoubleClickTogglesGroupRowsOnly) {
  auto& view = *probe->preset_view();
  const Gtk::TreeModel::Path halves("0");
  // The return value matters as much as the expansion: true means the double click was consumed,
  // so no default handling follows.
  EXPECT_TRUE(press_row(view, halves, GDK_2BUTTON_PRESS, 1));
  EXPECT_TRUE(view.row_expanded(halves));
  EXPECT_FALSE(view.row_expanded(Gtk::TreeModel::Path("1")));
  EXPECT_TRUE(press_row(view, halves, GDK_2BUTTON_PRESS, 1));
  EXPECT_FALSE(view.row_expanded(halves));

  // Work expands alone, not its sub-group.
  EXPECT_TRUE(press_row(view, Gtk::TreeModel::Path("1"), GDK_2BUTTON_PRESS, 1));
  EXPECT_TRUE(view.row_expanded(Gtk::TreeModel::Path("1")));
  EXPECT_FALSE(view.row_expanded(Gtk::TreeModel::Path("1:0")));

  // Only the first mouse button toggles, so a double click with the third one goes unused.
  EXPECT_FALSE(press_row(view, halves, GDK_2BUTTON_PRESS, 3));
  EXPECT_FALSE(view.row_expanded(halves));
  EXPECT_FALSE(press_row(view, Gtk::TreeModel::Path("2"), GDK_2BUTTON_PRESS, 1));  // a preset row
}

// ---------------------------------------------------------------- list operations

TEST_F(Panel, MovesReselectTheMovedRow) {
  probe->select_preset("right");
  // The move swaps the two siblings in the stored list, and the tree is rebuilt from that.
  // Selection and button states have to follow the preset to its new row, now the first in its
  // group.
  click(presets_page(), "Move Up");
  EXPECT_EQ(ids(panel->config().presets), (Strings{"right", "left", "tl", "tb", "spaced", "max", "ta", "ta2", "free"}));
  EXPECT_EQ(tree(), "Halves{Right half,Left half},Work{Left{Top left,Spaced}},Maximize,Free");
  EXPECT_EQ(probe->selection(), (std::pair<std::string, std::string>{"preset", "right"}));
  EXPECT_FALSE(probe->move_up()->get_sensitive());
  EXPECT_TRUE(probe->move_down()->get_sensitive());

  probe->select_group("Work");
  // Moving a group carries its members along with it, the sub-group included.
  click(presets_page(), "Move Up");
  EXPECT_EQ(tree(), "Work{Left{Top left,Spaced}},Halves{Right half,Left half},Maximize,Free");
  EXPECT_EQ(probe->selection(), (std::pair<std::string, std::string>{"group", "Work"}));
  EXPECT_EQ(probe->editing_group(), "Work");
  EXPECT_FALSE(probe->move_up()->get_sensitive());

  probe->preset_view()->get_selection()->unselect_all();
  const auto before = panel->config().presets;
  // The button is insensitive by now, but the emitted signal still reaches the handler, which has
  // to do nothing when no row is selected.
  click(presets_page(), "Move Down");
  EXPECT_EQ(panel->config().presets, before);
}

TEST_F(Panel, AddThenApplyCreatesAPreset) {
  // Starting from a selected group shows that +Add drops the group edit; otherwise the Apply below
  // would rename Halves.
  probe->select_group("Halves");
  click(presets_page(), "+Add");
  EXPECT_EQ(probe->editing_id(), std::nullopt);
  EXPECT_EQ(probe->editing_group(), std::nullopt);
  EXPECT_TRUE(probe->e_name()->get_sensitive());
  EXPECT_EQ(probe->e_name()->get_text(), "New preset");
  EXPECT_EQ(panel->config().presets.size(), 9u);  // nothing added yet

  probe->e_group()->set_text("Halves");
  click(presets_page(), "Apply to preset");
  EXPECT_EQ(status(), "Updated preset “New preset”.");
  ASSERT_EQ(panel->config().presets.size(), 10u);
  // A reference into the preset vector, which a later Apply can move, so it is read before the
  // next click.
  const m::Preset& added = panel->config().presets.back();
  // The id is derived from the name: "New preset" gives "new-preset".
  EXPECT_EQ(added.id(), "new-preset");
  EXPECT_EQ(added.group(), "Halves");
  EXPECT_EQ(probe->editing_id(), "new-preset");
  EXPECT_EQ(probe->selection(), (std::pair<std::string, std::string>{"preset", "new-preset"}));
  EXPECT_EQ(tree(), "Halves{Left half,Right half,New preset},Work{Left{Top left,Spaced}},Maximize,Free");

  // Applying again updates the same preset.
  probe->e_name()->set_text("Renamed");
  click(presets_page(), "Apply to preset");
  EXPECT_EQ(panel->config().presets.size(), 10u);
  EXPECT_EQ(panel->config().presets.back().name(), "Renamed");
  EXPECT_EQ(status(), "Updated preset “Renamed”.");
}

TEST_F(Panel, ApplyOfARefusedFormChangesNothing) {
  probe->select_preset("left");
  const auto before = panel->config().presets;
  // A name of blanks alone counts as empty. The refusal must keep the typed text and the edited
  // id, so the user can correct the form and apply again.
  probe->e_name()->set_text("   ");
  click(presets_page(), "Apply to preset");
  EXPECT_EQ(status(), "Preset error: preset 'name' must be non-empty");
  EXPECT_EQ(panel->config().presets, before);
  EXPECT_EQ(probe->editing_id(), "left");
  EXPECT_EQ(probe->e_name()->get_text(), "   ");
}

TEST_F(Panel, DupAppendsACopyToItsGroup) {
  click(presets_page(), "Dup");
  EXPECT_EQ(status(), "Select a preset to duplicate first.");

  probe->select_preset("left");
  click(presets_page(), "Dup");
  EXPECT_EQ(status(), "Duplicated as “Left half (copy)”.");
  // A reference into the list. The next Dup may reallocate the vector, so everything about this
  // copy is checked before that.
  const m::Preset& copy = panel->config().presets.back();
  EXPECT_EQ(copy.id(), "left-half-copy");
  EXPECT_EQ(copy.mnemonic(), "l");
  // With id and name set back, the copy must equal its source, which covers the remaining fields
  // without naming them.
  m::PresetFields f = copy.fields();
  f.id = "left";
  f.name = "Left half";
  EXPECT_EQ(m::Preset(f), panel->config().presets.front());
  EXPECT_EQ(probe->editing_id(), "left-half-copy");
  EXPECT_EQ(probe->e_name()->get_text(), "Left half (copy)");
  EXPECT_EQ(tree(), "Halves{Left half,Right half,Left half (copy)},Work{Left{Top left,Spaced}},Maximize,Free");

  click(presets_page(), "Dup");
  EXPECT_EQ(panel->config().presets.back().name(), "Left half (copy) (copy)");

  // A selected group means no preset is being edited, so Dup refuses just as it does with no
  // selection.
  probe->select_group("Halves");
  click(presets_page(), "Dup");
  EXPECT_EQ(status(), "Select a preset to duplicate first.");
}

TEST_F(Panel, DelRemovesTheEditedPresetOnly) {
  click(presets_page(), "Del");  // nothing edited
  EXPECT_EQ(panel->config().presets.size(), 9u);

  // Del reports nothing, and the marker proves it: a status written by Del would replace this
  // text.
  set_status_marker();
  probe->select_preset("tl");
  click(presets_page(), "Del");
  EXPECT_EQ(ids(panel->config().presets), (Strings{"left", "right", "tb", "spaced", "max", "ta", "ta2", "free"}));
  EXPECT_EQ(tree(), "Halves{Left half,Right half},Work{Left{Spaced}},Maximize,Free");
  EXPECT_EQ(probe->editing_id(), std::nullopt);
  EXPECT_EQ(probe->selection().first, "");
  EXPECT_FALSE(probe->move_up()->get_sensitive());
  EXPECT_FALSE(probe->move_down()->get_sensitive());
  EXPECT_EQ(status(), "marker");
  EXPECT_EQ(probe->e_name()->get_text(), "Top left");  // still in the editor

  // Apply brings it back as a new preset.
  click(presets_page(), "Apply to preset");
  // The deleted preset had the id "tl". The editor no longer holds an id, so Apply derives a fresh
  // one from the name "Top left".
  EXPECT_EQ(panel->config().presets.back().id(), "top-left");
}

TEST_F(Panel, GroupEditRenamesWithinTheParent) {
  probe->select_group("Work/Left");
  // The blanks are trimmed and the parent is kept: "  Right " applied to "Work/Left" gives
  // "Work/Right".
  probe->e_group()->set_text("  Right ");
  probe->e_mnemonic()->set_text("r");
  click(presets_page(), "Apply to preset");
  EXPECT_EQ(status(), "Renamed group → \"Work/Right\".");
  EXPECT_EQ(tree(), "Halves{Left half,Right half},Work{Right{Top left,Spaced}},Maximize,Free");
  // Mnemonics are stored by group path, so a rename has to move the entry. The old key must be
  // gone, not just overshadowed.
  EXPECT_EQ(panel->config().group_mnemonics.get("Work/Right"), "r");
  EXPECT_EQ(panel->config().group_mnemonics.get("Work/Left"), std::nullopt);
  EXPECT_EQ(probe->editing_group(), "Work/Right");
  EXPECT_EQ(probe->selection(), (std::pair<std::string, std::string>{"group", "Work/Right"}));

  // Same name, mnemonic cleared.
  probe->e_mnemonic()->set_text("");
  click(presets_page(), "Apply to preset");
  EXPECT_EQ(status(), "Renamed group → \"Work/Right\".");
  EXPECT_EQ(panel->config().group_mnemonics.get("Work/Right"), std::nullopt);

  // A copy of the whole configuration, so that a refused name is shown to change neither presets
  // nor group mnemonics.
  const auto before = panel->config();
  for (const auto& [typed, message] : std::vector<std::pair<std::string, std::string>>{
           {"  ", "Group name cannot be empty."}, {"a/b", "Group name cannot contain '/'."}}) {
    probe->e_group()->set_text(typed);
    click(presets_page(), "Apply to preset");
    EXPECT_EQ(status(), message);
    EXPECT_EQ(panel->config(), before);
  }
}

TEST_F(Panel, RenamingOntoASiblingAsksBeforeMerging) {
  probe->select_group("Halves");
  // Work already exists at the same level, so this rename would join two groups.
  probe->e_group()->set_text("Work");
  probe->e_mnemonic()->set_text("w");
  set_status_marker();
  const auto before = panel->config();

  DialogAnswer cancel;
  // Armed before the click, which blocks until the dialog has its answer.
  cancel.arm(*panel, Gtk::RESPONSE_CANCEL);
  click(presets_page(), "Apply to preset");
  EXPECT_EQ(cancel.seen, 1);
  EXPECT_EQ(cancel.text, "Group \"Work\" already exists.");
  EXPECT_EQ(cancel.secondary, "Merge this group into it?");
  EXPECT_EQ(cancel.cancel_label, "Cancel");
  EXPECT_EQ(cancel.merge_label, "Merge");
  EXPECT_TRUE(cancel.modal);
  EXPECT_TRUE(cancel.transient_for_panel);
  EXPECT_EQ(panel->config(), before);
  EXPECT_EQ(status(), "marker");
  // The typed name survives a cancelled merge, so the second Apply below asks the same question
  // without any retyping.
  EXPECT_EQ(probe->e_group()->get_text(), "Work");

  DialogAnswer merge;
  merge.arm(*panel, Gtk::RESPONSE_OK);
  click(presets_page(), "Apply to preset");
  EXPECT_EQ(merge.seen, 1);
  EXPECT_EQ(status(), "Renamed group → \"Work\".");
  // Work now begins with the presets that were in Halves, because "left" is first in the list. The
  // group moves to the front for the same reason.
  EXPECT_EQ(tree(), "Work{Left half,Right half,Left{Top left,Spaced}},Maximize,Free");
  // The typed mnemonic goes to the merged group, and the entry of the group that vanished is
  // removed.
  EXPECT_EQ(panel->config().group_mnemonics.get("Work"), "w");
  EXPECT_EQ(panel->config().group_mnemonics.get("Halves"), std::nullopt);
}

// ---------------------------------------------------------------- editor

TEST_F(Panel, EditorStartsBlankAndShowsWhatItsCombosCallFor) {
  // A separate panel that is never shown, for the initial values. The fixture's own panel, opened
  // with `show_all()`, serves for the visibility checks below.
  Host fresh;
  auto p = fresh.make();
  PrefsPanelProbe e{*p};
  EXPECT_EQ(e.e_name()->get_text(), "");
  EXPECT_EQ(e.e_mnemonic()->get_max_length(), 1);
  EXPECT_EQ(e.e_type()->get_active_text(), "Geometry");
  EXPECT_EQ(e.e_action()->get_active_text(), "Maximize");
  EXPECT_EQ(e.e_basis()->get_active_text(), "outer");
  EXPECT_EQ(e.e_w_kind()->get_active_text(), "percent");
  EXPECT_EQ(e.anchor()->get_anchor(), "center");
  EXPECT_TRUE(e.e_x_ref_l()->get_active());
  EXPECT_TRUE(e.e_y_ref_t()->get_active());
  EXPECT_EQ(e.e_x()->get_adjustment()->get_lower(), -100000);
  EXPECT_EQ(e.e_w()->get_adjustment()->get_upper(), 100000);

  // The shown window: Geometry rows visible, the Action row hidden despite show_all.
  for (auto* w : probe->action_widgets()) EXPECT_FALSE(w->get_visible());
  for (auto* w : probe->geom_widgets()) EXPECT_TRUE(w->get_visible());
  // Row 1 of the type combo is Action and row 0 is Geometry. Each choice must show one set of
  // widgets and hide the other.
  probe->e_type()->set_active(1);
  for (auto* w : probe->action_widgets()) EXPECT_TRUE(w->get_visible());
  for (auto* w : probe->geom_widgets()) EXPECT_FALSE(w->get_visible());
  probe->e_type()->set_active(0);
  for (auto* w : probe->geom_widgets()) EXPECT_TRUE(w->get_visible());

  for (const char* kind : {"xy", "keep", "anchor"}) {
    // The combo texts double as the names of the stack's pages, so a renamed entry would need its
    // page renamed too.
    probe->e_pos_kind()->set_active_text(kind);
    EXPECT_EQ(probe->pos_stack()->get_visible_child_name(), kind);
  }
}

TEST_F(Panel, FormsSurviveTheTripThroughTheEditor) {
  // The three forms together cover the xy, keep and anchor positions. Their order counts: the last
  // one is a geometry form, so the Action combo should still show the "Kill" left by the second.
  const std::vector<st::PresetForm> forms = {
      {.name = " Spaced name ", .group = "Work / Left", .mnemonic = "q", .w = {"pixels", 1280.0},
       .h = {"keep", std::nullopt}, .x = {"pixels", -40.0}, .y = {"percent", 25.0}, .basis = "client",
       .pos_kind = "xy", .x_ref = "right", .y_ref = "bottom"},
      {.name = "Kill", .is_template = true, .action = "kill", .pos_kind = "keep"},
      {.name = "Corner", .w = {"percent", 30.0}, .h = {"percent", 100.0}, .anchor = "top-right"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(st::repr(f));
    probe->load(f);
    EXPECT_EQ(probe->form(), f);
    EXPECT_EQ(probe->pos_stack()->get_visible_child_name(), f.pos_kind);
    EXPECT_EQ(probe->action_widgets()[0]->get_visible(), !f.action.empty());
  }
  EXPECT_EQ(probe->e_action()->get_active_text(), "Kill");  // a geometry form leaves the Action combo alone

  // Lenient loading: an unknown coordinate unit, a basis other than outer, an unknown action.
  probe->load({.name = "x", .action = "center", .x = {"bogus", std::nullopt}, .basis = "frame"});
  const st::PresetForm back = probe->form();
  EXPECT_EQ(back.x, (st::AxisField{"percent", 0.0}));
  EXPECT_EQ(back.basis, "client");
  EXPECT_EQ(back.action, "");
  EXPECT_EQ(probe->e_type()->get_active_text(), "Geometry");

  // Reading: blanks around the mnemonic go, a keep axis has no value, the action follows the list.
  probe->e_mnemonic()->set_text(" ");
  probe->e_w_kind()->set_active_text("keep");
  // The spin button holds 640, yet the axis must read back without a value, because its kind is
  // "keep".
  probe->e_w()->set_value(640);
  probe->e_type()->set_active(1);
  probe->e_action()->set_active(3);
  const st::PresetForm read = probe->form();
  EXPECT_EQ(read.mnemonic, "");
  EXPECT_EQ(read.w, (st::AxisField{"keep", std::nullopt}));
  EXPECT_EQ(read.action, "always-on-top");
  // Sizes are strict where coordinates are lenient: the same sort of unknown unit throws for a
  // width.
  EXPECT_THROW_MSG(probe->load({.name = "x", .w = {"em", 1.0}}), cvn::ValueError, "unknown size unit: 'em'");
}

// ---------------------------------------------------------------- templates

TEST_F(Panel, TemplatesRowListsTemplatesByNameAndStartsNewPresets) {
  Strings labels;
  for (auto* b : all_of<Gtk::Button>(*probe->templates_flow())) labels.push_back(b->get_label());
  // Sorted without regard to case. The list order is beta, Alpha, alpha2, and a plain byte
  // comparison would put "alpha2" and "beta" after "Zeta" further down.
  EXPECT_EQ(labels, (Strings{"Alpha", "alpha2", "beta"}));

  probe->select_group("Halves");
  click(*probe->templates_flow(), "beta");
  EXPECT_EQ(status(), "New preset from template “beta”.");
  EXPECT_EQ(probe->e_name()->get_text(), "beta (copy)");
  EXPECT_FALSE(probe->e_is_template()->get_active());
  EXPECT_TRUE(probe->e_name()->get_sensitive());
  EXPECT_EQ(probe->editing_id(), std::nullopt);
  EXPECT_EQ(probe->editing_group(), std::nullopt);
  // The row stays selected although the group is no longer being edited. Apply goes by the editing
  // state, so it creates a preset instead of renaming Halves.
  EXPECT_EQ(probe->selection(), (std::pair<std::string, std::string>{"group", "Halves"}));
  // The form must be the template's own, group included, apart from the new name and the cleared
  // template flag.
  st::PresetForm expected = st::preset_to_form(tpl("tb", "beta", "Tpl"));
  expected.name = "beta (copy)";
  expected.is_template = false;
  EXPECT_EQ(probe->form(), expected);
  EXPECT_EQ(panel->config().presets.size(), 9u);

  click(presets_page(), "Apply to preset");
  EXPECT_EQ(panel->config().presets.back().id(), "beta-copy");
  EXPECT_FALSE(panel->config().presets.back().is_template());

  // A form stored as a template leaves the tree for the row.
  probe->e_is_template()->set_active(true);
  probe->e_name()->set_text("Zeta");
  click(presets_page(), "Apply to preset");
  labels.clear();
  for (auto* b : all_of<Gtk::Button>(*probe->templates_flow())) labels.push_back(b->get_label());
  EXPECT_EQ(labels, (Strings{"Alpha", "alpha2", "beta", "Zeta"}));
  EXPECT_EQ(tree(), "Halves{Left half,Right half},Work{Left{Top left,Spaced}},Maximize,Free");
  // Changing the name and the template flag updates the same preset, so the id made from "beta
  // (copy)" stays although the name is now "Zeta".
  EXPECT_EQ(probe->editing_id(), "beta-copy");
}

TEST(PanelTemplates, NoTemplatesShowsNoneAndTheRowIsCappedAtThreeRows) {
  Host host;
  host.config.presets = {geo("a", "A")};
  auto panel = host.make();
  PrefsPanelProbe probe{*panel};
  auto children = probe.templates_flow()->get_children();
  ASSERT_EQ(children.size(), 1u);
  auto* label = dynamic_cast<Gtk::Label*>(dynamic_cast<Gtk::FlowBoxChild*>(children[0])->get_child());
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->get_text(), "(none)");
  int minimum = 0, natural = 0;
  children[0]->get_preferred_height(minimum, natural);
  // The cap follows the real height of one child: with a natural height of 30 it would be 92.
  EXPECT_EQ(probe.templates_scroller()->get_max_content_height(), 3 * natural + 2);
}

TEST(PanelTemplates, ManyTemplatesScrollBeyondThreeRows) {
  Host host;
  host.config.presets = {geo("a", "A")};
  // Sixty buttons are enough to need more than three rows at this window's width, which the height
  // check below confirms.
  for (int i = 0; i < 60; ++i)
    host.config.presets.push_back(tpl("t" + std::to_string(i), "Template " + std::to_string(i)));
  auto panel = host.make();
  panel->show_all();
  ASSERT_TRUE(cvn_test::spin_until([&] { return cvn_test::is_on_screen(*panel); }));
  cvn_test::flush();
  PrefsPanelProbe probe{*panel};
  auto children = probe.templates_flow()->get_children();
  ASSERT_EQ(children.size(), 60u);
  int minimum = 0, natural = 0;
  children[0]->get_preferred_height(minimum, natural);
  const int cap = 3 * natural + 2;
  EXPECT_EQ(probe.templates_scroller()->get_max_content_height(), cap);
  // The flow box keeps its full height inside the scroller; only the visible part is capped.
  EXPECT_GT(probe.templates_flow()->get_allocated_height(), cap);  // more rows than shown
  // Allows 4 pixels over the content cap for what the scroller itself may add around it.
  EXPECT_LE(probe.templates_scroller()->get_allocated_height(), cap + 4);
  EXPECT_TRUE(probe.templates_scroller()->get_vscrollbar()->get_visible());
  // The scrollbar is drawn, not an overlay that shows only under the pointer,
  // and however squeezed, the row keeps one whole row of buttons in view.
  EXPECT_FALSE(probe.templates_scroller()->get_overlay_scrolling());
  EXPECT_EQ(probe.templates_scroller()->get_min_content_height(), natural);
}

// ---------------------------------------------------------------- general page

TEST_F(Panel, GeneralPageHoldsPendingValuesUntilSave) {
  EXPECT_TRUE(probe->g_tray()->get_active());
  EXPECT_FALSE(probe->g_login()->get_active());
  EXPECT_TRUE(probe->g_confirm_exit()->get_active());
  // The setting keeps the text as stored, while the colour button shows the same colour expanded
  // to #aabbcc.
  EXPECT_EQ(probe->g_tray_color(), "#ABC");
  Gdk::RGBA abc("#aabbcc");
  EXPECT_EQ(probe->g_color_btn()->get_rgba().to_string(), abc.to_string());
  EXPECT_EQ(probe->trigger_cmd()->get_text(), cvn::cinnamon::menu_command());
  EXPECT_FALSE(probe->trigger_cmd()->get_editable());

  probe->g_login()->set_active(true);
  probe->g_tray()->set_active(false);
  // The switches were flipped just above, but the working configuration takes their values only on
  // Save.
  EXPECT_EQ(panel->config().general, sample().general);

  // Counts the signal of a user's pick. A swatch sets the button's colour in code, which must not
  // come back as a second pick.
  int color_set = 0;
  probe->g_color_btn()->signal_color_set().connect([&] { ++color_set; });
  Gtk::Button* teal = nullptr;
  // The swatches carry no label to search for, so the tooltip identifies them.
  for (auto* b : all_of<Gtk::Button>(general_page()))
    if (b->get_tooltip_text() == "Teal") teal = b;
  ASSERT_NE(teal, nullptr);
  teal->clicked();
  EXPECT_EQ(probe->g_tray_color(), "#0ca678");
  EXPECT_EQ(probe->g_color_btn()->get_rgba().to_string(), Gdk::RGBA("#0ca678").to_string());
  EXPECT_EQ(color_set, 0);

  click(*panel, "Save");
  ASSERT_EQ(host.applied_copies.size(), 1u);
  EXPECT_EQ(host.applied_copies[0].general,
            (m::General{.tray_enabled = false, .start_on_login = true, .confirm_before_exit = true,
                        .status_badge_color = "#0ca678"}));

  // A custom colour: 0.3 x 255 = 76.5 goes to the even 76.
  Gdk::RGBA custom;
  custom.set_rgba(0.3, 0.0, 1.0, 0.5);
  // Setting the colour in code does not emit "color-set", so the signal is sent by hand to stand
  // for the dialog's choice. The alpha of 0.5 is dropped: blue 1.0 gives ff, and the result is
  // "#4c00ff".
  probe->g_color_btn()->set_rgba(custom);
  g_signal_emit_by_name(probe->g_color_btn()->gobj(), "color-set");
  EXPECT_EQ(probe->g_tray_color(), "#4c00ff");
}

TEST(PanelGeneral, SaveNormalisesTheStoredColourOrKeepsIt) {
  // Three digits are doubled, a missing "#" is added, and a text that is no colour goes back
  // unchanged, so saving does not destroy what was stored.
  for (const auto& [stored, saved] : std::vector<std::pair<std::string, std::string>>{
           {"#ABC", "#aabbcc"}, {"0068c4", "#0068c4"}, {"not-a-colour", "not-a-colour"}}) {
    SCOPED_TRACE(stored);
    Host host;
    host.config.general.status_badge_color = stored;
    auto panel = host.make();
    button(*panel, "Save")->clicked();
    ASSERT_EQ(host.applied_copies.size(), 1u);
    EXPECT_EQ(host.applied_copies[0].general.status_badge_color, saved);
  }
}

TEST_F(Panel, HotkeyLineReadsTheDesktopBindingEachTime) {
  // Starts from a known state, since the desktop settings are shared by all tests in this program.
  unbind_trigger();
  click(general_page(), "Refresh");
  EXPECT_EQ(probe->trigger_status()->get_text(), "Refreshed. Current hotkey: not set");

  bind_trigger("['<Primary>Insert']");
  // Only a switch to the General page looks again.
  probe->notebook()->set_current_page(2);
  EXPECT_EQ(probe->trigger_status()->get_text(), "Refreshed. Current hotkey: not set");
  probe->notebook()->set_current_page(1);
  EXPECT_EQ(probe->trigger_status()->get_text(), "Current hotkey: Ctrl+Insert");

  click(general_page(), "Copy");
  EXPECT_EQ(probe->trigger_status()->get_text(), "Command copied. Current hotkey: Ctrl+Insert");
  // The clipboard is read through the X selection, so this checks what another program would
  // paste.
  EXPECT_EQ(Gtk::Clipboard::get(GDK_SELECTION_CLIPBOARD)->wait_for_text(), probe->trigger_cmd()->get_text());

  // A list holding one empty string counts as no hotkey, the same as an empty list.
  bind_trigger("['']");
  click(general_page(), "Refresh");
  EXPECT_EQ(probe->trigger_status()->get_text(), "Refreshed. Current hotkey: not set");
  unbind_trigger();
}

TEST_F(Panel, KeyboardSettingsAreStartedOrExplained) {
  // PATH belongs to the whole process, so it is kept here and put back as soon as the last click
  // that needs the change is done.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  const fs::path bin = g_env->dir() / "bin";
  fs::create_directories(bin);
  const fs::path marker = g_env->dir() / "settings-started";
  ::setenv("PATH", bin.c_str(), 1);
  // The directory is still empty and is all that PATH holds, so no settings program can be found
  // and the explanation must appear.
  click(general_page(), "Open Keyboard Settings");
  EXPECT_EQ(probe->trigger_status()->get_text(),
            "Open your desktop's Keyboard settings, then add a custom shortcut for the command above.");

  {
    // The inner scope closes the file before it is run. Linux refuses to execute a file that is
    // open for writing, and the text might still sit in the buffer.
    std::ofstream script(bin / "cinnamon-settings");
    script << "#!/bin/sh\necho \"$@\" > '" << marker.string() << "'\n";
  }
  fs::permissions(bin / "cinnamon-settings", fs::perms::owner_all);
  // Replaces the explanation on the hotkey line, so the check below can tell whether starting the
  // program touched it.
  click(*panel, "Refresh");
  const std::string line = probe->trigger_status()->get_text();
  click(general_page(), "Open Keyboard Settings");
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(probe->trigger_status()->get_text(), line);  // not refreshed, not replaced
  // The program runs on its own after the click. The shell creates the marker before `echo` fills
  // it, so waiting for the file alone could read an empty one.
  ASSERT_TRUE(cvn_test::spin_until([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }));
  std::ifstream in(marker);
  std::string args;
  std::getline(in, args);
  EXPECT_EQ(args, "keyboard");
}

// ---------------------------------------------------------------- save

TEST_F(Panel, SaveReportsTheOutcomeAndDuplicateMnemonics) {
  struct Case {
    std::optional<m::ApplyResult> result;
    std::string text;
    // True when nothing was written. Such a message stands alone, without the note about duplicate
    // mnemonics.
    bool failed;
  };
  // The second case is contradictory on purpose: `ok` decides the text even when `saved` is false
  // and `failed` has an entry. In the cases that were saved but not fully applied, busy hotkeys
  // are joined with commas and the other parts with semicolons.
  const std::vector<Case> cases = {
      {std::nullopt, "Saved.", false},
      {m::ApplyResult{.ok = true, .saved = false, .failed = {{"X", "y"}}, .error = {}, .not_applied = {}, .changed_on_disk = false, .kept_copy = {}, .left_out = {}}, "Saved and applied.", false},
      {m::ApplyResult{.ok = false, .saved = true, .failed = {{"Ctrl+A", "a"}, {"Ctrl+B", "b"}}, .error = {}, .not_applied = {}, .changed_on_disk = false, .kept_copy = {}, .left_out = {}},
       "Saved, but already in use: Ctrl+A, Ctrl+B", false},
      {m::ApplyResult{.ok = false, .saved = true, .failed = {}, .error = {}, .not_applied = {}, .changed_on_disk = false, .kept_copy = {}, .left_out = {}}, "Saved, but not applied.", false},
      {m::ApplyResult{.ok = false, .saved = true, .failed = {}, .error = {}, .not_applied = {"tray icon (no badge)"}, .changed_on_disk = false, .kept_copy = {}, .left_out = {}},
       "Saved, but not applied: tray icon (no badge)", false},
      {m::ApplyResult{.ok = false,
                      .saved = true,
                      .failed = {{"Ctrl+A", "a"}},
                      .error = {},
                      .not_applied = {"start on login (read-only)", "tray icon (no badge)"}, .changed_on_disk = false, .kept_copy = {}, .left_out = {}},
       "Saved, but already in use: Ctrl+A; not applied: start on login (read-only); tray icon (no badge)", false},
      {m::ApplyResult{.ok = false, .saved = false, .failed = {}, .error = {}, .not_applied = {}, .changed_on_disk = false, .kept_copy = {}, .left_out = {}}, "Save FAILED — config not written.", true},
      {m::ApplyResult{.ok = false, .saved = false, .failed = {}, .error = "cannot write /c.toml: Permission denied", .not_applied = {}, .changed_on_disk = false, .kept_copy = {}, .left_out = {}},
       "Save FAILED — config not written. cannot write /c.toml: Permission denied", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    host.result = c.result;
    click(*panel, "Save");
    EXPECT_EQ(status(), c.text);
  }
  // A copy keeps its source's mnemonic, which Save then reports.
  probe->select_preset("left");
  click(presets_page(), "Dup");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    host.result = c.result;
    click(*panel, "Save");
    EXPECT_EQ(status(), c.failed ? c.text : c.text + " — duplicate mnemonics: Left half (copy)='l'");
  }
  // Every Save hands over the working configuration itself.
  ASSERT_EQ(host.applied.size(), 2 * cases.size());
  for (const auto* c : host.applied) EXPECT_EQ(c, &panel->config());
  EXPECT_EQ(host.get_calls, 1);
}

// What the daemon left out at load (a repeated id, say) is named on the
// status line, which wraps it rather than widening the window.
TEST_F(Panel, LoadProblemsAreNamedOnTheStatusLine) {
  const struct {
    Strings problems;
    std::string status;
  } cases[] = {
      {{}, ""},
      {{"/c/config.toml:24: preset 4 (id 'a'): id already used by preset 1 (line 11); this one is ignored"},
       "Left out when the configuration was loaded: /c/config.toml:24: preset 4 (id 'a'): id already used by "
       "preset 1 (line 11); this one is ignored"},
      {{"f:3: general: unknown setting 'x' ignored", "f:9: preset 2 (id 'b'): unknown anchor: 'middle'"},
       "Left out when the configuration was loaded: f:3: general: unknown setting 'x' ignored; f:9: preset 2 (id "
       "'b'): unknown anchor: 'middle'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // A new window for each case, so neither the text nor the width of the previous one carries
    // over.
    open();
    // Measured before the long text is set. A status line that did not wrap would ask for more
    // room and widen the window.
    const int width = panel->get_allocated_width();
    panel->show_load_problems(c.problems);
    cvn_test::flush();
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(panel->get_allocated_width(), width);
  }
}

// ---------------------------------------------------------------- test window

TEST_F(Panel, TestWindowGetsThePresetAfterTheDelay) {
  Gtk::Button* test_btn = probe->test_btn();
  ASSERT_NE(test_btn, nullptr);
  EXPECT_EQ(test_btn->get_label(), "Test this preset");
  // With nothing selected this gives a form that differs from a default one only in its name,
  // which the comparison with the delivered preset relies on.
  click(presets_page(), "+Add");
  const auto before = panel->config();

  test_btn->clicked();
  Gtk::Window* win = probe->test_window();
  ASSERT_NE(win, nullptr);
  std::optional<std::chrono::steady_clock::time_point> mapped;
  // Connected before the main loop runs again, so the first map event cannot be missed. Returning
  // false lets the panel's own handler see the event too.
  win->signal_map_event().connect([&](GdkEventAny*) {
    if (!mapped) mapped = std::chrono::steady_clock::now();
    return false;
  });
  EXPECT_EQ(win->get_title(), "cvn test");
  EXPECT_EQ(test_btn->get_label(), "Stop test");
  EXPECT_EQ(status(), "Test window open — Stop test (or close it) to end.");

  ASSERT_TRUE(cvn_test::spin_until([&] { return !host.tests.empty(); }));
  ASSERT_TRUE(mapped.has_value());
  // The delay counts from the map event, not from the click, so a slow start of the window does
  // not shorten it.
  EXPECT_GE(host.tests[0].at - *mapped, std::chrono::milliseconds(190));
  EXPECT_EQ(host.tests[0].xid, gdk_x11_window_get_xid(win->get_window()->gobj()));
  // A form that is not stored yet has no id of its own, so the test preset goes out under
  // "cvn-test".
  EXPECT_EQ(host.tests[0].preset, st::form_to_preset(st::PresetForm{.name = "New preset"}, "cvn-test"));

  // Unmapping and mapping the window again applies nothing more: nothing
  // arrives within twice the delay after the second map.
  int maps = 0;
  win->signal_map_event().connect([&](GdkEventAny*) {
    ++maps;
    return false;
  });
  // Done on the GdkWindow, below the widget, so the server sends a real second map event while GTK
  // still takes the window as shown.
  gdk_window_hide(win->get_window()->gobj());
  gdk_window_show(win->get_window()->gobj());
  ASSERT_TRUE(cvn_test::spin_until([&] { return maps == 1; }));
  const auto remapped = std::chrono::steady_clock::now();
  const auto quiet = std::chrono::milliseconds(2 * cvn::gui::detail::TEST_APPLY_DELAY_MS);
  cvn_test::spin_until([&] { return std::chrono::steady_clock::now() - remapped > quiet; });
  EXPECT_EQ(host.tests.size(), 1u);

  // Any other key goes on; Escape ends the test window.
  EXPECT_FALSE(send_key(*win, GDK_KEY_a));
  EXPECT_NE(probe->test_window(), nullptr);
  EXPECT_TRUE(send_key(*win, GDK_KEY_Escape));
  EXPECT_EQ(probe->test_window(), nullptr);
  EXPECT_EQ(test_btn->get_label(), "Test");
  // Stopping the test leaves the status line as it was. The check below shows that a test stores
  // nothing either.
  EXPECT_EQ(status(), "Test window open — Stop test (or close it) to end.");
  EXPECT_EQ(panel->config(), before);
  cvn_test::flush();
}

TEST_F(Panel, TestOfAStoredPresetReportsTheHostsError) {
  host.test_result = "window is gone";
  probe->select_preset("right");
  probe->test_btn()->clicked();
  ASSERT_TRUE(cvn_test::spin_until([&] { return !host.tests.empty(); }));
  // A stored preset is tested under its own id, unlike a new form.
  EXPECT_EQ(host.tests[0].preset.id(), "right");
  EXPECT_EQ(status(), "Test error: window is gone");
  ASSERT_NE(probe->test_window(), nullptr);  // stays open

  // The button now stops the test, and only that.
  probe->test_btn()->clicked();
  EXPECT_EQ(probe->test_window(), nullptr);
  EXPECT_EQ(status(), "Test error: window is gone");

  // A form the layer refuses opens no window.
  probe->e_name()->set_text("");
  probe->test_btn()->clicked();
  EXPECT_EQ(probe->test_window(), nullptr);
  EXPECT_EQ(status(), "Test error: preset 'name' must be non-empty");
  cvn_test::flush();
}

TEST_F(Panel, ClosingDestroysTheTestWindowFirst) {
  probe->select_preset("left");
  probe->test_btn()->clicked();
  Gtk::Window* win = probe->test_window();
  ASSERT_NE(win, nullptr);
  // Starts as true, so the test also fails if the hook never runs.
  bool test_window_open_at_close = true;
  host.closed_hook = [&] { test_window_open_at_close = probe->test_window() != nullptr || win->get_visible(); };
  click(*panel, "Close");
  ASSERT_TRUE(cvn_test::spin_until([&] { return host.closed == 1; }));
  EXPECT_FALSE(test_window_open_at_close);
  cvn_test::flush();
  panel.reset();
  EXPECT_EQ(host.closed, 1);
}

TEST_F(Panel, WindowManagerCloseEndsTestWindowAndPanel) {
  probe->select_preset("left");
  probe->test_btn()->clicked();
  Gtk::Window* win = probe->test_window();
  ASSERT_NE(win, nullptr);
  ASSERT_TRUE(cvn_test::spin_until([&] { return cvn_test::is_on_screen(*win); }));
  // Asks as a window manager would when the user closes the window, which takes another way in
  // than the Stop button or Escape. Ending the test this way must leave the panel open.
  cvn_test::send_wm_delete(*win);
  ASSERT_TRUE(cvn_test::spin_until([&] { return probe->test_window() == nullptr; }));
  EXPECT_EQ(probe->test_btn()->get_label(), "Test");
  EXPECT_EQ(host.closed, 0);

  cvn_test::send_wm_delete(*panel);
  ASSERT_TRUE(cvn_test::spin_until([&] { return host.closed == 1; }));
  EXPECT_FALSE(panel->get_visible());
}

TEST_F(Panel, DeletingTheWindowDestroysTheTestWindowFirst) {
  probe->select_preset("left");
  probe->test_btn()->clicked();
  Gtk::Window* win = probe->test_window();
  ASSERT_NE(win, nullptr);
  bool visible_at_close = true;
  // Looks at the test window from inside the closed callback, so the order of the two events is
  // checked and not just the final state.
  host.closed_hook = [&] { visible_at_close = win->get_visible(); };
  // Here the panel goes by its destructor, without a Close first; the test window has to be hidden
  // before the host hears of it.
  panel.reset();
  EXPECT_EQ(host.closed, 1);
  EXPECT_FALSE(visible_at_close);
  cvn_test::flush();  // the pending apply of the gone window does nothing
}

// ---------------------------------------------------------------- help and about

TEST_F(Panel, HelpPageShowsTheSectionsInOrder) {
  Gtk::Widget& help = *probe->notebook()->get_nth_page(2);
  ASSERT_NE(dynamic_cast<Gtk::ScrolledWindow*>(&help), nullptr);
  Strings texts;
  for (auto* l : all_of<Gtk::Label>(help))
    if (!dynamic_cast<Gtk::LinkButton*>(l->get_parent())) texts.push_back(l->get_text());
  // Titles and bodies alternate, so section n has its title at 2n: index 16 is the title of the
  // ninth section.
  Strings expected;
  for (const auto& s : cvn::gui::detail::HELP_SECTIONS) {
    expected.emplace_back(s.title);
    expected.emplace_back(s.body);
  }
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(expected[0], "Using the menu");
  EXPECT_EQ(expected[16], "Tips and troubleshooting");
  auto links = all_of<Gtk::LinkButton>(help);
  ASSERT_EQ(links.size(), 1u);
  // The length counts characters, not bytes, because the label is a `Glib::ustring`: the dash is
  // one of the 21.
  EXPECT_EQ(links[0]->get_label().substr(0, 21), "Full documentation — ");
}

TEST_F(Panel, AboutPageShowsBothLogosAndTheVersion) {
  Gtk::Widget& about = *probe->notebook()->get_nth_page(3);
  EXPECT_EQ(all_of<Gtk::Image>(about).size(), 2u);
  Strings texts;
  for (auto* l : all_of<Gtk::Label>(about)) texts.push_back(l->get_text());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Corvane"), texts.end());
  // The number comes from the library, so the check holds when the version changes.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Version " + cvn::version_string()), texts.end());
  EXPECT_EQ(about.get_halign(), Gtk::ALIGN_CENTER);
}

}  // namespace
