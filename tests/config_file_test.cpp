// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/config_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "cvn/core/model.hpp"
#include "cvn/core/text.hpp"
#include "expect_throw_msg.hpp"

using namespace cvn;
using namespace cvn::model;
namespace fs = std::filesystem;

namespace {

// A fresh private directory per test, removed afterwards.
class TempDir : public ::testing::Test {
 protected:
  // The directory comes from the environment variable when it is set and non-empty, otherwise from
  // the system's temporary directory. `dir` is assigned only after creation has succeeded, so the
  // tests work with a directory that exists.
  void SetUp() override {
    const char* base = std::getenv("CVN_TEST_TMP");
    std::string templ = (base && *base ? fs::path(base) : fs::temp_directory_path()) / "cvn-config-XXXXXX";
    // mkdtemp writes the chosen name over the six X characters in place, so it needs the mutable
    // buffer of `templ`, and the finished path is read from the same string afterwards.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir = templ;
  }
  void TearDown() override {
    // The step hook is set through a free function and outlives the fixture. Clearing it here
    // keeps a test that ends early from leaving its failing step installed for the next one.
    detail::set_file_step_hook({});
    std::error_code ec;
    // Owner rights are added back first so that a directory whose mode was tightened can still be
    // emptied. Both calls report through `ec`, so a failed cleanup does not throw out of the
    // teardown.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, the same as an empty file, so a test that must tell them apart also checks the
// directory's names.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces whatever the file held, but does not create missing parent directories. The stream
// closes on return, so a load that follows sees the whole text.
void spit(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// text with every `from` replaced by `to`; `from` must occur.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // The check does not stop the test, but it marks it as failed. Without it a changed starter
  // library could leave the text untouched and the case would no longer exercise what its name
  // says.
  EXPECT_NE(text.find(from), std::string::npos) << from;
  // The search resumes behind the inserted text. One caller replaces "\n[[presets]]" with
  // "\n\n[[presets]]", which contains the pattern again; searching from `at` would find it each
  // time and never end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Lists the entries directly inside the directory, dot files and symbolic links included, so a
// leftover temporary such as ".config.toml.tmp-..." makes a comparison with the expected set fail.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Turns the outcome into text so that one comparison checks both the kind of the exception and its
// exact message. An exception of another kind comes back with a prefix, and no exception gives "no
// error", so neither can pass for the expected message.
template <typename F>
std::string config_error(F&& f) {
  try {
    f();
  } catch (const ConfigError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("wrong error kind: ") + e.what();
  }
  return "no error";
}

// The counterpart for errors that carry an error code. what() of std::system_error ends with the
// code's own text, which is why expected messages finish with words such as "Is a directory".
template <typename F>
std::string system_error_text(F&& f) {
  try {
    f();
  } catch (const std::system_error& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("wrong error kind: ") + e.what();
  }
  return "no error";
}

// A configuration of awkward but valid values, used by the round trip test. Each value has to
// survive quoting, escaping and number formatting, so a new kind of field or value belongs here as
// well.
Config odd_config() {
  Config c;
  c.general = General{.tray_enabled = false,
                      .start_on_login = true,
                      .confirm_before_exit = true,
                      .status_badge_color = "ABCDEF"};
  // The first three keys hold a slash, a dot and non-ASCII letters, which TOML accepts only in
  // quoted keys. The last one is allowed as a bare key, so both ways of writing a key are covered.
  c.group_mnemonics = GroupMnemonics{{"Work/Left", "w"}, {"a.b", "A"}, {"Ünï", "ü"}, {"plain_key-1", "1"}};
  // Percentages are given as fractions, so Percent(0.5) is written as "50%" and Percent(-0.05) as
  // "-5%". The presets mix control characters, quotes, backslashes, surrounding blanks, deep
  // groups, both kinds of position and KEEP on single axes. The last one has a width of
  // -8589934592 pixels, which does not fit in 32 bits.
  c.presets = {
      Preset({.id = "unicode", .name = "Ünïcødé ✓ 日本 \u200b", .size = Size(Percent(0.5), Pixels(600)),
              .pos = AnchorPos("center"), .mnemonic = "É"}),
      Preset({.id = "quotes \"and\" 'ticks'", .name = "back\\slash \\\" C:\\dir\\", .size = Size(KEEP, Percent(-0.05)),
              .pos = ExplicitPos(Pixels(-10), Percent(0.25), "bottom-right"), .basis = "client",
              .group = " A / B "}),
      Preset({.id = "ctl", .name = "tab\there\nnew\x01\x7f line\r", .size = Size(Pixels(0), KEEP),
              .pos = ExplicitPos(KEEP, Pixels(5)), .group = "Work/Left/Deep/Er/Five"}),
      Preset({.id = "tpl", .name = "Template", .size = Size(Percent(1.5), Percent(0.000000001)), .pos = KEEP_POS,
              .is_template = true}),
      Preset({.id = "kill", .name = "Kill it", .group = "Window", .mnemonic = "k", .action = "kill"}),
      Preset({.id = "7", .name = "x", .size = Size(Pixels(-2147483648LL * 4), Pixels(1)),
              .pos = ExplicitPos(Percent(0.125), Percent(0), "top-right"), .mnemonic = "_"}),
  };
  return c;
}

}  // namespace

// ------------------------------------------------------------- starter library

TEST(StarterConfig, HoldsTheLibraryTheHelpDescribes) {
  const Config c = starter_config();
  const std::vector<std::string> groups = {"Resolution", "Center", "Halves", "Thirds",
                                           "Quarters",   "Sixths", "Move",   "Window"};
  // Groups appear in this order, each with a group mnemonic, all distinct.
  std::vector<std::string> seen;
  // A group is recorded only when it differs from the last one recorded. A group whose presets
  // were split by another group would therefore appear twice and break the comparison, so this
  // also proves that each group's presets stand together. Presets without a group are passed over
  // and do not interrupt a run.
  for (const auto& p : c.presets)
    if (p.group() && (seen.empty() || seen.back() != *p.group())) seen.push_back(*p.group());
  EXPECT_EQ(seen, groups);
  std::set<std::string> group_keys;
  for (const auto& g : groups) {
    ASSERT_TRUE(c.group_mnemonics.get(g)) << g;
    // Keys are compared in lower case, so "h" and "H" count as the same mnemonic and make the set
    // smaller than the list of groups.
    group_keys.insert(lower(*c.group_mnemonics.get(g)));
  }
  EXPECT_EQ(group_keys.size(), groups.size());
  // Every listed group was found above, so an equal count means there is no mnemonic left over for
  // a group that does not exist.
  EXPECT_EQ(c.group_mnemonics.size(), groups.size());

  std::set<std::string> ids;
  std::map<std::string, std::set<std::string>> mnemonics;  // per group, lower-cased
  std::map<std::string, int> count;
  int templates = 0;
  for (const auto& p : c.presets) {
    EXPECT_TRUE(ids.insert(p.id()).second) << "duplicate id " << p.id();
    // Each preset must equal what its own table form reads back as. Otherwise the first start
    // would write a file whose next load gives a different library.
    EXPECT_EQ(parse_preset(Value(preset_to_dict(p))), p) << p.id();
    // Templates belong to no group, so they leave the loop here, before the counts and the
    // mnemonic check that need one.
    if (p.is_template()) {
      ++templates;
      EXPECT_FALSE(p.group()) << p.id();
      continue;
    }
    ASSERT_TRUE(p.group()) << p.id();
    ++count[*p.group()];
    if (p.mnemonic()) {
      // Uniqueness holds within one group only, so the same letter may serve again in another
      // group. insert() reports false for a letter already taken.
      EXPECT_TRUE(mnemonics[*p.group()].insert(lower(*p.mnemonic())).second) << p.id();
    }
  }
  EXPECT_GE(templates, 1);
  // operator[] creates a zero entry for a group that is missing, so such a group fails as 0
  // against the expected number.
  EXPECT_EQ(count["Halves"], 4);
  EXPECT_EQ(count["Thirds"], 3);
  EXPECT_EQ(count["Quarters"], 4);
  EXPECT_EQ(count["Sixths"], 6);

  // Move: the nine anchors, keeping the size.
  std::vector<std::string> move_anchors;
  for (const auto& p : c.presets) {
    // Comparing an empty optional with a string counts as unequal, so presets without a group are
    // skipped here without a separate test.
    if (p.group() != "Move") continue;
    EXPECT_TRUE(p.is_move_only()) << p.id();
    // std::get throws if a preset in this group has another kind of position, which fails the
    // test. The order of collection matters, since the result is compared with ANCHORS element by
    // element.
    move_anchors.push_back(std::get<AnchorPos>(p.pos()).anchor());
  }
  EXPECT_EQ(move_anchors, std::vector<std::string>(ANCHORS.begin(), ANCHORS.end()));

  // Window: every window action, in the labels' order, kill included.
  std::vector<std::string> actions;
  // A preset of this group without an action contributes "(none)", so it shows up in the
  // comparison instead of being dropped.
  for (const auto& p : c.presets)
    if (p.group() == "Window") actions.push_back(p.action().value_or("(none)"));
  std::vector<std::string> expected;
  // The expectation is built from the label table itself, so an action added there also needs a
  // starter preset at the same place in the order.
  for (const auto& [id, label] : WINDOW_ACTION_LABELS) expected.emplace_back(id);
  EXPECT_EQ(actions, expected);

  // Resolution: exact pixel sizes from 4K down to VGA, position kept.
  std::vector<Preset> res;
  for (const auto& p : c.presets)
    if (p.group() == "Resolution") res.push_back(p);
  // This has to stop the test, because front() and back() on an empty vector are undefined.
  ASSERT_FALSE(res.empty());
  EXPECT_EQ(res.front().size(), Size(Pixels(3840), Pixels(2160)));
  EXPECT_EQ(res.back().size(), Size(Pixels(640), Pixels(480)));
  for (const auto& p : res) EXPECT_EQ(p.pos(), Position(KEEP_POS)) << p.id();
}

// ------------------------------------------------------------------ round trip

TEST(ConfigToml, RoundTripsStarterAndOddConfigs) {
  // The default Config{} stands for the empty case: no presets and no group mnemonics must also be
  // written as text that reads back without a problem.
  for (const Config& c : {starter_config(), odd_config(), Config{}}) {
    const std::string text = config_to_toml(c);
    LoadResult back = config_from_toml(text, "config.toml");
    // The streamed message is evaluated only when the expectation fails, so front() is not reached
    // while the list is empty.
    EXPECT_TRUE(back.problems.empty()) << back.problems.front();
    // Equal to what the preset table itself gives back (percentages keep six digits).
    Config expected = c;
    // Only the presets are passed through the table form. The general settings and the group
    // mnemonics must come back equal to what was given.
    for (Preset& p : expected.presets) p = parse_preset(Value(preset_to_dict(p)));
    EXPECT_EQ(back.config, expected) << text;
    // Writing what was read gives the same text.
    EXPECT_EQ(config_to_toml(back.config), text);
  }
}

// Shows the two changes a preset undergoes on its way through the file, which the round trip test
// above allows for by converting its expectation.
TEST(ConfigToml, RoundTripNormalisesAsThePresetTableDoes) {
  // A third keeps six digits; an action preset drops its size.
  Config c;
  c.presets = {Preset({.id = "t", .name = "T", .size = Size(Percent(1.0 / 3.0), KEEP), .pos = KEEP_POS}),
               Preset({.id = "a", .name = "A", .size = Size(Pixels(5), Pixels(5)), .action = "maximize"})};
  LoadResult back = config_from_toml(config_to_toml(c), "c");
  ASSERT_EQ(back.config.presets.size(), 2u);
  // One third is 0.33333..., written as "33.3333%" and read as 33.3333 / 100. The expectation
  // repeats that division so that both sides go through the same floating-point step.
  EXPECT_EQ(back.config.presets[0].size().w(), AxisValue(Percent(33.3333 / 100.0)));
  EXPECT_EQ(back.config.presets[1].size(), Size(KEEP, KEEP));
}

// Two presets cover the keys between them: the first has a size and a position, the second an
// action. The group names are given as Zeta before Alpha, so a writer that sorted them would fail.
TEST(ConfigToml, WritesKeysInTableOrder) {
  Config c;
  c.group_mnemonics = GroupMnemonics{{"Zeta", "z"}, {"Alpha", "a"}};
  c.presets = {Preset({.id = "p",
                       .name = "P",
                       .size = Size(Percent(0.5), Percent(1.0)),
                       .pos = ExplicitPos(Pixels(10), Percent(-0.05), "bottom-right"),
                       .group = "G",
                       .mnemonic = "m",
                       .is_template = true}),
               Preset({.id = "q", .name = "Q", .group = "W", .action = "close"})};
  const std::string text = config_to_toml(c);
  // Settings left at their defaults are written too: nothing in this configuration sets the
  // general section or the basis, yet their lines are required. For the second preset, the action
  // comes before the group.
  const std::vector<std::string> in_order = {
      "[general]\n",
      "tray_enabled = true\n",
      "start_on_login = false\n",
      "confirm_before_exit = false\n",
      "status_badge_color = \"#0068c4\"\n",
      "[group_mnemonics]\n",
      "Zeta = \"z\"\n",
      "Alpha = \"a\"\n",
      "[[presets]]\n",
      "id = \"p\"\n",
      "name = \"P\"\n",
      "size = { w = \"50%\", h = \"100%\" }\n",
      "pos = { x = \"10px\", y = \"-5%\", ref = \"bottom-right\" }\n",
      "basis = \"outer\"\n",
      "group = \"G\"\n",
      "mnemonic = \"m\"\n",
      "is_template = true\n",
      "[[presets]]\n",
      "id = \"q\"\n",
      "name = \"Q\"\n",
      "action = \"close\"\n",
      "group = \"W\"\n",
  };
  // `at` moves past each match, so a line that occurs twice, like "[[presets]]", must be found
  // twice and in its place. Text between the matches, such as blank lines, is allowed.
  std::size_t at = 0;
  for (const auto& line : in_order) {
    std::size_t found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "in:\n" << text;
    at = found + line.size();
  }
}

TEST(ConfigToml, EscapesTextsAsTomlBasicStrings) {
  Config c;
  c.presets = {Preset({.id = "e", .name = "q\" b\\ t\t n\n c\x01 d\x7f é", .size = Size(KEEP, KEEP), .pos = KEEP_POS})};
  c.group_mnemonics = GroupMnemonics{{"Work/Left", "w"}, {"", "e"}};
  const std::string text = config_to_toml(c);
  EXPECT_NE(text.find(R"(name = "q\" b\\ t\t n\n c\u0001 d\u007F é")"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Work/Left\" = \"w\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"\" = \"e\"\n"), std::string::npos) << text;
}

// --------------------------------------------------------------------- reading

TEST(ConfigToml, ReadKeepsSourceOrder) {
  // The keys are deliberately out of alphabetical order at every level: zeta before alpha, zz
  // before aa, h before w, b before a. A reader that went through a sorted map would fail the
  // checks below.
  const Table t = detail::parse_toml(R"(zeta = 1
alpha.zz = 2
alpha.aa = 3.5
when = 1979-05-27 07:32:00Z
day = 1979-05-27
inline = { z = "1", a = ["x", true] }
[[presets]]
name = "x"
id = "y"
[presets.size]
h = "2"
w = "1"
[b]
y = 1
[a]
x = 1
)",
                                     "order.toml");
  auto keys = [](const Table& t) {
    std::vector<std::string> out;
    for (const auto& m : t) out.push_back(m.first);
    return out;
  };
  using V = std::vector<std::string>;
  // The two dotted keys share one table, so alpha is listed once, at the place where it first
  // appeared.
  EXPECT_EQ(keys(t), (V{"zeta", "alpha", "when", "day", "inline", "presets", "b", "a"}));
  EXPECT_EQ(keys(t.find("alpha")->as_table()), (V{"zz", "aa"}));
  EXPECT_EQ(keys(t.find("inline")->as_table()), (V{"z", "a"}));
  // The header [presets.size] belongs to the last element of the array opened by [[presets]], so
  // size becomes the third key of that preset rather than a table at the top level.
  const Table& preset = t.find("presets")->as_list().at(0).as_table();
  EXPECT_EQ(keys(preset), (V{"name", "id", "size"}));
  EXPECT_EQ(keys(preset.find("size")->as_table()), (V{"h", "w"}));
  // Kinds: integers, floats, lists, booleans, dates with their own text.
  EXPECT_EQ(*t.find("zeta"), Value(std::int64_t{1}));
  EXPECT_EQ(*t.find("alpha")->as_table().find("aa"), Value(3.5));
  EXPECT_EQ(*t.find("inline")->as_table().find("a"), Value(List{Value("x"), Value(true)}));
  // Dates keep their source spelling. The blank between date and time stays and is not turned into
  // a T.
  EXPECT_EQ(*t.find("when"), Value(Datetime{"1979-05-27 07:32:00Z"}));
  EXPECT_EQ(*t.find("day"), Value(Datetime{"1979-05-27"}));
}

TEST(ConfigToml, SyntaxErrorFailsTheLoadWithFileLineAndColumn) {
  const std::string doc = "[general]\ntray_enabled = true\nstatus_badge_color = = \"#fff\"\n";
  try {
    config_from_toml(doc, "/home/u/.config/corvane/config.toml");
    FAIL() << "no error";
  } catch (const ConfigError& e) {
    const std::string msg = e.what();
    // rfind(prefix, 0) looks only at position 0, so a result of 0 means that the message starts
    // with the prefix. The column number is left open.
    EXPECT_EQ(msg.rfind("/home/u/.config/corvane/config.toml:3:", 0), 0u) << msg;
    EXPECT_NE(msg.find("invalid TOML: "), std::string::npos) << msg;
    EXPECT_EQ(error_chain(e).size(), 2u);  // toml++'s own error stays attached
  }
  // Keys that repeat and bytes that are not UTF-8 are syntax errors too.
  EXPECT_EQ(config_error([] { config_from_toml("a = 1\na = 2\n", "f"); }).rfind("f:2:", 0), 0u);
  // The byte 0xff does not occur in any UTF-8 text, so the string value cannot be valid.
  EXPECT_NE(config_error([] { config_from_toml("a = \"\xff\"\n", "f"); }).find("invalid TOML"), std::string::npos);
}

// A badge colour the tray cannot draw is reported where it stands, and the
// default is used (and so saved) instead.
TEST(ConfigToml, BadgeColourIsCheckedOnLoad) {
  // An empty problem means that the value is accepted. Accepted colours are kept as written: the
  // short form "#ABC" is not expanded and "0068c4" gets no '#'. Five digits match no form and are
  // refused like a word.
  const struct {
    std::string stored, used, problem;
  } cases[] = {
      {"#0ca678", "#0ca678", ""},
      {"#ABC", "#ABC", ""},
      {"0068c4", "0068c4", ""},
      {"blurple", "#0068c4", "cfg.toml:3: general: 'status_badge_color' is not a colour (#rrggbb): 'blurple'; using '#0068c4'"},
      {"#12345", "#0068c4", "cfg.toml:3: general: 'status_badge_color' is not a colour (#rrggbb): '#12345'; using '#0068c4'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    LoadResult r = config_from_toml("[general]\ntray_enabled = true\nstatus_badge_color = \"" + c.stored + "\"\n", "cfg.toml");
    EXPECT_EQ(r.config.general.status_badge_color, c.used);
    // Comparing the whole list also catches an extra problem, and for an accepted colour the list
    // must be empty.
    EXPECT_EQ(r.problems, c.problem.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.problem});
  }
}

