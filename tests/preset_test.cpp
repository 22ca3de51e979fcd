// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

#include "cvn/core/model.hpp"
#include "cvn/core/text.hpp"

using namespace cvn;
using namespace cvn::model;

namespace {

// The message of the PresetError that f raises.
template <typename F>
std::string preset_error(F&& f) {
  // A PresetError gives its bare message, so tests can compare the text exactly.
  try {
    f();
  } catch (const PresetError& e) {
    return e.what();
  } catch (const std::exception& e) {
    // The prefix makes an exact comparison fail when f raises another kind of exception, even if
    // the message text is the same.
    return std::string("wrong error kind: ") + e.what();
  }
  // Marks a normal return. Tests that only need some refusal compare against this text.
  return "no error";
}

// A valid preset with one fractional and one pixel axis. Group, mnemonic and the other optional
// fields keep their defaults, which the writer tests rely on.
Preset placement(std::string id = "p") {
  return Preset({.id = id, .name = "P", .size = Size(Percent(0.5), Pixels(600)), .pos = AnchorPos("center")});
}

}  // namespace

// ------------------------------------------------------------------ records

TEST(Records, EqualityHashAndKinds) {
  // The shared constant and a freshly built Keep must be interchangeable, in comparison and as
  // hash keys.
  EXPECT_EQ(Keep{}, KEEP);
  EXPECT_EQ(std::hash<Keep>{}(Keep{}), std::hash<Keep>{}(KEEP));
  EXPECT_NE(AxisValue(Percent(0.5)), AxisValue(Pixels(0)));
  // Keep and KeepPos are different kinds even though neither has fields.
  EXPECT_NE(std::hash<Keep>{}(KEEP), std::hash<KeepPos>{}(KEEP_POS));

  // Takes a preset apart into fields, changes two, then restores them. The rebuilt preset must
  // match the original in both equality and hash.
  Preset a = placement();
  PresetFields f = a.fields();
  f.id = "q";
  f.name = "Q";
  Preset b(f);
  EXPECT_NE(a, b);
  PresetFields back = b.fields();
  back.id = a.id();
  back.name = a.name();
  EXPECT_EQ(Preset(back), a);
  EXPECT_EQ(std::hash<Preset>{}(Preset(back)), std::hash<Preset>{}(a));
  // Three insertions leave two entries, because the rebuilt copy of a collapses into a. That needs
  // equal hashes as well as equality.
  std::unordered_set<Preset> set{a, b, Preset(back)};
  EXPECT_EQ(set.size(), 2u);
}

TEST(Records, PrintableForms) {
  EXPECT_EQ(repr(Percent(0.5)), "Percent(frac=0.5)");
  EXPECT_EQ(repr(KEEP), "Keep()");
  EXPECT_EQ(repr(Size(Pixels(1280), KEEP)), "Size(w=Pixels(px=1280), h=Keep())");
  EXPECT_EQ(repr(ExplicitPos(Pixels(10), Percent(0.25), "bottom-right")),
            "ExplicitPos(x=Pixels(px=10), y=Percent(frac=0.25), ref='bottom-right')");
  // The apostrophe in the id switches the quoting to double quotes. An unset mnemonic prints as
  // None, while an action that is set but empty prints as ''.
  Preset p({.id = "it's", .name = "N", .group = "A/B", .is_template = true, .action = ""});
  EXPECT_EQ(repr(p),
            "Preset(id=\"it's\", name='N', size=Size(w=Keep(), h=Keep()), pos=KeepPos(), basis='outer', "
            "group='A/B', mnemonic=None, is_template=True, action='')");
}

TEST(Records, DerivedFlags) {
  // The two flags are independent: keeping both size axes makes a preset move-only, keeping the
  // position makes it resize-only, and this one does both.
  Preset both({.id = "a", .name = "A", .size = Size(Keep{}, Keep{}), .pos = KeepPos{}});
  EXPECT_TRUE(both.is_move_only());
  EXPECT_TRUE(both.is_resize_only());
  EXPECT_FALSE(both.is_action());
  // One kept axis is not enough for move-only: the height still changes to 5 pixels.
  Preset one({.id = "a", .name = "A", .size = Size(KEEP, Pixels(5)), .pos = AnchorPos("center")});
  EXPECT_FALSE(one.is_move_only());
  EXPECT_FALSE(one.is_resize_only());
  // Having an action is decided by presence, not content, so an empty string counts.
  EXPECT_TRUE(Preset({.id = "a", .name = "A", .action = ""}).is_action());
}

