// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/cinnamon.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "cvn/core/errors.hpp"
#include "cvn/core/paths.hpp"
#include "cvn/core/process.hpp"
#include "cvn/core/text.hpp"

namespace cvn::cinnamon {

namespace {

// Finds the Cinnamon custom keybinding that runs the menu command and gives its key combination in
// readable form, by calling gsettings and parsing what it prints. The lookups take a Runner, which
// turns gsettings arguments into output text; default_runner is the one that starts the real
// program. A query goes from current_combo through find_our_slot, which reads the slot list and
// each slot's command, to combo_for_accel, which rewrites the first binding. ValueReader decodes
// the printed arrays, and is_our_command decides which command texts count as a match. Nothing
// here writes a setting.
constexpr std::string_view CONSOLE_COMMAND = "cvn --menu";
// Further command texts that count as our own.
constexpr std::string_view ALT_COMMANDS[] = {CONSOLE_COMMAND};
// The module form of the trigger command, whatever executable runs it.
constexpr std::string_view MODULE_FORM_SUFFIX = "-m cvn.cli --menu";

// Names are in lower case because combo_for_accel lowers the text between the angle brackets
// before it compares.
struct AccelRow {
  std::string_view name;
  std::string_view word;
};
// Two names may share one word: both <Control> and <Primary> come out as Ctrl.
constexpr AccelRow ACCEL_TO_MOD[] = {
    {"super", "Super"}, {"control", "Ctrl"}, {"primary", "Ctrl"}, {"alt", "Alt"}, {"shift", "Shift"},
};

std::string argv_text(const std::vector<std::string>& argv) {
  std::string out = "[";
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (i) out += ", ";
    out += quote(argv[i]);
  }
  return out + "]";
}

// A negative code means death by a signal, so -9 reads as signal 9; other codes are exit statuses.
// ChildProcessError calls this while initializing its base class, before its own members take argv
// over by move.
std::string child_error_text(int returncode, const std::vector<std::string>& argv) {
  if (returncode < 0) return "command " + argv_text(argv) + " died with signal " + std::to_string(-returncode);
  return "command " + argv_text(argv) + " returned non-zero exit status " + std::to_string(returncode);
}

// Strings from GLib must go back through g_free, so GString_ptr carries this deleter instead of
// the default one.
struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};
using GString_ptr = std::unique_ptr<gchar, GFreeDeleter>;

// Full upper-case mapping of one code point, the same in every locale.
std::string upper_char(char32_t cp) {
  // GLib's only locale-dependent upper-casing of a lone character is the
  // Turkic dotted capital I.
  if (cp == U'i') return "I";
  std::string utf8;
  append_utf8(utf8, cp);
  // The mapping works on strings because one character can become several: 'ß' gives "SS". That is
  // why the result is a string and not a code point.
  GString_ptr up(g_utf8_strup(utf8.data(), static_cast<gssize>(utf8.size())));
  return up ? std::string(up.get()) : utf8;
}

// ---------------------------------------------------------------- printed values

// Reads the value text gsettings prints for a string array: a small literal
// grammar of quoted strings, whole numbers and nested [...] / (...) sequences.
class ValueReader {
 public:
  // Works on code points, so i_ counts characters and not UTF-8 bytes. A reader is good for one
  // read(), since i_ is never reset.
  explicit ValueReader(std::u32string text) : s_(std::move(text)) {}

