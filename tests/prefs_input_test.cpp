// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The configuration window driven the way a user drives it: pointer clicks
// and key presses sent through the X server (XTest, by way of xdotool) to the
// real window under a real window manager.  Each flow ends in Save, and the
// file the host wrote is compared byte for byte with the file before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gdkmm/monitor.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/notebook.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeselection.h>

#include "cvn/app/daemon.hpp"
#include "cvn/core/cinnamon.hpp"
#include "cvn/gtk/prefs_panel.hpp"
#include "cvn/gtk/test_window.hpp"
#include "cvn/core/config_file.hpp"
#include "dialogs_gtk_support.hpp"

// Last: Xlib's macros must not meet the C++ headers above.
#include <gdk/gdkx.h>

namespace fs = std::filesystem;
namespace m = cvn::model;
using cvn::gui::PrefsPanel;
using Strings = std::vector<std::string>;

namespace cvn_test {
// xtest_input.cpp
void xtest_click(int x, int y);
bool has_wm_icon(Gtk::Window& w);
}  // namespace cvn_test

namespace cvn::gui {

struct PrefsPanelProbe {
  PrefsPanel& p;
  Gtk::Notebook& notebook() { return p.notebook_; }
  Gtk::Label& status() { return p.status_; }
  Gtk::TreeView& view() { return p.presets_.preset_view_; }
  Glib::RefPtr<Gtk::TreeStore> store() { return p.presets_.preset_store_; }
  Gtk::Entry& name() { return p.presets_.e_name_; }
  Gtk::Entry& group() { return p.presets_.e_group_; }
  Gtk::SpinButton& w() { return p.presets_.e_w_; }
  Gtk::SpinButton& h() { return p.presets_.e_h_; }
  Gtk::CheckButton& is_template() { return p.presets_.e_is_template_; }
  Gtk::Button& test_btn() { return *p.presets_.test_btn_; }
  bool test_scheduled() { return p.test_window_ && p.test_window_->test_scheduled(); }
  Gtk::Window* test_window() { return p.test_window_.get(); }
  Gtk::Label& trigger_status() { return p.general_.trigger_status_; }
  Gtk::ComboBoxText& pos_kind() { return p.presets_.e_pos_kind_; }
  Gtk::Label& editor_title() { return p.presets_.editor_title_; }
  Gtk::ScrolledWindow& page_scroll() { return p.presets_scroll_; }
  // The texts down the Presets page's right-hand side, none of which takes
  // the wheel.
  std::vector<Gtk::Label*> editor_labels() {
    auto& e = p.presets_;
    return {&e.editor_title_, &e.l_name_, &e.l_group_, &e.l_type_, &e.l_w_, &e.l_h_, &e.l_basis_, &e.l_pos_,
            &e.templates_title_};
  }
};

}  // namespace cvn::gui

using cvn::gui::PrefsPanelProbe;

namespace {

auto* const g_env = static_cast<cvn_test::PanelEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new cvn_test::PanelEnvironment("cvn-prefs-input")));

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What differs between two texts, line by line: the lines between their
// common start and common end.
std::string line_diff(const std::string& got, const std::string& want) {
  auto split = [](const std::string& t) {
    Strings out;
    std::stringstream s(t);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
  };
  const Strings a = split(got), b = split(want);
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  std::string out = "at line " + std::to_string(head + 1) + "\n";
  for (std::size_t i = head; i < a.size() - tail; ++i) out += "  written: " + a[i] + "\n";
  for (std::size_t i = head; i < b.size() - tail; ++i) out += "  wanted:  " + b[i] + "\n";
  return out;
}

// The file as written against the file as wanted, byte for byte.
::testing::AssertionResult same_file(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << line_diff(got, want);
}

// Lets the window handle what the X server has sent it.
void settle(int ms = 120) {
  cvn_test::flush();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  cvn_test::spin_until([&] { return std::chrono::steady_clock::now() > end; });
  cvn_test::flush();
}

// ---------------------------------------------------------------- real input

// The root-window position of a point given in the widget's own coordinates.
void root_point(Gtk::Widget& w, int wx, int wy, int& rx, int& ry) {
  Gtk::Widget* top = w.get_toplevel();
  int tx = 0, ty = 0;
  ASSERT_TRUE(w.translate_coordinates(*top, wx, wy, tx, ty));
  int ox = 0, oy = 0;
  top->get_window()->get_origin(ox, oy);
  rx = ox + tx;
  ry = oy + ty;
}

// One click of the left button at a root position, with keys held (e.g. "ctrl").
void click_at(int x, int y, const std::string& held = "", int clicks = 1) {
  // Two single clicks on one spot must not make a double click.
  static int last_x = -1, last_y = -1;
  static auto last_at = std::chrono::steady_clock::time_point();
  if (x == last_x && y == last_y) {
    const auto apart = last_at + std::chrono::milliseconds(600);
    cvn_test::spin_until([&] { return std::chrono::steady_clock::now() > apart; });
  }
  Strings args = {"mousemove", std::to_string(x), std::to_string(y)};
  if (!held.empty()) args.insert(args.end(), {"keydown", held});
  args.insert(args.end(), {"click", "--repeat", std::to_string(clicks), "--delay", "60", "1"});
  if (!held.empty()) args.insert(args.end(), {"keyup", held});
  ASSERT_TRUE(cvn_test::xdotool(args));
  last_x = x;
  last_y = y;
  last_at = std::chrono::steady_clock::now();
  settle();
}

void click(Gtk::Widget& w, const std::string& held = "") {
  ASSERT_TRUE(w.is_visible() && w.get_mapped());
  int x = 0, y = 0;
  root_point(w, w.get_allocated_width() / 2, w.get_allocated_height() / 2, x, y);
  click_at(x, y, held);
}

// A click into the text of an entry or a spin button.
void click_text(Gtk::Widget& w) {
  int x = 0, y = 0;
  root_point(w, 12, w.get_allocated_height() / 2, x, y);
  click_at(x, y);
}

void keys(const Strings& names) {
  Strings args = {"key", "--delay", "30"};
  args.insert(args.end(), names.begin(), names.end());
  ASSERT_TRUE(cvn_test::xdotool(args));
  settle();
}

void type(const std::string& text) {
  ASSERT_TRUE(cvn_test::xdotool({"type", "--delay", "30", text}));
  settle();
}

// Clicks into an entry and replaces its text by typing.
void retype(Gtk::Widget& entry, const std::string& text) {
  click_text(entry);
  keys({"ctrl+a", "BackSpace"});
  if (!text.empty()) type(text);
}

template <class W>
void collect(Gtk::Widget& root, std::vector<W*>& out) {
  if (auto* w = dynamic_cast<W*>(&root)) out.push_back(w);
  if (auto* c = dynamic_cast<Gtk::Container*>(&root))
    for (Gtk::Widget* child : c->get_children()) collect(*child, out);
}

Gtk::Button& button(Gtk::Widget& root, const std::string& label) {
  std::vector<Gtk::Button*> all;
  collect(root, all);
  for (auto* b : all)
    if (b->get_label() == label) return *b;
  ADD_FAILURE() << "no button " << label;
  throw std::runtime_error("no button " + label);
}

// ---------------------------------------------------------------- screen reader

// An object of this process's accessible tree as a screen reader reads it:
// over the accessibility bus, by a program of its own (atspi_read.cpp).
struct BusObject {
  std::string id;  // its object path
  int depth;       // below the application: 1 for a window
  std::string role;
  std::string name;
  Strings labels;  // the names of the objects it is labelled by
};

