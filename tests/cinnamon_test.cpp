// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Trigger command, accelerator texts, printed-value grammar and the lookups,
// driven through an injected settings runner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cvn/core/paths.hpp"
#include "cvn/core/cinnamon.hpp"
#include "cvn/core/errors.hpp"
#include "cvn/core/text.hpp"
#include "expect_throw_msg.hpp"

namespace cin = cvn::cinnamon;
using Strings = std::vector<std::string>;

namespace {

// Checks the hotkey lookup and its parts without needing gsettings. Table tests pin down
// accelerator conversion, list parsing, unquoting and command matching; the lookup tests then join
// those steps, with FakeSettings supplying the printed values and recording the order of reads. A
// lookup goes from the slot list to each slot's command, and to the binding of the first slot that
// matches. The remaining tests start real child processes or change PATH, to check executable
// search and error reporting.
const std::string SLOT0 =
    "org.cinnamon.desktop.keybindings.custom-keybinding:/org/cinnamon/desktop/keybindings/custom-keybindings/custom0/";

std::string slot(const std::string& name) { return cin::detail::slot_path(name); }

// Answers settings reads from a table and records every read.  A read the
// table does not know fails, so an unexpected read shows up.
struct FakeSettings {
  std::map<Strings, std::string> answers;
  std::map<Strings, std::string> failures;
  std::vector<Strings> calls;

  cin::Runner runner() {
    return [this](const Strings& args) {
      // Recorded before the answer is looked up, so a read that fails still counts in calls.
      calls.push_back(args);
      // Failures take precedence over answers for the same arguments.
      if (auto f = failures.find(args); f != failures.end()) throw std::runtime_error(f->second);
      auto a = answers.find(args);
      // logic_error is not a runtime_error, so tests that expect a scripted failure do not accept
      // an unexpected read in its place.
      if (a == answers.end()) throw std::logic_error("unexpected read");
      return a->second;
    };
  }
  // Keys are the arguments the runner receives, without the leading "gsettings". Values are the
  // raw printed text, so callers include the quotes, as in "'cvn --menu'".
  void list(const std::string& printed) { answers[{"get", std::string(cin::SCHEMA), "custom-list"}] = printed; }
  void command(const std::string& s, const std::string& printed) { answers[{"get", slot(s), "command"}] = printed; }
  void binding(const std::string& s, const std::string& printed) { answers[{"get", slot(s), "binding"}] = printed; }
};

}  // namespace

TEST(CinnamonNames, SchemaArgumentsAndSlotPath) {
  EXPECT_EQ(cin::SCHEMA, "org.cinnamon.desktop.keybindings");
  EXPECT_EQ(cin::CUSTOM_SCHEMA, "org.cinnamon.desktop.keybindings.custom-keybinding");
  EXPECT_EQ(slot("custom0"), SLOT0);
  // The slot text goes in unchanged.
  EXPECT_EQ(slot("a/b c"),
            "org.cinnamon.desktop.keybindings.custom-keybinding:/org/cinnamon/desktop/keybindings/custom-keybindings/"
            "a/b c/");
}

// Each <name> prefix becomes a modifier followed by "+", and what remains is the key. Primary,
// Control and CTRL all give "Ctrl"; names without a mapping keep their text apart from an
// upper-cased first letter. Order and repeats are kept, so "<Primary><Primary>a" gives
// "Ctrl+Ctrl+A".
TEST(ComboForAccel, Table) {
  struct Case {
    const char* accel;
    const char* combo;
  };
  // A key of one character is upper-cased, while longer names such as "space" stay as they are. A
  // modifier ends at the first ">", so in "<Alt>>" the second one is the key. Empty parts are
  // accepted: "<>x" gives "+X" and "<Primary>" gives "Ctrl+".
  const Case cases[] = {
      {"<Primary>Insert", "Ctrl+Insert"},
      {"<Control><Alt>t", "Ctrl+Alt+T"},
      {"<Shift><Control>F5", "Shift+Ctrl+F5"},
      {"<Super>e", "Super+E"},
      {"<CTRL>Home", "Ctrl+Home"},
      {"<Hyper>x", "Hyper+X"},
      {"<Mod4>space", "Mod4+space"},
      {"<Primary><Primary>a", "Ctrl+Ctrl+A"},
      {"<SHIFT>a", "Shift+A"},
      {"F12", "F12"},
      {"a", "A"},
      {"1", "1"},
      {"<Alt>>", "Alt+>"},
      {"<>x", "+X"},
      {"<Primary>", "Ctrl+"},
      {"", ""},
      {"<Alt> a", "Alt+ a"},          // the rest is neither trimmed nor upper-cased
      {"<Alt>\xc3\xa9", "Alt+\xc3\x89"},  // a letter of any script: é -> É
      {"<Alt>\xc3\x9f", "Alt+SS"},    // full upper-case mapping: ß -> SS
      {"<Alt>i", "Alt+I"},            // never the Turkic dotted capital
      {"<Alt>\xce\xb1", "Alt+\xce\x91"},  // α -> Α
      {"<Alt>\xe2\x82\xac", "Alt+\xe2\x82\xac"},  // € is no letter
      {"<\xc3\xa9tage>a", "\xc3\x89tage+A"},  // unknown modifier: first letter upper-cased
  };
  for (const Case& c : cases) EXPECT_EQ(cin::combo_for_accel(c.accel), c.combo) << c.accel;
}