  // The elements of the whole text as a sequence; nothing when the text is
  // malformed or not a sequence.
  std::optional<std::vector<std::string>> read() {
    skip_blanks(false);
    auto first = element(0, false);
    if (!first) return std::nullopt;
    skip_blanks(false);
    Elem top;
    // Elements separated by commas without brackets form a tuple too, so 'a', 'b' reads as two
    // elements. A trailing comma is allowed, and it makes even a single element a tuple.
    if (peek() == U',') {
      top.kind = Elem::Tuple;
      top.items.push_back(std::move(*first));
      while (peek() == U',') {
        ++i_;
        skip_blanks(false);
        if (at_end()) break;
        auto next = element(0, false);
        if (!next) return std::nullopt;
        top.items.push_back(std::move(*next));
        skip_blanks(false);
      }
    } else {
      top = std::move(*first);
    }
    // Text left over after a complete value makes the whole input malformed, so no partial result
    // gets out.
    if (!at_end()) return std::nullopt;
    if (top.kind != Elem::List && top.kind != Elem::Tuple) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(top.items.size());
    // The result is flat: strings and numbers give their bare text, while a nested sequence
    // becomes one element holding its printed form. ['a', 7, [1, 2]] gives a, 7 and [1, 2].
    for (const Elem& e : top.items) out.push_back(e.kind == Elem::Str || e.kind == Elem::Int ? e.text : printable(e));
    return out;
  }

 private:
  // Deeper nesting than this is refused, so no input can exhaust the stack.
  static constexpr int MAX_DEPTH = 100;

  // A node of the parsed value. text is used by Str and Int, items by List and Tuple.
  struct Elem {
    enum Kind { Str, Int, List, Tuple } kind = Str;
    std::string text;  // Str: decoded text; Int: decimal digits
    std::vector<Elem> items;
  };

  static std::string printable(const Elem& e) {
    switch (e.kind) {
      case Elem::Str: return quote(e.text);
      case Elem::Int: return e.text;
      case Elem::List:
      case Elem::Tuple: {
        std::string out = e.kind == Elem::List ? "[" : "(";
        for (std::size_t k = 0; k < e.items.size(); ++k) {
          if (k) out += ", ";
          out += printable(e.items[k]);
        }
        // A tuple of one keeps its comma, as in (1,), because sequence() reads (1) as the plain
        // number.
        if (e.kind == Elem::Tuple && e.items.size() == 1) out += ",";
        out += e.kind == Elem::List ? "]" : ")";
        return out;
      }
    }
    return {};
  }

  bool at_end() const { return i_ >= s_.size(); }
  // Gives NUL at the end instead of reading past it. No branch of the grammar accepts NUL, so
  // callers that compare with a quote, comma or bracket need no end check of their own.
  char32_t peek() const { return at_end() ? U'\0' : s_[i_]; }

  // Line breaks count as blanks only inside brackets; between top-level elements they make the
  // text malformed.
  void skip_blanks(bool in_brackets) {
    while (!at_end()) {
      char32_t c = s_[i_];
      if (c == U' ' || c == U'\t' || (in_brackets && (c == U'\n' || c == U'\r'))) {
        ++i_;
      } else {
        break;
      }
    }
  }

  static bool is_ident_char(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_' ||
           c >= 0x80;
  }