TEST(ConfigToml, RefusedEntriesAreReportedAndTheRestLoads) {
  // The number behind each piece is its line in the assembled text, and the expected messages
  // refer to these numbers. Inserting a piece shifts all later ones.
  const std::string doc =
      "unknown_top = 1\n"                      // 1
      "[general]\n"                            // 2
      "tray_enabled = \"yes\"\n"               // 3
      "start_on_login = true\n"                // 4
      "status_badge_color = 7\n"               // 5
      "colour = \"#fff\"\n"                    // 6
      "[group_mnemonics]\n"                    // 7
      "Halves = \"h\"\n"                       // 8
      "Thirds = \"th\"\n"                      // 9
      "[[presets]]\n"                          // 10
      "id = \"a\"\n"                           // 11
      "name = \"A\"\n"                         // 12
      "size = { w = \"50%\", h = \"100%\" }\n"  // 13
      "pos = \"keep\"\n"                       // 14
      "[[presets]]\n"                          // 15
      "id = \"b\"\n"                           // 16
      "name = \"B\"\n"                         // 17
      "size = { w = \"50%\", h = \"100%\" }\n"  // 18
      "pos = { anchor = \"middle\" }\n"        // 19
      "[[presets]]\n"                          // 20
      "name = \"no id\"\n"                     // 21
      "action = \"close\"\n"                   // 22
      "[[presets]]\n"                          // 23
      "id = \"a\"\n"                           // 24
      "name = \"again\"\n"                     // 25
      "action = \"kill\"\n"                    // 26
      "[[presets]]\n"                          // 27
      "id = \"c\"\n"                           // 28
      "name = \"C\"\n"                         // 29
      "action = \"maximize\"\n";               // 30
  LoadResult r = config_from_toml(doc, "cfg.toml");
  const std::vector<std::string> expected = {
      "cfg.toml:1: unknown key 'unknown_top' ignored",
      "cfg.toml:3: general: 'tray_enabled' must be true or false: 'yes'; using true",
      "cfg.toml:5: general: 'status_badge_color' must be a string: 7; using '#0068c4'",
      "cfg.toml:6: general: unknown setting 'colour' ignored",
      "cfg.toml:9: group_mnemonics: mnemonic of group 'Thirds' must be a single character: 'th'; ignored",
      "cfg.toml:15: preset 2 (id 'b'): unknown anchor: 'middle'",
      "cfg.toml:20: preset 3: preset missing required field: 'id'",
      "cfg.toml:23: preset 4 (id 'a'): id already used by preset 1 (line 10); this one is ignored",
  };
  EXPECT_EQ(r.problems, expected);
  std::vector<std::string> ids;
  for (const auto& p : r.config.presets) ids.push_back(p.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c"}));
  // The settings are judged one by one: start_on_login keeps the value from the file although its
  // neighbours fell back to their defaults.
  EXPECT_EQ(r.config.general, (General{.tray_enabled = true, .start_on_login = true}));
  EXPECT_EQ(r.config.group_mnemonics, (GroupMnemonics{{"Halves", "h"}}));
}

// Returns `piece` n times in a row, and an empty string for n = 0. The reserve avoids repeated
// growth, as the depth tests ask for tens of thousands of copies.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  while (n--) out += piece;
  return out;
}

