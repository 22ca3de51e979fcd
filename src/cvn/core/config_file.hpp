// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The configuration file: $XDG_CONFIG_HOME/corvane/config.toml.
//
// Layout (TOML):
//
//   [general]
//   tray_enabled = true
//   start_on_login = false
//   confirm_before_exit = false
//   status_badge_color = "#0068c4"
//
//   [group_mnemonics]
//   Halves = "h"
//   "Work/Left" = "l"
//
//   [[presets]]                 one per preset, in menu order, each the stored
//   id = "halves-left"          preset table (preset_to_dict) in its own key
//   name = "Left Half"          order; size and pos are inline tables
//   size = { w = "50%", h = "100%" }
//   pos = { anchor = "center-left" }
//   basis = "outer"
//   group = "Halves"
//   mnemonic = "l"
//
// Reading keeps the file's member order (toml++ sorts its tables; members are
// put back in source order).  A syntax error fails the whole load.  Anything
// else that cannot be used -- a preset parse_preset refuses, a repeated preset
// id, a general setting of the wrong type, a bad group mnemonic, an unknown
// key -- is left out (a general setting falls back to its default) and
// reported as a problem; the rest loads.
//
// Saving writes the text itself (toml++'s writer would sort keys), refuses a
// configuration whose presets would not read back or whose ids repeat, and
// replaces the file atomically.  When the file being replaced holds anything
// the new text will not (entries left out at load, ignored keys, comments, its
// own layout or way of writing values) it is first kept beside it as
// "<name>.bad-YYYYMMDD-HHMMSS", so nothing the user wrote is lost; a file the
// program wrote itself is replaced with no copy.  A save can be told what the
// file held when it was loaded, and then refuses to replace a file that
// another program has changed since.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/core/errors.hpp"
#include "cvn/core/config.hpp"
#include "cvn/core/value.hpp"

namespace cvn::model {

// A configuration file or configuration record that cannot be read or stored.
class ConfigError : public ValueError {
 public:
  using ValueError::ValueError;
};

// What the reader takes: a larger text is refused unread, and so is one
// whose tables, inline tables and arrays nest deeper, before it is parsed.
inline constexpr std::size_t MAX_CONFIG_BYTES = std::size_t{8} << 20;
inline constexpr std::size_t MAX_CONFIG_NESTING = 100;
// The most presets a library holds: one with more is refused whole (reading
// it, the menus of every preset would keep the daemon from answering for
// seconds).
inline constexpr std::size_t MAX_PRESETS = 10000;

// The configuration file was changed by another program since it was loaded
// or last saved: it is not replaced.
class ConfigChangedError : public std::runtime_error {
 public:
  explicit ConfigChangedError(const std::filesystem::path& path);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What a file held when it was read or written, enough to tell whether it has
// been changed since: whether it existed, its size and a digest of its bytes.
struct FileStamp {
  bool exists = false;
  std::uintmax_t size = 0;
  std::uint64_t digest = 0;

  bool operator==(const FileStamp&) const = default;
};
std::ostream& operator<<(std::ostream& os, const FileStamp& s);
// The stamp of a text as a file holding it would have.
FileStamp stamp_of_text(std::string_view text);
// The stamp of the file at path now (links followed); std::system_error when
// it cannot be read.
FileStamp stamp_of_file(const std::filesystem::path& path);

struct LoadResult {
  Config config;
  // One complete text per entry left out or setting defaulted, each starting
  // with "<file>:<line>: ", in file order.
  std::vector<std::string> problems;
  // load_config found no file and wrote the starter library.
  bool created = false;
  // What the file held when it was read (load_config only).
  FileStamp stamp;
};

struct SaveOptions {
  // The file as it was loaded or last saved: when it holds something else now,
  // it is not replaced (ConfigChangedError).  None: whatever is there.
  std::optional<FileStamp> expected;
  // Keep the replaced file beside it whatever it holds.
  bool keep_replaced = false;
};

struct SaveResult {
  // Where the replaced file was kept, byte for byte; none when it was not.
  std::optional<std::filesystem::path> kept;
  // What of the replaced file the new text does not hold, one text each: the
  // load problems of the entries left out, then "comments" and "its own layout
  // or way of writing values" as they apply.  Empty for a file the program
  // wrote itself.
  std::vector<std::string> left_out;
  // What the file holds now.
  FileStamp stamp;
};

// What a rewrite of `text` would not keep: see SaveResult::left_out.  A text
// that is not TOML is left out whole ("the whole file: <why>").
std::vector<std::string> rewrite_losses(std::string_view text, std::string_view source_name);

// The library written on first start: groups Resolution, Center, Halves,
// Thirds, Quarters, Sixths, Move and Window with their group mnemonics, and
// two templates.
Config starter_config();

// Reads a configuration from TOML text; source_name names it in messages.
// Throws ConfigError ("<source>:<line>:<column>: invalid TOML: ...") on a
// syntax error, and on text beyond the limits above.
LoadResult config_from_toml(std::string_view text, std::string_view source_name);

// The TOML text of a configuration.  Throws ConfigError when a preset would not
// read back, preset ids repeat, a group mnemonic is not one character, a group
// path repeats or a text is not valid UTF-8.
std::string config_to_toml(const Config& config);

// Reads the file; when nothing exists at path, writes starter_config() there
// and returns it with `created` set.  ConfigError on a syntax error,
// std::system_error when the file cannot be read (something else than a
// regular file is not read, nor one larger than MAX_CONFIG_BYTES) or the
// starter file written.
LoadResult load_config(const std::filesystem::path& path);

// Writes the configuration to path: checks it first (ConfigError, nothing
// written), refuses to replace a file that cannot be read as load_config
// reads it or that is read-only (std::system_error, EACCES), keeps a file
// whose text the rewrite would not keep whole as a ".bad-" copy, then
// replaces the file atomically (temporary file in the same directory, fsync,
// rename, fsync of the directory).  With options.expected, a file that
// differs from it is left as it is (ConfigChangedError).  A symbolic link at path is followed and
// its target replaced.  A failure before the rename leaves the old file as it
// was and no temporary file behind (std::system_error); temporary files that
// a save killed half-way left beside it are removed by the next one.
SaveResult save_config(const std::filesystem::path& path, const Config& config, const SaveOptions& options = {});

// Edits that could not be saved (the daemon was ended while the window held
// them): the configuration written beside the file at path as
// "<name>.unsaved-YYYYMMDD-HHMMSS", never over it; returns that file.
// ConfigError when the configuration would not read back, std::system_error
// when it cannot be written.
std::filesystem::path save_recovery(const std::filesystem::path& path, const Config& config);
// Those files beside the file at path, by name (oldest first).
std::vector<std::filesystem::path> recovery_files(const std::filesystem::path& path);

namespace detail {
// A whole TOML document as a table in source order (dates and times as
// Datetime with their TOML text).  ConfigError on a syntax error.
Table parse_toml(std::string_view text, std::string_view source_name);

// Test seam: called before each step of replacing a file with the step's name
// ("open", "write", "fsync", "rename", "fsync-dir"); a non-zero result fails
// that step with that errno.  An empty function removes the hook.
using FileStepHook = std::function<int(std::string_view step)>;
void set_file_step_hook(FileStepHook hook);
}  // namespace detail

}  // namespace cvn::model

template <>
struct std::hash<cvn::model::FileStamp> {
  std::size_t operator()(const cvn::model::FileStamp& s) const noexcept {
    return std::hash<std::uint64_t>{}(s.digest) ^ (std::hash<std::uintmax_t>{}(s.size) << 1) ^
           static_cast<std::size_t>(s.exists);
  }
};