  static int hex_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
    if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
    return -1;
  }

  // Picks the rule from the first character, without consuming it. Anything else, the end of the
  // text included, is refused, which is also what ends the loop in sequence() when a bracket is
  // never closed.
  std::optional<Elem> element(int depth, bool in_brackets) {
    char32_t c = peek();
    if (c == U'\'' || c == U'"') return string(in_brackets);
    if (c >= U'0' && c <= U'9') return number();
    if (c == U'[' || c == U'(') return sequence(depth + 1);
    return std::nullopt;
  }

  std::optional<Elem> number() {
    std::size_t start = i_;
    while (!at_end() && s_[i_] >= U'0' && s_[i_] <= U'9') ++i_;
    // Digits that run straight into a letter, as in 12ab, are refused and not split into two
    // tokens.
    if (!at_end() && is_ident_char(s_[i_])) return std::nullopt;
    // Drops leading zeros but keeps the last digit: 007 gives 7 and 000 gives 0. The number stays
    // text, so its length cannot overflow an integer.
    std::size_t first = start;
    while (first + 1 < i_ && s_[first] == U'0') ++first;
    Elem e;
    e.kind = Elem::Int;
    for (std::size_t k = first; k < i_; ++k) e.text.push_back(static_cast<char>(s_[k]));
    return e;
  }

  // One or more quoted pieces side by side, joined.
  std::optional<Elem> string(bool in_brackets) {
    Elem e;
    e.kind = Elem::Str;
    std::u32string text;
    // Neighbouring pieces join without a separator, so 'ab' "cd" is the single string abcd.
    while (peek() == U'\'' || peek() == U'"') {
      if (!piece(text)) return std::nullopt;
      skip_blanks(in_brackets);
    }
    e.text = to_utf8(text);
    return e;
  }

  // Needs exactly `digits` hex digits: for \x41 it computes 4 * 16 + 1 = 65, the letter A. Eight
  // digits just fill the 32 bits, so the caller's range check sees the true value.
  bool fixed_hex(std::size_t digits, char32_t& out) {
    char32_t v = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      int h = at_end() ? -1 : hex_value(s_[i_]);
      if (h < 0) return false;
      v = v * 16 + static_cast<char32_t>(h);
      ++i_;
    }
    out = v;
    return true;
  }

  // Reads one quoted piece and appends it to `out`; i_ must stand on the opening quote. Fails on a
  // raw line break or when the closing quote is missing.
  bool piece(std::u32string& out) {
    const char32_t q = s_[i_++];
    for (;;) {
      if (at_end()) return false;
      char32_t c = s_[i_++];
      if (c == q) return true;
      if (c == U'\n' || c == U'\r') return false;
      if (c != U'\\') {
        out.push_back(c);
        continue;
      }
      if (at_end()) return false;
      char32_t e = s_[i_++];
      switch (e) {
        case U'\\': out.push_back(U'\\'); break;
        case U'\'': out.push_back(U'\''); break;
        case U'"': out.push_back(U'"'); break;
        case U'a': out.push_back(7); break;
        case U'b': out.push_back(8); break;
        case U'f': out.push_back(12); break;
        case U'n': out.push_back(10); break;
        case U'r': out.push_back(13); break;
        case U't': out.push_back(9); break;
        case U'v': out.push_back(11); break;
        // A backslash before a line break continues the string on the next line and adds nothing;
        // a CR LF pair counts as one break.
        case U'\n': break;
        case U'\r':
          if (peek() == U'\n') ++i_;
          break;
        case U'x':
        case U'u':
        case U'U': {
          char32_t cp = 0;
          if (!fixed_hex(e == U'x' ? 2 : e == U'u' ? 4 : 8, cp)) return false;
          // A lone surrogate cannot stand in UTF-8 text.
          if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
          out.push_back(cp);
          break;
        }
        default:
          // An octal escape takes one to three digits: \101 gives 1 * 64 + 0 * 8 + 1 = 65. An
          // unknown escape keeps its backslash.
          if (e >= U'0' && e <= U'7') {
            char32_t cp = e - U'0';
            for (int k = 0; k < 2 && !at_end() && s_[i_] >= U'0' && s_[i_] <= U'7'; ++k) cp = cp * 8 + (s_[i_++] - U'0');
            out.push_back(cp);
          } else {
            out.push_back(U'\\');
            out.push_back(e);
          }
      }
    }
  }

  // [ ... ] or ( ... ); parentheses around one element without a comma only
  // group it.
  std::optional<Elem> sequence(int depth) {
    // The outermost bracket has depth 1, so 100 levels are accepted and the next one is refused.
    // printable() recurses over the same tree and is bounded by this too.
    if (depth > MAX_DEPTH) return std::nullopt;
    const char32_t open = s_[i_++];
    const char32_t close = open == U'[' ? U']' : U')';
    Elem seq;
    seq.kind = open == U'[' ? Elem::List : Elem::Tuple;
    bool comma = false;
    skip_blanks(true);
    while (peek() != close) {
      auto item = element(depth, true);
      if (!item) return std::nullopt;
      seq.items.push_back(std::move(*item));
      skip_blanks(true);
      if (peek() == U',') {
        comma = true;
        ++i_;
        skip_blanks(true);
      } else if (peek() != close) {
        return std::nullopt;
      }
    }
    ++i_;
    // Only a comma makes a tuple of one: ('a') gives the string itself, ('a',) a tuple. An empty
    // () stays a tuple.
    if (open == U'(' && seq.items.size() == 1 && !comma) return std::move(seq.items.front());
    return seq;
  }

  std::u32string s_;
  std::size_t i_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- child processes