// [[a]], [[a.a]], [[a.a.a]] ...: the last one two levels deeper each.
std::string nested_arrays(std::size_t n) {
  std::string out;
  for (std::size_t k = 0; k < n; ++k) out += "[[" + repeat("a.", k) + "a]]\n";
  return out;
}

// 35,000 levels in 70 KB overflowed the parser's stack.
constexpr std::size_t HOSTILE_DEPTH = 35000;

TEST(ConfigToml, NestingBeyondTheLimitIsRefusedBeforeParsing) {
  const std::size_t n = HOSTILE_DEPTH;
  const std::string too_deep = ": nested more than 100 levels deep; not read";
  // `where` is the position that opens level 101. In "a.a.a = 1" each dot opens a table and dot k
  // stands in column 2k, hence column 202. Behind "x = { " the brace is already one level, so the
  // 100th dot decides, in column 206. Braces in "x = {a={a=" stand three columns apart from column
  // 5, which gives 5 + 300 = 305. Headers are reported at their opening bracket.
  struct Case {
    std::string text;
    std::string where;
  } cases[] = {
      {"[" + repeat("a.", n) + "a]\n", "f:1:1"},
      {"[[" + repeat("a.", n) + "a]]\n", "f:1:1"},
      // Each segment that is an array of tables goes one level deeper.
      {nested_arrays(51), "f:51:1"},
      {repeat("a.", n) + "a = 1\n", "f:1:202"},
      {"x = { " + repeat("a.", n) + "a = 1 }\n", "f:1:206"},
      {"x = " + repeat("{a=", n) + "1" + repeat("}", n) + "\n", "f:1:305"},
      {"x = " + repeat("[", n) + repeat("]", n) + "\n", "f:1:105"},
      // Header, dotted key and inline table only go too deep together.
      {"[" + repeat("a.", 59) + "a]\n# [[[{{{ a.b.c\n" + repeat("b.", 40) + "b = { c = 1 }\n", "f:3:85"},
      // Lines are counted through multi-line strings.
      {"s = \"\"\"one\\\ntwo ]]] {{{ a.b.c\n\"\"\"\"\"\nt = '''x\n'''\n[" + repeat("a.", n) + "a]\n", "f:6:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(config_error([&] { config_from_toml(c.text, "f"); }), c.where + too_deep);
  // The limit is enforced in parse_toml itself, so calling it directly gives the same refusal as
  // going through config_from_toml.
  EXPECT_EQ(config_error([&] { detail::parse_toml(cases[0].text, "f"); }), cases[0].where + too_deep);

  // Dots and brackets in strings, quoted keys and comments nest nothing.
  const std::string flat[] = {
      "[" + repeat("a.", 99) + "a]\n",
      nested_arrays(50),
      "\"" + repeat("a.[{", n) + "\" = 1\n",
      "# " + repeat("[a.{", n) + "\n",
      "x = '" + repeat("a.\\[{", n) + "'\ny = \"\\\"" + repeat("a.[{", n) + "\"\n",
      "x = \"\"\"\n" + repeat("a.[{\"\"\n", n) + "\"\"\"\n",
      "[[presets]]\nid = \"p\"\nname = \"" + repeat("a.[{", n) + "\"\naction = \"close\"\n",
  };
  // The first two texts reach exactly 100 levels and must pass, which fixes the limit as
  // inclusive. The others hold far more dots and brackets than that, but only where they are plain
  // characters.
  for (const auto& text : flat) EXPECT_EQ(config_error([&] { config_from_toml(text, "f"); }), "no error");
}

TEST(ConfigToml, TextBeyondTheSizeLimitIsRefusedUnread) {
  // One '#', MAX_CONFIG_BYTES - 2 letters and one newline make exactly the largest size allowed.
  // It is a single comment line, so the size alone decides the outcome.
  const std::string full = "#" + std::string(MAX_CONFIG_BYTES - 2, 'x') + "\n";
  EXPECT_EQ(config_error([&] { config_from_toml(full, "f"); }), "no error");
  // One more newline exceeds the limit by a single byte.
  EXPECT_EQ(config_error([&] { config_from_toml(full + "\n", "f"); }), "f: larger than 8 MiB; not read");
}

// n presets, each closing the window.
std::string library_text(std::size_t n) {
  // Each preset takes four lines and has an id of its own, p0 to p(n-1), so the presets cannot be
  // refused as duplicates and only their number matters.
  std::string text;
  for (std::size_t i = 0; i < n; ++i)
    text += "[[presets]]\nid = \"p" + std::to_string(i) + "\"\nname = \"P\"\naction = \"close\"\n";
  return text;
}

TEST(ConfigToml, LibraryBeyondThePresetLimitIsRefusedWhole) {
  // The limit itself is still allowed and loads without a problem.
  LoadResult full = config_from_toml(library_text(MAX_PRESETS), "f");
  EXPECT_EQ(full.config.presets.size(), MAX_PRESETS);
  EXPECT_TRUE(full.problems.empty());
  // One preset above the limit fails the load as a whole. It does not become a problem entry with
  // the first 10000 presets kept.
  EXPECT_EQ(config_error([&] { config_from_toml(library_text(MAX_PRESETS + 1), "f"); }),
            "f: 10001 presets, more than the 10000 a library may hold; not read");
}

TEST(ConfigToml, WrongShapesOfWholeSectionsAreProblems) {
  // Each of the three sections is valid TOML of the wrong type. They are reported one by one and
  // do not fail the load.
  LoadResult r = config_from_toml("general = 5\ngroup_mnemonics = []\npresets = { a = 1 }\n", "f");
  // Must stop the test when the count differs, because the lines below index into the list.
  ASSERT_EQ(r.problems.size(), 3u);
  EXPECT_EQ(r.problems[0], "f:1: 'general' must be a table: 5; using the defaults");
  EXPECT_EQ(r.problems[1], "f:2: 'group_mnemonics' must be a table: []; ignored");
  EXPECT_EQ(r.problems[2], "f:3: 'presets' must be an array of tables ([[presets]]): {'a': 1}; no presets loaded");
  // Every refused section falls back to its default, so the result equals a configuration that was
  // never given anything.
  EXPECT_EQ(r.config, Config{});
  // Entries of the array that are not tables get the reader's own message.
  r = config_from_toml("presets = [\n  1,\n  { id = \"x\", name = \"X\", action = \"close\" },\n]\n", "f");
  EXPECT_EQ(r.problems, std::vector<std::string>{"f:2: preset 1: preset must be a table: 1"});
  ASSERT_EQ(r.config.presets.size(), 1u);
  EXPECT_EQ(r.config.presets[0].id(), "x");
}

TEST(ConfigToml, RepeatedIdsAmongManyPresets) {
  // As many presets as a library may hold, the last 2,000 repeating the ids
  // of the first 2,000.
  const std::size_t n = MAX_PRESETS, distinct = MAX_PRESETS - 2000;
  std::string doc;
  // The id is i modulo 8000: presets 1 to 7999 get p1 to p7999, preset 8000 gets p0, and preset
  // 8001 starts over with p1.
  for (std::size_t i = 1; i <= n; ++i)
    doc += "[[presets]]\nid = \"p" + std::to_string(i % distinct) + "\"\nname = \"P\"\naction = \"close\"\n";
  const LoadResult r = config_from_toml(doc, "f");
  ASSERT_EQ(r.config.presets.size(), distinct);
  ASSERT_EQ(r.problems.size(), n - distinct);
  EXPECT_EQ(r.problems.front(), "f:32001: preset 8001 (id 'p1'): id already used by preset 1 (line 1); this one is ignored");
  EXPECT_EQ(r.problems.back(),
            "f:39997: preset 10000 (id 'p2000'): id already used by preset 2000 (line 7997); this one is ignored");
  // Preset 8000 is the last one with a new id, and 8000 modulo 8000 is 0.
  EXPECT_EQ(r.config.presets.back().id(), "p0");

  // The writer's own check, before it writes anything.
  Config again = r.config;
  // Index 41 is preset 42 with the id p42. Its copy becomes entry 8001, behind the 8000 that were
  // kept. push_back may take an element of the same vector even if it has to reallocate.
  again.presets.push_back(again.presets[41]);
  EXPECT_EQ(config_error([&] { config_to_toml(again); }), "duplicate preset id 'p42': presets 42 and 8001");
}

TEST(ConfigToml, WideTablesLoad) {
  // A table with hundreds of thousands of keys: the group mnemonics, and a
  // preset with as many keys it does not know.
  const std::size_t n = 300000;
  std::string groups = "[group_mnemonics]\n";
  std::string keys;
  for (std::size_t i = 0; i < n; ++i) {
    groups += "g" + std::to_string(i) + " = \"x\"\n";
    keys += "k" + std::to_string(i) + " = 1\n";
  }
  // The names are all different and each mnemonic is one character, so all 300000 entries must be
  // accepted.
  LoadResult r = config_from_toml(groups, "f");
  EXPECT_EQ(r.config.group_mnemonics.size(), n);
  EXPECT_EQ(r.config.group_mnemonics.get("g299999"), "x");
  r = config_from_toml("[[presets]]\nid = \"p\"\nname = \"P\"\naction = \"close\"\n" + keys, "f");
  // The preset may either load or be refused, but the sum must be one. Reporting every unknown key
  // as a problem of its own would break this.
  EXPECT_EQ(r.config.presets.size() + r.problems.size(), 1u);
}

// --------------------------------------------------------------------- writing

TEST(ConfigToml, RefusesWhatWouldNotReadBack) {
  // Builds a configuration from the parts a case cares about. The general settings keep their
  // defaults, so the message can come only from the presets or mnemonics passed in.
  auto with = [](std::vector<Preset> presets, GroupMnemonics gm = {}) {
    Config c;
    c.presets = std::move(presets);
    c.group_mnemonics = std::move(gm);
    return c;
  };
  const Preset ok({.id = "x", .name = "X", .action = "close"});
  // Positions in the messages count from 1 in the list to be written, since there is no file with
  // line numbers yet. Two entries for group G can stand in GroupMnemonics, but a TOML table cannot
  // hold a key twice. The last name ends in \xc3, which starts a two-byte UTF-8 sequence that is
  // never completed.
  struct Case {
    Config config;
    std::string message;
  } cases[] = {
      {with({ok, Preset({.id = "y", .name = "Y", .action = "kill"}), ok}), "duplicate preset id 'x': presets 1 and 3"},
      {with({ok, Preset({.id = "b", .name = " ", .action = "close"})}),
       "preset 2 (id 'b') cannot be saved: preset 'name' must be non-empty"},
      {with({Preset({.id = "g", .name = "G", .group = "a//b"})}),
       "preset 1 (id 'g') cannot be saved: group path segments must be non-empty: 'a//b'"},
      {with({Preset({.id = "c", .name = "C", .action = "center"})}),
       "preset 1 (id 'c') cannot be saved: unknown window action: 'center' (one of ['always-on-top', 'close', "
       "'fullscreen', 'kill', 'maximize', 'minimize', 'restore'])"},
      {with({ok}, GroupMnemonics{{"G", "ab"}}), "mnemonic of group 'G' must be a single character: 'ab'"},
      {with({ok}, GroupMnemonics{{"G", "a"}, {"G", "b"}}), "group 'G' has more than one mnemonic"},
      {with({Preset({.id = "u", .name = "bad \xc3", .action = "close"})}),
       "text is not valid UTF-8: " + quote("bad \xc3")},
  };
  for (const auto& c : cases) EXPECT_EQ(config_error([&] { config_to_toml(c.config); }), c.message);
}

// ----------------------------------------------------------------------- files

using ConfigFile = TempDir;

TEST_F(ConfigFile, LibraryBeyondThePresetLimitIsNeverWritten) {
  const fs::path path = dir / "config.toml";
  // The configuration comes from parsed text with exactly the largest number of presets, so the
  // first save must succeed before one more is added.
  Config big = config_from_toml(library_text(MAX_PRESETS), "f").config;
  save_config(path, big);
  EXPECT_EQ(load_config(path).config.presets.size(), MAX_PRESETS);
  PresetFields more = big.presets.front().fields();
  // The copied preset needs a new id. With the old one the save could be refused as a duplicate
  // and the limit would not be tested.
  more.id = "one-more";
  big.presets.emplace_back(std::move(more));
  const std::string before = slurp(path);
  EXPECT_EQ(config_error([&] { save_config(path, big); }), "10001 presets, more than the 10000 a library may hold");
  // The refusal comes before the file is touched, so the library saved earlier is still there byte
  // for byte.
  EXPECT_EQ(slurp(path), before);
}

TEST_F(ConfigFile, FirstStartWritesTheStarterFile) {
  // Neither "home" nor "corvane" exists yet, so the load has to create both directories before it
  // can write the file.
  const fs::path path = dir / "home" / "corvane" / "config.toml";
  LoadResult first = load_config(path);
  EXPECT_TRUE(first.created);
  EXPECT_TRUE(first.problems.empty());
  EXPECT_EQ(first.config, starter_config());
  EXPECT_EQ(slurp(path), config_to_toml(starter_config()));
  // The new directory is open to its owner only, mode 0700.
  EXPECT_EQ(fs::status(dir / "home" / "corvane").permissions() & fs::perms::all, fs::perms::owner_all);
  // Finding this single name shows that the write left no temporary file behind.
  EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{"config.toml"});

  // The second load reads the file that the first one wrote. It must give an equal configuration
  // and no longer report the file as created.
  LoadResult second = load_config(path);
  EXPECT_FALSE(second.created);
  EXPECT_TRUE(second.problems.empty());
  EXPECT_EQ(second.config, first.config);
}

TEST_F(ConfigFile, ProblemsNameTheFileAndItsOriginalIsKeptOnSave) {
  const fs::path path = dir / "config.toml";
  const std::string original =
      "# my own notes\n"
      "[[presets]]\n"
      "id = \"ok\"\n"
      "name = \"OK\"\n"
      "action = \"maximize\"\n"
      "[[presets]]\n"
      "id = \"bad\"\n"
      "name = \"Bad\"\n"
      "size = { w = \"wide\", h = \"100%\" }\n"
      "pos = \"keep\"\n";
  spit(path, original);
  LoadResult r = load_config(path);
  EXPECT_FALSE(r.created);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0], path.string() + ":6: preset 2 (id 'bad'): invalid axis value: 'wide'");
  ASSERT_EQ(r.config.presets.size(), 1u);
  EXPECT_EQ(slurp(path), original);  // loading never writes

  // The loaded configuration holds only the accepted preset, so this write loses the refused one
  // and the comment. That is why the original has to survive under another name.
  save_config(path, r.config);
  std::set<std::string> names = names_in(dir);
  ASSERT_EQ(names.size(), 2u);
  // The directory holds exactly two different names, so at least one of them is not "config.toml"
  // and the iterator can be dereferenced.
  const std::string kept = *std::find_if(names.begin(), names.end(), [](const std::string& n) { return n != "config.toml"; });
  EXPECT_EQ(kept.rfind("config.toml.bad-", 0), 0u) << kept;
  EXPECT_EQ(slurp(dir / kept), original);
  LoadResult again = load_config(path);
  EXPECT_TRUE(again.problems.empty());
  EXPECT_EQ(again.config, r.config);

  // The file is clean now: the next save keeps no further copy.
  save_config(path, again.config);
  EXPECT_EQ(names_in(dir).size(), 2u);
}

