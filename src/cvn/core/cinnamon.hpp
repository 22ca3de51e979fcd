// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The trigger command and the Cinnamon hotkey lookup.
//
// Corvane grabs no key itself: the user binds the trigger command to a hotkey
// in Cinnamon's keyboard settings, and this module only reads back which key
// combination is bound to it.  It never writes the keybinding settings.
//
// Every settings read goes through a Runner that runs the `gsettings` tool
// with the given arguments and returns its standard output; default_runner()
// really starts the tool, tests hand in their own.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cvn::cinnamon {

// Takes the tool's arguments (without the tool's own name) and returns its
// standard output; throws on failure.
using Runner = std::function<std::string(const std::vector<std::string>& args)>;

// Takes a command name and returns the full path of the executable a shell
// would run for it, or nothing.
using ExecutableLookup = std::function<std::optional<std::string>(std::string_view name)>;

inline constexpr std::string_view SCHEMA = "org.cinnamon.desktop.keybindings";
inline constexpr std::string_view CUSTOM_SCHEMA = "org.cinnamon.desktop.keybindings.custom-keybinding";
inline constexpr std::string_view CUSTOM_PATH = "/org/cinnamon/desktop/keybindings/custom-keybindings/{slot}/";

// The trigger command the user binds to a hotkey (MENU_COMMAND), worked out
// once on first use and never again in this process: "cvn --menu" when a
// `cvn` executable is on the search path, otherwise the absolute path of the
// running executable (quoted for the shell when needed) followed by " --menu".
const std::string& menu_command();

// A run of the tool that exited non-zero or was killed by a signal.
class ChildProcessError : public std::runtime_error {
 public:
  ChildProcessError(int returncode, std::vector<std::string> argv, std::string out, std::string err);
  // The exit status, or minus the signal number when a signal ended the child.
  int returncode() const { return returncode_; }
  const std::vector<std::string>& argv() const { return argv_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  int returncode_;
  std::vector<std::string> argv_;
  std::string out_;
  std::string err_;
};

// Runs "gsettings" with `args` (no shell, found on the search path, the
// caller's environment and standard input) and returns its standard output,
// trimmed.  Throws ChildProcessError on a non-zero exit or death by signal,
// std::system_error when the tool cannot be started, ValueError when the
// output is not UTF-8 text or an argument holds a NUL character.
std::string default_runner(const std::vector<std::string>& args);

// GTK accelerator to key-combination text: <Primary>Insert gives Ctrl+Insert,
// <Control><Alt>t gives Ctrl+Alt+T.  Throws ValueError on a "<" that no ">"
// closes.
std::string combo_for_accel(std::string_view accel);

// The texts of a string array as gsettings prints it (['a', 'b'], @as []).
// Never throws: text it cannot read gives no elements.
std::vector<std::string> parse_str_list(std::string_view raw);

// The custom shortcut slots (custom0, ...) in settings order.
std::vector<std::string> list_slots(const Runner& runner);
// The first slot whose command is Corvane's trigger command, if any.
std::optional<std::string> find_our_slot(const Runner& runner);
// The key combination (such as Ctrl+Insert) bound to the trigger command, if
// any.  Runner failures and an unclosed "<" in the accelerator propagate.
std::optional<std::string> current_combo(const Runner& runner = default_runner);
// Is the Cinnamon keybindings schema installed?  Any failure gives false.
bool available(const Runner& runner = default_runner);

namespace detail {
// The trigger command for the given lookup and running executable path
// (empty when unknown).
std::string menu_command(const ExecutableLookup& which, const std::string& self_exe);
// The platform lookup on PATH (or the system's default path when unset).
std::optional<std::string> which(std::string_view name);
// `text` as one shell word: unchanged when it holds only characters no shell
// splits or interprets, else in single quotes.
std::string shell_quote(std::string_view text);
bool is_our_command(std::string_view cmd);
// Runs argv[0] (searched on PATH) with the rest of argv; see default_runner.
std::string run_command(const std::vector<std::string>& argv);
std::string slot_path(std::string_view slot);
std::string get(const Runner& runner, std::string_view schema, std::string_view key);
std::string unquote(std::string_view raw);
}  // namespace detail

}  // namespace cvn::cinnamon
