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
// replaces the file atomically.  When the file being replaced did not load
// cleanly (syntax error or problems) it is first kept beside it as
// "<name>.bad-YYYYMMDD-HHMMSS", so nothing the user wrote is lost.
#include <cstddef>
#include <filesystem>
#include <functional>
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

struct LoadResult {
  Config config;
  // One complete text per entry left out or setting defaulted, each starting
  // with "<file>:<line>: ", in file order.
  std::vector<std::string> problems;
  // load_config found no file and wrote the starter library.
  bool created = false;
};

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
// that did not load cleanly as a ".bad-" copy, then
// replaces the file atomically (temporary file in the same directory, fsync,
// rename, fsync of the directory).  A symbolic link at path is followed and
// its target replaced.  A failure before the rename leaves the old file as it
// was and no temporary file behind (std::system_error); temporary files that
// a save killed half-way left beside it are removed by the next one.
void save_config(const std::filesystem::path& path, const Config& config);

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