TEST_F(ConfigFile, FileWithSyntaxErrorIsKeptOnSave) {
  const fs::path path = dir / "config.toml";
  // The table header is never closed, so the load throws and returns no configuration at all.
  spit(path, "[general\n");
  EXPECT_NE(config_error([&] { load_config(path); }).find(path.string() + ":1:"), std::string::npos);
  // Saving must work even though the file it replaces cannot be parsed. The broken text ends up in
  // the second file checked below.
  save_config(path, starter_config());
  std::set<std::string> names = names_in(dir);
  ASSERT_EQ(names.size(), 2u);
  for (const auto& n : names)
    if (n != "config.toml") {
      EXPECT_EQ(slurp(dir / n), "[general\n");
    }
  EXPECT_EQ(load_config(path).config, starter_config());
}

// What a Save keeps of the file it replaces: a file the program wrote itself
// goes with no copy; one holding anything the rewrite drops is kept byte for
// byte, and the result names what was dropped.
TEST_F(ConfigFile, SaveKeepsAndNamesWhatTheRewriteLeavesOut) {
  const std::string own = config_to_toml(starter_config());
  const std::string anchor_misspelt =
      "[[presets]]\nid = \"a\"\nname = \"A\"\naction = \"maximize\"\n"
      "[[presets]]\nid = \"c\"\nname = \"C\"\nsize = { w = \"50%\", h = \"50%\" }\npos = { anchor = \"centre\" }\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> left_out;  // "@" stands for the file's path
  };
  // The expected list is in the order the result gives it. Changing only the quotes around "50%"
  // counts as another way of writing a value, while a '#' inside a string must not be taken for a
  // comment. A file that cannot be parsed is lost as a whole and is named together with the
  // parser's message.
  const std::vector<Case> cases = {
      {"written by the program", own, {}},
      {"a comment line", "# mine\n" + own, {"comments"}},
      {"a comment after a value", std::string(own).insert(own.find('\n'), "  # why"), {"comments"}},
      {"a '#' inside a string only", replace_all(own, "\"Left Half\"", "\"Left # Half\""), {}},
      {"its own layout", replace_all(own, "\n[[presets]]", "\n\n[[presets]]"),
       {"its own layout or way of writing values"}},
      {"values written another way", replace_all(own, "w = \"50%\"", "w = '50%'"),
       {"its own layout or way of writing values"}},
      {"an entry left out", anchor_misspelt,
       {"@:5: preset 2 (id 'c'): unknown anchor: 'centre'", "its own layout or way of writing values"}},
      {"not TOML", "[general\n", {"the whole file (@:1:9: invalid TOML: Error while parsing table header: expected ']', saw '\\n')"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = dir / "config.toml";
    // Each case starts with an empty directory. A copy kept by an earlier case would otherwise be
    // counted in this one.
    fs::remove_all(dir);
    fs::create_directories(dir);
    spit(path, c.text);
    // The saved configuration differs from all of the files on purpose. A changed setting is the
    // point of a save and must not be listed as something left out.
    Config changed = starter_config();
    changed.general.tray_enabled = !changed.general.tray_enabled;

    const SaveResult r = save_config(path, changed);
    std::vector<std::string> expected;
    // The entry is copied because the cases are const. The '@' can be replaced only here, since
    // the path depends on the temporary directory.
    for (std::string l : c.left_out) {
      if (const auto at = l.find('@'); at != std::string::npos) l.replace(at, 1, path.string());
      expected.push_back(l);
    }
    EXPECT_EQ(r.left_out, expected);
    EXPECT_EQ(slurp(path), config_to_toml(changed));
    // The returned stamp matches the file now on disk, so a caller can pass it as the expected
    // stamp of its next save.
    EXPECT_EQ(r.stamp, stamp_of_file(path));
    const std::set<std::string> names = names_in(dir);
    // Nothing lost means no copy, and anything lost means exactly one copy beside the file,
    // holding the old bytes unchanged.
    if (expected.empty()) {
      EXPECT_EQ(r.kept, std::nullopt);
      EXPECT_EQ(names, std::set<std::string>{"config.toml"});
    } else {
      ASSERT_TRUE(r.kept.has_value());
      EXPECT_EQ(r.kept->parent_path(), dir);
      EXPECT_EQ(r.kept->filename().string().rfind("config.toml.bad-", 0), 0u) << *r.kept;
      EXPECT_EQ(slurp(*r.kept), c.text);
      EXPECT_EQ(names.size(), 2u);
    }
  }
}

// A file changed by another program since it was loaded is not replaced
// unless the caller says so, and then it is kept beside it.
TEST_F(ConfigFile, SaveRefusesAFileChangedSinceItWasLoaded) {
  const fs::path path = dir / "config.toml";
  const LoadResult first = load_config(path);
  // The file did not exist, so this load wrote the starter. Its stamp already describes the
  // written file, and the next line shows that loading again does not change it.
  EXPECT_EQ(first.stamp, stamp_of_file(path));
  EXPECT_EQ(load_config(path).stamp, first.stamp);

  // The foreign version stays valid TOML and only gains a preset, so the refusal below cannot come
  // from an unreadable file.
  const std::string theirs = slurp(path) + "\n[[presets]]\nid = \"theirs\"\nname = \"Theirs\"\naction = \"maximize\"\n";
  spit(path, theirs);
  EXPECT_NE(stamp_of_file(path), first.stamp);
  Config mine = first.config;
  mine.general.tray_enabled = !mine.general.tray_enabled;
  try {
    save_config(path, mine, {.expected = first.stamp});
    ADD_FAILURE() << "no error";
  } catch (const ConfigChangedError& e) {
    EXPECT_EQ(std::string(e.what()), path.string() + " has changed since it was loaded");
    EXPECT_EQ(e.path(), path);
  }
  // The refused save left the foreign text in place, and the directory shows neither a copy nor a
  // temporary.
  EXPECT_EQ(slurp(path), theirs);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"config.toml"});

  // Removed since: that is a change too.
  fs::rename(path, dir / "elsewhere.toml");
  // With an expected stamp given, a missing file is refused like a changed one, and the save does
  // not create it again.
  EXPECT_THROW_MSG(save_config(path, mine, {.expected = first.stamp}), ConfigChangedError,
                   path.string() + " has changed since it was loaded");
  EXPECT_FALSE(fs::exists(path));
  fs::rename(dir / "elsewhere.toml", path);

  // The user keeps the window's version: theirs is kept beside it, although
  // the program could have written it itself.
  const SaveResult kept = save_config(path, mine, {.expected = stamp_of_file(path), .keep_replaced = true});
  ASSERT_TRUE(kept.kept.has_value());
  // This save passes the stamp of the foreign version itself, so it goes through. The copy exists
  // only because keep_replaced asks for it.
  EXPECT_EQ(slurp(*kept.kept), theirs);
  EXPECT_EQ(slurp(path), config_to_toml(mine));
  // Saving the same again keeps nothing more.
  EXPECT_EQ(save_config(path, mine, {.expected = kept.stamp, .keep_replaced = true}).kept, std::nullopt);
  // The directory still holds just the file and the one copy of the foreign version.
  EXPECT_EQ(names_in(dir).size(), 2u);
}

