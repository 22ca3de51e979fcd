// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Loading and saving the configuration file: the TOML reader and writer
// (toml_read.cpp, toml_write.cpp) over the file's durable replacement
// (durable_file.cpp); the starter library is in starter_config.cpp.
#include "cvn/core/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "cvn/core/durable_file.hpp"

namespace fs = std::filesystem;

namespace cvn::model {

ConfigChangedError::ConfigChangedError(const fs::path& path)
    : std::runtime_error(path.string() + " has changed since it was loaded"), path_(path) {}

std::ostream& operator<<(std::ostream& os, const FileStamp& s) {
  if (!s.exists) return os << "FileStamp(none)";
  char digest[17];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(s.digest));
  return os << "FileStamp(" << s.size << " bytes, " << digest << ")";
}

// The stamp covers the exact bytes, so a changed blank or line ending counts as a change. An empty
// text still stamps as existing, with size 0 and the starting digest.
FileStamp stamp_of_text(std::string_view text) {
  // FNV-1a: it tells the user's own edits apart; it guards against no one.
  std::uint64_t h = 0xcbf29ce484222325ull;
  // The unsigned type matters: a byte above 0x7F held in a signed char would sign-extend and flip
  // the upper bits of the digest too.
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return {.exists = true, .size = text.size(), .digest = h};
}

FileStamp stamp_of_file(const fs::path& path) {
  const std::optional<detail::FileText> file = detail::read_file(detail::follow_links(path));
  return file ? stamp_of_text(file->text) : FileStamp{};
}

namespace {

// A text split into its comments and the rest: each comment taken out with
// the blanks before it, and a line that held only a comment left out whole.
struct Split {
  std::string rest;
  std::vector<std::string> comments;
};

// Scans once, tracking which kind of string it is in, so that a # inside quotes is not taken for a
// comment. The line `a = "#1"  # x` gives the rest `a = "#1"` and the comment `# x`.
Split split_comments(std::string_view text) {
  enum class In { code, basic, literal, ml_basic, ml_literal };
  In in = In::code;
  Split out;
  std::string line;
  bool commented = false;
  const auto end_line = [&] {
    if (commented) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
      commented = false;
      if (line.empty()) return;  // the comment was the whole line
    }
    // Every kept line gets a line feed, the last one included, so a text that merely lacks the
    // final one has the same rest.
    out.rest += line + "\n";
    line.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto ahead = [&](std::string_view s) { return text.substr(i, s.size()) == s; };
    const auto take = [&](std::string_view s) {
      line += s;
      i += s.size() - 1;
    };
    if (c == '\n') {
      if (in == In::basic || in == In::literal) in = In::code;  // not TOML: the reader said so already
      if (in == In::code) {
        end_line();
      } else {
        // A line feed inside a multi-line string belongs to the value, so the pending line goes on
        // and may span several lines of the file.
        line += c;
      }
      continue;
    }
    switch (in) {
      case In::code:
        if (c == '#') {
          const std::size_t eol = std::min(text.find('\n', i), text.size());
          out.comments.emplace_back(text.substr(i, eol - i));
          commented = true;
          // Stops just short of the line feed, which the next round then handles through end_line;
          // at the end of the text the call after the loop does that.
          i = eol - 1;
        } else if (ahead(R"(""")")) {
          in = In::ml_basic, take(R"(""")");
        } else if (ahead("'''")) {
          in = In::ml_literal, take("'''");
        } else {
          if (c == '"') in = In::basic;
          if (c == '\'') in = In::literal;
          line += c;
        }
        break;
      case In::basic:
      case In::ml_basic:
        // An escape is taken as a pair, so that \" does not end the string. A backslash before a
        // line feed is left single, so that the line feed reaches the branch above.
        if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') {
          take(text.substr(i, 2));
        } else if (in == In::ml_basic && ahead(R"(""")")) {
          in = In::code, take(R"(""")");
        } else {
          if (in == In::basic && c == '"') in = In::code;
          line += c;
        }
        break;
      case In::literal:
        if (c == '\'') in = In::code;
        line += c;
        break;
      case In::ml_literal:
        if (ahead("'''")) {
          in = In::code, take("'''");
        } else {
          line += c;
        }
        break;
    }
  }
  if (!line.empty() || commented) end_line();
  return out;
}

}  // namespace

