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
#include <optional>

#include "cvn/core/durable_file.hpp"

namespace fs = std::filesystem;

namespace cvn::model {

void save_config(const fs::path& path, const Config& config) {
  const std::string text = config_to_toml(config);
  const fs::path target = detail::follow_links(path);
  if (target.has_parent_path()) detail::make_dirs(target.parent_path());

  std::optional<mode_t> mode;
  if (std::optional<detail::FileText> old = detail::read_file(target)) {
    // A file its owner made read-only stays as it is (renaming over it would
    // succeed all the same: the directory is writable).
    if (!(old->st.st_mode & S_IWUSR) || (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES))
      throw_os_error(EACCES, "cannot save to " + target.string() + ": the file is read-only");
    mode = old->st.st_mode & 07777;
    bool clean = false;
    try {
      clean = config_from_toml(old->text, target.string()).problems.empty();
    } catch (const ConfigError&) {
      clean = false;
    }
    if (!clean) detail::keep_copy(target, old->text, mode);
  }
  detail::replace_file(target, text, mode);
}

LoadResult load_config(const fs::path& path) {
  if (std::optional<detail::FileText> file = detail::read_file(detail::follow_links(path)))
    return config_from_toml(file->text, path.string());
  LoadResult out;
  out.config = starter_config();
  save_config(path, out.config);
  out.created = true;
  return out;
}

}  // namespace cvn::model