TEST_F(ConfigFile, TooDeepFileIsRefusedAtLoadAndKeptOnSave) {
  const fs::path path = dir / "config.toml";
  const std::string hostile = "[presets]\n[" + repeat("a.", HOSTILE_DEPTH) + "a]\n";
  spit(path, hostile);
  EXPECT_EQ(config_error([&] { load_config(path); }),
            path.string() + ":2:1: nested more than 100 levels deep; not read");
  EXPECT_EQ(slurp(path), hostile);

  save_config(path, starter_config());  // reads the file it replaces first
  std::set<std::string> names = names_in(dir);
  ASSERT_EQ(names.size(), 2u);
  // The directory holds two names and the copy's exact name is not known here, so the loop picks
  // the one that is not the configuration.
  for (const auto& n : names)
    if (n != "config.toml") {
      EXPECT_EQ(slurp(dir / n), hostile);
    }
  EXPECT_EQ(load_config(path).config, starter_config());
}

TEST_F(ConfigFile, FailedWriteLeavesTheOldFileAndNoTemporary) {
  const fs::path path = dir / "config.toml";
  Config old_config = starter_config();
  save_config(path, old_config);
  ::chmod(path.c_str(), 0640);
  const std::string before = slurp(path);
  Config changed = old_config;
  changed.general.tray_enabled = false;

  // Each step of the write is made to fail in turn. Whatever the step, the caller gets the error
  // code, the old file keeps its bytes and the temporary is gone.
  for (const char* step : {"open", "write", "fsync", "rename"}) {
    // The value returned by the hook acts as the step's error number, and 0 lets the step go
    // ahead. Comparing a string_view with the C string compares characters, not pointers.
    detail::set_file_step_hook([step](std::string_view s) { return s == step ? EIO : 0; });
    try {
      save_config(path, changed);
      ADD_FAILURE() << step << ": no error";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), EIO) << step;
    }
    EXPECT_EQ(slurp(path), before) << step;
    EXPECT_EQ(names_in(dir), std::set<std::string>{"config.toml"}) << step;
  }

  // A refused configuration writes nothing either.
  detail::set_file_step_hook({});
  // The extra preset repeats the first one, so the refusal comes from checking the configuration.
  // The hook has been cleared before, so no step fails on purpose here.
  Config dup = changed;
  dup.presets.push_back(dup.presets.front());
  EXPECT_NE(config_error([&] { save_config(path, dup); }).find("duplicate preset id"), std::string::npos);
  EXPECT_EQ(slurp(path), before);

  // A successful save keeps the file's permission bits.
  save_config(path, changed);
  EXPECT_EQ(load_config(path).config, changed);
  // These three bits are the 0640 set at the start. A replacement file created with default
  // permissions would not have kept them.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(dir), std::set<std::string>{"config.toml"});
}

