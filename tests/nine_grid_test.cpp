// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The anchor picker as a real GTK widget on the test's own X server.
#include <array>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtkmm/radiobutton.h>
#include <gtkmm/window.h>

#include "cvn/gtk/nine_grid.hpp"
#include "cvn/core/preset.hpp"
#include "dialogs_gtk_support.hpp"

namespace {

using cvn::gui::NineGrid;

// One expected button of the picker: the anchor name that selects it, the text it shows, and its
// column and row in the grid. The tests find buttons through this table, so a changed layout or
// label shows up as a failed lookup or comparison.
struct Cell {
  const char* anchor;
  const char* label;
  int column;
  int row;
};
// Row by row from the top left, in the order of cvn::model::ANCHORS, which the first test compares
// index by index. Index 5, for example, is "center-right" at column 2, row 1.
constexpr std::array<Cell, 9> CELLS = {{
    {"top-left", "TL", 0, 0},
    {"top-center", "TC", 1, 0},
    {"top-right", "TR", 2, 0},
    {"center-left", "CL", 0, 1},
    {"center", "C", 1, 1},
    {"center-right", "CR", 2, 1},
    {"bottom-left", "BL", 0, 2},
    {"bottom-center", "BC", 1, 2},
    {"bottom-right", "BR", 2, 2},
}};

// Null when the cell is empty or holds another kind of widget, as dynamic_cast gives null in both
// cases.
Gtk::RadioButton* button_at(NineGrid& grid, int column, int row) {
  return dynamic_cast<Gtk::RadioButton*>(grid.get_child_at(column, row));
}

Gtk::RadioButton* button_for(NineGrid& grid, const std::string& anchor) {
  for (const auto& c : CELLS) {
    if (anchor == c.anchor) return button_at(grid, c.column, c.row);
  }
  // Callers dereference the result without a check, so they must pass a name that is in CELLS.
  return nullptr;
}

// The labels of the pressed buttons, in grid order.
std::vector<std::string> pressed(NineGrid& grid) {
  std::vector<std::string> out;
  for (const auto& c : CELLS) {
    auto* b = button_at(grid, c.column, c.row);
    // Every pressed button is collected, not just the first. Comparing the result with a
    // one-element vector therefore checks both that the right button is down and that no other is.
    if (b != nullptr && b->get_active()) out.push_back(b->get_label());
  }
  return out;
}

// Counts the callback's calls and keeps their arguments.
struct Calls {
  std::vector<std::string> names;
  // The returned function keeps a pointer to this object, so a Calls must stay where it is and
  // outlive the grid. The tests declare it before the grid, which makes it the later of the two to
  // be destroyed.
  NineGrid::ChangeFn fn() {
    return [this](const std::string& name) { names.push_back(name); };
  }
};

TEST(NineGrid, LaysOutTheNineAnchorsAsOneGroupOfToggleButtons) {
  NineGrid grid;
  EXPECT_EQ(grid.get_column_spacing(), 2u);
  EXPECT_EQ(grid.get_row_spacing(), 2u);
  EXPECT_EQ(grid.get_children().size(), 9u);

  // The members of a GTK radio group share one list, so comparing list pointers is enough to prove
  // that two buttons belong together. The list belongs to the buttons and is not freed here.
  GSList* group = nullptr;
  for (std::size_t i = 0; i < CELLS.size(); ++i) {
    const Cell& c = CELLS[i];
    SCOPED_TRACE(c.anchor);
    // The cell follows from the name's place in ANCHORS.
    ASSERT_EQ(cvn::model::ANCHORS[i], c.anchor);
    // Three names to a row: i = 7, "bottom-center", gives column 7 % 3 = 1 and row 7 / 3 = 2.
    EXPECT_EQ(c.column, static_cast<int>(i % 3));
    EXPECT_EQ(c.row, static_cast<int>(i / 3));
    Gtk::RadioButton* b = button_at(grid, c.column, c.row);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->get_label(), c.label);
    // For a toggle button the mode says whether a separate indicator is drawn. False means the
    // button looks like an ordinary one that stays pressed.
    EXPECT_FALSE(b->get_mode()) << "drawn with a radio indicator";
    // These child properties of the grid count cells, not pixels, so 1 and 1 mean that no button
    // spans its neighbours.
    int width = 0, height = 0;
    gtk_container_child_get(GTK_CONTAINER(grid.gobj()), GTK_WIDGET(b->gobj()), "width", &width, "height", &height,
                            nullptr);
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 1);
    GSList* g = gtk_radio_button_get_group(b->gobj());
    EXPECT_EQ(g_slist_length(g), 9u);
    if (group == nullptr) group = g;
    EXPECT_EQ(g, group) << "not in the first button's group";
  }
  EXPECT_EQ(pressed(grid), std::vector<std::string>{"C"});
  EXPECT_EQ(grid.get_anchor(), "center");
}

