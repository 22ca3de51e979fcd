// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The configuration window's form layer: forms to presets and back, ids, and
// the list operations on presets and groups.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cvn/core/state.hpp"
#include "cvn/core/preset.hpp"

namespace {

namespace st = cvn::gui::state;
namespace m = cvn::model;
using st::AxisField;
using st::FormError;
using st::PresetForm;

// Presets from this helper differ in id, name, group and template flag while the geometry stays
// fixed, so the list tests can identify them by id alone.
m::Preset preset(std::string id, std::optional<std::string> group = std::nullopt, bool tpl = false) {
  return m::Preset({.id = id, .name = "N " + id, .size = m::Size(m::Percent(0.5), m::Percent(1.0)),
                    .pos = m::AnchorPos("top-left"), .group = std::move(group), .is_template = tpl});
}

// Keeps list order and duplicates, so one comparison checks both which presets are present and
// where they stand.
std::vector<std::string> ids(const std::vector<m::Preset>& presets) {
  std::vector<std::string> out;
  for (const auto& p : presets) out.push_back(p.id());
  return out;
}

// Returns the group text as stored, without tidying its spaces, and "-" for a preset that has no
// group.
std::vector<std::string> groups(const std::vector<m::Preset>& presets) {
  std::vector<std::string> out;
  for (const auto& p : presets) out.push_back(p.group().value_or("-"));
  return out;
}

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------- forms

TEST(PresetForm, DefaultsMakeAValidCentredHalfPreset) {
  // Only the name is set, because an empty name is refused; every other field keeps its default.
  PresetForm f{.name = "New preset"};
  EXPECT_EQ(f.w, (AxisField{"percent", 50.0}));
  EXPECT_EQ(f.pos_kind, "anchor");
  // The form holds percent numbers and the preset holds fractions, so 50.0 becomes 0.5. The id is
  // a separate argument because the form has no field for it.
  const m::Preset p = st::form_to_preset(f, "new-preset");
  EXPECT_EQ(p, m::Preset({.id = "new-preset", .name = "New preset",
                          .size = m::Size(m::Percent(0.5), m::Percent(0.5)), .pos = m::AnchorPos("center")}));
}

TEST(PresetForm, PresetsSurviveTheTripThroughTheForm) {
  // Between them the cases cover percent, pixel and kept axes, anchored, explicit and kept
  // positions, both bases, a template and a window action.
  const std::vector<m::Preset> cases = {
      m::Preset({.id = "a", .name = "Left third", .size = m::Size(m::Percent(1.0 / 3), m::Percent(1.0)),
                 .pos = m::AnchorPos("center-left"), .group = "Thirds", .mnemonic = "l"}),
      m::Preset({.id = "b", .name = "HD", .size = m::Size(m::Pixels(1280), m::Pixels(720)), .pos = m::KEEP_POS,
                 .basis = "client"}),
      m::Preset({.id = "c", .name = "Tall", .size = m::Size(m::KEEP, m::Percent(0.07)),
                 .pos = m::ExplicitPos(m::Pixels(-20), m::Percent(0.25), "bottom-right"), .group = "A/B/C"}),
      m::Preset({.id = "d", .name = "Top right xy", .size = m::Size(m::Percent(0.3), m::KEEP),
                 .pos = m::ExplicitPos(m::KEEP, m::Pixels(0), "top-right")}),
      m::Preset({.id = "e", .name = "Bottom left xy", .size = m::Size(m::Pixels(10), m::Pixels(10)),
                 .pos = m::ExplicitPos(m::Percent(0.5), m::KEEP, "bottom-left"), .is_template = true}),
      m::Preset({.id = "f", .name = "Kill it", .group = "Window", .mnemonic = "k", .action = "kill"}),
  };
  for (const auto& p : cases) {
    SCOPED_TRACE(m::repr(p));
    const PresetForm f = st::preset_to_form(p);
    const m::Preset back = st::form_to_preset(f, p.id());
    // Percentages pass through the form as percent numbers.
    for (auto axis : {&m::Size::w, &m::Size::h}) {
      const m::AxisValue& want = (p.size().*axis)();
      const m::AxisValue& got = (back.size().*axis)();
      // One third times 100 and divided by 100 again need not give the same double, so fractions
      // get a tolerance while pixels and KEEP must match exactly. If the axis came back as another
      // kind, std::get would throw and fail the test.
      if (const auto* pct = std::get_if<m::Percent>(&want))
        EXPECT_NEAR(std::get<m::Percent>(got).frac(), pct->frac(), 1e-12);
      else
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(back.id(), p.id());
    EXPECT_EQ(back.name(), p.name());
    // The position is compared exactly, which works because its fractions, 0.25 and 0.5, come
    // through the percent conversion without rounding.
    EXPECT_EQ(back.pos(), p.pos());
    EXPECT_EQ(back.basis(), p.basis());
    EXPECT_EQ(back.group(), p.group());
    EXPECT_EQ(back.mnemonic(), p.mnemonic());
    EXPECT_EQ(back.is_template(), p.is_template());
    EXPECT_EQ(back.action(), p.action());
    // A second trip must give the very same form, so opening and saving a preset repeatedly cannot
    // make its numbers drift.
    EXPECT_EQ(st::preset_to_form(back), f);
  }
}

TEST(PresetForm, FormOfAPresetSpellsOutItsKindsAndEdges) {
  const m::Preset p({.id = "c", .name = "Tall", .size = m::Size(m::KEEP, m::Percent(0.07)),
                     .pos = m::ExplicitPos(m::Pixels(-20), m::Percent(0.25), "bottom-right")});
  const PresetForm f = st::preset_to_form(p);
  EXPECT_EQ(f.w, (AxisField{"keep", std::nullopt}));
  EXPECT_EQ(f.h, (AxisField{"percent", 7.0}));  // not 7.000000000000001
  // The sign of an offset is carried over unchanged, even when it is measured from the right edge.
  EXPECT_EQ(f.x, (AxisField{"pixels", -20.0}));
  EXPECT_EQ(f.y, (AxisField{"percent", 25.0}));
  EXPECT_EQ(f.pos_kind, "xy");
  // The single reference "bottom-right" is split into one edge for each axis.
  EXPECT_EQ(f.x_ref, "right");
  EXPECT_EQ(f.y_ref, "bottom");
  // Options the preset does not have become empty strings in the form, and the conversion back
  // turns them into absent values again.
  EXPECT_EQ(f.action, "");
  EXPECT_EQ(f.group, "");
  EXPECT_EQ(f.mnemonic, "");

  // A preset that is just an action has no geometry of its own, so the form shows its size and
  // position as "keep".
  const PresetForm a = st::preset_to_form(m::Preset({.id = "m", .name = "Max", .action = "maximize"}));
  EXPECT_EQ(a.action, "maximize");
  EXPECT_EQ(a.w.kind, "keep");
  EXPECT_EQ(a.pos_kind, "keep");
}

TEST(PresetForm, ConversionTidiesNameGroupAndMnemonic) {
  // Spaces are trimmed around the whole text and around each segment of the group path, so " Work
  // /  Left " becomes "Work/Left".
  PresetForm f{.name = "  Left  ", .group = " Work /  Left ", .mnemonic = " q "};
  m::Preset p = st::form_to_preset(f, "x");
  EXPECT_EQ(p.name(), "Left");
  EXPECT_EQ(p.group(), "Work/Left");
  EXPECT_EQ(p.mnemonic(), "q");

  // A group of nothing but spaces means no group. That differs from an empty segment inside a
  // path, such as "Work//Left", which is refused.
  f.group = "   ";
  f.mnemonic = " ";
  p = st::form_to_preset(f, "x");
  EXPECT_EQ(p.group(), std::nullopt);
  EXPECT_EQ(p.mnemonic(), std::nullopt);
}

TEST(PresetForm, ActionFormIgnoresItsHiddenGeometry) {
  // Zero width, this basis and this position kind would each be refused in a geometry preset. With
  // an action set they are neither checked nor stored.
  PresetForm f{.name = "Top", .action = "always-on-top", .w = {"pixels", 0.0}, .basis = "nonsense",
               .pos_kind = "bogus"};
  const m::Preset p = st::form_to_preset(f, "top");
  EXPECT_EQ(p, m::Preset({.id = "top", .name = "Top", .action = "always-on-top"}));
}

TEST(PresetForm, PixelValuesRoundHalfToEven) {
  // Both values lie exactly halfway: 640.5 goes down to the even 640 and 479.5 goes up to the even
  // 480. Ordinary rounding would give 641 for the first.
  PresetForm f{.name = "x", .w = {"pixels", 640.5}, .h = {"pixels", 479.5}};
  const m::Preset p = st::form_to_preset(f, "x");
  EXPECT_EQ(p.size(), m::Size(m::Pixels(640), m::Pixels(480)));
}

TEST(PresetForm, RefusedFormsSayWhy) {
  struct Case {
    const char* what;
    // Puts one fault into a form that is otherwise valid, so the message can be traced to that
    // fault; the edge and offset cases also switch to "xy", where those fields are used.
    std::function<void(PresetForm&)> change;
    // Passed beside the form, which lets the blank id case fail with an unchanged form.
    std::string id;
    // Compared in full, since the text names the field and quotes the refused value.
    std::string message;
  };
  // The message lists the actions in alphabetical order, so a new action has to be added here at
  // its sorted place.
  const std::string actions = "['always-on-top', 'close', 'fullscreen', 'kill', 'maximize', 'minimize', 'restore']";
  // Limits seen here: a group path has at most 5 segments, so the 6 of "a/b/c/d/e/f" fail; a
  // mnemonic is one character; a height of 0.4 pixels is less than the one pixel needed.
  const std::vector<Case> cases = {
      {"blank name", [](PresetForm& f) { f.name = " \t"; }, "x", "preset 'name' must be non-empty"},
      {"blank id", [](PresetForm&) {}, " ", "preset 'id' must be non-empty"},
      {"blank segment", [](PresetForm& f) { f.group = "Work//Left"; }, "x",
       "group path segments must be non-empty: 'Work//Left'"},
      {"too deep", [](PresetForm& f) { f.group = "a/b/c/d/e/f"; }, "x",
       "group path too deep (max 5): 'a/b/c/d/e/f'"},
      {"long mnemonic", [](PresetForm& f) { f.mnemonic = "ab"; }, "x",
       "mnemonic must be a single character: 'ab'"},
      {"unknown action", [](PresetForm& f) { f.action = "center"; }, "x", "unknown window action: 'center' (one of " + actions + ")"},
      {"basis", [](PresetForm& f) { f.basis = "frame"; }, "x", "basis must be 'outer' or 'client': 'frame'"},
      {"zero width", [](PresetForm& f) { f.w = {"percent", 0.0}; }, "x", "the width must be more than 0%"},
      {"zero height px", [](PresetForm& f) { f.h = {"pixels", 0.4}; }, "x", "the height must be at least 1 pixel"},
      {"unit", [](PresetForm& f) { f.w = {"em", 3.0}; }, "x",
       "the width: unknown unit 'em' (percent, pixels or keep)"},
      {"missing value", [](PresetForm& f) { f.h = {"pixels", std::nullopt}; }, "x", "the height: a value is needed"},
      {"anchor", [](PresetForm& f) { f.anchor = "Center"; }, "x", "unknown anchor: 'Center'"},
      {"pos kind", [](PresetForm& f) { f.pos_kind = "grid"; }, "x",
       "unknown position kind: 'grid' (anchor, xy or keep)"},
      {"x edge", [](PresetForm& f) { f.pos_kind = "xy"; f.x_ref = "top"; }, "x",
       "x is measured from the left or the right edge, not 'top'"},
      {"y edge", [](PresetForm& f) { f.pos_kind = "xy"; f.y_ref = "left"; }, "x",
       "y is measured from the top or the bottom edge, not 'left'"},
      {"huge x", [](PresetForm& f) { f.pos_kind = "xy"; f.x = {"pixels", 1e300}; }, "x",
       "x: 1e+300 pixels is out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh form, otherwise the fault of one row would carry over into the
    // next.
    PresetForm f{.name = "Fine"};
    c.change(f);
    try {
      st::form_to_preset(f, c.id);
      // Reached when the form is wrongly accepted. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "accepted";
    } catch (const FormError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Coordinates may be zero or negative; only sizes must be positive.
  PresetForm f{.name = "Fine", .x = {"pixels", -5.0}, .y = {"percent", 0.0}, .pos_kind = "xy"};
  // An x of -5 pixels and a y of 0% are valid offsets, although 0% is refused as a width.
  EXPECT_NO_THROW(st::form_to_preset(f, "x"));
}

TEST(PresetForm, ReprAndHashFollowTheFields) {
  PresetForm a{.name = "it's"};
  // The text follows Python's repr style: the apostrophe in the name switches that string to
  // double quotes, and flags and missing values are written False and None.
  EXPECT_EQ(st::repr(a),
            "PresetForm(name=\"it's\", group='', mnemonic='', is_template=False, action='', "
            "w=AxisField(kind='percent', value=50.0), h=AxisField(kind='percent', value=50.0), "
            "x=AxisField(kind='percent', value=0.0), y=AxisField(kind='percent', value=0.0), basis='outer', "
            "pos_kind='anchor', anchor='center', x_ref='left', y_ref='top')");
  EXPECT_EQ(st::repr(AxisField{"keep", std::nullopt}), "AxisField(kind='keep', value=None)");
  PresetForm b = a;
  // Equal forms must have equal hashes, or a hash container would lose them. Different forms may
  // share a hash, so after the change below only inequality is checked.
  EXPECT_EQ(std::hash<PresetForm>{}(a), std::hash<PresetForm>{}(b));
  // Changes the last field in the repr, to show that the comparison reaches that far.
  b.y_ref = "bottom";
  EXPECT_NE(a, b);
}

// ---------------------------------------------------------------- ids

TEST(SlugifyId, MakesAFreshReadableId) {
  struct Case {
    const char* name;
    // Ids already in use. Numbering starts at 2 and takes the first free number, so with
    // "left-half", "left-half-2" and "left-half-3" taken the result is "left-half-4".
    std::set<std::string> taken;
    const char* id;
  };
  // Letters are lowered, accented ones included, and each run of other characters becomes one
  // hyphen, with none left at the ends. A name without usable characters falls back to "preset",
  // which is numbered like any other id. The long name loses its tail, and the cut leaves no
  // hyphen behind.
  const std::vector<Case> cases = {
      {"Left half", {}, "left-half"},
      {"  Left -- half (copy) ", {}, "left-half-copy"},
      {"Left half", {"left-half"}, "left-half-2"},
      {"Left half", {"left-half", "left-half-2", "left-half-3"}, "left-half-4"},
      {"Écran Größe", {}, "écran-größe"},
      {"!!!", {}, "preset"},
      {"", {"preset"}, "preset-2"},
      {"1280×720", {}, "1280-720"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa b c", {}, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(st::slugify_id(c.name, c.taken), c.id);
  }
}

TEST(PresetList, ReplaceKeepsThePlaceOrAppends) {
  const std::vector<m::Preset> list = {preset("a"), preset("b"), preset("c")};
  // The fields are copied out, edited and made into a new preset. The id stays "b", and it is the
  // id that decides which entry is replaced.
  m::PresetFields f = preset("b").fields();
  f.name = "changed";
  auto out = st::replace_preset(list, m::Preset(f));
  EXPECT_EQ(ids(out), (Strings{"a", "b", "c"}));
  EXPECT_EQ(out[1].name(), "changed");
  // An id not found in the list is appended at the end.
  out = st::replace_preset(list, preset("d"));
  EXPECT_EQ(ids(out), (Strings{"a", "b", "c", "d"}));
  EXPECT_EQ(ids(list), (Strings{"a", "b", "c"}));  // input untouched
  EXPECT_EQ(st::preset_ids(out), (std::set<std::string>{"a", "b", "c", "d"}));
}

// ---------------------------------------------------------------- moves

TEST(PresetList, PresetsMoveAmongTheirOwnGroupOnly) {
  // G: a, c, e (with a template and other groups in between); top level: b, f.
  const std::vector<m::Preset> list = {preset("a", "G"), preset("b"), preset("c", "G "), preset("t", "G", true),
                                       preset("d", "G/S"), preset("e", " G"), preset("f")};
  struct Case {
    const char* id;
    const char* dir;
    // Must agree with the move itself: where it is false, the order below is the unchanged input.
    bool can;
    Strings order;
  };
  // A move swaps the preset with its nearest sibling in that direction and leaves everything
  // between them alone. Group names are compared after trimming, so "G " and " G" belong to G: its
  // members hold slots 0, 2 and 5, and moving a down swaps slots 0 and 2 across b. Templates,
  // unknown ids and unknown directions change nothing.
  const std::vector<Case> cases = {
      {"a", "up", false, {"a", "b", "c", "t", "d", "e", "f"}},
      {"a", "down", true, {"c", "b", "a", "t", "d", "e", "f"}},
      {"e", "up", true, {"a", "b", "e", "t", "d", "c", "f"}},
      {"e", "down", false, {"a", "b", "c", "t", "d", "e", "f"}},
      {"b", "down", true, {"a", "f", "c", "t", "d", "e", "b"}},
      {"f", "up", true, {"a", "f", "c", "t", "d", "e", "b"}},
      {"d", "up", false, {"a", "b", "c", "t", "d", "e", "f"}},
      {"t", "down", false, {"a", "b", "c", "t", "d", "e", "f"}},
      {"zz", "down", false, {"a", "b", "c", "t", "d", "e", "f"}},
      {"a", "sideways", false, {"a", "b", "c", "t", "d", "e", "f"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.dir);
    // The check and the move run on the same input, so a difference between them shows up in the
    // same row.
    EXPECT_EQ(st::can_move_preset(list, c.id, c.dir), c.can);
    EXPECT_EQ(ids(st::move_preset(list, c.id, c.dir)), c.order);
  }
}

TEST(PresetList, GroupsMoveAmongTheEntriesOfTheirLevel) {
  // Top level entries: G (a, c, e and sub-group S), b, H (f), g.
  const std::vector<m::Preset> list = {preset("a", "G"), preset("b"),        preset("c", "G/S"), preset("t", "H", true),
                                       preset("f", "H"), preset("e", "G"),   preset("g"),        preset("h", "G/T")};
  // The path names the whole group to move, with its sub-groups; a missing or empty path moves
  // nothing.
  struct Case {
    const char* path;
    const char* dir;
    bool can;
    Strings order;
  };
  // The presets below the parent level are put in the new order and written back into the slots
  // they held together. At top level that is every slot except the template's slot 3. Inside G it
  // is slots 0, 2, 5 and 7, so moving S up fills them with c, a, e, h while b, f and g stay put.
  const std::vector<Case> cases = {
      // G down past b: b first, then all of G in its own order; the template keeps its slot.
      {"G", "down", true, {"b", "a", "c", "t", "e", "h", "f", "g"}},
      {"G", "up", false, {"a", "b", "c", "t", "f", "e", "g", "h"}},
      // H up past b; the presets of G are regathered into one run, in their order.
      {"H", "up", true, {"a", "c", "e", "t", "h", "f", "b", "g"}},
      {"H", "down", true, {"a", "c", "e", "t", "h", "b", "g", "f"}},
      // Inside G: entries a, S, e, T.
      {"G/S", "up", true, {"c", "b", "a", "t", "f", "e", "g", "h"}},
      {"G/S", "down", true, {"a", "b", "e", "t", "f", "c", "g", "h"}},
      {"G/T", "down", false, {"a", "b", "c", "t", "f", "e", "g", "h"}},
      {"Nope", "up", false, {"a", "b", "c", "t", "f", "e", "g", "h"}},
      {"", "up", false, {"a", "b", "c", "t", "f", "e", "g", "h"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.dir);
    EXPECT_EQ(st::can_move_group(list, c.path, c.dir), c.can);
    EXPECT_EQ(ids(st::move_group(list, c.path, c.dir)), c.order);
  }
  // A group of templates only is not in the tree and does not move.
  EXPECT_FALSE(st::can_move_group({preset("x"), preset("t", "T", true)}, "T", "up"));
}

// ---------------------------------------------------------------- groups

TEST(Groups, ParentPath) {
  EXPECT_EQ(st::parent_path("Work/Left"), "Work");
  // Spaces around the separators are dropped from the result as well.
  EXPECT_EQ(st::parent_path("A / B / C"), "A/B");
  // A top-level group and the empty path both have the empty path as parent.
  EXPECT_EQ(st::parent_path("Work"), "");
  EXPECT_EQ(st::parent_path(""), "");
}

TEST(Groups, ExistsOutsideSeesOtherGroupsOnly) {
  const std::vector<m::Preset> list = {preset("a", "Work/Left"), preset("b", "Work/Right/Deep"),
                                       preset("c", "Play", true)};
  // Work/Right holds no preset directly; it exists because Work/Right/Deep does.
  EXPECT_TRUE(st::group_exists_outside(list, "Work/Right", "Work/Left"));
  EXPECT_TRUE(st::group_exists_outside(list, "Work", "Play"));
  EXPECT_FALSE(st::group_exists_outside(list, "Work/Centre", "Work/Left"));
  // Presets inside the excluded group do not count, so a group never clashes with its own name.
  EXPECT_FALSE(st::group_exists_outside(list, "Work/Left", "Work/Left"));
  EXPECT_FALSE(st::group_exists_outside(list, "Play", "Work/Left"));  // only a template lives there
}

TEST(Groups, RenameMovesPresetsSubgroupsAndMnemonics) {
  // "Work / Left" must match in spite of its spaces, while "Work/Leftover" must not: paths are
  // compared by segment, not as a text prefix. The template is renamed too, although it does not
  // appear in the group tree.
  const std::vector<m::Preset> list = {preset("a", "Work / Left"), preset("b", "Work/Left/Deep"),
                                       preset("c", "Work/Leftover"), preset("t", "Work/Left", true),
                                       preset("d")};
  const m::GroupMnemonics gm = {{"Work", "w"}, {"Work/Left", "l"}, {"Work/Left/Deep", "d"}, {"Work/Right", "r"}};
  // The target already has the mnemonic "r". The renamed group's "l" replaces it, so the result
  // holds one entry for Work/Right.
  auto [presets, mnemonics] = st::rename_group(list, gm, "Work/Left", "Work/Right");
  EXPECT_EQ(ids(presets), (Strings{"a", "b", "c", "t", "d"}));
  EXPECT_EQ(groups(presets), (Strings{"Work/Right", "Work/Right/Deep", "Work/Leftover", "Work/Right", "-"}));
  EXPECT_EQ(mnemonics, (m::GroupMnemonics{{"Work", "w"}, {"Work/Right", "l"}, {"Work/Right/Deep", "d"}}));
  EXPECT_EQ(groups(list)[0], "Work / Left");  // input untouched

  // Renaming to the same path changes nothing: the spaces in "Work / Left" stay, and so does the
  // mnemonic of Work/Right.
  auto same = st::rename_group(list, gm, "Work/Left", "Work/Left");
  EXPECT_EQ(same.first, list);
  EXPECT_EQ(same.second, gm);
}

TEST(Groups, MnemonicLookup) {
  const m::GroupMnemonics gm = {{"Work / Left", "l"}, {"Work/Left", "x"}, {"Play", "p"}};
  // An exact key wins over an earlier entry that matches only after tidying its spaces.
  EXPECT_EQ(st::group_mnemonic_for(gm, "Work/Left"), "x");
  // No key is spelled this way, so the tidied paths are compared and the first match gives "l".
  EXPECT_EQ(st::group_mnemonic_for(gm, "Work /Left"), "l");
  EXPECT_EQ(st::group_mnemonic_for(gm, "Play"), "p");
  // A parent does not take over the mnemonic of its sub-group; without an entry of its own it gets
  // an empty string.
  EXPECT_EQ(st::group_mnemonic_for(gm, "Work"), "");
  EXPECT_EQ(st::group_mnemonic_for({}, ""), "");
}

}  // namespace