Strings split(const std::string& text, char sep) {
  Strings out;
  std::string::size_type from = 0;
  for (auto at = text.find(sep); at != std::string::npos; at = text.find(sep, from)) {
    out.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  out.push_back(text.substr(from));
  return out;
}

// Everything the reader finds of this process's windows.  The reader asks,
// this process answers from its main loop, which runs meanwhile.
std::vector<BusObject> read_over_bus() {
  const fs::path out = g_env->dir() / "atspi.out", err = g_env->dir() / "atspi.err";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string prog = CVN_ATSPI_READ, pid_text = std::to_string(getpid());
  char* argv[] = {prog.data(), pid_text.data(), nullptr};
  pid_t reader = 0;
  const int spawned = posix_spawn(&reader, prog.c_str(), &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << prog;
    return {};
  }
  int status = 0;
  if (!cvn_test::spin_until([&] { return waitpid(reader, &status, WNOHANG) == reader; },
                            std::chrono::milliseconds(60000))) {
    kill(reader, SIGKILL);
    waitpid(reader, &status, 0);
    ADD_FAILURE() << "the reader did not end";
    return {};
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the reader failed: " << read_file(err);
    return {};
  }
  std::vector<BusObject> objects;
  std::stringstream lines(read_file(out));
  for (std::string line; std::getline(lines, line);) {
    const Strings f = split(line, '\t');
    if (f.size() != 5) {
      ADD_FAILURE() << "the reader wrote " << line;
      continue;
    }
    objects.push_back({f[0], std::stoi(f[1]), f[2], f[3], f[4].empty() ? Strings{} : split(f[4], '|')});
  }
  return objects;
}

// Answers every message dialog that comes up, by a click on the button of
// that label (Cancel when none is given), keeping the dialog's text.
struct DialogWatch {
  Strings seen;
  Strings titles;
  Strings names;  // as the accessibility tree names each dialog
  bool over_bus = false;  // names read by a screen reader, else in this process
  sigc::connection timer;
  explicit DialogWatch(std::string answer = "Cancel") {
    timer = Glib::signal_timeout().connect(
        [this, answer] {
          for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
            auto* d = dynamic_cast<Gtk::MessageDialog*>(w);
            if (!d || !cvn_test::is_on_screen(*d) || !d->is_active()) continue;
            seen.push_back(d->property_text().get_value());
            titles.push_back(d->get_title());
            timer.block();
            if (over_bus) {
              for (const BusObject& o : read_over_bus())
                if (o.depth == 1 && (o.role == "alert" || o.role == "dialog")) names.push_back(o.name);
            } else {
              const char* name = atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(d->gobj())));
              names.emplace_back(name ? name : "");
            }
            click(button(*d, answer));
            timer.unblock();
          }
          return true;
        },
        50);
  }
  ~DialogWatch() { timer.disconnect(); }
};

// ---------------------------------------------------------------- the window

// The starter library in a file, the window opened on it, Save writing it.
class Flow : public ::testing::Test {
 public:
  // Each case writes its files in a folder of its own, so a case that leaves
  // one read-only (or half written) changes nothing for the cases after it,
  // in whatever order they run.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    files = g_env->dir() / "flows" / info->name();
    fs::create_directories(files);
    open();
  }
  void TearDown() override {
    panel.reset();
    settle(50);
  }

  // `start` in the file; Save goes to `host` once one is set, else writes
  // the file and reports everything applied.
  void open(const m::Config& start = m::starter_config()) {
    panel.reset();
    path = files / ("config-" + std::to_string(++serial) + ".toml");
    m::save_config(path, start);
    open_file();
  }

  // This text, as a user wrote it, in the file; the window opened on it.
  void open_text(const std::string& text) {
    panel.reset();
    path = files / ("config-" + std::to_string(++serial)) / "config.toml";
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    open_file();
  }

  // The window on the file at path.
  void open_file() {
    host = {};
    daemon.reset();
    before = read_file(path);
    tests.clear();
    panel = std::make_unique<PrefsPanel>(
        [this] { return m::load_config(path).config; },
        [this](m::Config& c) -> std::optional<m::ApplyResult> {
          ++saves;
          if (host) return host(c);
          m::save_config(path, c);
          return m::ApplyResult{.ok = true, .saved = true, .failed = {}, .error = {}, .not_applied = {}, .changed_on_disk = false, .kept_copy = {}, .left_out = {}};
        },
        cvn::gui::cinnamon_desktop(), PrefsPanel::OnClosed{},
        [this](const m::Preset& p, unsigned long xid) -> std::optional<std::string> {
          tests.emplace_back(p.id(), xid);
          return tester ? tester(p, xid) : std::nullopt;
        });
    probe = std::make_unique<PrefsPanelProbe>(PrefsPanelProbe{*panel});
    panel->show_all();
    panel->present();
    ASSERT_TRUE(cvn_test::spin_until([&] { return cvn_test::is_on_screen(*panel) && panel->is_active(); }))
        << "the window never got the focus";
    settle(300);
  }

  // The tree row reached by these texts, from the top ("Sixths", "Top Left").
  Gtk::TreeModel::Path row(const Strings& texts) {
    Gtk::TreeModel::Children rows = probe->store()->children();
    Gtk::TreeModel::iterator hit;
    for (const auto& t : texts) {
      hit = {};
      for (auto it = rows.begin(); it != rows.end(); ++it) {
        Glib::ustring text;
        it->get_value(1, text);
        if (text == t) {
          hit = it;
          break;
        }
      }
      if (!hit) {
        ADD_FAILURE() << "no row " << t;
        return {};
      }
      rows = hit->children();
    }
    return probe->store()->get_path(hit);
  }

  void click_row(const Strings& texts, const std::string& held = "", int clicks = 1) {
    Gtk::TreeView& view = probe->view();
    const Gtk::TreeModel::Path p = row(texts);
    ASSERT_FALSE(p.empty());
    view.scroll_to_row(p);
    settle(50);
    Gdk::Rectangle r;
    view.get_cell_area(p, *view.get_column(0), r);
    int wx = 0, wy = 0;
    view.convert_bin_window_to_widget_coords(r.get_x() + 20, r.get_y() + r.get_height() / 2, wx, wy);
    int x = 0, y = 0;
    root_point(view, wx, wy, x, y);
    click_at(x, y, held, clicks);
  }

  // A group row opened with a double click, as a user opens it.
  void open_group(const std::string& group) {
    if (!probe->view().row_expanded(row({group}))) click_row({group}, "", 2);
    ASSERT_TRUE(probe->view().row_expanded(row({group}))) << group;
  }

  void click_tab(int page) { click(*probe->notebook().get_tab_label(*probe->notebook().get_nth_page(page))); }
  void click_button(const std::string& label) { click(button(*panel, label)); }

  void save() {
    const int n = saves;
    click_button("Save");
    ASSERT_EQ(saves, n + 1) << "Save did not reach the host";
  }
  std::string written() { return read_file(path); }

  // Save goes to a daemon that loaded the file as it is now, as the tray's
  // Configure wires it (the window's questions included).
  void serve_by_daemon() {
    const m::LoadResult loaded = m::load_config(path);
    daemon = std::make_unique<cvn::app::Daemon>(loaded.config, path);
    daemon->set_config_stamp(loaded.stamp);
    host = [this](const m::Config& edited) { return daemon->apply_config(edited); };
    panel->on_changed_file(
        [this](m::Config& edited) -> std::optional<m::ApplyResult> {
          ++saves;
          return daemon->apply_config(edited, true);
        },
        [this] { return daemon->reload_config(); });
  }

  // The copies kept beside the file, by name.
  std::vector<fs::path> copies() {
    std::vector<fs::path> out;
    const std::string prefix = path.filename().string() + ".bad-";
    for (const auto& e : fs::directory_iterator(path.parent_path()))
      if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  // The file before, with these pieces of text replaced (each must be there
  // once) and this text appended.
  std::string edited(const std::vector<std::pair<std::string, std::string>>& swaps, const std::string& tail = "") {
    std::string out = before;
    for (const auto& [from, to] : swaps) {
      const auto at = out.find(from);
      EXPECT_NE(at, std::string::npos) << "the file has no " << from;
      EXPECT_EQ(out.find(from, at + 1), std::string::npos) << "more than one " << from;
      if (at != std::string::npos) out.replace(at, from.size(), to);
    }
    return out + tail;
  }

  fs::path files;  // this case's own folder
  fs::path path;
  std::string before;
  std::function<m::ApplyResult(const m::Config&)> host;
  int saves = 0;
  static inline int serial = 0;  // each window its own file, across the tests too
  std::vector<std::pair<std::string, unsigned long>> tests;  // what on_test was asked: preset id, window
  // Tries the tests when set (as the daemon does); else nothing happens to the test window.
  std::function<std::optional<std::string>(const m::Preset&, unsigned long)> tester;
  std::unique_ptr<cvn::app::Daemon> daemon;  // declared before the window, which calls it
  std::unique_ptr<PrefsPanel> panel;
  std::unique_ptr<PrefsPanelProbe> probe;
};

// The stored table of one starter preset, as the file holds it.
std::string block(const std::string& id, const std::string& name, const std::string& size, const std::string& pos,
                  const std::string& group, const std::string& mnemonic, const std::string& extra = "") {
  return "\n[[presets]]\nid = \"" + id + "\"\nname = \"" + name + "\"\nsize = " + size + "\npos = " + pos +
         "\nbasis = \"outer\"\ngroup = \"" + group + "\"\n" + (mnemonic.empty() ? "" : "mnemonic = \"" + mnemonic + "\"\n") +
         extra;
}

// What the user does in the window, and the file Save then leaves.
struct Edit {
  std::string what;
  std::function<void(Flow&)> act;
  std::function<std::string(Flow&)> file;
};