TEST_F(ConfigFile, OnlyRegularFilesWithinTheSizeLimitAreRead) {
  const fs::path path = dir / "config.toml";
  const std::string at = "cannot read " + path.string() + ": ";
  // `make` puts one kind of obstacle at the path. Opening a FIFO for reading normally waits for a
  // writer, and /dev/zero never ends, so both must be refused without trying to read them to the
  // end. The last file is stretched to one byte above the limit without writing its content.
  struct Case {
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {[&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, at + "a FIFO, not a regular file: Invalid argument"},
      {[&] { fs::create_symlink("/dev/zero", path); },
       "cannot read /dev/zero: a character device, not a regular file: Invalid argument"},
      {[&] { fs::create_directory(path); }, at + "a directory, not a regular file: Is a directory"},
      {[&] {
         spit(path, "# sparse\n");
         fs::resize_file(path, MAX_CONFIG_BYTES + 1);
       },
       at + "larger than 8 MiB, the most a configuration file may hold: File too large"},
  };
  for (const auto& c : cases) {
    c.make();
    // symlink_status does not follow links, so for /dev/zero it remembers the link itself. The
    // later comparison shows that the link was not replaced by a file.
    const auto type = fs::symlink_status(path).type();
    EXPECT_EQ(system_error_text([&] { load_config(path); }), c.error);
    // A save reads the file it replaces first, so it fails with the same message as the load and
    // writes nothing.
    EXPECT_EQ(system_error_text([&] { save_config(path, starter_config()); }), c.error);
    EXPECT_EQ(fs::symlink_status(path).type(), type);
    EXPECT_EQ(names_in(dir), std::set<std::string>{"config.toml"});
    // Removes only the entry at the path, the link and not its target, so the next case finds the
    // name free.
    fs::remove(path);
  }

  // A file of the largest size is read.
  spit(path, "#" + std::string(MAX_CONFIG_BYTES - 2, ' ') + "\n");
  // The file exists and holds one comment of the largest size allowed, so the result is the
  // default configuration and not the starter library, which is for a missing file.
  EXPECT_EQ(load_config(path).config, Config{});
}

TEST_F(ConfigFile, ReadOnlyFileIsNotReplaced) {
  fs::create_directory(dir / "dotfiles");
  const fs::path real = dir / "dotfiles" / "config.toml";
  const fs::path link = dir / "config.toml";
  fs::create_symlink("dotfiles/config.toml", link);
  save_config(real, starter_config());
  // On POSIX systems, renaming over a file needs write permission for the directory, not for the
  // file. Mode 0444 alone would not stop the replacement, so the save has to check it.
  ASSERT_EQ(::chmod(real.c_str(), 0444), 0);
  const std::string before = slurp(real);
  Config changed = starter_config();
  changed.general.tray_enabled = false;

  const std::string refusal = "cannot save to " + real.string() + ": the file is read-only: Permission denied";
  // The refusal must be the same for both paths and name the real file even when the save was
  // given the link.
  for (const fs::path& p : {real, link}) {
    EXPECT_EQ(system_error_text([&] { save_config(p, changed); }), refusal);
    EXPECT_EQ(slurp(real), before);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The directory of the real file is the one to inspect, because a temporary for the save would
    // be placed beside the target.
    EXPECT_EQ(names_in(real.parent_path()), std::set<std::string>{"config.toml"});
  }

  // Writable again, it is saved.
  ASSERT_EQ(::chmod(real.c_str(), 0644), 0);
  save_config(link, changed);
  EXPECT_EQ(load_config(link).config, changed);
}

TEST_F(ConfigFile, TemporariesOfAKilledSaveGoAtTheNextSave) {
  const fs::path path = dir / "config.toml";
  save_config(path, starter_config());
  // The child ends at once and is waited for, which yields a process id that has just ceased to
  // exist. The names below use it to stand for a save that was killed.
  const pid_t child = ::fork();
  // _exit skips the exit handlers and stream buffers inherited from the test process, which would
  // otherwise run or be flushed a second time.
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string gone = std::to_string(child), tmp = ".config.toml.tmp-";

  // These must go: the name has the full form with a process id and a number, and the process is
  // either gone or this one. The last number does not fit in a signed 32-bit integer, so a parser
  // limited to that range would miss it.
  const std::set<std::string> stale = {
      tmp + gone + "-0", tmp + gone + "-17",
      tmp + std::to_string(::getpid()) + "-4000000000",  // an earlier process with our pid
  };
  // These must stay. The parent process is still alive, and the others miss the pattern in one
  // place each: no number, a letter instead of one, a suffix behind it, an empty or zero process
  // id, no leading dot, another file's name, or a kept copy.
  const std::set<std::string> others = {
      tmp + std::to_string(::getppid()) + "-0",  // a save that may still be running
      tmp + gone, tmp + gone + "-x", tmp + gone + "-1.bak", tmp + "-0", tmp + "0-0",
      "config.toml.tmp-" + gone + "-0", ".other.toml.tmp-" + gone + "-0", "config.toml.bad-20260101-000000",
  };
  for (const auto& n : stale) spit(dir / n, "[gen");
  for (const auto& n : others) spit(dir / n, "[gen");
  // Only regular files are removed.
  fs::create_symlink("config.toml", dir / (tmp + gone + "-5"));
  fs::create_directory(dir / (tmp + gone + "-6"));

  Config changed = starter_config();
  changed.general.confirm_before_exit = true;
  save_config(path, changed);
  // What must remain is every name from `others`, the configuration itself, and the link and
  // directory that match the pattern but are not regular files.
  std::set<std::string> expected = others;
  expected.insert({"config.toml", tmp + gone + "-5", tmp + gone + "-6"});
  EXPECT_EQ(names_in(dir), expected);
  EXPECT_EQ(load_config(path).config, changed);
}

TEST_F(ConfigFile, DirectoryInTheWayFailsWithoutHarm) {
  const fs::path path = dir / "config.toml";
  fs::create_directory(path);
  // A file inside makes it visible if the directory were emptied or replaced by the failing calls.
  spit(path / "inside", "x");
  EXPECT_THROW_MSG(save_config(path, starter_config()), std::system_error, "cannot read " + path.string() + ": a directory, not a regular file: Is a directory");
  EXPECT_THROW_MSG(load_config(path), std::system_error, "cannot read " + path.string() + ": a directory, not a regular file: Is a directory");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"config.toml"});
  EXPECT_EQ(slurp(path / "inside"), "x");
}