TEST(NineGrid, ConstructionSelectsAKnownAnchorOrCenterAndNeverCallsBack) {
  struct Case {
    const char* anchor;
    const char* selected;
    const char* label;
  };
  // Names match exactly: another case or a leading space makes a name unknown. For an unknown name
  // get_anchor() reports "center", not the text that was passed in.
  const std::vector<Case> cases = {
      {"bottom-right", "bottom-right", "BR"},
      {"top-left", "top-left", "TL"},  // the group's first button
      {"center", "center", "C"},
      {"center-right", "center-right", "CR"},
      {"Bottom-Right", "center", "C"},
      {"TOP-LEFT", "center", "C"},
      {"keep", "center", "C"},
      {"", "center", "C"},
      {" top-left", "center", "C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.anchor);
    Calls calls;
    NineGrid grid(c.anchor, calls.fn());
    EXPECT_EQ(grid.get_anchor(), c.selected);
    EXPECT_EQ(pressed(grid), std::vector<std::string>{c.label});
    // The first button of a new radio group starts out active, so selecting another one during
    // construction toggles buttons. None of that may reach the callback.
    EXPECT_TRUE(calls.names.empty());
  }
}

TEST(NineGrid, SetAnchorMovesTheSelectionAndCallsBackOnce) {
  Calls calls;
  NineGrid grid("center", calls.fn());

  grid.set_anchor("top-left");
  // Moving the selection changes two buttons, the one released and the one pressed. A single name
  // in the list shows that only the newly pressed one is reported.
  EXPECT_EQ(calls.names, std::vector<std::string>{"top-left"});
  EXPECT_EQ(grid.get_anchor(), "top-left");
  EXPECT_EQ(pressed(grid), std::vector<std::string>{"TL"});

  // Each anchor in turn, from code.
  for (const auto& c : CELLS) {
    // "top-left" is still selected from the step above and selecting it again would report
    // nothing, so the first cell is skipped and the other eight are real changes.
    if (grid.get_anchor() == c.anchor) continue;
    calls.names.clear();
    grid.set_anchor(c.anchor);
    EXPECT_EQ(calls.names, std::vector<std::string>{c.anchor});
    EXPECT_EQ(grid.get_anchor(), c.anchor);
    EXPECT_EQ(pressed(grid), std::vector<std::string>{c.label});
  }
}

TEST(NineGrid, SetAnchorIgnoresTheSelectedAndUnknownNames) {
  Calls calls;
  NineGrid grid("center-left", calls.fn());
  // The selected name comes first, then names that differ by case or a trailing space, and finally
  // "TL", which is a label and not an anchor name.
  for (const char* name : {"center-left", "keep", "", "Center", "TOP-LEFT", "top-left ", "TL"}) {
    SCOPED_TRACE(name);
    grid.set_anchor(name);
    EXPECT_TRUE(calls.names.empty());
    EXPECT_EQ(grid.get_anchor(), "center-left");
    EXPECT_EQ(pressed(grid), std::vector<std::string>{"CL"});
  }
}

TEST(NineGrid, WorksWithoutACallback) {
  NineGrid grid;
  grid.set_anchor("bottom-center");
  // clicked() emits the button's signal directly, so the grid needs no window and no pointer here.
  button_for(grid, "top-right")->clicked();
  EXPECT_EQ(grid.get_anchor(), "top-right");
  EXPECT_EQ(pressed(grid), std::vector<std::string>{"TR"});
}

TEST(NineGrid, ClickOnAnotherCellSelectsItAndOnThePressedCellDoesNothing) {
  Calls calls;
  NineGrid grid("center", calls.fn());

  button_for(grid, "bottom-center")->clicked();
  EXPECT_EQ(calls.names, std::vector<std::string>{"bottom-center"});
  EXPECT_EQ(grid.get_anchor(), "bottom-center");
  EXPECT_EQ(pressed(grid), std::vector<std::string>{"BC"});

  button_for(grid, "bottom-center")->clicked();
  EXPECT_EQ(calls.names.size(), 1u);
  EXPECT_EQ(pressed(grid), std::vector<std::string>{"BC"});
}

// Presses the middle of a shown button with the pointer, through the X server.
bool real_click(Gtk::Window& top, Gtk::Widget& button) {
  int ox = 0, oy = 0, tx = 0, ty = 0;
  // The middle in screen coordinates is the window's origin plus the button's offset in it plus
  // half the button's size: 40 + 30 + 20 / 2 = 80. The window must be realized, or it has no GDK
  // window to ask.
  top.get_window()->get_origin(ox, oy);
  if (!button.translate_coordinates(top, 0, 0, tx, ty)) return false;
  const auto a = button.get_allocation();
  return cvn_test::xdotool({"mousemove", std::to_string(ox + tx + a.get_width() / 2),
                            std::to_string(oy + ty + a.get_height() / 2), "click", "1"});
}

TEST(NineGrid, RealPointerClicks) {
  Calls calls;
  NineGrid grid("center", calls.fn());
  Gtk::Window top;
  top.add(grid);
  top.move(40, 40);
  top.show_all();
  // The button's position is only meaningful once it is on screen, so the click has to wait for
  // that.
  ASSERT_TRUE(cvn_test::spin_until([&] { return cvn_test::is_on_screen(*button_for(grid, "bottom-left")); }));
  cvn_test::flush();

  ASSERT_TRUE(real_click(top, *button_for(grid, "bottom-left")));
  ASSERT_TRUE(cvn_test::spin_until([&] { return !calls.names.empty(); }));
  EXPECT_EQ(calls.names, std::vector<std::string>{"bottom-left"});
  EXPECT_EQ(grid.get_anchor(), "bottom-left");
  EXPECT_EQ(pressed(grid), std::vector<std::string>{"BL"});

  // Clicking the pressed cell again leaves it pressed and reports nothing;
  // the click on the next cell proves the first one was handled.
  ASSERT_TRUE(real_click(top, *button_for(grid, "bottom-left")));
  ASSERT_TRUE(real_click(top, *button_for(grid, "top-right")));
  ASSERT_TRUE(cvn_test::spin_until([&] { return calls.names.size() >= 2; }));
  cvn_test::flush();
  EXPECT_EQ(calls.names, (std::vector<std::string>{"bottom-left", "top-right"}));
  EXPECT_EQ(pressed(grid), std::vector<std::string>{"TR"});
  // Locals are destroyed in reverse order, so top goes before grid. Taking the grid out first
  // separates the two.
  top.remove();
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // GTK must be up before a test builds a widget. Without a display the run ends with 1 and is not
  // taken for a pass.
  if (!cvn_test::init_gtk()) {
    fprintf(stderr, "nine_grid_test: no display\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