// Each edit on a freshly opened window, then Apply and Save: the file is the
// edit's and no dialog came up.
void expect_applied(Flow& f, std::span<const Edit> edits) {
  for (const Edit& c : edits) {
    SCOPED_TRACE(c.what);
    f.open();
    DialogWatch dialogs;
    c.act(f);
    f.click_button("Apply to preset");
    f.save();
    EXPECT_TRUE(same_file(f.written(), c.file(f))) << f.probe->status().get_text();
    EXPECT_EQ(dialogs.seen, Strings{});
  }
}

const std::string QUARTER_SIZE = "{ w = \"50%\", h = \"50%\" }";
const std::string HALF_W = "{ w = \"50%\", h = \"100%\" }";

// ---------------------------------------------------------------- flows

// A list operation rebuilds the tree; afterwards the editor and the editing
// state belong to the row the operation leaves selected, or to none.
TEST_F(Flow, ListOperationsLeaveTheEditingStateWithTheirOwnRow) {
  const Edit cases[] = {
      {"Del, then Apply adds the removed preset back as a new one",
       [](Flow& f) {
         f.open_group("Quarters");
         f.click_row({"Quarters", "Top Left"});
         f.click_button("Del");
         f.click_button("Apply to preset");
       },
       [](Flow& f) {
         const std::string old =
             block("quarters-top-left", "Top Left", QUARTER_SIZE, "{ anchor = \"top-left\" }", "Quarters", "7");
         return f.edited({{old, ""}}, block("top-left", "Top Left", QUARTER_SIZE, "{ anchor = \"top-left\" }",
                                            "Quarters", "7"));
       }},
      {"a preset made a template, then applied again, stays one template",
       [](Flow& f) {
         f.open_group("Halves");
         f.click_row({"Halves", "Right Half"});
         click(f.probe->is_template());
         f.click_button("Apply to preset");
         retype(f.probe->name(), "Right Side");
         f.click_button("Apply to preset");
       },
       [](Flow& f) {
         const std::string old =
             block("halves-right", "Right Half", HALF_W, "{ anchor = \"center-right\" }", "Halves", "r");
         return f.edited({{old, block("halves-right", "Right Side", HALF_W, "{ anchor = \"center-right\" }",
                                      "Halves", "r", "is_template = true\n")}});
       }},
  };
  for (const Edit& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    c.act(*this);
    save();
    EXPECT_TRUE(same_file(written(), c.file(*this)));
  }
}

}  // namespace

namespace {

const std::string NEW_IN_WINDOW =
    "\n[[presets]]\nid = \"mine\"\nname = \"Mine\"\nsize = { w = \"50%\", h = \"50%\" }\npos = { anchor = \"center\" }\n"
    "basis = \"outer\"\ngroup = \"Window\"\n";

// Switching tabs moves the keyboard focus into the tree; that is no choice of
// a row, and the editor keeps what the user typed.
TEST_F(Flow, TabSwitchesLeaveTheSelectionAndTheEditorAlone) {
  const Edit cases[] = {
      {"+Add, typed, to General and back",
       [](Flow& f) {
         f.click_button("+Add");
         retype(f.probe->name(), "Mine");
         retype(f.probe->group(), "Window");
         f.click_tab(1);
         f.click_tab(0);
       },
       [](Flow& f) { return f.edited({}, NEW_IN_WINDOW); }},
      {"Del, to Help and back",
       [](Flow& f) {
         f.open_group("Halves");
         f.click_row({"Halves", "Top Half"});
         f.click_button("Del");
         f.click_tab(2);
         f.click_tab(0);
       },
       [](Flow& f) {
         const std::string old = block("halves-top", "Top Half", "{ w = \"100%\", h = \"50%\" }",
                                       "{ anchor = \"top-center\" }", "Halves", "t");
         return f.edited({{old, ""}}, block("top-half", "Top Half", "{ w = \"100%\", h = \"50%\" }",
                                            "{ anchor = \"top-center\" }", "Halves", "t"));
       }},
  };
  expect_applied(*this, cases);
}

// Ctrl+click takes the selection away: nothing is being edited any more, and
// Apply makes a new preset of what the editor shows.
TEST_F(Flow, AnEmptiedSelectionEditsNothing) {
  const Edit cases[] = {
      {"group row deselected, then a new preset typed",
       [](Flow& f) {
         f.open_group("Halves");
         f.click_row({"Halves", "Left Half"});
         f.click_row({"Halves"});
         f.click_row({"Halves"}, "ctrl");
         retype(f.probe->name(), "Mine");
         retype(f.probe->group(), "Window");
       },
       // The editor still holds Left Half's fields and the group's mnemonic.
       [](Flow& f) {
         return f.edited({}, block("mine", "Mine", HALF_W, "{ anchor = \"center-left\" }", "Window", "h"));
       }},
      {"preset row deselected, then renamed",
       [](Flow& f) {
         f.open_group("Halves");
         f.click_row({"Halves", "Left Half"});
         f.click_row({"Halves", "Left Half"}, "ctrl");
         retype(f.probe->name(), "Left Wide");
       },
       [](Flow& f) {
         return f.edited({}, block("left-wide", "Left Wide", HALF_W, "{ anchor = \"center-left\" }", "Halves", "l"));
       }},
  };
  expect_applied(*this, cases);
}

}  // namespace

namespace {

// Percentages keep their fractions, in the editor and in the file; a value
// the user only looked at is written back as it was.
TEST_F(Flow, AmountsAreShownAndKeptAsStored) {
  const std::string sixth = block("sixths-top-left", "Top Left", "{ w = \"33.3333%\", h = \"50%\" }",
                                  "{ anchor = \"top-left\" }", "Sixths", "7");
  struct Case {
    Strings row;
    std::function<void(Flow&)> act;
    std::string shown_w;
    std::vector<std::pair<std::string, std::string>> swaps;
  } cases[] = {
      {{"Thirds", "Left Third"}, [](Flow& f) { click_text(f.probe->w()); }, "33.3333", {}},
      {{"Sixths", "Top Left"},
       [](Flow& f) {
         click_text(f.probe->h());
         retype(f.probe->w(), "5.5");
       },
       "5.5",
       {{sixth, block("sixths-top-left", "Top Left", "{ w = \"5.5%\", h = \"50%\" }", "{ anchor = \"top-left\" }",
                      "Sixths", "7")}}},
      {{"Resolution", "1366 × 768"}, [](Flow& f) { click_text(f.probe->w()); }, "1366", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.back());
    open();
    open_group(c.row.front());
    click_row(c.row);
    c.act(*this);
    click_button("Apply to preset");
    EXPECT_EQ(probe->w().get_text(), c.shown_w);
    save();
    EXPECT_TRUE(same_file(written(), edited(c.swaps)));
  }
}

}  // namespace