TEST(Records, ExplicitPosReferenceCorner) {
  EXPECT_EQ(ExplicitPos(KEEP, KEEP).ref(), "top-left");
  // The corner name is matched exactly: other case, a leading space and an empty string are all
  // refused.
  for (const char* bad : {"Top-Left", " top-left", "middle", ""})
    EXPECT_NE(preset_error([&] { ExplicitPos(KEEP, KEEP, bad); }), "no error") << bad;
  EXPECT_EQ(preset_error([] { ExplicitPos(KEEP, KEEP, "middle"); }),
            "explicit-position ref must be one of ('top-left', 'top-right', 'bottom-left', 'bottom-right'): "
            "'middle'");
  // The constructor accepts an unknown anchor name. The check belongs to parse_pos, which reports
  // "unknown anchor".
  EXPECT_NO_THROW(AnchorPos("nowhere"));
}

TEST(GroupSegments, CutsAndTrimsKeepingEmptyPieces) {
  using V = std::vector<std::string>;
  // No group gives no segments, whereas an empty group string, further down, gives one empty
  // segment.
  EXPECT_EQ(group_segments(std::nullopt), V{});
  EXPECT_EQ(group_segments("Halves/Vertical"), (V{"Halves", "Vertical"}));
  EXPECT_EQ(group_segments(" Work / Left "), (V{"Work", "Left"}));
  // Empty pieces are kept rather than dropped, which lets parse_preset detect and refuse them.
  EXPECT_EQ(group_segments("a//b"), (V{"a", "", "b"}));
  EXPECT_EQ(group_segments("/"), (V{"", ""}));
  EXPECT_EQ(group_segments(""), (V{""}));
  // Splitting has no depth limit. The maximum of five segments is enforced by parse_preset.
  EXPECT_EQ(group_segments("a/b/c/d/e/f").size(), 6u);
}

TEST(StockActions, Predicates) {
  // These six are window actions that run without confirmation; "kill" below is the one that asks
  // for it.
  for (auto id : {"maximize", "restore", "minimize", "always-on-top", "fullscreen", "close"}) {
    EXPECT_TRUE(is_builtin(id) && is_window_action(id) && !requires_confirmation(id)) << id;
  }
  EXPECT_TRUE(is_builtin("kill") && is_window_action("kill") && requires_confirmation("kill"));
  // "center" is built in but is not a window action, so parse_preset refuses it as an action
  // value.
  EXPECT_TRUE(is_builtin("center"));
  EXPECT_FALSE(is_window_action("center") || requires_confirmation("center"));
  // Identifiers are compared exactly, without trimming or case folding, and an ordinary preset id
  // matches none of the predicates.
  for (auto id : {"Kill", " kill", "", "left-half"})
    EXPECT_FALSE(is_builtin(id) || is_window_action(id) || requires_confirmation(id)) << id;
  // Seven labels are the six actions above plus "kill". The first and last entries pin the order
  // of the list.
  ASSERT_EQ(WINDOW_ACTION_LABELS.size(), 7u);
  EXPECT_EQ(WINDOW_ACTION_LABELS.front().first, "maximize");
  EXPECT_EQ(WINDOW_ACTION_LABELS.back().first, "kill");
  for (const auto& [id, label] : WINDOW_ACTION_LABELS) EXPECT_TRUE(is_window_action(id)) << id;
}

// ------------------------------------------------------------------ axis values