TEST(ComboForAccel, UnclosedModifierFails) {
  for (const char* accel : {"<Primary", "<", "<Alt><Shift"}) {
    EXPECT_THROW_MSG(cin::combo_for_accel(accel), cvn::ValueError, "unclosed '<' in accelerator: " + cvn::quote(accel)) << accel;
  }
}

// Text that does not parse gives an empty list, the same result as a list with no elements, so
// callers cannot tell the two apart. One bad element discards the whole list: "['a',, 'b']" does
// not yield "a".
TEST(ParseStrList, Table) {
  struct Case {
    std::string raw;
    // Held as std::string because one expected element contains a NUL, which a C string would cut
    // short.
    Strings elements;
  };
  const Case cases[] = {
      {"['custom0', 'custom1']", {"custom0", "custom1"}},
      {"@as []", {}},
      {"@as ['x']", {}},
      {"@asfoo", {}},
      {"", {}},
      {"  \t\n ", {}},
      {"[]", {}},
      {"()", {}},
      {"['<Primary>Insert']", {"<Primary>Insert"}},
      {"['a',]", {"a"}},
      {"['a'", {}},
      {"['a'] x", {}},
      {"[custom0, custom1]", {}},
      {"('a')", {}},
      {"('a',)", {"a"}},
      {"'a', 'b'", {"a", "b"}},
      {"'a',", {"a"}},
      {"'a'", {}},
      {"7", {}},
      {"['a' 'b']", {"ab"}},
      {"['a' \"b\"]", {"ab"}},
      {"['\\x4']", {}},
      {"['\\x41']", {"A"}},
      {"[\"it's\", 'say \"hi\"']", {"it's", "say \"hi\""}},
      {"['a\\'b', \"c\\\"d\"]", {"a'b", "c\"d"}},
      {"['\\\\', '\\a\\b\\f\\n\\r\\t\\v']", {"\\", "\a\b\f\n\r\t\v"}},
      {"['\\101\\0\\7', '\\1010']", {std::string("A\0\a", 3), "A0"}},
      {"['\\u00e9\\U0001F600']", {"\xc3\xa9\xf0\x9f\x98\x80"}},
      {"['\\u00e']", {}},
      {"['\\U00110000']", {}},
      {"['\\q\\8']", {"\\q\\8"}},
      {"['a\\\nb']", {"ab"}},
      {"['a\nb']", {}},
      {"[\n 'a',\n 'b'\n]", {"a", "b"}},
      {"'a',\n'b'", {}},
      {"[1, 'a']", {"1", "a"}},
      {"[007]", {"7"}},
      {"[1a]", {}},
      {"[1.5]", {}},
      {"[-1]", {}},
      {"['a',, 'b']", {}},
      {"[, 'a']", {}},
      {"['a' + 'b']", {}},
      {"[['a', 1], ('b',), ()]", {"['a', 1]", "('b',)", "()"}},
      {"(['a'])", {"a"}},
      {"[('a')]", {"a"}},
      {"['a'],", {"['a']"}},
      {"['a']]", {}},
      {"(['a')]", {}},
      {"['\xc3\xa9t\xc3\xa9']", {"\xc3\xa9t\xc3\xa9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(cin::parse_str_list(c.raw), c.elements) << c.raw;
}

TEST(ParseStrList, DeepNestingGivesNoElementsWithoutExhaustingTheStack) {
  // 50 levels must still parse and 100000 must be refused, so a nesting limit may lie anywhere
  // between the two.
  for (std::size_t depth : {std::size_t{50}, std::size_t{100000}}) {
    std::string raw = std::string(depth, '[') + "'a'" + std::string(depth, ']');
    Strings got = cin::parse_str_list(raw);
    if (depth == 50) {
      ASSERT_EQ(got.size(), 1u);
      // Only the outermost bracket pair is taken off; the single element is the text of the
      // remaining 49 levels.
      EXPECT_EQ(got[0], std::string(49, '[') + "'a'" + std::string(49, ']'));
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
  // An unclosed deep prefix as well.
  EXPECT_TRUE(cin::parse_str_list(std::string(100000, '(')).empty());
}

// Outer whitespace is trimmed first, then one pair of matching quotes is removed. Spaces inside
// the quotes survive, a lone quote is not a pair, and mismatched quotes stay in place.
TEST(Unquote, Table) {
  struct Case {
    const char* raw;
    const char* text;
  };
  const Case cases[] = {
      {"'cvn --menu'", "cvn --menu"},
      {"  \"x\"  ", "x"},
      {"' cvn --menu '", " cvn --menu "},
      {"'", "'"},
      {"''", ""},
      {"'abc\"", "'abc\""},
      {"  plain  ", "plain"},
      {"'it\\'s'", "it\\'s"},  // no escape processing
  };
  for (const Case& c : cases) EXPECT_EQ(cin::detail::unquote(c.raw), c.text) << c.raw;
}

TEST(TriggerCommand, ConsoleFormWhenCvnIsOnThePath) {
  auto found = [](std::string_view name) -> std::optional<std::string> {
    EXPECT_EQ(name, "cvn");
    return "/usr/bin/cvn";
  };
  // When the search succeeds, the short console form is used and the executable path is ignored.
  EXPECT_EQ(cin::detail::menu_command(found, "/opt/x/cvn"), "cvn --menu");
}

TEST(TriggerCommand, RunningExecutableWhenCvnIsNotOnThePath) {
  auto none = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  // An empty search result has to count as not found, so each case below runs with both finders.
  auto empty = [](std::string_view) -> std::optional<std::string> { return std::string(); };
  struct Case {
    const char* exe;
    const char* command;
  };
  // A path is quoted once it holds a character outside the plain set, which includes spaces, "$",
  // ";" and non-ASCII letters. An embedded single quote closes the quoting, is added escaped and
  // reopens it: it's becomes 'it'\''s'. With an empty executable path the console form is the
  // fallback.
  const Case cases[] = {
      {"/opt/corvane/bin/cvn", "/opt/corvane/bin/cvn --menu"},
      {"/home/me/my apps/cvn", "'/home/me/my apps/cvn' --menu"},
      {"/home/me/it's/cvn", "'/home/me/it'\\''s/cvn' --menu"},
      {"/tmp/$HOME;rm/cvn", "'/tmp/$HOME;rm/cvn' --menu"},
      {"/opt/caf\xc3\xa9/cvn", "'/opt/caf\xc3\xa9/cvn' --menu"},
      {"/opt/a-b_c.d+e@f%g=h:i,j/cvn", "/opt/a-b_c.d+e@f%g=h:i,j/cvn --menu"},
      {"", "cvn --menu"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cin::detail::menu_command(none, c.exe), c.command) << c.exe;
    EXPECT_EQ(cin::detail::menu_command(empty, c.exe), c.command) << c.exe;
  }
}

TEST(TriggerCommand, FixedOnFirstUseFromThisProcess) {
  const std::string& first = cin::menu_command();
  // Equal addresses show that both calls return the same stored string, not two equal copies.
  EXPECT_EQ(&first, &cin::menu_command());
  // The command is kept from its first use, while this expectation is worked out now. They agree
  // only if PATH leads to the same result as it did then, which is why tests that alter PATH put
  // it back.
  std::string expected = cin::detail::which("cvn") ? "cvn --menu"
                                                    : cin::detail::shell_quote(cvn::paths::self_executable().string()) + " --menu";
  EXPECT_EQ(first, expected);
  EXPECT_EQ(cvn::paths::self_executable(), std::filesystem::canonical("/proc/self/exe"));
}

TEST(TriggerCommand, OwnCommandForms) {
  struct Case {
    std::string cmd;
    bool ours;
  };
  const Case cases[] = {
      {"cvn --menu", true},
      {"  cvn --menu\t", true},
      {cin::menu_command(), true},
      {"/usr/bin/python3 -m cvn.cli --menu", true},
      {"python3 -m cvn.cli --menu", true},
      {"x-m cvn.cli --menu", true},
      {"cvn --menu --verbose", false},
      {"CVN --menu", false},
      {"cvn  --menu", false},
      {"cvn", false},
      {"", false},
      {"python3 -m cvn.cli --menu x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(cin::detail::is_our_command(c.cmd), c.ours) << c.cmd;
}

TEST(Which, FindsExecutableFilesOnThePathInOrder) {
  char tmpl[] = "/tmp/cvn-which-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::filesystem::path root(tmpl);
  // ASSERT macros return from the function they stand in, so this lambda has to return void, and a
  // failure in it does not end the test by itself.
  auto exe = [](const std::filesystem::path& p, mode_t mode) {
    std::filesystem::create_directories(p.parent_path());
    FILE* f = std::fopen(p.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // The mode is set explicitly because the one given by fopen depends on the umask.
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
  };
  std::filesystem::create_directories(root / "a" / "cvn");  // a directory: skipped
  exe(root / "b" / "cvn", 0644);                          // not executable: skipped
  exe(root / "c" / "cvn", 0755);
  exe(root / "d" / "cvn", 0755);
  const char* old = std::getenv("PATH");
  // The text is copied before setenv, which may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  std::string path = (root / "a").string() + ":" + (root / "b").string() + ":" + (root / "c").string() + ":" +
                     (root / "d").string();
  ::setenv("PATH", path.c_str(), 1);
  // The entries in a and b are passed over and the search goes on; c comes before d in PATH, so
  // its file is the result.
  EXPECT_EQ(cin::detail::which("cvn"), (root / "c" / "cvn").string());
  EXPECT_EQ(cin::detail::which("cvn-nothing-like-this"), std::nullopt);
  ::setenv("PATH", (root / "a").c_str(), 1);
  // With the directory named cvn as the sole candidate, nothing is found.
  EXPECT_EQ(cin::detail::which("cvn"), std::nullopt);
  ::setenv("PATH", saved.c_str(), 1);
  std::filesystem::remove_all(root);
}

TEST(Lookups, EmptyListIsOneRead) {
  FakeSettings fake;
  fake.list("@as []");
  EXPECT_EQ(cin::list_slots(fake.runner()), Strings{});
  EXPECT_EQ(cin::current_combo(fake.runner()), std::nullopt);
  EXPECT_EQ(fake.calls.size(), 2u);  // one read per call
  EXPECT_EQ(fake.calls.back(), (Strings{"get", "org.cinnamon.desktop.keybindings", "custom-list"}));
}

// Bare words are not string literals, so the list parses to nothing and the lookup ends without
// reading a command.
TEST(Lookups, UnquotedSlotNamesAreNoSlots) {
  FakeSettings fake;
  fake.list("[custom0, custom1]");
  EXPECT_EQ(cin::current_combo(fake.runner()), std::nullopt);
  EXPECT_EQ(fake.calls.size(), 1u);
}

TEST(Lookups, FirstMatchingSlotWinsAndLaterSlotsAreNotRead) {
  FakeSettings fake;
  fake.list("['custom3', 'custom0', 'custom1']");
  fake.command("custom3", "'firefox'");
  // Unquoting keeps the inner spaces; the command still matches because the comparison trims them.
  fake.command("custom0", "' cvn --menu '");
  fake.command("custom1", "'cvn --menu'");
  fake.binding("custom0", "['<Control><Alt>t', '<Super>x']");
  EXPECT_EQ(cin::find_our_slot(fake.runner()), "custom0");
  // Drops the reads made by find_our_slot, leaving those of current_combo for the comparison.
  fake.calls.clear();
  EXPECT_EQ(cin::current_combo(fake.runner()), "Ctrl+Alt+T");
  // custom1 would match too, but its command must not appear here, since the search stops at
  // custom0. Only the matching slot has its binding read.
  const std::vector<Strings> expected = {
      {"get", "org.cinnamon.desktop.keybindings", "custom-list"},
      {"get", slot("custom3"), "command"},
      {"get", slot("custom0"), "command"},
      {"get", SLOT0, "binding"},
  };
  EXPECT_EQ(fake.calls, expected);
}

TEST(Lookups, NoSlotRunsTheTriggerCommand) {
  FakeSettings fake;
  fake.list("['custom0', 'custom1']");
  fake.command("custom0", "'cvn --menu --x'");
  // Double quotes are removed like single ones, so it is the upper-case name that prevents the
  // match.
  fake.command("custom1", "\"CVN --menu\"");
  EXPECT_EQ(cin::current_combo(fake.runner()), std::nullopt);
  EXPECT_EQ(fake.calls.size(), 3u);  // no binding read
}

TEST(Lookups, BindingForms) {
  struct Case {
    const char* printed;
    std::optional<std::string> combo;
  };
  // A list without elements and text that does not parse both give no combo, while a single empty
  // accelerator gives an empty one. With several accelerators the first is used.
  const Case cases[] = {
      {"@as []", std::nullopt},
      {"['']", std::string()},
      {"['<Super>e', '<Primary>Insert']", std::string("Super+E")},
      {"[<Super>e]", std::nullopt},
  };
  for (const Case& c : cases) {
    FakeSettings fake;
    fake.list("['custom0']");
    fake.command("custom0", "\"/usr/bin/python3 -m cvn.cli --menu\"");
    fake.binding("custom0", c.printed);
    EXPECT_EQ(cin::current_combo(fake.runner()), c.combo) << c.printed;
  }
}

TEST(Lookups, UnclosedAcceleratorFails) {
  FakeSettings fake;
  fake.list("['custom0']");
  fake.command("custom0", "'cvn --menu'");
  fake.binding("custom0", "['<Primary']");
  EXPECT_THROW_MSG(cin::current_combo(fake.runner()), cvn::ValueError, "unclosed '<' in accelerator: '<Primary'");
}

TEST(Lookups, RunnerFailuresPassThroughUnchanged) {
  {
    FakeSettings fake;
    fake.failures[{"get", std::string(cin::SCHEMA), "custom-list"}] = "no tool";
    try {
      cin::current_combo(fake.runner());
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "no tool");
    }
  }
  {
    // A failing command read ends the search, even with our slot further on.
    FakeSettings fake;
    fake.list("['custom0', 'custom1']");
    fake.failures[{"get", slot("custom0"), "command"}] = "broken slot";
    fake.command("custom1", "'cvn --menu'");
    EXPECT_THROW_MSG(cin::find_our_slot(fake.runner()), std::runtime_error, "broken slot");
    EXPECT_EQ(fake.calls.size(), 2u);
  }
}

TEST(Available, SubstringOfTheSchemaListAndFailuresGiveFalse) {
  auto answer = [](std::string out) {
    return [out](const Strings& args) {
      EXPECT_EQ(args, Strings{"list-schemas"});
      return out;
    };
  };
  EXPECT_TRUE(cin::available(answer("org.gnome.x\norg.cinnamon.desktop.keybindings\n")));
  // The schema name is searched for as a substring, so a longer name that begins with it is
  // enough.
  EXPECT_TRUE(cin::available(answer("org.cinnamon.desktop.keybindings.custom-keybinding")));
  EXPECT_FALSE(cin::available(answer("org.gnome.desktop.wm.keybindings")));
  EXPECT_FALSE(cin::available([](const Strings&) -> std::string { throw std::runtime_error("boom"); }));
  // Even a thrown value that is not a std::exception must end as false.
  EXPECT_FALSE(cin::available([](const Strings&) -> std::string { throw 42; }));
}

TEST(RunCommand, OutputTrimmedAndFailuresRaised) {
  EXPECT_EQ(cin::detail::run_command({"printf", "  one two \\n\\n"}), "one two");
  try {
    cin::detail::run_command({"sh", "-c", "echo out; echo oops >&2; exit 3"});
    ADD_FAILURE() << "no failure";
  } catch (const cin::ChildProcessError& e) {
    EXPECT_EQ(e.returncode(), 3);
    EXPECT_EQ(e.argv(), (Strings{"sh", "-c", "echo out; echo oops >&2; exit 3"}));
    EXPECT_EQ(e.out(), "out\n");
    EXPECT_EQ(e.err(), "oops\n");
    EXPECT_STREQ(e.what(), "command ['sh', '-c', 'echo out; echo oops >&2; exit 3'] returned non-zero exit status 3");
  }
  try {
    cin::detail::run_command({"sh", "-c", "kill -KILL $$"});
    ADD_FAILURE() << "no failure";
  } catch (const cin::ChildProcessError& e) {
    EXPECT_EQ(e.returncode(), -9);
    EXPECT_STREQ(e.what(), "command ['sh', '-c', 'kill -KILL $$'] died with signal 9");
  }
  try {
    cin::detail::run_command({"cvn-no-such-program-here"});
    ADD_FAILURE() << "no failure";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
  EXPECT_THROW_MSG(cin::detail::run_command({"printf", "\\377"}), cvn::ValueError, "output of 'printf' is not UTF-8 text");
  EXPECT_THROW_MSG(cin::detail::run_command({"echo", std::string("a\0b", 3)}), cvn::ValueError, "argument holds a NUL character: 'a\\x00b'");
  // No shell: metacharacters are plain argument text.
  EXPECT_EQ(cin::detail::run_command({"echo", "$HOME; false"}), "$HOME; false");
}