TEST_F(ConfigFile, DirectorySyncFailureIsReportedAfterTheRename) {
  const fs::path path = dir / "config.toml";
  // Only the last step fails, the sync of the directory. By then the new file already has its
  // final name.
  detail::set_file_step_hook([](std::string_view s) { return s == "fsync-dir" ? EIO : 0; });
  EXPECT_THROW_MSG(save_config(path, starter_config()), std::system_error, "cannot sync the directory of " + path.string() + ": Input/output error");
  detail::set_file_step_hook({});
  // The caller gets an error although the new content is in place, so a failed save does not
  // always mean that the old file is still there.
  EXPECT_EQ(slurp(path), config_to_toml(starter_config()));
}

TEST_F(ConfigFile, LinkedFileIsReplacedThroughTheLink) {
  fs::create_directory(dir / "dotfiles");
  const fs::path real = dir / "dotfiles" / "config.toml";
  const fs::path link = dir / "config.toml";
  // The target is relative, so it is resolved against the directory of the link and not against
  // the current directory.
  fs::create_symlink("dotfiles/config.toml", link);
  LoadResult r = load_config(link);  // dangling link: the starter goes to its target
  EXPECT_TRUE(r.created);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(real), config_to_toml(starter_config()));

  Config c = r.config;
  c.general.status_badge_color = "#ff0000";
  // Renaming a new file onto the link's own path would turn the link into a regular file and leave
  // the real one outdated. The save therefore has to work on the target.
  save_config(link, c);
  EXPECT_TRUE(fs::is_symlink(link));
  // Reading through the real path shows that the new content reached the target.
  EXPECT_EQ(load_config(real).config, c);
}