TEST(ParseAxis, Forms) {
  // Text is trimmed, also between number and unit, and units and "keep" ignore case. A percentage
  // is divided by 100, so "1e2%" becomes 1.0. Plain numbers are pixels cut toward zero: 12.9 gives
  // 12 and -12.9 gives -12. Negative values and percentages above 100 are accepted.
  struct Case {
    Value in;
    AxisValue out;
  } cases[] = {
      {"50%", Percent(0.5)},     {" 50 % ", Percent(0.5)},  {"50.0%", Percent(0.5)}, {"1e2%", Percent(1.0)},
      {".5%", Percent(0.005)},   {"12.5%", Percent(0.125)}, {"-10%", Percent(-0.1)}, {"150%", Percent(1.5)},
      {"KEEP", KEEP},            {" Keep ", KEEP},          {"50PX", Pixels(50)},    {"50 px", Pixels(50)},
      {"1_280px", Pixels(1280)}, {"+5px", Pixels(5)},       {"1280", Pixels(1280)},  {"-10px", Pixels(-10)},
      {1280, Pixels(1280)},      {12.9, Pixels(12)},        {-12.9, Pixels(-12)},    {"-5%", Percent(-0.05)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_axis(c.in), c.out) << repr(c.in);
}

TEST(ParseAxis, RefusalsNameTheValueAsHandedIn) {
  // Fractional pixels are refused as text, even though the number 12.9 is accepted. Booleans do
  // not pass as 0 or 1, and infinite, NaN or oversized numbers fail instead of wrapping. The shown
  // form keeps the quotes around strings, so text and numbers can be told apart in the message.
  struct Case {
    Value in;
    const char* shown;
  } cases[] = {
      {"12.5px", "'12.5px'"}, {"12.5", "'12.5'"}, {true, "True"},     {"", "''"},
      {"%", "'%'"},           {"px", "'px'"},     {"50%%", "'50%%'"}, {"%50", "'%50'"},
      {"5px%", "'5px%'"},     {"5%px", "'5%px'"}, {"inf%", "'inf%'"}, {"NaN%", "'NaN%'"},
      {"1e999%", "'1e999%'"}, {INFINITY, "inf"},  {-INFINITY, "-inf"}, {NAN, "nan"},
      {1e300, "1e+300"},      {"99999999999999999999px", "'99999999999999999999px'"},
      {Value(List{1}), "[1]"}, {Value(Table{{"w", 1}}), "{'w': 1}"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(preset_error([&] { parse_axis(c.in); }), std::string("invalid axis value: ") + c.shown);
}

TEST(ParseAxis, KeepsTheConversionFailureAsCause) {
  // The exception object itself is needed here to walk its causes, so preset_error, which returns
  // only text, cannot be used.
  try {
    parse_axis("12.5");
    // Reached only if the parse succeeds; it fails the test and leaves the function.
    FAIL();
  } catch (const PresetError& e) {
    auto chain = error_chain(e);
    // The outer message comes first, followed by the conversion failure. Only the number of
    // entries and the first text are pinned, not the wording of the cause.
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], "invalid axis value: '12.5'");
  }
}

// ------------------------------------------------------------------ positions and sizes

TEST(ParsePos, Forms) {
  // The word is trimmed and matched without regard to case, as for a single axis.
  EXPECT_EQ(parse_pos(" KEEP "), Position(KEEP_POS));
  // An anchor takes precedence: x and y in the same table are ignored.
  EXPECT_EQ(parse_pos(Table{{"anchor", "center"}, {"x", 1}, {"y", 2}}), Position(AnchorPos("center")));
  // Without a ref key the position is measured from the top-left corner.
  EXPECT_EQ(parse_pos(Table{{"x", "10px"}, {"y", "-5%"}}), Position(ExplicitPos(Pixels(10), Percent(-0.05))));
  EXPECT_EQ(parse_pos(Table{{"x", "keep"}, {"y", 0}, {"ref", "bottom-right"}}),
            Position(ExplicitPos(KEEP, Pixels(0), "bottom-right")));

  // Anchor names must match exactly, unlike "keep". A table with x but no y is reported whole, as
  // an invalid position. When both axes are bad, the message names x, because it is read first.
  struct Bad {
    Value in;
    const char* msg;
  } bad[] = {
      {"center", "invalid position: 'center'"},
      {Table{{"anchor", "Center"}}, "unknown anchor: 'Center'"},
      {Table{{"anchor", " center"}}, "unknown anchor: ' center'"},
      {Table{{"anchor", 5}}, "unknown anchor: 5"},
      {Table{{"x", "10px"}}, "invalid position: {'x': '10px'}"},
      {3, "invalid position: 3"},
      {true, "invalid position: True"},
      {List{}, "invalid position: []"},
      {Table{{"x", 1}, {"y", 2}, {"ref", "middle"}},
       "explicit-position ref must be one of ('top-left', 'top-right', 'bottom-left', 'bottom-right'): 'middle'"},
      {Table{{"x", 1}, {"y", 2}, {"ref", 5}},
       "explicit-position ref must be one of ('top-left', 'top-right', 'bottom-left', 'bottom-right'): 5"},
      {Table{{"x", "bad"}, {"y", "worse"}}, "invalid axis value: 'bad'"},
  };
  for (const auto& c : bad) EXPECT_EQ(preset_error([&] { parse_pos(c.in); }), c.msg);
}

TEST(ParseSize, NeedsBothAxes) {
  // Unknown keys in the table are ignored.
  EXPECT_EQ(parse_size(Table{{"w", "50%"}, {"h", "keep"}, {"extra", 1}}), Size(Percent(0.5), KEEP));
  EXPECT_EQ(preset_error([] { parse_size(Table{{"w", 1}}); }), "size must be a table with 'w' and 'h': {'w': 1}");
  EXPECT_EQ(preset_error([] { parse_size("50%"); }), "size must be a table with 'w' and 'h': '50%'");
  // Both axes are invalid, but the width is parsed first, so only its value is named.
  EXPECT_EQ(preset_error([] { parse_size(Table{{"w", "x"}, {"h", "y"}}); }), "invalid axis value: 'x'");
}

// ------------------------------------------------------------------ presets

namespace {
// The smallest table that parses as a placement: without an action, each of these four keys is
// required. Tests derive their cases from it by changing one or two keys.
Table base() {
  return Table{{"id", "left"}, {"name", "Left"}, {"size", Table{{"w", "50%"}, {"h", "100%"}}},
               {"pos", Table{{"anchor", "top-left"}}}};
}
// Takes the table by value and returns it, so calls can be nested to set several keys. Setting a
// key that exists replaces its value, as the cases with a blank id rely on.
Table with(Table t, std::string key, Value v) {
  t.set(std::move(key), std::move(v));
  return t;
}
// Builds a new table from the other entries in their original order; the table passed in is not
// changed.
Table without(const Table& t, std::string_view key) {
  Table out;
  for (const auto& [k, v] : t)
    if (k != key) out.set(k, v);
  return out;
}
}  // namespace

TEST(ParsePreset, ReadsAWholeTable) {
  // The group text is kept as written, spaces included. The number 7 becomes the text "7", and
  // "false" counts as true because it is a string that is not empty.
  Preset p = parse_preset(with(with(with(base(), "group", " A / B "), "mnemonic", 7), "is_template", "false"));
  EXPECT_EQ(p, Preset({.id = "left",
                       .name = "Left",
                       .size = Size(Percent(0.5), Percent(1.0)),
                       .pos = AnchorPos("top-left"),
                       .group = " A / B ",
                       .mnemonic = "7",
                       .is_template = true}));
  // An action preset needs neither size nor position. The numeric id becomes text, and "Size" is
  // ignored because keys are case-sensitive.
  Preset q = parse_preset(Table{{"id", 5}, {"name", "Kill it"}, {"action", "kill"}, {"Size", "ignored"}});
  EXPECT_EQ(q, Preset({.id = "5", .name = "Kill it", .action = "kill"}));
  // Explicit absent values of the optional keys count as missing.
  EXPECT_EQ(parse_preset(with(with(base(), "action", Value()), "group", Value())).group(), std::nullopt);
}

TEST(ParsePreset, MessagesAndTheirOrder) {
  // The messages list the allowed actions alphabetically, not in the order of
  // WINDOW_ACTION_LABELS.
  const std::string actions = "['always-on-top', 'close', 'fullscreen', 'kill', 'maximize', 'minimize', 'restore']";
  // Several inputs hold two mistakes to pin which is reported first. A bad action comes before a
  // missing id, a missing id before a bad basis, and a blank id before an empty name. For
  // "a/b//d/e/f", with six segments of which one is empty, depth is reported before emptiness.
  struct Case {
    Value in;
    // Blank means Unicode whitespace too, so a name made of U+3000 is refused. The mnemonic
    // "e\xcc\x81" looks like one letter but is two code points, e and a combining accent, so it
    // fails. A malformed size is refused even on an action preset, which does not need one.
    std::string msg;
  } cases[] = {
      {"x", "preset must be a table: 'x'"},
      {with(without(base(), "id"), "action", "bogus"), "unknown window action: 'bogus' (one of " + actions + ")"},
      {with(base(), "action", "center"), "unknown window action: 'center' (one of " + actions + ")"},
      {with(base(), "action", "Maximize"), "unknown window action: 'Maximize' (one of " + actions + ")"},
      {with(base(), "action", 5), "unknown window action: '5' (one of " + actions + ")"},
      {with(without(base(), "id"), "basis", "bad"), "preset missing required field: 'id'"},
      {without(base(), "name"), "preset missing required field: 'name'"},
      {without(base(), "size"), "preset missing required field: 'size'"},
      {without(base(), "pos"), "preset missing required field: 'pos'"},
      {with(with(base(), "id", " "), "name", ""), "preset 'id' must be non-empty"},
      {with(base(), "name", "\u3000"), "preset 'name' must be non-empty"},
      {with(base(), "basis", "Outer"), "basis must be 'outer' or 'client': 'Outer'"},
      {with(base(), "basis", " outer"), "basis must be 'outer' or 'client': ' outer'"},
      {with(base(), "basis", 1), "basis must be 'outer' or 'client': 1"},
      {with(base(), "group", 5), "group must be a string: 5"},
      {with(base(), "group", "a//b"), "group path segments must be non-empty: 'a//b'"},
      {with(base(), "group", "a/ /b"), "group path segments must be non-empty: 'a/ /b'"},
      {with(base(), "group", ""), "group path segments must be non-empty: ''"},
      {with(base(), "group", "/a"), "group path segments must be non-empty: '/a'"},
      {with(base(), "group", "a/"), "group path segments must be non-empty: 'a/'"},
      {with(base(), "group", "a/b//d/e"), "group path segments must be non-empty: 'a/b//d/e'"},
      {with(base(), "group", "a/b/c/d/e/f"), "group path too deep (max 5): 'a/b/c/d/e/f'"},
      {with(base(), "group", "a/b//d/e/f"), "group path too deep (max 5): 'a/b//d/e/f'"},
      {with(base(), "mnemonic", "ab"), "mnemonic must be a single character: 'ab'"},
      {with(base(), "mnemonic", ""), "mnemonic must be a single character: ''"},
      {with(base(), "mnemonic", "e\xcc\x81"), "mnemonic must be a single character: 'e\xcc\x81'"},
      {with(base(), "mnemonic", 12), "mnemonic must be a single character: '12'"},
      {with(base(), "size", "big"), "size must be a table with 'w' and 'h': 'big'"},
      {Table{{"id", "k"}, {"name", "K"}, {"action", "kill"}, {"size", 3}},
       "size must be a table with 'w' and 'h': 3"},
      {with(base(), "pos", "center"), "invalid position: 'center'"},
  };
  // The input is printed on failure because many cases differ from base() in a single key.
  for (const auto& c : cases) EXPECT_EQ(preset_error([&] { parse_preset(c.in); }), c.msg) << repr(c.in);
}

TEST(ParsePreset, AcceptedEdgeValues) {
  // Five segments is exactly the limit; six are refused in the cases above.
  EXPECT_EQ(parse_preset(with(base(), "group", "a/b/c/d/e")).group(), "a/b/c/d/e");
  // These two bytes are one UTF-8 character, so the length is counted in characters, not bytes.
  EXPECT_EQ(parse_preset(with(base(), "mnemonic", "\xc3\x89")).mnemonic(), "\xc3\x89");
  EXPECT_EQ(parse_preset(base()).basis(), "outer");
  EXPECT_EQ(parse_preset(with(base(), "basis", "client")).basis(), "client");
  // The template flag follows truthiness: 0, an empty string and a missing key all mean false.
  EXPECT_FALSE(parse_preset(with(base(), "is_template", 0)).is_template());
  EXPECT_FALSE(parse_preset(with(base(), "is_template", "")).is_template());
  EXPECT_FALSE(parse_preset(base()).is_template());
  // An action preset that gives no size or position gets the values that keep both.
  Preset a = parse_preset(Table{{"id", "m"}, {"name", "M"}, {"action", "maximize"}});
  EXPECT_EQ(a.size(), Size(KEEP, KEEP));
  EXPECT_EQ(a.pos(), Position(KEEP_POS));
}

TEST(ParsePreset, LeavesTheTableUnchanged) {
  Value in(with(base(), "mnemonic", "x"));
  // Taken before parsing, so the comparison below shows whether parse_preset altered its input.
  Value copy = in;
  parse_preset(in);
  EXPECT_EQ(in, copy);
}

// ------------------------------------------------------------------ writer

TEST(Writer, PercentTexts) {
  // The fraction is multiplied by 100 and written with six significant digits. This hides rounding
  // noise, so 0.07 gives "7%", and shortens 1/3 to "33.3333%". Very small or large values switch
  // to exponent form: 1e4 becomes 1000000, written "1e+06%".
  struct Case {
    double frac;
    const char* text;
  } cases[] = {{0.5, "50%"},     {1.0 / 3, "33.3333%"}, {0.125, "12.5%"},        {1.0, "100%"},
               {1.5, "150%"},    {0.0, "0%"},           {-0.05, "-5%"},          {0.07, "7%"},
               {0.000001, "0.0001%"}, {0.000000001, "1e-07%"}, {1e4, "1e+06%"}};
  for (const auto& c : cases) EXPECT_EQ(detail::axis_to_str(Percent(c.frac)), c.text) << c.frac;
  EXPECT_EQ(detail::axis_to_str(Pixels(-10)), "-10px");
  EXPECT_EQ(detail::axis_to_str(Pixels(0)), "0px");
  EXPECT_EQ(detail::axis_to_str(KEEP), "keep");
}

TEST(Writer, KeyOrderAndOptionalKeys) {
  // Sets each optional field that a placement can write, so the text below pins the complete key
  // order.
  Preset p({.id = "br",
            .name = "BR",
            .size = Size(Pixels(800), KEEP),
            .pos = ExplicitPos(Pixels(10), Percent(0.5), "bottom-right"),
            .group = "G",
            .mnemonic = "b",
            .is_template = true});
  EXPECT_EQ(repr(Value(preset_to_dict(p))),
            "{'id': 'br', 'name': 'BR', 'size': {'w': '800px', 'h': 'keep'}, "
            "'pos': {'x': '10px', 'y': '50%', 'ref': 'bottom-right'}, 'basis': 'outer', 'group': 'G', "
            "'mnemonic': 'b', 'is_template': True}");
  // Unset optional fields leave no key behind, but basis is written even at its default.
  EXPECT_EQ(repr(Value(preset_to_dict(placement()))),
            "{'id': 'p', 'name': 'P', 'size': {'w': '50%', 'h': '600px'}, 'pos': {'anchor': 'center'}, "
            "'basis': 'outer'}");
  // The ref key is left out when it is top-left, since parse_pos assumes that corner.
  Preset tl({.id = "t", .name = "T", .pos = ExplicitPos(Pixels(1), Pixels(2))});
  EXPECT_EQ(repr(preset_to_dict(tl).find("pos")[0]), "{'x': '1px', 'y': '2px'}");
  // For an action only the id, name and action are written here; the size is dropped although it
  // was set.
  Preset action({.id = "k", .name = "K", .size = Size(Pixels(1), Pixels(1)), .action = "kill"});
  EXPECT_EQ(repr(Value(preset_to_dict(action))), "{'id': 'k', 'name': 'K', 'action': 'kill'}");
  // A kept position is written as a plain string rather than a table, and parse_pos accepts that
  // form.
  EXPECT_EQ(repr(preset_to_dict(Preset({.id = "k", .name = "K"})).find("pos")[0]), "'keep'");
}

TEST(Writer, RoundTrip) {
  // One third does not survive exactly: it is written as "33.3333%" and read back as 0.333333. The
  // loss happens once, because writing that value gives the same text again, so the second round
  // trip must be exact.
  Preset third({.id = "t", .name = "Third", .size = Size(Percent(1.0 / 3), KEEP), .pos = KEEP_POS});
  Preset once = parse_preset(preset_to_dict(third));
  EXPECT_EQ(std::get<Percent>(once.size().w()).frac(), 0.333333);
  EXPECT_EQ(std::get<Table>(preset_to_dict(once).find("size")->storage()).find("w")->as_text(), "33.3333%");
  EXPECT_EQ(parse_preset(preset_to_dict(once)), once);

  // Size and basis are lost on the way out, so the preset that comes back has their defaults and
  // not the values set here.
  Preset action({.id = "k", .name = "K", .size = Size(Pixels(1), Pixels(1)), .basis = "client", .action = "kill"});
  EXPECT_EQ(parse_preset(preset_to_dict(action)), Preset({.id = "k", .name = "K", .action = "kill"}));

  // Here nothing may be lost. The second preset mixes non-ASCII text, both kinds of quotes, a
  // backslash, negative values, a corner other than the default, the client basis and a group with
  // inner spaces.
  for (const Preset& p : {placement(), Preset({.id = "x",
                                               .name = "\xc3\x89 \"q\" 'q' \\",
                                               .size = Size(Pixels(-3), Percent(0.25)),
                                               .pos = ExplicitPos(KEEP, Percent(-0.1), "top-right"),
                                               .basis = "client",
                                               .group = "A / B",
                                               .mnemonic = "\xc3\xa9"})})
    EXPECT_EQ(parse_preset(preset_to_dict(p)), p) << repr(p);
}
