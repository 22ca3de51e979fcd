// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The GTK menu renderer on a real X server: items, mnemonic labels and
// underline markup, header rows and their style, and activation callbacks.
#include "cvn/gtk/popup_render.hpp"

#include <gtest/gtest.h>

#include <gdk/gdkkeysyms.h>
#include <glib.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>
#include <gtkmm/separatormenuitem.h>
#include <gtkmm/window.h>

#include <chrono>
#include <thread>

#include "cvn/core/errors.hpp"
#include "expect_throw_msg.hpp"

namespace {

using namespace cvn::input;
using cvn::input::detail::underline_markup;

const std::string CONFIGURE = "Configure\u2026";

std::vector<Gtk::Widget*> children(Gtk::Container& c) { return c.get_children(); }

// The index counts separators and header rows too: below a one-row header the first node is at 2,
// after the row and its separator. Past the end the result is null.
Gtk::MenuItem* item_at(Gtk::Menu& menu, std::size_t i) {
  auto kids = children(menu);
  if (i >= kids.size()) return nullptr;
  return dynamic_cast<Gtk::MenuItem*>(kids[i]);
}

// Null when the child is something else, such as the box of a two-sided header row. The item
// itself must not be null.
Gtk::Label* label_of(Gtk::MenuItem* item) { return dynamic_cast<Gtk::Label*>(item->get_child()); }

bool is_separator(Gtk::Widget* w) { return dynamic_cast<Gtk::SeparatorMenuItem*>(w) != nullptr; }

// A header row is known by two marks together: it is insensitive, so it cannot be chosen, and it
// carries the style class. A null item is no header.
bool is_header(Gtk::MenuItem* item) {
  return item && !item->get_sensitive() && item->get_style_context()->has_class("cvn-header");
}

// Records what the callbacks were called with.
struct Calls {
  std::vector<std::string> actions;
  int configure = 0;
  int quit = 0;
  // The callbacks hold a pointer to this object, so it must outlive the menu built from them.
  // Without the footer callbacks, Configure and Quit arrive through on_action under their own ids;
  // with them, only the counters change.
  MenuOptions options(bool with_footer_callbacks) {
    MenuOptions o{.on_action = [this](const std::string& id) { actions.push_back(id); }};
    if (with_footer_callbacks) {
      o.on_configure = [this] { ++configure; };
      o.on_quit = [this] { ++quit; };
    }
    return o;
  }
};

// The tests address these nodes by position, so a new one belongs at the end or the indexes must
// follow. The odd entries each serve a case: "A&B" needs escaping in markup, "a_b" has a literal
// underscore, "<" is a key its label does not contain, and "Empty" is a submenu without entries.
const std::vector<Node> sample_nodes() {
  return {
      Action("Left half", "left", "h"),
      Submenu("Group", {Action("A&B", "ab", "b"), SEP, Action("Deep", "deep", "d")}, "g"),
      SEP,
      Submenu("Empty", {}, "e"),
      Action("a_b", "under", "_"),
      Action("Size", "size", "<"),
      Submenu("Corvane", {Action(CONFIGURE, std::string(CONFIGURE_ID), "c"), Action("Quit", std::string(QUIT_ID), "q")},
              "o"),
  };
}

// ---------------------------------------------------------------- markup

TEST(UnderlineMarkup, MarksAndEscapes) {
  struct Case {
    std::string label, mnemonic, expected;
  };
  const Case cases[] = {
      {"Left half", "h", "Left <u>_h</u>alf"},
      {"A&B", "b", "A&amp;<u>_B</u>"},
      {"snake_case", "x", "snake__case (<u>_x</u>)"},
      {"Maximize", "X", "Ma<u>_x</u>imize"},
      {"a_b", "b", "a__<u>_b</u>"},
      {"", "a", " (<u>_a</u>)"},
      {"Size", "<", "Size (<u>_&lt;</u>)"},
      {"It's \"x\"", "", "It&apos;s &quot;x&quot;"},
      {"İstanbul Kiosk", "k", "İstanbul <u>_K</u>iosk"},
      {"a_b", "_", "a__b"},
      {"ab", "_", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(underline_markup(c.label, c.mnemonic), c.expected) << c.label;
}

// ---------------------------------------------------------------- items

TEST(BuildGtkMenu, OneItemPerNodeWithMnemonicLabels) {
  Calls calls;
  auto menu = build_gtk_menu(sample_nodes(), calls.options(false));
  ASSERT_TRUE(menu);
  auto kids = children(*menu);
  ASSERT_EQ(kids.size(), 7u);
  for (Gtk::Widget* w : kids) EXPECT_TRUE(w->get_visible());  // shown, not popped up
  EXPECT_FALSE(menu->get_mapped());
  EXPECT_TRUE(menu->get_reserve_toggle_size());  // untouched without a header

  // Plain path: the child label holds exactly the use-underline text.
  struct Expect {
    std::size_t index;
    std::string use_underline, text;
    guint keyval;
  };
  // In this kind of text a single underscore marks the next letter and a doubled one stands for
  // itself. So "a__b" shows as "a_b" with no mnemonic, which GTK reports as VoidSymbol. Index 2 is
  // missing because it is the separator.
  const Expect expect[] = {
      {0, "Left _half", "Left half", GDK_KEY_h},
      {1, "_Group", "Group", GDK_KEY_g},
      {3, "_Empty", "Empty", GDK_KEY_e},
      {4, "a__b", "a_b", GDK_KEY_VoidSymbol},  // never 'b', never a stray "_"
      {5, "Size (_<)", "Size (<)", GDK_KEY_less},
  };
  for (const Expect& e : expect) {
    Gtk::Label* label = label_of(item_at(*menu, e.index));
    ASSERT_TRUE(label) << e.index;
    EXPECT_EQ(label->get_label(), e.use_underline);
    EXPECT_FALSE(label->get_use_markup());
    EXPECT_TRUE(label->get_use_underline());
    EXPECT_EQ(label->get_text(), e.text);
    EXPECT_EQ(label->get_mnemonic_keyval(), e.keyval) << e.use_underline;
  }
  EXPECT_TRUE(is_separator(kids[2]));

  Gtk::Menu* group = item_at(*menu, 1)->get_submenu();
  ASSERT_TRUE(group);
  auto group_kids = children(*group);
  ASSERT_EQ(group_kids.size(), 3u);
  // The ampersand stands as it is here, since this label is not parsed as markup. The
  // forced-underline test expects it escaped.
  EXPECT_EQ(label_of(item_at(*group, 0))->get_label(), "A&_B");
  EXPECT_TRUE(is_separator(group_kids[1]));
  EXPECT_TRUE(group->get_reserve_toggle_size());

  Gtk::Menu* empty = item_at(*menu, 3)->get_submenu();
  ASSERT_TRUE(empty);
  // A submenu without entries still gets a menu attached, only an empty one, while a plain action
  // has none at all.
  EXPECT_TRUE(children(*empty).empty());
  EXPECT_FALSE(item_at(*menu, 0)->get_submenu());
}

TEST(BuildGtkMenu, ForcedUnderlineSetsMarkupAndKeepsTheMnemonic) {
  Calls calls;
  MenuOptions o = calls.options(false);
  // The underline becomes part of the label's markup instead of being left to GTK's own display of
  // mnemonics.
  o.force_underline = true;
  auto menu = build_gtk_menu(sample_nodes(), o);

  struct Expect {
    std::size_t index;
    std::string markup, text;
    guint keyval;
  };
  // Text and keys match those of the plain path; only the raw label differs. get_label() returns
  // the markup, get_text() what is left once it is parsed.
  const Expect expect[] = {
      {0, "Left <u>_h</u>alf", "Left half", GDK_KEY_h},
      {4, "a__b", "a_b", GDK_KEY_VoidSymbol},
      {5, "Size (<u>_&lt;</u>)", "Size (<)", GDK_KEY_less},
  };
  for (const Expect& e : expect) {
    Gtk::Label* label = label_of(item_at(*menu, e.index));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->get_label(), e.markup);
    EXPECT_TRUE(label->get_use_markup());
    EXPECT_EQ(label->get_text(), e.text);
    EXPECT_EQ(label->get_mnemonic_keyval(), e.keyval) << e.markup;
  }
  // Submenu items are built the same way, all the way down.
  Gtk::Label* inner = label_of(item_at(*item_at(*menu, 1)->get_submenu(), 0));
  EXPECT_EQ(inner->get_label(), "A&amp;<u>_B</u>");
  EXPECT_EQ(inner->get_mnemonic_keyval(), GDK_KEY_b);
}

// ---------------------------------------------------------------- callbacks

TEST(BuildGtkMenu, ActivationCallsTheRightCallbackWithTheRightId) {
  for (bool footer_callbacks : {false, true}) {
    SCOPED_TRACE(footer_callbacks ? "with on_configure/on_quit" : "on_action only");
    Calls calls;
    auto menu = build_gtk_menu(sample_nodes(), calls.options(footer_callbacks));
    Gtk::Menu* group = item_at(*menu, 1)->get_submenu();
    Gtk::Menu* corvane = item_at(*menu, 6)->get_submenu();

    // activate() runs the handlers without the menu being shown. In the group, "Deep" is at index
    // 2 because the separator takes index 1.
    item_at(*menu, 0)->activate();
    item_at(*group, 2)->activate();
    item_at(*menu, 0)->activate();
    item_at(*group, 0)->activate();
    item_at(*corvane, 0)->activate();
    item_at(*corvane, 1)->activate();
    item_at(*corvane, 1)->activate();

    // The repeated "left" shows that each activation is reported once, in order, and that repeats
    // are not merged.
    std::vector<std::string> expected = {"left", "deep", "left", "ab"};
    if (footer_callbacks) {
      EXPECT_EQ(calls.configure, 1);
      EXPECT_EQ(calls.quit, 2);
    } else {
      // Without callbacks of their own, the footer entries appear in the action list by id. In the
      // other case the comparison of the whole list below proves that they do not.
      expected.insert(expected.end(), {"__configure__", "__quit__", "__quit__"});
      EXPECT_EQ(calls.configure + calls.quit, 0);
    }
    EXPECT_EQ(calls.actions, expected);
  }
}

TEST(BuildGtkMenu, OnActionIsRequired) {
  // Only on_configure is set, which leaves on_action empty. The error comes while the menu is
  // built, not when an entry is first chosen.
  EXPECT_THROW_MSG(build_gtk_menu(sample_nodes(), {.on_configure = [] {}}), cvn::TypeError, "build_gtk_menu: on_action is required");
}

// ---------------------------------------------------------------- header rows

// The header style is installed once per process, by the first menu that
// has a header; whether that has happened depends on which cases ran before.
// So this case checks it in a process of its own: it runs this executable
// again with only itself selected, and that run does the checking.
constexpr const char* FRESH_PROCESS = "CVN_TEST_FRESH_PROCESS";

TEST(HeaderRows, StyleIsInstalledByTheFirstMenuWithAHeader) {
  // The variable tells the two runs apart. Without it the child would take this branch as well and
  // start another child, and so on.
  if (!g_getenv(FRESH_PROCESS)) {
    const std::string filter = "--gtest_filter=HeaderRows.StyleIsInstalledByTheFirstMenuWithAHeader";
    // This path names the running executable however it was started, so neither the working
    // directory nor PATH matters.
    gchar* argv[] = {const_cast<gchar*>("/proc/self/exe"), const_cast<gchar*>(filter.c_str()), nullptr};
    // g_environ_setenv works on the copy, takes over the array passed in and returns the one to
    // free, so a single g_strfreev is enough. This process's own environment stays as it was,
    // which keeps the later tests unaffected.
    gchar** env = g_environ_setenv(g_get_environ(), FRESH_PROCESS, "1", TRUE);
    gchar* out = nullptr;
    gint status = -1;
    GError* error = nullptr;
    const bool ran = g_spawn_sync(nullptr, argv, env, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out, nullptr,
                                  &status, &error);
    g_strfreev(env);
    // Copied before the buffer is freed. The pointer is still null if the child could not be
    // started.
    const std::string output = out ? out : "";
    g_free(out);
    ASSERT_TRUE(ran) << (error ? error->message : "");
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
    // A filter that matches no test also ends with status 0, for example after this case is
    // renamed. The summary line proves that the case really ran.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }

  ASSERT_FALSE(detail::header_css_installed()) << "a fresh process starts without the style";
  Calls calls;
  // A default header, an empty text and an empty list of rows all count as no header: no row is
  // added, so "Left half" stays at index 0, and the style is not installed.
  for (Header none : {Header(), Header(""), Header(std::vector<HeaderRow>{})}) {
    MenuOptions o = calls.options(false);
    o.header = none;
    auto menu = build_gtk_menu(sample_nodes(), o);
    EXPECT_FALSE(is_header(item_at(*menu, 0)));
    EXPECT_EQ(label_of(item_at(*menu, 0))->get_text(), "Left half");
    EXPECT_TRUE(menu->get_reserve_toggle_size());
  }
  EXPECT_FALSE(detail::header_css_installed());
  MenuOptions o = calls.options(false);
  o.header = "Title";
  auto menu = build_gtk_menu(sample_nodes(), o);
  EXPECT_TRUE(detail::header_css_installed());

  // The style really applies: an insensitive header row is drawn black on
  // grey, its label bold.
  Gtk::MenuItem* row = item_at(*menu, 0);
  auto ctx = row->get_style_context();
  Gdk::RGBA bg;
  // The getter is deprecated in GTK 3, so the compiler's warning is silenced for this one call.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  bg = ctx->get_background_color(Gtk::STATE_FLAG_INSENSITIVE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  EXPECT_NEAR(bg.get_red(), 0xa0 / 255.0, 1e-3);
  // The channels run from 0 to 1, so 0xa0 is 160 / 255, about 0.627. The tolerance absorbs
  // rounding.
  EXPECT_NEAR(bg.get_green(), 0xa0 / 255.0, 1e-3);
  EXPECT_NEAR(bg.get_blue(), 0xa0 / 255.0, 1e-3);
  // Colour and weight are read from the label, not the row, because the label draws the text. This
  // shows that the style reaches the row's child.
  auto label_ctx = label_of(row)->get_style_context();
  Gdk::RGBA fg = label_ctx->get_color(Gtk::STATE_FLAG_INSENSITIVE);
  EXPECT_EQ(fg.get_red(), 0.0);
  EXPECT_EQ(fg.get_green(), 0.0);
  EXPECT_EQ(fg.get_blue(), 0.0);
  EXPECT_EQ(fg.get_alpha(), 1.0);
  EXPECT_GE(label_ctx->get_font(Gtk::STATE_FLAG_INSENSITIVE).get_weight(), Pango::WEIGHT_BOLD);
}

TEST(HeaderRows, PlainRowsAndTwoSidedRows) {
  Calls calls;
  auto build = [&](Header h) {
    MenuOptions o = calls.options(false);
    o.header = std::move(h);
    return build_gtk_menu(sample_nodes(), o);
  };

  {  // one text: one plain row, taken literally
    auto menu = build("a_b <c> & x");
    auto kids = children(*menu);
    // One header row, a separator and the seven nodes make nine children, so the first node is at
    // index 2. With two rows there are ten and it moves to index 3.
    ASSERT_EQ(kids.size(), 9u);
    ASSERT_TRUE(is_header(item_at(*menu, 0)));
    Gtk::Label* label = label_of(item_at(*menu, 0));
    EXPECT_EQ(label->get_text(), "a_b <c> & x");
    EXPECT_FALSE(label->get_use_underline());
    EXPECT_FALSE(label->get_use_markup());
    EXPECT_TRUE(is_separator(kids[1]));
    EXPECT_FALSE(is_separator(kids[2]));
    EXPECT_EQ(label_of(item_at(*menu, 2))->get_text(), "Left half");
    // Only the level that has the header gives up the room for check marks. The submenu "Group",
    // now at index 3, keeps its own.
    EXPECT_FALSE(menu->get_reserve_toggle_size());
    EXPECT_TRUE(item_at(*menu, 2)->get_submenu() == nullptr);
    EXPECT_TRUE(item_at(*menu, 3)->get_submenu()->get_reserve_toggle_size());
  }
  {  // a sequence of two texts: two plain rows, never one two-sided row
    auto menu = build(std::vector<HeaderRow>{"a", "b"});
    auto kids = children(*menu);
    ASSERT_EQ(kids.size(), 10u);
    EXPECT_EQ(label_of(item_at(*menu, 0))->get_text(), "a");
    EXPECT_EQ(label_of(item_at(*menu, 1))->get_text(), "b");
    EXPECT_TRUE(is_header(item_at(*menu, 1)));
    EXPECT_TRUE(is_separator(kids[2]));
    EXPECT_FALSE(is_header(item_at(*menu, 3)));
  }
  {  // the geometry readout: two two-sided rows
    // With the origin at 0,0 and no frame extents, the bottom right corner has the same numbers as
    // the size, 1919 and 1079.
    auto menu = build(window_size_header(cvn::model::Rect(0, 0, 1919, 1079), cvn::model::Extents{}));
    auto kids = children(*menu);
    ASSERT_EQ(kids.size(), 10u);
    EXPECT_TRUE(is_separator(kids[2]));

    // Row 1 has an empty right text: the left label alone.
    auto* box1 = dynamic_cast<Gtk::Box*>(item_at(*menu, 0)->get_child());
    ASSERT_TRUE(box1);
    ASSERT_EQ(children(*box1).size(), 1u);
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(children(*box1)[0])->get_text(), "Window 1919×1079");

    Gtk::MenuItem* row2 = item_at(*menu, 1);
    EXPECT_TRUE(is_header(row2));
    auto* box = dynamic_cast<Gtk::Box*>(row2->get_child());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->get_orientation(), Gtk::ORIENTATION_HORIZONTAL);
    auto parts = children(*box);
    ASSERT_EQ(parts.size(), 3u);
    auto* left = dynamic_cast<Gtk::Label*>(parts[0]);
    auto* spacer = dynamic_cast<Gtk::Box*>(parts[1]);
    auto* right = dynamic_cast<Gtk::Label*>(parts[2]);
    ASSERT_TRUE(left && spacer && right);
    EXPECT_EQ(left->get_text(), "TL 0,0");
    EXPECT_EQ(left->get_xalign(), 0.0f);
    EXPECT_FALSE(box->child_property_expand(*left).get_value());
    int w = 0, h = 0;
    spacer->get_size_request(w, h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, -1);
    // Only the spacer expands, so it takes the spare width and pushes the right label to the edge.
    // Its requested width of 32 keeps the two texts apart when there is no spare width, and the
    // height of -1 requests nothing.
    EXPECT_TRUE(box->child_property_expand(*spacer).get_value());
    EXPECT_TRUE(box->child_property_fill(*spacer).get_value());
    EXPECT_EQ(right->get_text(), "BR 1919,1079");
    EXPECT_EQ(right->get_xalign(), 1.0f);
    EXPECT_FALSE(box->child_property_expand(*right).get_value());
  }
}

// ---------------------------------------------------------------- from the keyboard

void pump_for(std::chrono::milliseconds d) {
  // Runs the main loop for a fixed time and waits for no condition, so callers check the state
  // themselves afterwards. The inner loop handles what is pending without blocking, and the short
  // sleep keeps the outer one from spinning.
  const auto until = std::chrono::steady_clock::now() + d;
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A popped-up menu, a real key press through the X server: the underlined
// letter activates its item, and "_" activates nothing.
TEST(KeyboardActivation, MnemonicKeyActivatesTheItemInAPoppedUpMenu) {
  Gtk::Window anchor;
  anchor.set_default_size(200, 100);
  anchor.move(50, 50);
  anchor.show_all();
  pump_for(std::chrono::milliseconds(200));

  // The letter "b" belongs to "A&B" inside the closed "Group" submenu, so at the top level it must
  // do nothing, although "a_b" contains that letter. Of the three keys only "h" has an entry at
  // this level.
  for (bool forced : {false, true})
  for (const char* key : {"b", "underscore", "h"}) {
    SCOPED_TRACE(std::string(key) + (forced ? " (forced underline)" : ""));
    Calls calls;
    MenuOptions o = calls.options(true);
    o.force_underline = forced;
    o.header = window_size_header(cvn::model::Rect(1, 2, 3, 4), cvn::model::Extents{});
    auto menu = build_gtk_menu(sample_nodes(), o);
    menu->popup_at_widget(&anchor, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
    pump_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(menu->get_mapped());

    // xdotool sends the key through the X server, so it reaches the open menu as a user's key
    // press would. The casts are there because g_spawn_sync takes an array of non-const strings.
    gchar* argv[] = {const_cast<gchar*>("xdotool"), const_cast<gchar*>("key"), const_cast<gchar*>(key), nullptr};
    gint status = -1;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                             &status, nullptr));
    // This is the raw wait status; 0 means a normal exit with code 0.
    ASSERT_EQ(status, 0);
    pump_for(std::chrono::milliseconds(300));
    if (std::string(key) == "h")
      EXPECT_EQ(calls.actions, std::vector<std::string>{"left"});
    else
      EXPECT_TRUE(calls.actions.empty());
    // After "b" and "underscore" the menu is still up and has to be closed before the next round
    // builds its own.
    menu->popdown();
    pump_for(std::chrono::milliseconds(100));
  }
}

// Takes an X key name, such as "n" or "underscore", and gives the menu 300 ms to react. The ASSERT
// macros need a function that returns void, and a failure leaves only this function, not the
// calling test.
void press(const char* key) {
  gchar* argv[] = {const_cast<gchar*>("xdotool"), const_cast<gchar*>("key"), const_cast<gchar*>(key), nullptr};
  gint status = -1;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                           nullptr));
  ASSERT_EQ(status, 0);
  pump_for(std::chrono::milliseconds(300));
}

