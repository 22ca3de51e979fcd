// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// The library written on first start.
#include <iterator>
#include <string>
#include <string_view>

#include "cvn/core/config_file.hpp"
#include "cvn/core/stock_actions.hpp"

namespace cvn::model {

namespace {

// Builds the default configuration: presets for exact sizes, centring, halves, thirds, quarters,
// sixths, moves and window actions, two templates, and a mnemonic for each group. Small helpers
// turn literals into preset tables, and the builder hands each table to parse_preset(), so the
// built-in presets go through the parser instead of being constructed directly. The builder
// collects them in call order, and starter_config() moves the finished list into the Config.
Value anchor(const char* a) { return Value(Table{{"anchor", Value(a)}}); }

Value explicit_pos(const char* x, const char* y, const char* ref) {
  Table t{{"x", Value(x)}, {"y", Value(y)}};
  // The key is left out for "top-left", which relies on parse_preset() reading a position without
  // `ref` as measured from that corner.
  if (std::string_view(ref) != "top-left") t.set("ref", Value(ref));
  return Value(std::move(t));
}

struct StarterBuilder {
  std::vector<Preset> presets;

  // Sizes are text with their unit: "50%", "1920px" or "keep". A null group or mnemonic leaves its
  // key out of the table, as for the resolutions, which have no mnemonic.
  void place(const char* id, const char* name, const char* group, const char* mnemonic, const char* w, const char* h,
             Value pos, const char* basis = "outer") {
    Table t{{"id", Value(id)},
            {"name", Value(name)},
            {"size", Value(Table{{"w", Value(w)}, {"h", Value(h)}})},
            {"pos", std::move(pos)},
            {"basis", Value(basis)}};
    if (group) t.set("group", Value(group));
    if (mnemonic) t.set("mnemonic", Value(mnemonic));
    presets.push_back(parse_preset(Value(std::move(t))));
  }
  // Unlike place(), this puts group and mnemonic into the table unconditionally, so it has no case
  // for a null one. Size and position are not given, as an action preset carries neither here.
  void action(const char* id, const char* name, const char* group, const char* mnemonic, std::string_view action) {
    presets.push_back(parse_preset(Value(Table{{"id", Value(id)},
                                               {"name", Value(name)},
                                               {"action", Value(action)},
                                               {"group", Value(group)},
                                               {"mnemonic", Value(mnemonic)}})));
  }
  // A template gets no group and no mnemonic; `is_template` is the flag that listed() in state.cpp
  // tests to keep it out of the tree.
  void templ(const char* id, const char* name, const char* w, const char* h, Value pos) {
    presets.push_back(parse_preset(Value(Table{{"id", Value(id)},
                                               {"name", Value(name)},
                                               {"size", Value(Table{{"w", Value(w)}, {"h", Value(h)}})},
                                               {"pos", std::move(pos)},
                                               {"basis", Value("outer")},
                                               {"is_template", Value(true)}})));
  }
};

}  // namespace

Config starter_config() {
  StarterBuilder b;
  // As a position this is the bare word and not a table. place() takes it by value, so the one
  // object serves the whole loop below.
  const Value keep("keep");

  // Exact sizes of the client area, the window staying where it is.
  struct Res {
    const char* id;
    const char* name;
    const char* w;
    const char* h;
  };
  static constexpr Res RESOLUTIONS[] = {
      {"resolution-3840x2160", "3840 × 2160 (4K UHD)", "3840px", "2160px"},
      {"resolution-2560x1440", "2560 × 1440 (QHD)", "2560px", "1440px"},
      {"resolution-1920x1080", "1920 × 1080 (Full HD)", "1920px", "1080px"},
      {"resolution-1600x900", "1600 × 900 (HD+)", "1600px", "900px"},
      {"resolution-1366x768", "1366 × 768", "1366px", "768px"},
      {"resolution-1280x720", "1280 × 720 (HD)", "1280px", "720px"},
      {"resolution-1024x768", "1024 × 768 (XGA)", "1024px", "768px"},
      {"resolution-800x600", "800 × 600 (SVGA)", "800px", "600px"},
      {"resolution-640x480", "640 × 480 (VGA)", "640px", "480px"},
  };
  // The "client" basis makes resolve() add the frame to these sizes: 1080px with a top extent of
  // 30 and no bottom one gives an outer height of 1110.
  for (const auto& r : RESOLUTIONS) b.place(r.id, r.name, "Resolution", nullptr, r.w, r.h, keep, "client");

  b.place("center", "Center", "Center", "c", "keep", "keep", anchor("center"));
  b.place("center-50", "Center 50%", "Center", "5", "50%", "50%", anchor("center"));
  b.place("center-70", "Center 70%", "Center", "7", "70%", "70%", anchor("center"));
  // Beside the vertical centre line: the left edge, or the right edge, at the middle.
  b.place("center-right-of", "Right of Center", "Center", "r", "40%", "70%", explicit_pos("50%", "15%", "top-left"));
  // Measured from the right, 50% puts the window's right edge on the centre line. In a 1920 × 1080
  // work area it spans x 192 to 960, and its mirror image above spans 960 to 1728. 15% above, 70%
  // of height and 15% below centre both vertically.
  b.place("center-left-of", "Left of Center", "Center", "l", "40%", "70%", explicit_pos("50%", "15%", "top-right"));

  // At full height the vertical part of the anchor changes nothing, as the centring offset is 0;
  // the same goes for the horizontal part in the top and bottom halves.
  b.place("halves-left", "Left Half", "Halves", "l", "50%", "100%", anchor("center-left"));
  b.place("halves-right", "Right Half", "Halves", "r", "50%", "100%", anchor("center-right"));
  b.place("halves-top", "Top Half", "Halves", "t", "100%", "50%", anchor("top-center"));
  b.place("halves-bottom", "Bottom Half", "Halves", "b", "100%", "50%", anchor("bottom-center"));

  b.place("thirds-left", "Left Third", "Thirds", "l", "33.3333%", "100%", anchor("center-left"));
  b.place("thirds-center", "Center Third", "Thirds", "c", "33.3333%", "100%", anchor("center"));
  // The thirds are rounded one by one. A work area 1920 wide splits evenly into 640 each; one 1366
  // wide gives windows of 455 at x 0, 455 and 911, with a single pixel column left between the
  // last two.
  b.place("thirds-right", "Right Third", "Thirds", "r", "33.3333%", "100%", anchor("center-right"));

  // Corners and grid cells take the numeric keypad's layout as mnemonics.
  b.place("quarters-top-left", "Top Left", "Quarters", "7", "50%", "50%", anchor("top-left"));
  b.place("quarters-top-right", "Top Right", "Quarters", "9", "50%", "50%", anchor("top-right"));
  b.place("quarters-bottom-left", "Bottom Left", "Quarters", "1", "50%", "50%", anchor("bottom-left"));
  b.place("quarters-bottom-right", "Bottom Right", "Quarters", "3", "50%", "50%", anchor("bottom-right"));

  // One row of SIXTHS or MOVES. The size is not part of it, as each loop gives all its rows the
  // same one.
  struct Cell {
    const char* id;
    const char* name;
    const char* mnemonic;
    const char* anchor;
  };
  static constexpr Cell SIXTHS[] = {
      {"sixths-top-left", "Top Left", "7", "top-left"},
      {"sixths-top-center", "Top Center", "8", "top-center"},
      {"sixths-top-right", "Top Right", "9", "top-right"},
      {"sixths-bottom-left", "Bottom Left", "1", "bottom-left"},
      {"sixths-bottom-center", "Bottom Center", "2", "bottom-center"},
      {"sixths-bottom-right", "Bottom Right", "3", "bottom-right"},
  };
  // In a 1920 × 1080 work area each cell is 640 × 540, at x 0, 640 or 1280 and y 0 or 540.
  for (const auto& c : SIXTHS) b.place(c.id, c.name, "Sixths", c.mnemonic, "33.3333%", "50%", anchor(c.anchor));

  static constexpr Cell MOVES[] = {
      {"move-top-left", "Top Left", "7", "top-left"},
      {"move-top-center", "Top Center", "8", "top-center"},
      {"move-top-right", "Top Right", "9", "top-right"},
      {"move-center-left", "Center Left", "4", "center-left"},
      {"move-center", "Center", "5", "center"},
      {"move-center-right", "Center Right", "6", "center-right"},
      {"move-bottom-left", "Bottom Left", "1", "bottom-left"},
      {"move-bottom-center", "Bottom Center", "2", "bottom-center"},
      {"move-bottom-right", "Bottom Right", "3", "bottom-right"},
  };
  // Both sizes are kept, so only the position changes; "move-center" thus places a window just as
  // the "center" preset does.
  for (const auto& c : MOVES) b.place(c.id, c.name, "Move", c.mnemonic, "keep", "keep", anchor(c.anchor));

  // Paired with WINDOW_ACTION_LABELS by index. The assertion compares only the counts, so
  // reordering the labels without this list would give actions the wrong letters unnoticed.
  static constexpr const char* ACTION_MNEMONICS[] = {"m", "r", "n", "a", "f", "c", "k"};
  static_assert(std::size(ACTION_MNEMONICS) == WINDOW_ACTION_LABELS.size());
  for (std::size_t i = 0; i < WINDOW_ACTION_LABELS.size(); ++i) {
    const auto& [action, label] = WINDOW_ACTION_LABELS[i];
    const std::string id = "window-" + std::string(action);
    const std::string name(label);
    b.action(id.c_str(), name.c_str(), "Window", ACTION_MNEMONICS[i], action);
  }

  // Starting points for new presets (never shown in menus).
  b.templ("template-column", "Right Column 30%", "30%", "100%", anchor("top-right"));
  // Both distances count from the bottom right corner: a 1920 × 1080 work area gives a 768 × 432
  // window at x 1056 and y 594.
  b.templ("template-corner-offset", "Offset from Corner", "40%", "40%", explicit_pos("5%", "5%", "bottom-right"));

  Config c;
  c.presets = std::move(b.presets);
  // The keys repeat the group names passed to place() and action() above; a group renamed there
  // must be renamed here too, or it has no mnemonic. Letters are distinct among the groups and
  // within each group, but a group and a preset may share one.
  c.group_mnemonics = GroupMnemonics{{"Resolution", "r"}, {"Center", "c"},   {"Halves", "h"}, {"Thirds", "t"},
                                     {"Quarters", "q"},   {"Sixths", "s"},   {"Move", "m"},   {"Window", "w"}};
  return c;
}

}  // namespace cvn::model