namespace {

// While it lives, the test window waits 1.5 s before its test (not 0.2 s):
// time for what a case does between a click on Test and the test, on a
// shared machine too.
struct LongTestDelay {
  LongTestDelay() { cvn::gui::detail::test_apply_delay_ms = 1500; }
  ~LongTestDelay() { cvn::gui::detail::test_apply_delay_ms = cvn::gui::detail::TEST_APPLY_DELAY_MS; }
  LongTestDelay(const LongTestDelay&) = delete;
  LongTestDelay& operator=(const LongTestDelay&) = delete;
};

// A test is tried on the test window it was started for.  Stop test and a
// new Test before the first one's delay is over: only the new test reaches
// the new window.
TEST_F(Flow, ATestActsOnlyOnItsOwnWindow) {
  struct Case {
    std::string what;
    Strings second;  // the row tested the second time
    std::string second_id;
  } cases[] = {
      {"the same preset again", {"Window", "Minimize"}, "window-minimize"},
      {"another preset", {"Window", "Restore"}, "window-restore"},
  };
  const auto centre = [](Gtk::Widget& w, int& x, int& y) {
    root_point(w, w.get_allocated_width() / 2, w.get_allocated_height() / 2, x, y);
  };
  // Time for the clicks below inside the delay, on a shared machine too.
  const LongTestDelay delay;
  const auto within = std::chrono::milliseconds(1200);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // On a very busy machine the clicks below may still not all fit inside
    // the delay; then the first test rightly reaches its own window, nothing
    // can be told, and the case is tried again.
    bool told = false;
    for (int attempt = 0; attempt < 5 && !told; ++attempt) {
      open();
      open_group("Window");
      click_row({"Window", "Minimize"});
      int bx = 0, by = 0;
      centre(probe->test_btn(), bx, by);
      // The first test's delay runs from the window's first map on, which
      // comes after this click.
      const auto clicked = std::chrono::steady_clock::now();
      cvn_test::xtest_click(bx, by);
      ASSERT_TRUE(cvn_test::spin_until([&] { return probe->test_scheduled(); }));

      // Stop test, perhaps another row, Test: each click handled before the
      // next goes to whatever is under the pointer.
      cvn_test::xtest_click(bx, by);
      ASSERT_TRUE(cvn_test::spin_until([&] { return probe->test_window() == nullptr; }));
      if (c.second != Strings{"Window", "Minimize"}) {
        Gdk::Rectangle r;
        probe->view().get_cell_area(row(c.second), *probe->view().get_column(0), r);
        int wx = 0, wy = 0, rx = 0, ry = 0;
        probe->view().convert_bin_window_to_widget_coords(r.get_x() + 20, r.get_y() + r.get_height() / 2, wx, wy);
        root_point(probe->view(), wx, wy, rx, ry);
        cvn_test::xtest_click(rx, ry);
        ASSERT_TRUE(cvn_test::spin_until([&] { return probe->name().get_text() == c.second.back(); }));
      }
      cvn_test::xtest_click(bx, by);
      ASSERT_TRUE(cvn_test::spin_until([&] { return probe->test_window() != nullptr; }));
      told = std::chrono::steady_clock::now() - clicked < within;
      if (told) {
        ASSERT_TRUE(
            cvn_test::spin_until([&] { return probe->test_window() && cvn_test::is_on_screen(*probe->test_window()); }));
        ASSERT_TRUE(cvn_test::spin_until([&] { return !tests.empty(); }));
        settle(2000);  // time enough for anything else that was scheduled
        ASSERT_NE(probe->test_window(), nullptr);
        const unsigned long xid = gdk_x11_window_get_xid(probe->test_window()->get_window()->gobj());
        EXPECT_EQ(tests, (std::vector<std::pair<std::string, unsigned long>>{{c.second_id, xid}}));
      }
      click(probe->test_btn());
    }
    EXPECT_TRUE(told) << "too slow to tell, five times";
  }
}

}  // namespace

namespace {

// Closing with edits that would be lost asks first: Save keeps them, Discard
// drops them, Cancel keeps the window; with nothing to lose it just closes.
TEST_F(Flow, ClosingAsksWhenEditsWouldBeLost) {
  const std::string left = block("halves-left", "Left Half", HALF_W, "{ anchor = \"center-left\" }", "Halves", "l");
  const std::string renamed =
      block("halves-left", "Left Side", HALF_W, "{ anchor = \"center-left\" }", "Halves", "l");
  const auto rename = [](bool apply) {
    return [apply](Flow& f) {
      f.open_group("Halves");
      f.click_row({"Halves", "Left Half"});
      retype(f.probe->name(), "Left Side");
      if (apply) f.click_button("Apply to preset");
    };
  };
  struct Case {
    std::string what;
    std::function<void(Flow&)> act;
    std::string answer;
    bool by_window_manager;
    bool asked, closed;
    std::vector<std::pair<std::string, std::string>> swaps;
  } cases[] = {
      {"nothing changed", [](Flow& f) { f.click_row({"Halves"}); }, "Cancel", false, false, true, {}},
      {"applied, then Save", rename(true), "Save", false, true, true, {{left, renamed}}},
      {"typed, then Save", rename(false), "Save", false, true, true, {{left, renamed}}},
      {"applied, then Discard", rename(true), "Discard", false, true, true, {}},
      {"typed, then Cancel", rename(false), "Cancel", false, true, false, {}},
      {"General tab, window manager's close, Save",
       [](Flow& f) {
         f.click_tab(1);
         click(button(f.probe->notebook(), "Start on login"));
       },
       "Save", true, true, true, {{"start_on_login = false", "start_on_login = true"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    c.act(*this);
    DialogWatch dialogs(c.answer);
    if (c.by_window_manager)
      keys({"alt+F4"});
    else
      click_button("Close");
    settle(300);
    EXPECT_EQ(dialogs.seen, c.asked ? Strings{"Save the changes before closing?"} : Strings{});
    EXPECT_EQ(!panel->get_visible(), c.closed);
    EXPECT_TRUE(same_file(written(), edited(c.swaps)));
    if (!c.closed) {
      EXPECT_EQ(probe->name().get_text(), "Left Side");
    }
  }
}

}  // namespace

namespace {

// Where the window opens and how the desktop knows it.
TEST_F(Flow, OpensCentredOnThePointersMonitorWithTheIcon) {
  const struct {
    int px, py;
  } pointers[] = {{1700, 150}, {200, 900}};
  for (const auto& at : pointers) {
    SCOPED_TRACE(std::to_string(at.px) + "," + std::to_string(at.py));
    panel.reset();
    settle(100);
    ASSERT_TRUE(cvn_test::xdotool({"mousemove", std::to_string(at.px), std::to_string(at.py)}));
    open();
    Gdk::Rectangle frame;
    panel->get_window()->get_frame_extents(frame);
    auto display = panel->get_display();
    Gdk::Rectangle area;
    display->get_monitor_at_point(at.px, at.py)->get_workarea(area);
    EXPECT_NEAR(frame.get_x() + frame.get_width() / 2.0, area.get_x() + area.get_width() / 2.0, 2.0);
    EXPECT_NEAR(frame.get_y() + frame.get_height() / 2.0, area.get_y() + area.get_height() / 2.0, 2.0);
    EXPECT_TRUE(cvn_test::has_wm_icon(*panel));
  }
}

}  // namespace

namespace {

// The Help page opens at its top, also when it is opened again after the
// user scrolled it.
TEST_F(Flow, HelpOpensAtItsTop) {
  auto* help = dynamic_cast<Gtk::ScrolledWindow*>(probe->notebook().get_nth_page(2));
  ASSERT_NE(help, nullptr);
  const struct {
    std::string name;
    int page;
  } reopened_from[] = {{"Presets", 0}, {"General", 1}, {"About", 3}};
  for (const auto& from : reopened_from) {
    SCOPED_TRACE(from.name);
    click_tab(2);
    settle(200);
    auto adj = help->get_vadjustment();
    EXPECT_EQ(adj->get_value(), adj->get_lower());
    EXPECT_GT(adj->get_upper() - adj->get_page_size(), adj->get_lower()) << "the page does not scroll at all";
    // The user scrolls down, leaves, comes back.
    int x = 0, y = 0;
    root_point(*help, help->get_allocated_width() / 2, help->get_allocated_height() / 2, x, y);
    ASSERT_TRUE(cvn_test::xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "30", "--delay", "10", "5"}));
    settle();
    EXPECT_GT(adj->get_value(), adj->get_lower());
    click_tab(from.page);
  }
}

}  // namespace

namespace {

// Changing the type (here by loading a preset of the other kind) moves
// nothing below the rows it shows and hides.
TEST_F(Flow, TypeChangesMoveNothingBelow) {
  open_group("Halves");
  open_group("Window");
  const auto apply_y = [&] {
    int x = 0, y = 0;
    root_point(button(*panel, "Apply to preset"), 0, 0, x, y);
    return y;
  };
  click_row({"Halves", "Left Half"});
  const int geometry = apply_y();
  const std::string actions[] = {"Minimize", "Kill"};
  for (const auto& a : actions) {
    SCOPED_TRACE(a);
    click_row({"Window", a});
    EXPECT_EQ(apply_y(), geometry);
    click_row({"Halves", "Left Half"});
    EXPECT_EQ(apply_y(), geometry);
  }
}

}  // namespace

namespace {

// Save through the daemon, as the tray's Configure wires it, with something
// in the way: the status line says what was saved, what did not take effect
// and why, and the file holds only what could be written.
TEST_F(Flow, SaveSaysWhatFailedAndWhy) {
  const fs::path autostart_dir = g_env->dir() / "config" / "autostart";
  const std::string left = block("halves-left", "Left Half", HALF_W, "{ anchor = \"center-left\" }", "Halves", "l");
  const std::string renamed =
      block("halves-left", "Left Side", HALF_W, "{ anchor = \"center-left\" }", "Halves", "l");
  struct Case {
    std::string what;
    bool start_on_login;                      // ticked on the General tab
    std::function<void(Flow&)> obstruct;      // puts something in the way
    std::function<std::string(Flow&)> status;
    bool written;                             // the edits reach the file
  } cases[] = {
      // The owner's write bit is what counts, also for root.
      {"the file is read-only", false,
       [](Flow& f) { fs::permissions(f.path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read); },
       [](Flow& f) {
         return "Save FAILED — config not written. cannot save to " + f.path.string() +
                ": the file is read-only: Permission denied";
       },
       false},
      {"a plain file where the autostart folder belongs", true,
       [&](Flow&) { std::ofstream(autostart_dir) << "not a folder\n"; },
       [&](Flow&) {
         return "Saved, but not applied: start on login (cannot create " + autostart_dir.string() +
                ": Not a directory)";
       },
       true},
  };
  // The badge would be drawn by running this executable again.
  m::Config start = m::starter_config();
  start.general.tray_enabled = false;
  // The test window still open when the status line is read after the click
  // (the Close action's test closes it as soon as it runs).
  const LongTestDelay delay;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(start);
    cvn::app::Daemon daemon(m::load_config(path).config, path);
    host = [&daemon](const m::Config& edited) { return daemon.apply_config(edited); };
    c.obstruct(*this);
    const fs::perms mode = fs::status(path).permissions();

    open_group("Halves");
    click_row({"Halves", "Left Half"});
    retype(probe->name(), "Left Side");
    click_button("Apply to preset");
    if (c.start_on_login) {
      click_tab(1);
      click(button(probe->notebook(), "Start on login"));
    }
    save();
    EXPECT_EQ(probe->status().get_text().raw(), c.status(*this));
    const std::string wanted =
        c.written ? edited({{left, renamed}, {"start_on_login = false", "start_on_login = true"}}) : before;
    EXPECT_TRUE(same_file(written(), wanted));
    EXPECT_EQ(fs::status(path).permissions(), mode);
    host = {};
    fs::remove_all(autostart_dir);
  }
}

}  // namespace