// Submenus built when opened: empty until the user opens one (or a D-Bus
// menu host activates its entry), then built once and kept, mnemonics and
// callbacks as in a menu built whole.
TEST(KeyboardActivation, SubmenusWhenOpenedAreBuiltAtTheirFirstOpening) {
  Gtk::Window anchor;
  anchor.set_default_size(200, 100);
  anchor.move(50, 50);
  anchor.show_all();
  pump_for(std::chrono::milliseconds(200));

  Calls calls;
  MenuOptions o = calls.options(false);
  o.force_underline = true;
  o.submenus_when_opened = true;
  const std::vector<Node> nodes = {
      Submenu("Outer", {Submenu("Inner", {Action("Deep", "deep", "d")}, "i"), Action("Near", "near", "n")}, "o"),
      Submenu("Empty", {}, "e"),
      Submenu("Bus", {Action("Far", "far", "f")}, "b"),
  };
  auto menu = build_gtk_menu(nodes, o);
  // The submenu object exists from the start and only its entries are missing, so this pointer
  // stays good through all the openings below.
  Gtk::Menu* outer = item_at(*menu, 0)->get_submenu();
  ASSERT_TRUE(outer);
  EXPECT_TRUE(children(*outer).empty());
  EXPECT_TRUE(children(*item_at(*menu, 1)->get_submenu()).empty());
  // A D-Bus menu exporter shows every submenu as it reads the menu: that
  // is no opening.
  outer->show();
  EXPECT_TRUE(children(*outer).empty());

  // The first round opens "Outer" and chooses "Near". The second opens "Outer" again, then "Inner"
  // for the first time, and chooses "Deep" in it. So a reopened level and a nested level built
  // late are both covered.
  for (const char* last : {"n", "d"}) {
    SCOPED_TRACE(last);
    menu->popup_at_widget(&anchor, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
    pump_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(menu->get_mapped());
    press("o");
    ASSERT_TRUE(outer->get_mapped());
    auto kids = children(*outer);
    ASSERT_EQ(kids.size(), 2u);  // built once, however often it opens
    for (Gtk::Widget* w : kids) EXPECT_TRUE(w->get_visible());
    EXPECT_EQ(label_of(item_at(*outer, 1))->get_label(), "<u>_N</u>ear");
    if (std::string(last) == "d") press("i");
    press(last);
    // Choosing an entry in a submenu closes the whole menu, not just that level.
    EXPECT_FALSE(menu->get_mapped());
    menu->popdown();
    pump_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(calls.actions, (std::vector<std::string>{"near", "deep"}));

  // A D-Bus menu host activates a submenu's entry before it shows the submenu.
  Gtk::MenuItem* bus = item_at(*menu, 2);
  // Activated without being shown, the entry still fills its submenu. The second activation must
  // leave one child, not two, which shows that the level is built only once.
  bus->activate();
  ASSERT_EQ(children(*bus->get_submenu()).size(), 1u);
  bus->activate();
  ASSERT_EQ(children(*bus->get_submenu()).size(), 1u);
  item_at(*bus->get_submenu(), 0)->activate();
  EXPECT_EQ(calls.actions.back(), "far");
}

void click_at(int x, int y) {
  // The argument array points into these strings, so they have to live until the program has run.
  const std::string xs = std::to_string(x), ys = std::to_string(y);
  // Moving and clicking go into one xdotool call, so the click follows the move to that place.
  gchar* argv[] = {const_cast<gchar*>("xdotool"), const_cast<gchar*>("mousemove"), const_cast<gchar*>(xs.c_str()),
                   const_cast<gchar*>(ys.c_str()), const_cast<gchar*>("click"), const_cast<gchar*>("1"), nullptr};
  gint status = -1;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                           nullptr));
  ASSERT_EQ(status, 0);
  pump_for(std::chrono::milliseconds(300));
}

