// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The tray badge written as a real PNG through GdkPixbuf and librsvg.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>

#include "cvn/core/errors.hpp"
#include "cvn/core/status_badge.hpp"
#include "expect_throw_msg.hpp"

namespace sb = cvn::status_badge;
namespace fs = std::filesystem;

namespace {

// Gives each test a private directory, so the removal of old badges cannot touch files elsewhere
// or those of another test.
class BadgeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string tmpl = base + "/cvn-badge-XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs the string's writable buffer, and
    // tmpl holds the real path afterwards. A failure here is fatal and the test body does not run.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    tmp_ = tmpl;
  }
  void TearDown() override {
    // With an error code, remove_all reports a filesystem failure without throwing out of the
    // teardown.
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }

  // Creates the file or replaces its content. The temporary stream is closed at the end of the
  // statement, so the bytes are written before the next call looks at the directory.
  static void touch(const fs::path& p, const std::string& content = "old") {
    std::ofstream(p) << content;
  }
  // Returns bare names, directories included, in a set because the iteration order is unspecified.
  static std::set<std::string> names(const fs::path& dir) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename());
    return out;
  }
  struct Rgba {
    int r, g, b, a;
    friend bool operator==(const Rgba&, const Rgba&) = default;
  };
  // Rows may be padded, so the offset uses the row stride, not width times channels. An image
  // without alpha counts as opaque. The caller keeps x and y inside the image.
  static Rgba pixel(GdkPixbuf* pb, int x, int y) {
    const guchar* p = gdk_pixbuf_read_pixels(pb) + y * gdk_pixbuf_get_rowstride(pb) + x * gdk_pixbuf_get_n_channels(pb);
    return {p[0], p[1], p[2], gdk_pixbuf_get_has_alpha(pb) ? p[3] : 255};
  }

  fs::path tmp_;
};

}  // namespace

TEST_F(BadgeFiles, WritesAPngOfTheRequestedSizeNamedByColour) {
  const fs::path dir = tmp_ / "cache" / "corvane";  // missing, parents too
  // The colour is given in capitals and appears in lower case in the file name.
  const std::string path = sb::render_icon_png("#AABBCC", dir);
  EXPECT_EQ(path, dir.string() + "/cvn-tray-aabbcc.png");
  EXPECT_EQ(names(dir), std::set<std::string>{"cvn-tray-aabbcc.png"});

  // GLib requires the error pointer to be null before the call.
  GError* error = nullptr;
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(path.c_str(), &error);
  ASSERT_NE(pb, nullptr) << (error ? error->message : "");
  // No size was passed, so 64 is the default; the pixel positions below hold for that size.
  EXPECT_EQ(gdk_pixbuf_get_width(pb), 64);
  EXPECT_EQ(gdk_pixbuf_get_height(pb), 64);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pb));
  EXPECT_EQ(pixel(pb, 1, 1).a, 0);                        // outside the badge
  EXPECT_EQ(pixel(pb, 10, 52), (Rgba{0xaa, 0xbb, 0xcc, 255}));  // the badge
  EXPECT_EQ(pixel(pb, 32, 23), (Rgba{255, 255, 255, 255}));     // the title bar
  EXPECT_EQ(pixel(pb, 32, 36), (Rgba{0xaa, 0xbb, 0xcc, 255}));  // inside the window glyph
  // The loader returned a reference that belongs to the test, so it is released here.
  g_object_unref(pb);

  const std::string small = sb::render_icon_png("#AABBCC", dir, 32);
  pb = gdk_pixbuf_new_from_file(small.c_str(), nullptr);
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pb), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(pb), 32);
  g_object_unref(pb);
}

TEST_F(BadgeFiles, OlderBadgesAreRemovedFirst) {
  // Old badges are recognised by the prefix "cvn-tray-" and the suffix ".png", even with nothing
  // in between. "cvn-tray.png" lacks the second hyphen and ".PNG" differs in case, so both stay.
  touch(tmp_ / "cvn-tray-0068c4.png");
  touch(tmp_ / "cvn-tray-old.png");
  touch(tmp_ / "cvn-tray-.png");
  touch(tmp_ / "cvn-tray.png");
  touch(tmp_ / "other.png");
  touch(tmp_ / "cvn-tray-x.PNG");
  fs::create_directory(tmp_ / "cvn-tray-dir.png");  // cannot be unlinked: skipped
  sb::render_icon_png("#e03131", tmp_);
  EXPECT_EQ(names(tmp_), (std::set<std::string>{"cvn-tray-e03131.png", "cvn-tray.png", "other.png",
                                                "cvn-tray-x.PNG", "cvn-tray-dir.png"}));

  // The same colour again: the file is written anew, not reused.
  touch(tmp_ / "cvn-tray-e03131.png", "not a png");
  // Without the hash sign and in capitals this is still the same colour and file name. That the
  // result decodes as an image proves the text written above was replaced.
  const std::string path = sb::render_icon_png("E03131", tmp_);
  GdkPixbuf* pb = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  ASSERT_NE(pb, nullptr);
  g_object_unref(pb);
  EXPECT_EQ(names(tmp_).count("cvn-tray-e03131.png"), 1u);
}