namespace {

void gsettings_set(const std::string& schema, const std::string& key, const std::string& value) {
  cvn::cinnamon::detail::run_command({"gsettings", "set", schema, key, value});
}

// The status line and the hotkey line say only what is true while they are
// shown: the test window's line goes with the window, however it closes,
// and a failure to start the keyboard settings leaves the hotkey in view.
TEST_F(Flow, StatusTextsStayTrue) {
  const std::string open_text = "Test window open — Stop test (or close it) to end.";
  struct Case {
    std::string what;
    Strings row;
    std::function<void(Flow&)> end;  // how the test window goes
  } cases[] = {
      {"closed with its own Close button", {"Halves", "Left Half"},
       [](Flow& f) {
         // Once the test has placed it.
         ASSERT_TRUE(cvn_test::spin_until([&] { return !f.tests.empty(); }));
         settle(800);
         ASSERT_NE(f.probe->test_window(), nullptr);
         click(button(*f.probe->test_window(), "Close"));
       }},
      {"closed by the Close action's test", {"Window", "Close"}, [](Flow&) {}},
  };
  m::Config start = m::starter_config();
  start.general.tray_enabled = false;
  // The test window still open when the status line is read after the click
  // (the Close action's test closes it as soon as it runs).
  const LongTestDelay delay;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open(start);
    cvn::app::Daemon daemon(m::load_config(path).config, path);
    tester = [&daemon](const m::Preset& p, unsigned long xid) { return daemon.test_preset(p, xid); };
    open_group(c.row.front());
    click_row(c.row);
    const std::string shown = probe->status().get_text();
    click(probe->test_btn());
    // The Close action's test may already have closed its window, on a
    // busy machine before the click's settling is over.
    ASSERT_TRUE(probe->test_window() != nullptr || !tests.empty()) << "Test opened no test window";
    if (probe->test_window()) {
      EXPECT_EQ(probe->status().get_text().raw(), open_text);
    }
    c.end(*this);
    EXPECT_TRUE(cvn_test::spin_until([&] { return probe->test_window() == nullptr; })) << "the test window stayed";
    settle(200);
    EXPECT_EQ(probe->status().get_text().raw(), shown);
    tester = {};
    panel.reset();
    settle(50);
  }

  // No keyboard settings to start, the shortcut bound.
  open();
  gsettings_set(std::string(cvn::cinnamon::SCHEMA), "custom-list", "['custom0']");
  gsettings_set(cvn::cinnamon::detail::slot_path("custom0"), "command", "cvn --menu");
  gsettings_set(cvn::cinnamon::detail::slot_path("custom0"), "binding", "['<Primary>Insert']");
  click_tab(1);
  EXPECT_EQ(probe->trigger_status().get_text().raw(), "Current hotkey: Ctrl+Insert");
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // A PATH that holds only the test's own xdotool.
  const fs::path bin = g_env->dir() / "only-xdotool";
  fs::create_directories(bin);
  gchar* xdotool = g_find_program_in_path("xdotool");
  ASSERT_NE(xdotool, nullptr);
  if (!fs::exists(bin / "xdotool")) fs::create_symlink(xdotool, bin / "xdotool");
  g_free(xdotool);
  ::setenv("PATH", bin.c_str(), 1);
  click_button("Open Keyboard Settings");
  ::setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(probe->trigger_status().get_text().raw(),
            "Keyboard Settings could not be opened: open your desktop's Keyboard settings, then add a custom "
            "shortcut for the command above. Current hotkey: Ctrl+Insert");
  gsettings_set(std::string(cvn::cinnamon::SCHEMA), "custom-list", "@as []");
}

// The Help page's bodies wrap at 72 characters (GTK's width of a character:
// the font's approximate character or digit width, whichever is wider) on
// the window as it opens, not at the width of the page.
TEST_F(Flow, HelpBodiesWrapAt72Characters) {
  click_tab(2);
  settle(200);
  auto* help = dynamic_cast<Gtk::ScrolledWindow*>(probe->notebook().get_nth_page(2));
  ASSERT_NE(help, nullptr);
  std::vector<Gtk::Label*> labels;
  collect(*help, labels);
  int bodies = 0;
  for (Gtk::Label* label : labels) {
    if (!label->get_line_wrap()) continue;
    ++bodies;
    const Pango::FontMetrics metrics =
        label->get_pango_context()->get_metrics(label->get_pango_context()->get_font_description());
    const double char_px = std::max(metrics.get_approximate_char_width(), metrics.get_approximate_digit_width()) /
                           static_cast<double>(PANGO_SCALE);
    int ink = 0, text_width = 0, text_height = 0;
    label->get_layout()->get_pixel_size(text_width, text_height);
    ink = text_width;
    SCOPED_TRACE(label->get_text().substr(0, 40));
    EXPECT_LE(ink, 72 * char_px + 1) << "wraps at " << ink / char_px << " characters";
    EXPECT_LE(label->get_allocated_width(), 72 * char_px + 1);
    if (label->get_layout()->get_line_count() > 1) {
      EXPECT_GE(ink, 60 * char_px) << "wraps narrower than it must";
    }
  }
  EXPECT_GT(bodies, 3);
}

}  // namespace