// The middle of a shown item on the screen.
std::pair<int, int> centre_of(Gtk::MenuItem& item) {
  int x = 0, y = 0;
  // A menu item's toplevel is the popup window that holds it. That window's screen origin plus the
  // item's middle within it gives the point to click, so the menu must be shown when this is
  // called.
  item.get_toplevel()->get_window()->get_origin(x, y);
  int ix = 0, iy = 0;
  item.translate_coordinates(*item.get_toplevel(), item.get_allocated_width() / 2, item.get_allocated_height() / 2, ix,
                             iy);
  return {x + ix, y + iy};
}

std::vector<std::string> labels(Gtk::Menu& menu) {
  std::vector<std::string> out;
  for (Gtk::Widget* w : children(menu)) {
    auto* item = dynamic_cast<Gtk::MenuItem*>(w);
    // Anything without a label, such as a separator, becomes "-", so positions in the list match
    // positions in the menu.
    out.push_back(item && label_of(item) ? std::string(label_of(item)->get_text()) : std::string("-"));
  }
  return out;
}

// A level of a hundred entries shows thirty at a time, the rest under
// "More" (built when it opens); the footer stays on the first page, and the
// mnemonic keys of entries further down work from the first page.
TEST(LongLevels, PagesUnderMoreWithTheirKeysAndClicks) {
  Gtk::Window anchor;
  anchor.set_default_size(100, 20);
  anchor.move(0, 0);
  anchor.show_all();
  pump_for(std::chrono::milliseconds(200));

  std::vector<Node> nodes;
  for (int i = 0; i < 100; ++i) {
    // The keys sit at 3, 60 and 90 so that they fall on different pages. The first page holds
    // items 0 to 26, the second 27 to 55, the third 56 to 84 and the fourth the remaining 85 to
    // 99.
    const std::string m = i == 3 ? "a" : i == 60 ? "x" : i == 90 ? "z" : "";
    nodes.emplace_back(Action("Item " + std::to_string(i), "p" + std::to_string(i), m));
  }
  nodes.emplace_back(SEP);
  nodes.emplace_back(Action("Quit", std::string(QUIT_ID), "q"));
  for (const bool when_opened : {true, false}) {
    SCOPED_TRACE(when_opened ? "submenus when opened" : "built whole");
    Calls calls;
    MenuOptions o = calls.options(true);
    o.force_underline = true;
    o.submenus_when_opened = when_opened;
    auto menu = build_gtk_menu(nodes, o);
    std::vector<std::string> first = labels(*menu);
    // The page is full with 27 items, "More", the separator and "Quit": 27 + 1 + 2 = 30.
    ASSERT_EQ(first.size(), MAX_LEVEL_ENTRIES);
    EXPECT_EQ(first[0], "Item 0");
    EXPECT_EQ(first[26], "Item 26");
    EXPECT_EQ(first[27], "More");
    EXPECT_EQ(first[28], "-");
    EXPECT_EQ(first[29], "Quit");
    Gtk::MenuItem* more = item_at(*menu, 27);
    EXPECT_EQ(label_of(more)->get_label(), "<u>_M</u>ore");
    // Built on opening, the second page is still empty here; built whole, it already has its
    // entries.
    EXPECT_EQ(children(*more->get_submenu()).empty(), when_opened);

    const auto popup = [&] {
      menu->popup_at_widget(&anchor, Gdk::GRAVITY_SOUTH_WEST, Gdk::GRAVITY_NORTH_WEST, nullptr);
      pump_for(std::chrono::milliseconds(300));
      ASSERT_TRUE(menu->get_mapped());
    };
    // An entry of the first page, of the third and of the fourth; a key
    // nobody has leaves the menu up.
    for (const char* key : {"a", "x", "z", "w"}) {
      SCOPED_TRACE(key);
      popup();
      press(key);
      // "x" and "z" choose entries whose pages were not opened by hand, and the menu closes as it
      // does for "a".
      EXPECT_EQ(menu->get_mapped(), std::string(key) == "w");
      menu->popdown();
      pump_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(calls.actions, (std::vector<std::string>{"p3", "p60", "p90"}));

    // Clicked open, page by page: the entries in order, each page thirty
    // at most.
    popup();
    // The position is taken again each time a page is shown, since it depends on where that popup
    // was placed.
    const auto [mx, my] = centre_of(*more);
    click_at(mx, my);
    Gtk::Menu* second = more->get_submenu();
    ASSERT_TRUE(second->get_mapped());
    std::vector<std::string> page2 = labels(*second);
    // Later pages do not repeat the separator and "Quit", so 29 items and "More" fit: 27 + 29 = 56
    // is the first item of the third page.
    ASSERT_EQ(page2.size(), MAX_LEVEL_ENTRIES);
    EXPECT_EQ(page2[0], "Item 27");
    EXPECT_EQ(page2[28], "Item 55");
    EXPECT_EQ(page2[29], "More");
    Gtk::MenuItem* more2 = item_at(*second, 29);
    const auto [nx, ny] = centre_of(*more2);
    click_at(nx, ny);
    Gtk::Menu* third = more2->get_submenu();
    ASSERT_TRUE(third->get_mapped());
    std::vector<std::string> page3 = labels(*third);
    ASSERT_EQ(page3.size(), MAX_LEVEL_ENTRIES);
    EXPECT_EQ(page3.front(), "Item 56");
    EXPECT_EQ(page3[28], "Item 84");
    // The third page starts at item 56, so index 2 is "Item 58" and the click must report "p58".
    const auto [ix, iy] = centre_of(*item_at(*third, 2));
    click_at(ix, iy);
    EXPECT_FALSE(menu->get_mapped());
    EXPECT_EQ(calls.actions.back(), "p58");
    // The footer's own callback, from the first page.
    popup();
    press("q");
    // Calls is new for each of the two modes, so the count is 1 in both. The entry reaches on_quit
    // because the options were made with the footer callbacks.
    EXPECT_EQ(calls.quit, 1);
    menu->popdown();
    pump_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // gtk_init ends the process when it cannot open a display, so no test runs without one.
  gtk_init(&argc, &argv);
  // No Gtk::Main object is created here, so the gtkmm type wrappers are registered by hand. The
  // helpers need them: their dynamic_casts work only if GTK's objects come back as the right gtkmm
  // classes.
  Gtk::Main::init_gtkmm_internals();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
