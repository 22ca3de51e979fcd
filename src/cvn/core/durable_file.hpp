// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The configuration file on disk: read whole, replaced durably.  Failures are
// std::system_error naming the path.
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cvn::model::detail {

// A whole file and its status when it was read.
struct FileText {
  std::string text;
  struct stat st;
};

// Reads a whole file; none when nothing exists at path.  Only a regular file
// is read (a FIFO would block, a device might never end) and only up to
// MAX_CONFIG_BYTES.
std::optional<FileText> read_file(const std::filesystem::path& path);

// Follows symbolic links at path so that the file they lead to is replaced,
// not the link.
std::filesystem::path follow_links(std::filesystem::path path);

// Creates the missing directories of a path, each new one private to the user.
void make_dirs(const std::filesystem::path& dir);

// Keeps the text of a file that is about to be replaced beside it, as
// "<name><kind>YYYYMMDD-HHMMSS" (with "-<n>" added while that name is taken);
// returns the copy's path.
std::filesystem::path keep_copy(const std::filesystem::path& target, std::string_view text, std::optional<mode_t> mode,
                                std::string_view kind = ".bad-");

// Replaces target with text: a temporary file beside it, synced, renamed over
// it, then the directory synced.  Temporary files left by saves that were
// killed half-way are removed first.  On failure the old file stays as it was
// and no temporary file is left.
void replace_file(const std::filesystem::path& target, std::string_view text, std::optional<mode_t> mode);

}  // namespace cvn::model::detail
