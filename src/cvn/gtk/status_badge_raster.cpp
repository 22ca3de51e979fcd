// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Rasterising the tray badge: GdkPixbuf with its SVG loader (librsvg).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "cvn/core/errors.hpp"
#include "cvn/core/status_badge.hpp"

namespace cvn::status_badge {

namespace {

template <typename T>
struct GObjectDeleter {
  // unique_ptr calls its deleter for non-null pointers only, so a failed decode leaves nothing to
  // unref.
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct GBytesDeleter {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};

[[noreturn]] void throw_gerror(GError* error, const char* fallback) {
  if (!error) throw RenderError("", 0, fallback);
  // The exception is built before g_error_free releases the message; a GError without one gets the
  // fallback text.
  RenderError e(g_quark_to_string(error->domain), error->code, error->message ? error->message : fallback);
  g_error_free(error);
  throw e;
}

// `dir` and `name` joined by "/", with empty and "." segments of `dir` dropped.
std::string join_path_text(std::string_view dir, std::string_view name) {
  std::string out;
  // Exactly two leading slashes are kept, since POSIX lets them mean something other than one:
  // "//srv" gives "//srv/", but "///srv" gives "/srv/".
  if (dir.size() >= 2 && dir.substr(0, 2) == "//" && (dir.size() == 2 || dir[2] != '/')) {
    out = "//";
  } else if (!dir.empty() && dir.front() == '/') {
    out = "/";
  }
  std::size_t start = 0;
  // For example "./a//b/" becomes "a/b/"; ".." segments stay, and an empty dir leaves the name
  // alone.
  while (start <= dir.size()) {
    std::size_t end = dir.find('/', start);
    if (end == std::string_view::npos) end = dir.size();
    std::string_view segment = dir.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      out += segment;
      out += '/';
    }
    start = end + 1;
  }
  return out + std::string(name);
}

bool is_badge_file_name(std::string_view name) {
  constexpr std::string_view prefix = "cvn-tray-";
  constexpr std::string_view suffix = ".png";
  // At least 9 + 4 = 13 characters, so the shortest match is "cvn-tray-.png".
  return name.size() >= prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}

// Removes every cvn-tray-*.png directly inside `dir`; one that cannot be
// removed is skipped.
void remove_old_badges(const std::filesystem::path& dir) {
  // Paths are gathered first and unlinked after the walk, so the directory does not change under
  // its iterator.
  std::vector<std::filesystem::path> old;
  std::error_code ec;
  // An error from the iterator ends the walk without throwing; what was found until then is still
  // removed.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (is_badge_file_name(it->path().filename().native())) old.push_back(it->path());
  }
  for (const auto& path : old) ::unlink(path.c_str());
}

}  // namespace

std::string render_icon_png(std::string_view color, const std::filesystem::path& out_dir, int size) {
  const std::string fill = normalize_hex_color(color);
  // Checked before the disk is touched: a size of 0 throws and leaves the old badges in place.
  if (size < 1) throw ValueError("badge size must be at least one pixel: " + std::to_string(size));
  // An empty out_dir means the current directory, spelled "." because create_directories needs a
  // name; the path returned is then the bare file name.
  const std::filesystem::path dir = out_dir.empty() ? std::filesystem::path(".") : out_dir;
  std::filesystem::create_directories(dir);
  remove_old_badges(dir);

  const std::string svg = badge_svg(fill);
  std::unique_ptr<GBytes, GBytesDeleter> bytes(g_bytes_new(svg.data(), svg.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GError* error = nullptr;
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_stream_at_scale(stream.get(), size, size, TRUE, nullptr, &error));
  if (!pixbuf) throw_gerror(error, "cannot decode the badge image");

  const std::string path = join_path_text(out_dir.native(), badge_file_name(fill));
  // error is still null here, as a decode that failed has already thrown.
  if (!gdk_pixbuf_savev(pixbuf.get(), path.c_str(), "png", nullptr, nullptr, &error)) {
    throw_gerror(error, "cannot write the badge image");
  }
  return path;
}

}  // namespace cvn::status_badge