ChildProcessError::ChildProcessError(int returncode, std::vector<std::string> argv, std::string out, std::string err)
    : std::runtime_error(child_error_text(returncode, argv)),
      returncode_(returncode),
      argv_(std::move(argv)),
      out_(std::move(out)),
      err_(std::move(err)) {}

namespace detail {

// Runs the program to its end and returns its trimmed standard output. Death by a signal or a
// non-zero exit throws ChildProcessError with both captured streams; output that is not UTF-8
// throws ValueError.
std::string run_command(const std::vector<std::string>& argv) {
  if (argv.empty()) throw ValueError("no command to run");
  for (const std::string& a : argv)
    if (a.find('\0') != std::string::npos) throw ValueError("argument holds a NUL character: " + quote(a));
  // Standard input is the caller's; no other descriptor of this process.
  process::Output done = process::run(
      {.argv = argv, .stdio = {process::INHERIT, process::CAPTURE, process::CAPTURE}, .close_others = true});
  const int status = done.status;
  std::string out = std::move(done.out);
  std::string err = std::move(done.err);
  if (WIFSIGNALED(status)) throw ChildProcessError(-WTERMSIG(status), argv, std::move(out), std::move(err));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw ChildProcessError(WIFEXITED(status) ? WEXITSTATUS(status) : 1, argv, std::move(out), std::move(err));
  }
  if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) {
    throw ValueError("output of " + quote(argv.front()) + " is not UTF-8 text");
  }
  return trim(out);
}

std::optional<std::string> which(std::string_view name) { return process::find_program(name); }


// An argument of safe characters only is returned as it is; an empty one becomes '' so that it
// survives as a word.
std::string shell_quote(std::string_view text) {
  auto safe = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("@%+=:,./-_").find(c) != std::string_view::npos;
  };
  bool plain = !text.empty();
  for (char c : text) plain = plain && safe(c);
  if (plain) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting reopened: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// Prefers the short command when the lookup finds cvn; otherwise the executable's own path, quoted
// for a shell.
std::string menu_command(const ExecutableLookup& which_fn, const std::string& self_exe) {
  std::optional<std::string> found = which_fn("cvn");
  if (found && !found->empty()) return std::string(CONSOLE_COMMAND);
  // Without a path to ourselves the console form is the best guess.
  if (self_exe.empty()) return std::string(CONSOLE_COMMAND);
  return shell_quote(self_exe) + " --menu";
}

bool is_our_command(std::string_view cmd) {
  std::string s = trim(cmd);
  // The qualification is needed: a bare menu_command would find the two-argument function of this
  // namespace and look no further.
  if (s == cinnamon::menu_command()) return true;
  for (std::string_view alt : ALT_COMMANDS) {
    if (s == alt) return true;
  }
  return s.ends_with(MODULE_FORM_SUFFIX);
}

// Builds the schema:path form gsettings takes for a schema without a fixed path. CUSTOM_PATH must
// contain {slot}, else replace() throws std::out_of_range.
std::string slot_path(std::string_view slot) {
  std::string path(CUSTOM_PATH);
  std::string_view marker = "{slot}";
  path.replace(path.find(marker), marker.size(), slot);
  return std::string(CUSTOM_SCHEMA) + ":" + path;
}

std::string get(const Runner& runner, std::string_view schema, std::string_view key) {
  return runner({"get", std::string(schema), std::string(key)});
}

std::string unquote(std::string_view raw) {
  std::u32string s = to_u32(trim(raw));
  // Strips one matching pair of quotes and leaves escapes inside as they are. The length check
  // keeps a lone quote from counting as both ends.
  if (s.size() >= 2 && s.front() == s.back() && (s.front() == U'\'' || s.front() == U'"')) {
    return to_utf8(s.substr(1, s.size() - 2));
  }
  return trim(raw);
}

}  // namespace detail