TEST_F(BadgeFiles, InvalidInputLeavesTheDiskAlone) {
  const fs::path missing = tmp_ / "missing";
  // Arguments are checked before the directory is made, which is why it must still be missing
  // afterwards.
  EXPECT_THROW_MSG(sb::render_icon_png("Blue", missing), cvn::ValueError, "not a hex colour: 'Blue'");
  // The colour is valid here, so the size is the one thing that can be refused.
  EXPECT_THROW_MSG(sb::render_icon_png("#abc", missing, 0), cvn::ValueError, "badge size must be at least one pixel: 0");
  EXPECT_FALSE(fs::exists(missing));
  touch(tmp_ / "cvn-tray-0068c4.png");
  // Three digits are accepted but four are not, and the existing badge must survive the refusal.
  EXPECT_THROW_MSG(sb::render_icon_png("#abcd", tmp_), cvn::ValueError, "not a hex colour: '#abcd'");
  EXPECT_EQ(names(tmp_), std::set<std::string>{"cvn-tray-0068c4.png"});

  // A directory that cannot be created: an OS error, nothing deleted.
  touch(tmp_ / "file");
  EXPECT_THROW_MSG(sb::render_icon_png("#abc", tmp_ / "file" / "sub"), std::system_error, "filesystem error: cannot create directories: Not a directory [" + (tmp_ / "file" / "sub").string() + "]");
  EXPECT_EQ(names(tmp_), (std::set<std::string>{"cvn-tray-0068c4.png", "file"}));
}

TEST_F(BadgeFiles, ReturnedPathKeepsTheDirectoryAsGivenButTidied) {
  // The working directory belongs to the whole process, so it is saved here and restored before
  // the test ends.
  const fs::path cwd = fs::current_path();
  fs::current_path(tmp_);
  // A relative path stays relative; just the "." parts and the extra slashes go. For "." and ""
  // the bare file name is left.
  EXPECT_EQ(sb::render_icon_png("#abc", "rel/./sub//"), "rel/sub/cvn-tray-aabbcc.png");
  EXPECT_TRUE(fs::exists(tmp_ / "rel" / "sub" / "cvn-tray-aabbcc.png"));
  EXPECT_EQ(sb::render_icon_png("#abc", "."), "cvn-tray-aabbcc.png");
  EXPECT_EQ(sb::render_icon_png("#abc", ""), "cvn-tray-aabbcc.png");
  EXPECT_TRUE(fs::exists(tmp_ / "cvn-tray-aabbcc.png"));
  fs::current_path(cwd);
  EXPECT_EQ(sb::render_icon_png("#abc", tmp_.string() + "//x/./"), tmp_.string() + "/x/cvn-tray-aabbcc.png");
}

// Without an SVG loader GdkPixbuf cannot decode the badge: the error reaches
// the caller, the old badges are already gone and no new file exists.  The
// loader list is read once per process, so a child process renders with an
// empty one.
TEST_F(BadgeFiles, MissingSvgLoader) {
  const fs::path cache = tmp_ / "loaders.cache";
  // An empty cache file lists no loaders at all.
  touch(cache, "");
  const fs::path dir = tmp_ / "badges";
  fs::create_directory(dir);
  touch(dir / "cvn-tray-0068c4.png");

  gchar** env = g_get_environ();
  // The call may move the array, so its result has to replace the old pointer. The change is made
  // to a copy, and this process keeps its own environment.
  env = g_environ_setenv(env, "GDK_PIXBUF_MODULE_FILE", cache.c_str(), TRUE);
  const std::string child = CVN_RENDER_CHILD;
  const std::string d = dir.string();
  // The child takes the colour and the directory as arguments; the list must end with a null
  // pointer.
  const char* argv[] = {child.c_str(), "#e03131", d.c_str(), nullptr};
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // Waits for the child to end and captures its standard output; the directory is not examined
  // before that.
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr,
                           &status, &error))
      << (error ? error->message : "");
  g_strfreev(env);
  const std::string text = out ? out : "";
  g_free(out);
  // The exit code has a meaning only after a normal exit, so this check is fatal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << text;
  // Searching backwards from position 0 can match only at the start, so this tests that the first
  // line is the error's domain.
  EXPECT_EQ(text.rfind("gdk-pixbuf-error-quark\n", 0), 0u) << text;
  EXPECT_TRUE(fs::is_empty(dir));

  // The same child with the installed loaders renders the badge.
  const char* argv2[] = {child.c_str(), "#e03131", d.c_str(), nullptr};
  // A null environment makes the child inherit this process's own, in which the empty loader list
  // was never set.
  ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv2), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                           nullptr, &status, nullptr));
  g_free(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(names(dir), std::set<std::string>{"cvn-tray-e03131.png"});
}