// Lists what would be lost if the writer replaced this text. The text is compared with the
// writer's rendering of its own settings, not with the new configuration, so a changed setting is
// no loss.
std::vector<std::string> rewrite_losses(std::string_view text, std::string_view source_name) {
  LoadResult loaded;
  try {
    loaded = config_from_toml(text, source_name);
  } catch (const ConfigError& e) {
    return {std::string("the whole file (") + e.what() + ")"};
  }
  std::vector<std::string> losses = std::move(loaded.problems);
  std::string rewritten;
  try {
    rewritten = config_to_toml(loaded.config);
  } catch (const ConfigError&) {
    // With nothing to compare against, any comment and any other content in the text count as
    // losses.
    rewritten.clear();
  }
  if (rewritten == text) return losses;
  // The writer's own header comment is no loss.
  const Split own = split_comments(text), ours = split_comments(rewritten);
  if (std::ranges::any_of(own.comments, [&](const std::string& c) { return std::ranges::find(ours.comments, c) == ours.comments.end(); }))
    losses.emplace_back("comments");
  if (own.rest != ours.rest) losses.emplace_back("its own layout or way of writing values");
  return losses;
}

// The text is built first, so a configuration the writer refuses throws before the disk is
// touched. The old file is then checked and, where needed, copied before replace_file runs, so a
// failure in those steps leaves it in place.
SaveResult save_config(const fs::path& path, const Config& config, const SaveOptions& options) {
  const std::string text = config_to_toml(config);
  const fs::path target = detail::follow_links(path);
  if (target.has_parent_path()) detail::make_dirs(target.parent_path());

  SaveResult out;
  std::optional<mode_t> mode;
  const std::optional<detail::FileText> old = detail::read_file(target);
  // A missing file compares as an empty FileStamp, so a file that appeared or vanished since the
  // load is a mismatch too. Without an expected stamp there is no check.
  if (options.expected && *options.expected != (old ? stamp_of_text(old->text) : FileStamp{}))
    throw ConfigChangedError(path);
  // The owner's write bit is tested on its own because faccessat succeeds for root even on a
  // read-only file.
  if (old) {
    // A file its owner made read-only stays as it is (renaming over it would
    // succeed all the same: the directory is writable).
    if (!(old->st.st_mode & S_IWUSR) || (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES))
      throw_os_error(EACCES, "cannot save to " + target.string() + ": the file is read-only");
    // The permission bits carry over to the new file; with no old file, mode stays empty.
    mode = old->st.st_mode & 07777;
    if (old->text != text) {
      out.left_out = rewrite_losses(old->text, path.string());
      if (!out.left_out.empty() || options.keep_replaced) out.kept = detail::keep_copy(target, old->text, mode);
    }
  }
  detail::replace_file(target, text, mode);
  out.stamp = stamp_of_text(text);
  return out;
}

namespace {
// Shared by save_recovery and recovery_files: copies written under another kind would not be found
// again.
constexpr std::string_view RECOVERY_KIND = ".unsaved-";
}  // namespace

fs::path save_recovery(const fs::path& path, const Config& config) {
  const std::string text = config_to_toml(config);
  return detail::keep_copy(path, text, S_IRUSR | S_IWUSR, RECOVERY_KIND);
}

std::vector<fs::path> recovery_files(const fs::path& path) {
  std::vector<fs::path> out;
  const std::string prefix = path.filename().string() + std::string(RECOVERY_KIND);
  std::error_code ec;
  // A directory that cannot be opened gives an empty list, and an error midway ends the search
  // with what was found so far; neither throws.
  for (fs::directory_iterator it(path.has_parent_path() ? path.parent_path() : fs::path("."), ec), end; !ec && it != end;
       it.increment(ec))
    if (it->path().filename().string().starts_with(prefix)) out.push_back(it->path());
  std::sort(out.begin(), out.end());
  return out;
}

LoadResult load_config(const fs::path& path) {
  if (std::optional<detail::FileText> file = detail::read_file(detail::follow_links(path))) {
    LoadResult out = config_from_toml(file->text, path.string());
    // Stamps the very bytes that were parsed; reading the file again could pick up a later edit
    // and hide it from the next save's check.
    out.stamp = stamp_of_text(file->text);
    return out;
  }
  LoadResult out;
  out.config = starter_config();
  out.stamp = save_config(path, out.config).stamp;
  out.created = true;
  return out;
}

}  // namespace cvn::model