namespace {

// A control as the accessibility tree shows it to a screen reader.
struct Control {
  std::string role;
  std::string name;
  Strings labels;  // the names of the objects it is labelled by
  AtkObject* object = nullptr;  // read in this process
  std::string id;               // read over the bus: its object path
};

// What a user can press, type into, choose from, or look at (an image), by
// role.  A combo box's and a tree's children are its values and rows, not
// controls of their own.
const Strings CONTROL_ROLES = {"push button", "toggle button", "radio button", "check box", "combo box",  "text",
                               "spin button", "tree table",    "table",        "image",     "icon",       "link"};

bool is_control(const std::string& role) {
  return std::find(CONTROL_ROLES.begin(), CONTROL_ROLES.end(), role) != CONTROL_ROLES.end();
}

// The names of the objects this one is labelled by.
Strings labelled_by(AtkObject* o) {
  Strings out;
  AtkRelationSet* relations = atk_object_ref_relation_set(o);
  if (AtkRelation* r = atk_relation_set_get_relation_by_type(relations, ATK_RELATION_LABELLED_BY)) {
    GPtrArray* targets = atk_relation_get_target(r);
    for (guint i = 0; i < targets->len; ++i) {
      const char* name = atk_object_get_name(ATK_OBJECT(g_ptr_array_index(targets, i)));
      out.emplace_back(name ? name : "");
    }
  }
  g_object_unref(relations);
  return out;
}

// Every control at or below `o`, read in this process (ATK).
void collect_controls(AtkObject* o, std::vector<Control>& out) {
  const AtkRole role = atk_object_get_role(o);
  const std::string role_name = atk_role_get_name(role);
  if (is_control(role_name)) {
    const char* name = atk_object_get_name(o);
    out.push_back({role_name, name ? name : "", labelled_by(o), o, {}});
  }
  if (role == ATK_ROLE_COMBO_BOX || role == ATK_ROLE_TREE_TABLE) return;
  for (int i = 0; i < atk_object_get_n_accessible_children(o); ++i) {
    AtkObject* child = atk_object_ref_accessible_child(o, i);
    if (!child) continue;
    collect_controls(child, out);
    g_object_unref(child);  // the widget keeps its accessible
  }
}

// Every control of the configuration window (a frame named by its title)
// as a screen reader reads it over the bus.
std::vector<Control> controls_over_bus() {
  std::vector<Control> out;
  bool in_window = false;
  for (const BusObject& o : read_over_bus()) {
    if (o.depth == 1) in_window = o.role == "frame" && o.name == "Corvane — Configuration";
    if (in_window && is_control(o.role)) out.push_back({o.role, o.name, o.labels, nullptr, o.id});
  }
  return out;
}

bool same_control(const Control& a, const Control& b) { return a.object ? a.object == b.object : a.id == b.id; }

// The controls of every page, those of the X and Y fields too (they show
// once the position is "xy"), each once: read by `read`.
std::vector<Control> every_control(Flow& f, const std::function<std::vector<Control>()>& read) {
  for (int page = 0; page < 4; ++page) f.click_tab(page);
  f.click_tab(0);
  std::vector<Control> all = read();
  click(f.probe->pos_kind());
  keys({"Down", "Return"});
  EXPECT_EQ(f.probe->pos_kind().get_active_text(), "xy");
  for (const Control& c : read())
    if (std::none_of(all.begin(), all.end(), [&](const Control& a) { return same_control(a, c); })) all.push_back(c);
  return all;
}

// name, role, the label beside it (if any), the text it shows (if any)
const struct Named {
  std::string name;
  std::string role;
  std::string label;
  std::string shows;
} NAMED[] = {
    {"Presets", "tree table", "Presets", ""},
    {"Name", "text", "Name", ""},
    {"Group", "text", "Group", ""},
    {"Mnemonic", "text", "Mnemonic", ""},
    {"Type", "combo box", "Type", ""},
    {"Action", "combo box", "Action", ""},
    {"Size W", "spin button", "Size W", ""},
    {"Size W unit", "combo box", "", ""},
    {"Size H", "spin button", "Size H", ""},
    {"Size H unit", "combo box", "", ""},
    {"Basis", "combo box", "Basis", ""},
    {"Position", "combo box", "Position", ""},
    {"X", "spin button", "X", ""},
    {"X unit", "combo box", "", ""},
    {"Y", "spin button", "Y", ""},
    {"Y unit", "combo box", "", ""},
    {"top left", "radio button", "", "TL"},
    {"centre", "radio button", "", "C"},
    {"bottom right", "radio button", "", "BR"},
    {"measure X from the left edge", "radio button", "", "L"},
    {"measure X from the right edge", "radio button", "", "R"},
    {"measure Y from the top edge", "radio button", "", "T"},
    {"measure Y from the bottom edge", "radio button", "", "B"},
    {"Templates", "table", "Templates", ""},
    {"Blue, colour #0068c4", "push button", "", ""},
    {"Purple, colour #7048e8", "push button", "", ""},
    {"Custom colour", "push button", "", ""},
    {"Menu trigger command", "text", "Menu trigger — bind this command to a hotkey:", ""},
    {"Corvane logo", "icon", "", ""},
    {"Ostrel logo", "icon", "", ""},
};

// Every control has a name of its own, none is named by the value or the
// letter it shows, and those of NAMED have theirs, with their role and the
// label beside them.  The control of each name in NAMED, in that order.
std::vector<const Control*> expect_named(const std::vector<Control>& all) {
  std::map<std::string, int> count;
  for (const Control& c : all) {
    EXPECT_FALSE(c.name.empty()) << "a " << c.role << " has no name";
    ++count[c.name];
  }
  const Strings values = {"percent", "pixels", "keep", "anchor", "outer", "Geometry", "TL", "C", "L", "R", "T", "B"};
  for (const auto& v : values) EXPECT_EQ(count[v], 0) << "a control is named by its value or letter " << v;
  std::vector<const Control*> found;
  for (const Named& w : NAMED) {
    SCOPED_TRACE(w.name);
    const auto c = std::find_if(all.begin(), all.end(), [&](const Control& c) { return c.name == w.name; });
    found.push_back(c == all.end() ? nullptr : &*c);
    if (c == all.end()) {
      ADD_FAILURE() << "no control is named so";
      continue;
    }
    EXPECT_EQ(count[w.name], 1);
    EXPECT_EQ(c->role, w.role);
    if (!w.label.empty()) {
      EXPECT_EQ(c->labels, Strings{w.label});
    }
  }
  return found;
}

// The window's questions (the merge of a renamed group, the close with
// edits) have titles, and are named by them: read over the bus, or in this
// process.
void expect_questions_named(Flow& f, bool over_bus) {
  DialogWatch dialogs("Cancel");
  dialogs.over_bus = over_bus;
  f.open_group("Halves");
  f.click_row({"Halves"});
  retype(f.probe->group(), "Thirds");
  f.click_button("Apply to preset");
  f.click_button("Close");
  settle(300);
  EXPECT_EQ(dialogs.seen, (Strings{"Group \"Thirds\" already exists.", "Save the changes before closing?"}));
  const Strings titles = {"Corvane — Merge Groups", "Corvane — Unsaved Changes"};
  EXPECT_EQ(dialogs.titles, titles);
  EXPECT_EQ(dialogs.names, titles);
}

// Every control of every page has a name of its own that says what it is;
// the visible texts stay the letters and values they were.  The window's
// questions have titles.
TEST_F(Flow, EveryControlHasAName) {
  AtkObject* window = gtk_widget_get_accessible(GTK_WIDGET(panel->gobj()));
  const std::vector<Control> all = every_control(*this, [&] {
    std::vector<Control> out;
    collect_controls(window, out);
    return out;
  });
  const std::vector<const Control*> found = expect_named(all);
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!found[i] || NAMED[i].shows.empty()) continue;
    SCOPED_TRACE(NAMED[i].name);
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(found[i]->object));
    ASSERT_TRUE(GTK_IS_BUTTON(widget));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(widget)), NAMED[i].shows.c_str());
  }

  expect_questions_named(*this, false);
}

// Run on the accessibility bus (with-x.sh --a11y), by its own ctest entries.
class ScreenReader : public Flow {};

// A screen reader, a program of its own on the accessibility bus, finds
// every control of every page and reads the same names; and it reads each
// question by its title.
TEST_F(ScreenReader, ReadsEveryControlsNameOverTheBus) {
  ASSERT_NE(std::getenv("AT_SPI_BUS_ADDRESS"), nullptr) << "no accessibility bus (scripts/with-x.sh --a11y)";
  expect_named(every_control(*this, controls_over_bus));
  expect_questions_named(*this, true);
}

}  // namespace

