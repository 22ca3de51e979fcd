// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The menu model: node values, mnemonic assignment, underline labels, the
// preset trees and the geometry readout.
#include "cvn/core/menu.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <unordered_set>

#include "cvn/core/errors.hpp"
#include "expect_throw_msg.hpp"

namespace cvn::input {
void PrintTo(const Node& n, std::ostream* os) { *os << repr(n); }
void PrintTo(const Page& p, std::ostream* os) { *os << repr(p); }
}  // namespace cvn::input

namespace {

using namespace cvn::input;
using cvn::model::Config;
using cvn::model::Extents;
using cvn::model::Preset;
using cvn::model::Px;
using cvn::model::Rect;

// The last character is the single code point U+2026, not three full stops, and the label has to
// match exactly.
const std::string CONFIGURE = "Configure\u2026";

// Only id and name are required. A preset without a group belongs at the top level of the menu,
// and one without a mnemonic leaves the letter to automatic assignment.
Preset preset(std::string id, std::string name, std::optional<std::string> group = std::nullopt,
              std::optional<std::string> mnemonic = std::nullopt, bool is_template = false) {
  return Preset({.id = std::move(id),
                 .name = std::move(name),
                 .group = std::move(group),
                 .mnemonic = std::move(mnemonic),
                 .is_template = is_template});
}

// ---------------------------------------------------------------- node values

TEST(MenuNodes, CompareHashAndPrintByValue) {
  // The two submenus differ only in how the separator is made: the shared SEP constant against a
  // fresh Separator. Both must count as the same value.
  const Submenu a("Halves", {Action("Top", "top", "t"), SEP}, "h");
  const Submenu b("Halves", {Action("Top", "top", "t"), Separator{}}, "h");
  EXPECT_EQ(a, b);
  // Equal nodes must hash equally, or the unordered_set further down could keep both.
  EXPECT_EQ(std::hash<Submenu>{}(a), std::hash<Submenu>{}(b));
  // A difference deep in a child is enough to make the parents unequal, and node comparison
  // respects the case of a mnemonic, although clash detection does not.
  EXPECT_NE(a, Submenu("Halves", {Action("Top", "top", "T"), SEP}, "h"));
  EXPECT_NE(a, Submenu("Halves", {Action("Top", "top", "t")}, "h"));
  EXPECT_NE(a, a.with_mnemonic("x"));
  // with_mnemonic and with_items return changed copies. The original keeps its own values, which
  // is why the next line can still expect "h" from it.
  EXPECT_EQ(a.with_mnemonic("x").items(), a.items());
  EXPECT_EQ(a.with_items({}).mnemonic(), "h");
  EXPECT_EQ(Separator{}, SEP);

  // Equal nodes collapse in a hashed set; different kinds never compare equal.
  std::unordered_set<Node> set{Node(a), Node(b), Node(SEP), Node(Separator{}), Node(Action("Top", "top", "t")),
                               Node(Submenu("Top", {}, "t"))};
  // Six nodes go in. The two Halves submenus collapse into one and so do the two separators; the
  // action and the submenu that share the label "Top" and the mnemonic "t" stay apart, which
  // leaves 4.
  EXPECT_EQ(set.size(), 4u);
  EXPECT_NE(Node(Action("x", "x")), Node(Submenu("x", {})));

  // An empty mnemonic is still printed, as a pair of quotes, so that a missing mnemonic is visible
  // in test output.
  EXPECT_EQ(repr(Action("Left", "left")), "Action(label='Left', action_id='left', mnemonic='')");
  EXPECT_EQ(repr(Node(a)),
            "Submenu(label='Halves', items=(Action(label='Top', action_id='top', mnemonic='t'), Separator()), "
            "mnemonic='h')");
  // A label with an apostrophe switches to double quotes, and a single item is followed by a
  // comma, as in a Python tuple.
  EXPECT_EQ(repr(Submenu("It's", {SEP})), "Submenu(label=\"It's\", items=(Separator(),), mnemonic='')");
  EXPECT_EQ(repr(Submenu("E", {})), "Submenu(label='E', items=(), mnemonic='')");
}

// ---------------------------------------------------------------- underline_label

TEST(UnderlineLabel, MarksTheFirstCaseInsensitiveMatch) {
  struct Case {
    std::string label, mnemonic, expected;
  };
  // Underscores of the label are doubled so that GTK shows them literally, then one more is put
  // before the match. "my_preset" with "p" becomes "my__" plus "_p" plus "reset", hence three in a
  // row. Without a match the mnemonic is appended in brackets, in the case it was given.
  const Case cases[] = {
      {"Left Half", "h", "Left _Half"},
      {"Left Half", "H", "Left _Half"},
      {"my_preset", "p", "my___preset"},
      {"Quit", "x", "Quit (_x)"},
      {"Quit", "X", "Quit (_X)"},
      {"a_b", "", "a__b"},
      {"", "q", " (_q)"},
      {"", "", ""},
      {"Ärger", "ä", "_Ärger"},
      {"ä_ö", "Ö", "ä___ö"},
      // U+0130 lower-cases to two code points; the mark still lands before
      // the character that matched, never one place late or past the end.
      {"İstanbul Kiosk", "k", "İstanbul _Kiosk"},
      {"İzmir", "İ", "_İzmir"},
      {"İ", "\u0307", "_İ"},
      {"xİy", "y", "xİ_y"},
      // "_" cannot be a GTK mnemonic: nothing is marked, and no "(_)" is added.
      {"a_b", "_", "a__b"},
      {"ab", "_", "ab"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(underline_label(c.label, c.mnemonic), c.expected) << c.label << " / " << c.mnemonic;
  // Leaving the mnemonic out is the same as passing an empty one: the underscore is escaped and
  // nothing is marked.
  EXPECT_EQ(underline_label("a_b"), "a__b");
}

// ---------------------------------------------------------------- assign_mnemonics

TEST(AssignMnemonics, ExplicitOnesAreReservedBeforeAutomaticOnes) {
  // "A" clashes with "a" because case is ignored, yet Apple keeps its explicit choice and is only
  // reported. Avocado has to skip the taken "a" and gets the next letter of its label, "v".
  const auto r = assign_mnemonics({Action("Alpha", "1", "a"), Action("Apple", "2", "A"), Action("Avocado", "3")});
  EXPECT_EQ(r.nodes, (std::vector<Node>{Action("Alpha", "1", "a"), Action("Apple", "2", "A"),
                                        Action("Avocado", "3", "v")}));
  // A conflict names the later entry and its mnemonic as written, not the entry that held the
  // letter first.
  EXPECT_EQ(r.conflicts, (std::vector<ConflictPair>{{"Apple", "A"}}));

  // 'Lower' claims 'l' explicitly even though it comes second.
  const auto r2 = assign_mnemonics({Action("Left", "1"), Action("Lower", "2", "L")});
  // Left would take "l" if entries were handled strictly in order. Since Lower's explicit "L" is
  // reserved first, Left falls back to "e".
  EXPECT_EQ(r2.nodes, (std::vector<Node>{Action("Left", "1", "e"), Action("Lower", "2", "L")}));
  EXPECT_TRUE(r2.conflicts.empty());

  // With three entries on one letter the first is not reported, but each later one is, including
  // "z" whose spelling equals the first.
  const auto r3 = assign_mnemonics({Action("x", "1", "a"), Action("y", "2", "A"), Action("z", "3", "a")});
  EXPECT_EQ(r3.conflicts, (std::vector<ConflictPair>{{"y", "A"}, {"z", "a"}}));
}

TEST(AssignMnemonics, CandidatesAreUnusedAsciiLettersAndDigits) {
  // "Ab" finds both of its letters taken and "--" has no candidate, so both stay without a
  // mnemonic, as does the empty label. "Ärger" skips the non-ASCII first letter and takes "r";
  // "3D" may use its digit.
  const auto r = assign_mnemonics({Action("ab", "1", "a"), Action("AB", "2", "b"), Action("Ab", "3"),
                                   Action("--", "4"), Action("Ärger", "5"), Action("3D", "6"), Action("", "7")});
  EXPECT_EQ(r.nodes, (std::vector<Node>{Action("ab", "1", "a"), Action("AB", "2", "b"), Action("Ab", "3"),
                                        Action("--", "4"), Action("Ärger", "5", "r"), Action("3D", "6", "3"),
                                        Action("", "7")}));
  // An unmarked label then only has its underscores doubled.
  EXPECT_EQ(underline_label("A_b", std::get<Action>(r.nodes[2]).mnemonic()), "A__b");
}

TEST(AssignMnemonics, EachSubmenuIsALevelOfItsOwn) {
  // Top and Tools clash on "t" and File and Fog on "f" at the root. Y and b clash inside their own
  // submenus, one and two levels down.
  const std::vector<Node> tree = {
      Action("Top", "t1", "t"),
      Submenu("File", {Action("Find", "find"), Action("X", "x1", "q"), Action("Y", "y1", "Q")}, "f"),
      SEP,
      Submenu("Tools", {Submenu("Deep", {Action("a", "a1", "z"), Action("b", "b1", "z")})}, "T"),
      Action("Fog", "fog", "F"),
  };
  const auto r = assign_mnemonics(tree);
  // Find gets "f" although its parent File already uses it, because letters are only compared
  // within one level. Deep is alone in Tools and gets "d". Explicit mnemonics stay as given even
  // where they clash.
  const std::vector<Node> expected = {
      Action("Top", "t1", "t"),
      Submenu("File", {Action("Find", "find", "f"), Action("X", "x1", "q"), Action("Y", "y1", "Q")}, "f"),
      SEP,
      Submenu("Tools", {Submenu("Deep", {Action("a", "a1", "z"), Action("b", "b1", "z")}, "d")}, "T"),
      Action("Fog", "fog", "F"),
  };
  EXPECT_EQ(r.nodes, expected);
  // The level's own clashes first, then those inside its submenus, depth first.
  EXPECT_EQ(r.conflicts, (std::vector<ConflictPair>{{"Tools", "T"}, {"Fog", "F"}, {"Y", "Q"}, {"b", "z"}}));

  // Resolving again changes nothing.
  EXPECT_EQ(assign_mnemonics(r.nodes), r);

  // Separators take no mnemonic and pass through unchanged, so a level made only of them resolves
  // to itself.
  const std::vector<Node> seps = {SEP, SEP};
  EXPECT_EQ(assign_mnemonics(seps), (Resolved{seps, {}}));
}

// ---------------------------------------------------------------- long levels

std::vector<Node> actions(int from, int to, const std::string& mnemonic = "") {
  std::vector<Node> out;
  for (int i = from; i < to; ++i) out.emplace_back(Action("P" + std::to_string(i), "p" + std::to_string(i), mnemonic));
  return out;
}

std::vector<Node> join(std::vector<std::vector<Node>> parts) {
  std::vector<Node> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(PageOf, ALongLevelShowsItsFirstEntriesThenMoreThenItsFooter) {
  const std::vector<Node> footer = {SEP, Action("Quit", "__quit__", "q")};
  struct Case {
    const char* what;
    std::vector<Node> level;
    Page expected;
  };
  const Case cases[] = {
      {"short enough", actions(0, 6), {actions(0, 6), std::nullopt}},
      {"one too many", actions(0, 7), {join({actions(0, 5), {Submenu("More", actions(5, 7), "m")}}), 5}},
      {"the footer stays",
       join({actions(0, 10), footer}),
       {join({actions(0, 3), {Submenu("More", actions(3, 10), "m")}, footer}), 3}},
      // A footer that would leave less than three entries and "More" is paged
      // with the rest.
      {"a long footer is no footer",
       join({actions(0, 4), {SEP}, actions(4, 8)}),
       {join({actions(0, 4), {SEP}, {Submenu("More", actions(4, 8), "m")}}), 5}},
      {"More takes an unused key",
       join({actions(0, 6), {Action("Om", "om", "O"), Action("Em", "em", "m")}}),
       {join({actions(0, 5), {Submenu("More", join({actions(5, 6), {Action("Om", "om", "O"), Action("Em", "em", "m")}}),
                                      "r")}}),
        5}},
      {"or none",
       join({{Action("a", "a", "m"), Action("b", "b", "o"), Action("c", "c", "R"), Action("d", "d", "e")}, actions(4, 7)}),
       {join({{Action("a", "a", "m"), Action("b", "b", "o"), Action("c", "c", "R"), Action("d", "d", "e")},
              actions(4, 5), {Submenu("More", actions(5, 7), "")}}),
        5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Page page = page_of(c.level, 6);
    EXPECT_EQ(page, c.expected) << repr(page);
    EXPECT_LE(page.nodes.size(), 6u);
    EXPECT_EQ(std::hash<Page>{}(page), std::hash<Page>{}(c.expected));
  }
  // A level of the default size: the whole rest under one "More", paged
  // again when it is shown.
  const Page big = page_of(actions(0, 500));
  ASSERT_EQ(big.nodes.size(), MAX_LEVEL_ENTRIES);
  EXPECT_EQ(std::get<Submenu>(big.nodes.back()).items(), actions(MAX_LEVEL_ENTRIES - 1, 500));
  EXPECT_EQ(repr(page_of(actions(0, 1), 4)), "Page(nodes=(Action(label='P0', action_id='p0', mnemonic=''),), more=None)");
  EXPECT_THROW_MSG(page_of(actions(0, 9), 3), cvn::ValueError, "a menu page needs room for at least 4 entries, not 3");
}

TEST(PageOf, HasMnemonicLooksAtTheLevelItselfIgnoringCase) {
  const std::vector<Node> level = {Action("Left", "l", "L"), Submenu("Group", {Action("Deep", "d", "d")}, "g"), SEP,
                                   Action("Under", "u", "_"), Action("Ärger", "a", "Ä")};
  for (const char* yes : {"l", "L", "g", "ä"}) EXPECT_TRUE(has_mnemonic(level, yes)) << yes;
  for (const char* no : {"d", "_", "", "x"}) EXPECT_FALSE(has_mnemonic(level, no)) << no;
}

// ---------------------------------------------------------------- preset trees

Config halves_config() {
  // The presets of Halves are deliberately scattered, and one writes the group with blanks around
  // it, which must be trimmed. The two templates must not appear, so "Templates/Only" yields no
  // submenu at all.
  Config c;
  c.presets = {
      preset("left", "Left"),
      preset("top", "Top", "Halves", "t"),
      preset("quarter", "Quarter", "Halves/Corners"),
      preset("right", "Right", std::nullopt, "R"),
      preset("bottom", "Bottom", " Halves "),
      preset("seed", "Seed", "Halves", std::nullopt, true),
      preset("ghost", "Ghost", "Templates/Only", std::nullopt, true),
  };
  // Keys are full group paths, so "Halves/Corners" sets the letter of the nested submenu. An entry
  // for a group that has no presets must do no harm.
  c.group_mnemonics = {{"Halves", "h"}, {"Halves/Corners", "o"}, {"Unused", "u"}};
  return c;
}

TEST(PresetTrees, PopupAndTrayFollowConfigurationOrder) {
  const Config c = halves_config();
  // Halves stands where its first preset is configured, between Left and Right, and also collects
  // Bottom, which comes after Right. Within it the Corners submenu precedes the actions.
  const std::vector<Node> presets = {
      Action("Left", "left", "l"),
      Submenu("Halves",
              {Submenu("Corners", {Action("Quarter", "quarter", "q")}, "o"), Action("Top", "top", "t"),
               Action("Bottom", "bottom", "b")},
              "h"),
      Action("Right", "right", "R"),
  };
  // The popup folds its footer into a submenu. That submenu is a level of its own, so Configure
  // can have "c" although the submenu itself uses "c" one level up.
  std::vector<Node> popup = presets;
  popup.insert(popup.end(), {SEP, Submenu("Corvane",
                                          {Action(CONFIGURE, "__configure__", "c"), Action("Quit", "__quit__", "q")},
                                          "c")});
  EXPECT_EQ(build_action_menu(c), popup);

  // The tray menu has the same presets, but its footer entries stand directly at the top level and
  // share its letters.
  std::vector<Node> tray = presets;
  tray.insert(tray.end(), {SEP, Action(CONFIGURE, "__configure__", "c"), Action("Quit", "__quit__", "q")});
  EXPECT_EQ(build_full_menu(c), tray);
  EXPECT_TRUE(mnemonic_conflicts(c).empty());
  EXPECT_EQ(CONFIGURE_ID, "__configure__");
  EXPECT_EQ(QUIT_ID, "__quit__");
}

TEST(PresetTrees, EmptyConfigurationKeepsSeparatorAndFooter) {
  // The template has both a group and a mnemonic, to show that neither leaves a trace in the menu.
  Config only_templates;
  only_templates.presets = {preset("t", "T", "G", "g", true)};
  for (const Config& c : {Config{}, only_templates}) {
    // With no presets to show, the separator still leads the menu, so code that indexes entries
    // finds the footer after it in both cases.
    EXPECT_EQ(build_action_menu(c),
              (std::vector<Node>{SEP, Submenu("Corvane",
                                              {Action(CONFIGURE, "__configure__", "c"),
                                               Action("Quit", "__quit__", "q")},
                                              "c")}));
    EXPECT_EQ(build_full_menu(c), (std::vector<Node>{SEP, Action(CONFIGURE, "__configure__", "c"),
                                                     Action("Quit", "__quit__", "q")}));
    EXPECT_TRUE(mnemonic_conflicts(c).empty());
  }
}

TEST(PresetTrees, FooterCompetesWithPresetMnemonics) {
  Config c;
  // The explicit "c" takes the letter that both the popup's footer submenu and the tray's
  // Configure entry would otherwise get.
  c.presets = {preset("cascade", "Cascade", std::nullopt, "c")};
  const auto popup = build_action_menu(c);
  // One preset, the separator and the footer submenu. The assertion stops the test before index 2
  // is used on a shorter menu.
  ASSERT_EQ(popup.size(), 3u);
  const auto& corvane = std::get<Submenu>(popup[2]);
  // The footer submenu moves on to its second letter, "o", while Configure inside it keeps "c"
  // because the preset is on another level.
  EXPECT_EQ(corvane.mnemonic(), "o");
  EXPECT_EQ(std::get<Action>(corvane.items()[0]).mnemonic(), "c");
  EXPECT_EQ(std::get<Action>(corvane.items()[1]).mnemonic(), "q");
  const auto tray = build_full_menu(c);
  // In the tray Configure competes with the preset directly and so gets "o" itself. Index 1 is the
  // separator.
  EXPECT_EQ(tray[2], Node(Action(CONFIGURE, "__configure__", "o")));
  EXPECT_EQ(tray[3], Node(Action("Quit", "__quit__", "q")));
}

TEST(PresetTrees, SubgroupsComeBeforeTheLevelsOwnActions) {
  Config c;
  // Groups appear in mixed order, with blanks around a slash and with a difference in case, to fix
  // how paths are split, merged and ordered.
  c.presets = {preset("top", "Top", "Halves", "t"), preset("q", "Quarter", "Halves/Corners"),
               preset("max", "Max", std::nullopt, "m"), preset("misc", "Misc one", "Misc"),
               preset("a", "In A", "A"), preset("ab", "In AB", "A/B"), preset("ab2", "In AB too", "A / B"),
               preset("w1", "W1", "Work"), preset("w2", "W2", "work")};
  // Corners keeps "T" although the spaced spelling of the same path is also listed with "z".
  c.group_mnemonics = {{"Halves/Corners", "T"}, {"Misc", "M"}, {"Halves / Corners", "z"}};

  // The sub-group's submenu stands first in 'Halves', so 'Top' is the one reported.
  EXPECT_EQ(mnemonic_conflicts(c), (std::vector<ConflictPair>{{"Misc", "M"}, {"Top", "t"}}));

  const auto tree = build_full_menu(c);
  // Indexes up to 5 are used below: Halves, Max, Misc, A, Work and work, in the order in which
  // each first appears in the configuration.
  ASSERT_GE(tree.size(), 6u);
  const auto& halves = std::get<Submenu>(tree[0]);
  EXPECT_EQ(std::get<Submenu>(halves.items()[0]).label(), "Corners");
  EXPECT_EQ(std::get<Submenu>(halves.items()[0]).mnemonic(), "T");
  EXPECT_EQ(std::get<Action>(tree[1]).label(), "Max");
  EXPECT_EQ(std::get<Submenu>(tree[2]).label(), "Misc");

  // A preset of 'A' configured before those of 'A/B': 'B' still comes first,
  // and 'A / B' folds into 'A/B'.
  const auto& a = std::get<Submenu>(tree[3]);
  // Submenu B and the action "In A"; a third item would mean that "A / B" had become a group of
  // its own.
  ASSERT_EQ(a.items().size(), 2u);
  const auto& b = std::get<Submenu>(a.items()[0]);
  EXPECT_EQ(b.label(), "B");
  EXPECT_EQ(b.items().size(), 2u);
  EXPECT_EQ(std::get<Action>(a.items()[1]).label(), "In A");

  // Groups differing in case are separate.
  EXPECT_EQ(std::get<Submenu>(tree[4]).label(), "Work");
  EXPECT_EQ(std::get<Submenu>(tree[5]).label(), "work");
}

// ---------------------------------------------------------------- readout

TEST(WindowSizeHeader, TwoRowsOfOuterAndClientGeometry) {
  struct Case {
    Rect outer;
    Extents extents;
    std::string row1_left, row1_right, row2_left, row2_right;
  };
  // Extents are left, right, top, bottom. In the first case the client is 640-2-2 = 636 wide and
  // 480-30-2 = 448 high, and BR is the origin plus the size, 740,680. Client sizes stop at 0,
  // negative extents enlarge them, and the client text is blank whenever its size equals the
  // window's, even with extents of -2 and 2 that cancel out.
  const Case cases[] = {
      {Rect(100, 200, 640, 480), {2, 2, 30, 2}, "Window 640×480", "Client 636×448", "TL 100,200", "BR 740,680"},
      {Rect(100, 200, 640, 480), {0, 0, 0, 0}, "Window 640×480", "", "TL 100,200", "BR 740,680"},
      {Rect(0, 0, 640, 480), {0, 0, 30, 0}, "Window 640×480", "Client 640×450", "TL 0,0", "BR 640,480"},
      {Rect(0, 0, 10, 10), {8, 8, 30, 2}, "Window 10×10", "Client 0×0", "TL 0,0", "BR 10,10"},
      {Rect(0, 0, 0, 0), {2, 2, 30, 2}, "Window 0×0", "", "TL 0,0", "BR 0,0"},
      {Rect(0, 0, 640, 480), {-1, 0, 0, 0}, "Window 640×480", "Client 641×480", "TL 0,0", "BR 640,480"},
      {Rect(0, 0, 640, 480), {-2, 2, 0, 0}, "Window 640×480", "", "TL 0,0", "BR 640,480"},
      {Rect(-5, -30, 100, 50), {0, 0, 0, 0}, "Window 100×50", "", "TL -5,-30", "BR 95,20"},
  };
  for (const Case& c : cases) {
    // Row 0 holds the two sizes and row 1 the two corners; a blank client text stays in its place
    // as an empty string.
    const auto rows = window_size_header(c.outer, c.extents);
    EXPECT_EQ(rows[0], (HeaderPair{c.row1_left, c.row1_right})) << repr(c.outer);
    EXPECT_EQ(rows[1], (HeaderPair{c.row2_left, c.row2_right})) << repr(c.outer);
  }
  // "×" is U+00D7 with no blanks around it.
  EXPECT_EQ(window_size_header(Rect(0, 0, 1, 2), Extents{})[0].first, "Window 1\xc3\x97" "2");
}

TEST(WindowSizeHeader, ExtentsAsASequenceNeedExactlyFourValues) {
  const std::vector<Px> four = {2, 2, 30, 2}, three = {2, 2, 30}, five = {1, 2, 3, 4, 5};
  EXPECT_EQ(window_size_header(Rect(100, 200, 640, 480), four)[0].second, "Client 636×448");
  EXPECT_THROW_MSG(window_size_header(Rect(0, 0, 1, 1), three), cvn::ValueError, "frame extents must hold exactly four values (left, right, top, bottom), not 3");
  EXPECT_THROW_MSG(window_size_header(Rect(0, 0, 1, 1), five), cvn::ValueError, "frame extents must hold exactly four values (left, right, top, bottom), not 5");
  EXPECT_THROW_MSG(window_size_header(Rect(0, 0, 1, 1), std::span<const Px>{}), cvn::ValueError, "frame extents must hold exactly four values (left, right, top, bottom), not 0");
}

// The header the hotkey menu shows: a text makes one plain row (none when
// empty), pairs make two-sided rows; equal headers hash alike.
TEST(MenuHeader, RowsFromATextOrPairs) {
  EXPECT_TRUE(Header("").empty());
  EXPECT_EQ(Header(""), Header());
  EXPECT_EQ(Header("Note").rows(), (std::vector<HeaderRow>{std::string("Note")}));
  const Header geometry(window_size_header(Rect(100, 200, 640, 480), Extents{2, 2, 30, 2}));
  EXPECT_EQ(geometry.rows(), (std::vector<HeaderRow>{HeaderPair{"Window 640×480", "Client 636×448"},
                                                     HeaderPair{"TL 100,200", "BR 740,680"}}));
  EXPECT_EQ(repr(geometry), "Header(rows=['Window 640×480' | 'Client 636×448', 'TL 100,200' | 'BR 740,680'])");
  EXPECT_EQ(repr(Header("Note")), "Header(rows=['Note'])");

  // A plain row is not a pair with an empty right side.
  const Header plain("Window 1×1"), pair(std::vector<HeaderRow>{HeaderPair{"Window 1×1", ""}});
  EXPECT_NE(plain, pair);
  EXPECT_EQ(Header(std::vector<HeaderRow>{std::string("Note")}), Header("Note"));
  EXPECT_EQ(std::hash<Header>{}(Header(std::vector<HeaderRow>{std::string("Note")})), std::hash<Header>{}(Header("Note")));
  EXPECT_NE(std::hash<Header>{}(plain), std::hash<Header>{}(pair));
}

}  // namespace