const std::string& menu_command() {
  // Worked out on the first call and kept for the life of the process, so a later change of PATH
  // has no effect.
  static const std::string command =
      detail::menu_command([](std::string_view name) { return detail::which(name); },
                           paths::client_executable().string());
  return command;
}

std::string default_runner(const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.emplace_back("gsettings");
  argv.insert(argv.end(), args.begin(), args.end());
  return detail::run_command(argv);
}

// ---------------------------------------------------------------- parsing

std::string combo_for_accel(std::string_view accel) {
  std::vector<std::string> words;
  std::string_view rest = accel;
  while (!rest.empty() && rest.front() == '<') {
    std::size_t close = rest.find('>');
    if (close == std::string_view::npos) throw ValueError("unclosed '<' in accelerator: " + quote(accel));
    std::string name = lower(rest.substr(1, close - 1));
    std::string word;
    bool known = false;
    for (const AccelRow& row : ACCEL_TO_MOD) {
      if (row.name == name) {
        word = row.word;
        known = true;
        break;
      }
    }
    // An unlisted modifier is kept with its first letter raised, so <Hyper>h gives Hyper+H.
    if (!known) {
      std::u32string cps = to_u32(name);
      if (!cps.empty()) word = upper_char(cps.front()) + to_utf8(cps.substr(1));
    }
    words.push_back(std::move(word));
    rest = rest.substr(close + 1);
  }
  std::string key(rest);
  std::u32string key_cps = to_u32(rest);
  // Only a key that is a single letter is raised: <Primary><Alt>c gives Ctrl+Alt+C, while Left or
  // F5 stays as written. The conversion back to UTF-8 must reproduce the key's bytes exactly.
  if (key_cps.size() == 1 && g_unichar_isalpha(static_cast<gunichar>(key_cps.front())) && to_utf8(key_cps) == key) {
    key = upper_char(key_cps.front());
  }
  std::string out;
  for (const std::string& w : words) out += w + "+";
  return out + key;
}

std::vector<std::string> parse_str_list(std::string_view raw) {
  std::string text = trim(raw);
  // gsettings prints an empty string array with its type, as @as [], which ValueReader would
  // refuse. Malformed text also gives an empty list, so callers cannot tell the two apart.
  if (text.empty() || text.rfind("@as", 0) == 0) return {};
  return ValueReader(to_u32(text)).read().value_or(std::vector<std::string>{});
}

// ---------------------------------------------------------------- lookups

std::vector<std::string> list_slots(const Runner& runner) {
  return parse_str_list(detail::get(runner, SCHEMA, "custom-list"));
}

// Asks the runner once per slot, in list order, and stops at the first match. What the runner
// throws passes through to the caller.
std::optional<std::string> find_our_slot(const Runner& runner) {
  for (const std::string& slot : list_slots(runner)) {
    std::string command = detail::unquote(detail::get(runner, detail::slot_path(slot), "command"));
    if (detail::is_our_command(command)) return slot;
  }
  return std::nullopt;
}

std::optional<std::string> current_combo(const Runner& runner) {
  std::optional<std::string> slot = find_our_slot(runner);
  if (!slot) return std::nullopt;
  std::vector<std::string> accels = parse_str_list(detail::get(runner, detail::slot_path(*slot), "binding"));
  // A slot without a binding gives the same answer as no slot at all; of several bindings only the
  // first is reported.
  if (accels.empty()) return std::nullopt;
  return combo_for_accel(accels.front());
}

// A runner that throws, for instance because gsettings exits with an error, means not available,
// so this can be called before the other lookups without a try block.
bool available(const Runner& runner) {
  try {
    return runner({"list-schemas"}).find(SCHEMA) != std::string::npos;
  } catch (...) {
    return false;
  }
}

}  // namespace cvn::cinnamon