namespace {

const std::string LEFT = block("halves-left", "Left Half", HALF_W, "{ anchor = \"center-left\" }", "Halves", "l");
const std::string LEFT_SIDE = block("halves-left", "Left Side", HALF_W, "{ anchor = \"center-left\" }", "Halves", "l");

// The starter library as the program writes it, without the tray (its badge
// would be drawn by running this executable again).
std::string starter_text() {
  m::Config c = m::starter_config();
  c.general.tray_enabled = false;
  return m::config_to_toml(c);
}

// Save stores what is typed in the editor, as the close question's Save
// does; an edit that cannot be applied stops the Save, saying why.
TEST_F(Flow, SaveStoresWhatIsTypedInTheEditor) {
  struct Case {
    std::string typed;
    bool saved;
    std::string status;
  } cases[] = {
      {"Left Side", true, "Saved and applied."},
      {"", false, "Not saved: the edit in the editor cannot be applied. Preset error: preset 'name' must be non-empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    open();
    open_group("Halves");
    click_row({"Halves", "Left Half"});
    retype(probe->name(), c.typed);
    const int n = saves;
    click_button("Save");
    EXPECT_EQ(saves, n + (c.saved ? 1 : 0));
    EXPECT_EQ(probe->status().get_text().raw(), c.status);
    EXPECT_TRUE(same_file(written(), c.saved ? edited({{LEFT, LEFT_SIDE}}) : before));
  }
}

// A hand-written file holding what the rewrite will not keep: the first Save
// keeps it beside the new one byte for byte and the status line names the
// copy and what was left out; the file the program wrote itself is then
// replaced with no copy.
TEST_F(Flow, SaveKeepsAndNamesWhatTheRewriteLeavesOut) {
  const std::string odd =
      "\n[[presets]]\nid = \"centred\"\nname = \"Centred\"\nsize = { w = \"50%\", h = \"50%\" }\n"
      "pos = { anchor = \"centre\" }\n"
      "\n[[presets]]\nid = \"deep\"\nname = \"Deep\"\nsize = { w = \"50%\", h = \"50%\" }\n"
      "pos = { anchor = \"center\" }\ngroup = \"A/B/C/D/E/F\"\n"
      "\n[[presets]]\nid = \"halves-left\"\nname = \"Again\"\nsize = { w = \"50%\", h = \"50%\" }\n"
      "pos = { anchor = \"center\" }\n"
      "\n[[presets]]\nid = \"noted\"\nname = \"Noted\"\nsize = { w = \"50%\", h = \"50%\" }\n"
      "pos = { anchor = \"center\" }\nnote = \"mine\"\n";
  struct Case {
    std::string what;
    std::string text;
    std::function<Strings(Flow&)> left_out;
  } cases[] = {
      {"entries left out at load", starter_text() + odd,
       [](Flow& f) {
         Strings out = m::load_config(f.path).problems;
         out.emplace_back("its own layout or way of writing values");
         return out;
       }},
      {"comments only", "# Mine, by hand.\n" + starter_text(), [](Flow&) { return Strings{"comments"}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_text(c.text);
    serve_by_daemon();
    const Strings left_out = c.left_out(*this);
    open_group("Halves");
    click_row({"Halves", "Left Half"});
    retype(probe->name(), "Left Side");
    save();
    const std::vector<fs::path> kept = copies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(same_file(read_file(kept[0]), c.text));
    std::string status = "Saved and applied. The old file is kept as " + kept[0].filename().string() +
                         ": the rewrite leaves out ";
    for (std::size_t i = 0; i < left_out.size(); ++i) status += (i ? "; " : "") + left_out[i];
    EXPECT_EQ(probe->status().get_text().raw(), status + ".");
    EXPECT_EQ(m::load_config(path).problems, Strings{});

    click_row({"Halves", "Left Side"});
    retype(probe->name(), "Left Half");
    save();
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_EQ(probe->status().get_text().raw(), "Saved and applied.");
  }
}

// What the user did not touch is written back as it was read, also where
// the editor cannot show it as stored: a pixel count beyond the spin
// buttons' range, a group path written with blanks around its slashes.
TEST_F(Flow, UntouchedValuesAreWrittenBackAsRead) {
  const std::string wide =
      block("wide", "Wide", "{ w = \"200000px\", h = \"50%\" }", "{ x = \"-150000px\", y = \"0%\" }", "Odd", "");
  const std::string spaced = block("spaced", "Spaced", HALF_W, "{ anchor = \"center\" }", "Odd / Ones", "");
  const std::string text = starter_text() + wide + spaced;
  struct Case {
    Strings row;
    std::string renamed;
    std::vector<std::pair<std::string, std::string>> swaps;
  } cases[] = {
      {{"Odd", "Wide"}, "Wider", {{"\"Wide\"", "\"Wider\""}}},
      {{"Odd", "Ones", "Spaced"}, "Spacious", {{"\"Spaced\"", "\"Spacious\""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.back());
    open_text(text);
    for (std::size_t depth = 1; depth < c.row.size(); ++depth) {
      const Strings group(c.row.begin(), c.row.begin() + static_cast<std::ptrdiff_t>(depth));
      if (!probe->view().row_expanded(row(group))) click_row(group, "", 2);
    }
    click_row(c.row);
    retype(probe->name(), c.renamed);
    click_button("Apply to preset");
    save();
    EXPECT_TRUE(same_file(written(), edited(c.swaps)));
  }
}

// Another program changed the file while the window was open: Save asks
// (a question with a title) whether to keep the window's version, the
// other kept as a copy, or to reload the file into the window; neither is
// lost without a word.
TEST_F(Flow, AFileChangedOutsideIsNeverReplacedWithoutAsking) {
  const std::string mine = block("mine", "Mine", HALF_W, "{ anchor = \"center\" }", "Mine", "");
  struct Case {
    std::string answer;
    bool window_wins;
    std::function<std::string(Flow&)> status;
  } cases[] = {
      {"Keep Window's Version", true,
       [](Flow& f) {
         return "Saved and applied. The old file is kept as " + f.copies().at(0).filename().string() + ".";
       }},
      {"Reload File", false, [](Flow&) { return std::string("Reloaded the file; the window's edits were dropped."); }},
      {"Cancel", false,
       [](Flow& f) { return "Not saved: " + f.path.string() + " has changed since it was loaded; the file was left as it is."; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    open_text(starter_text());
    serve_by_daemon();
    open_group("Halves");
    click_row({"Halves", "Left Half"});
    retype(probe->name(), "Left Side");
    click_button("Apply to preset");
    const std::string outside = before + mine;
    std::ofstream(path, std::ios::binary | std::ios::app) << mine;
    {
      DialogWatch dialogs(c.answer);
      click_button("Save");
      settle(300);
      EXPECT_EQ(dialogs.seen, Strings{"The configuration file has changed"});
      EXPECT_EQ(dialogs.titles, Strings{"Corvane — File Changed"});
      EXPECT_EQ(dialogs.names, Strings{"Corvane — File Changed"});
    }
    EXPECT_EQ(probe->status().get_text().raw(), c.status(*this));
    if (c.window_wins) {
      EXPECT_TRUE(same_file(written(), edited({{LEFT, LEFT_SIDE}})));
      ASSERT_EQ(copies().size(), 1u);
      EXPECT_TRUE(same_file(read_file(copies()[0]), outside));
    } else {
      EXPECT_TRUE(same_file(written(), outside));
      EXPECT_EQ(copies().size(), 0u);
    }
    if (c.answer == "Reload File") {
      // The window shows the file now, and saves it as it is.
      EXPECT_FALSE(row({"Mine", "Mine"}).empty());
      EXPECT_FALSE(row({"Halves", "Left Half"}).empty());
      save();
      EXPECT_TRUE(same_file(written(), outside));
      EXPECT_EQ(probe->status().get_text().raw(), "Saved and applied.");
    }
  }
}

}  // namespace

namespace {

// A panel along an edge of the screen, as a desktop's panel is: a dock
// window that keeps the window manager's work area off that strip.
class Dock {
 public:
  enum Edge { LEFT, RIGHT, TOP, BOTTOM };
  Dock(Edge edge, int thickness) {
    const auto screen = Gdk::Screen::get_default();
    const int sw = screen->get_width(), sh = screen->get_height();
    const Gdk::Rectangle r = edge == LEFT    ? Gdk::Rectangle(0, 0, thickness, sh)
                             : edge == RIGHT ? Gdk::Rectangle(sw - thickness, 0, thickness, sh)
                             : edge == TOP   ? Gdk::Rectangle(0, 0, sw, thickness)
                                             : Gdk::Rectangle(0, sh - thickness, sw, thickness);
    window_.set_type_hint(Gdk::WINDOW_TYPE_HINT_DOCK);
    window_.set_decorated(false);
    window_.set_default_size(r.get_width(), r.get_height());
    window_.move(r.get_x(), r.get_y());
    gtk_widget_realize(GTK_WIDGET(window_.gobj()));
    // _NET_WM_STRUT_PARTIAL: left, right, top, bottom, then the start and end
    // of each strip along its edge.
    long partial[12] = {};
    partial[edge] = thickness;
    partial[5 + 2 * edge] = (edge == LEFT || edge == RIGHT ? sh : sw) - 1;
    GdkWindow* w = window_.get_window()->gobj();
    gdk_property_change(w, gdk_atom_intern_static_string("_NET_WM_STRUT_PARTIAL"),
                        gdk_atom_intern_static_string("CARDINAL"), 32, GDK_PROP_MODE_REPLACE,
                        reinterpret_cast<const guchar*>(partial), 12);
    gdk_property_change(w, gdk_atom_intern_static_string("_NET_WM_STRUT"), gdk_atom_intern_static_string("CARDINAL"),
                        32, GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(partial), 4);
    window_.show();
  }

 private:
  Gtk::Window window_;
};

// The work area of the screen's first monitor, as the window manager
// published it on the root window.
Gdk::Rectangle work_area() {
  Gdk::Rectangle area;
  Gdk::Display::get_default()->get_monitor(0)->get_workarea(area);
  return area;
}

// On a laptop's screen (1366x768, run with --size 1366x768) less its panels.
class SmallScreen : public Flow {};

// Whether the middle of this widget lies where a click reaches it: inside
// the work area and inside the part of the Presets page in view.
::testing::AssertionResult in_reach(Flow& f, Gtk::Widget& w, const Gdk::Rectangle& area) {
  int x = 0, y = 0;
  root_point(w, w.get_allocated_width() / 2, w.get_allocated_height() / 2, x, y);
  Gtk::ScrolledWindow& page = f.probe->page_scroll();
  int px = 0, py = 0;
  root_point(page, 0, 0, px, py);
  const bool in_area = x >= area.get_x() && x < area.get_x() + area.get_width() && y >= area.get_y() &&
                       y < area.get_y() + area.get_height();
  const bool in_page = x >= px && x < px + page.get_allocated_width() && y >= py && y < py + page.get_allocated_height();
  if (in_area && in_page) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "its middle " << x << "," << y << " is outside the "
                                       << (in_area ? "page's view" : "work area");
}

// The Presets page scrolled by the wheel (button 4 up, 5 down) over one of
// the texts beside the editor's fields that is in view: the wheel passes
// over them to the page.
void wheel_page(Flow& f, int button) {
  Gtk::ScrolledWindow& page = f.probe->page_scroll();
  for (Gtk::Label* label : f.probe->editor_labels()) {
    int x = 0, y = 0;
    root_point(*label, 10, label->get_allocated_height() / 2, x, y);
    int px = 0, py = 0;
    root_point(page, 0, 0, px, py);
    if (y - label->get_allocated_height() / 2 < py || y + label->get_allocated_height() / 2 > py + page.get_allocated_height())
      continue;
    ASSERT_TRUE(cvn_test::xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "3",
                                   "--delay", "80", std::to_string(button)}));
    settle(300);
    return;
  }
  FAIL() << "none of the editor's labels is in view";
}

// The window fits any work area of at least 1280x680: Close, Save, every tab
// and the list's buttons (the page scrolled by the wheel) take clicks, and a
// whole edit of a preset (its group opened and its row chosen by clicks, its
// name and width typed, the focus moved by keys to Apply) is saved.
TEST_F(SmallScreen, TheWindowFitsAndEveryControlTakesClicks) {
  const auto screen = Gdk::Screen::get_default();
  ASSERT_EQ(screen->get_width(), 1366);
  ASSERT_EQ(screen->get_height(), 768);
  const struct {
    std::string what;
    std::vector<std::pair<Dock::Edge, int>> docks;
    Gdk::Rectangle area;
  } cases[] = {
      {"a 40 px panel at the bottom", {{Dock::BOTTOM, 40}}, Gdk::Rectangle(0, 0, 1366, 728)},
      {"panels at the left and the bottom, 1280x680 left", {{Dock::LEFT, 86}, {Dock::BOTTOM, 88}},
       Gdk::Rectangle(86, 0, 1280, 680)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    panel.reset();
    settle(100);
    std::vector<std::unique_ptr<Dock>> docks;
    for (const auto& [edge, thickness] : c.docks) docks.push_back(std::make_unique<Dock>(edge, thickness));
    ASSERT_TRUE(cvn_test::spin_until([&] {
      const Gdk::Rectangle a = work_area();
      return a.get_x() == c.area.get_x() && a.get_y() == c.area.get_y() && a.get_width() == c.area.get_width() &&
             a.get_height() == c.area.get_height();
    })) << "the work area is " << work_area().get_width() << "x" << work_area().get_height();
    open();
    // The window manager may take its time over the move.
    Gdk::Rectangle frame;
    cvn_test::spin_until(
        [&] {
          panel->get_window()->get_frame_extents(frame);
          return frame.get_x() >= c.area.get_x() && frame.get_y() >= c.area.get_y() &&
                 frame.get_x() + frame.get_width() <= c.area.get_x() + c.area.get_width() &&
                 frame.get_y() + frame.get_height() <= c.area.get_y() + c.area.get_height();
        },
        std::chrono::milliseconds(3000));
    settle(300);
    EXPECT_GE(frame.get_x(), c.area.get_x());
    EXPECT_GE(frame.get_y(), c.area.get_y());
    EXPECT_LE(frame.get_x() + frame.get_width(), c.area.get_x() + c.area.get_width());
    EXPECT_LE(frame.get_y() + frame.get_height(), c.area.get_y() + c.area.get_height());

    for (int page : {1, 2, 3, 0}) click_tab(page);
    DialogWatch dialogs("Discard");
    // The list's buttons at the bottom, the page scrolled down and back.
    wheel_page(*this, 5);
    EXPECT_TRUE(in_reach(*this, button(*panel, "Dup"), c.area)) << "Dup";
    click_button("Dup");
    EXPECT_EQ(probe->status().get_text().raw(), "Select a preset to duplicate first.");
    wheel_page(*this, 4);
    // A whole edit: the row, its name and its width, then Apply.
    open_group("Halves");
    click_row({"Halves", "Left Half"});
    EXPECT_EQ(probe->name().get_text(), "Left Half");
    EXPECT_TRUE(in_reach(*this, probe->name(), c.area)) << "Name";
    retype(probe->name(), "Left Side");
    EXPECT_TRUE(in_reach(*this, probe->w(), c.area)) << "Size W";
    retype(probe->w(), "40");
    // Keys that move the focus scroll the page to it: Shift+Tab from the
    // Name entry back to the list's last button, Tab on to Apply, and Space
    // presses it.
    click_text(probe->name());
    Gtk::Button& del = button(*panel, "Del");
    for (int i = 0; i < 5 && !del.has_focus(); ++i) keys({"shift+Tab"});
    ASSERT_TRUE(del.has_focus()) << "Shift+Tab never reached Del";
    EXPECT_TRUE(in_reach(*this, del, c.area)) << "Del";
    Gtk::Button& apply = button(*panel, "Apply to preset");
    for (int i = 0; i < 30 && !apply.has_focus(); ++i) keys({"Tab"});
    ASSERT_TRUE(apply.has_focus()) << "Tab never reached Apply to preset";
    EXPECT_TRUE(in_reach(*this, apply, c.area)) << "Apply to preset";
    keys({"space"});
    save();
    EXPECT_TRUE(same_file(written(),
                          edited({{LEFT, block("halves-left", "Left Side", "{ w = \"40%\", h = \"100%\" }",
                                         "{ anchor = \"center-left\" }", "Halves", "l")}})))
        << probe->status().get_text();
    EXPECT_EQ(probe->status().get_text().raw(), "Saved and applied.");
    click_button("Close");
    settle(200);
    EXPECT_FALSE(panel->get_visible()) << "Close did not close";
    EXPECT_EQ(dialogs.seen, Strings{});
  }
}

// Where the screen allows it, the window opens at its full size: no page
// needs scrolling.
TEST_F(Flow, OpensWholeWhereTheScreenAllows) {
  int w = 0, h = 0;
  panel->get_size(w, h);
  EXPECT_GE(w, 720);
  EXPECT_GE(h, 725);
  std::vector<Gtk::ScrolledWindow*> scrollers;
  collect(probe->notebook(), scrollers);
  ASSERT_FALSE(scrollers.empty());
  auto* presets = dynamic_cast<Gtk::ScrolledWindow*>(probe->notebook().get_nth_page(0));
  ASSERT_NE(presets, nullptr);
  for (const auto& adj : {presets->get_hadjustment(), presets->get_vadjustment()})
    EXPECT_LE(adj->get_upper() - adj->get_lower(), adj->get_page_size());
}

}  // namespace

namespace {

// Edits an ended run kept beside the file (written when a signal ended the
// daemon): the window opened from the menu names them on its status line,
// each time it opens while they are there.
TEST_F(Flow, TheWindowNamesTheEditsAnEndedRunKept) {
  struct Case {
    std::string what;
    bool kept;
  } cases[] = {{"nothing kept", false}, {"edits kept", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One preset: the product submenu takes "c".
    open_text("[general]\ntray_enabled = false\n" + LEFT);
    std::optional<fs::path> file;
    if (c.kept) file = m::save_recovery(path, m::starter_config());
    serve_by_daemon();
    daemon->show_menu();
    ASSERT_TRUE(cvn_test::spin_until([&] {
      for (Gtk::Window* w : Gtk::Window::list_toplevels())
        if (w->get_type_hint() == Gdk::WINDOW_TYPE_HINT_POPUP_MENU && w->get_mapped()) return true;
      return false;
    })) << "no menu came up";
    settle(300);
    keys({"c"});
    keys({"c"});
    PrefsPanel* opened = nullptr;
    ASSERT_TRUE(cvn_test::spin_until([&] {
      for (Gtk::Window* w : Gtk::Window::list_toplevels())
        if (auto* p = dynamic_cast<PrefsPanel*>(w); p && p != panel.get() && cvn_test::is_on_screen(*p)) opened = p;
      return opened != nullptr;
    })) << "Configure opened no window";
    PrefsPanelProbe seen{*opened};
    EXPECT_EQ(seen.status().get_text().raw(),
              file ? "Edits that could not be saved when Corvane was ended are kept in " + file->string() + "." : "");
    daemon.reset();
    settle(100);
  }
}

}  // namespace
