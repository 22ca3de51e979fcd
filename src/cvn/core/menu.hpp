// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The menu model: toolkit-free trees of menu nodes, the keyboard mnemonics
// of every menu level, and the geometry readout shown above the hotkey menu.
//
// Nodes are immutable values: they compare by value (same kind, equal fields,
// a submenu's items element by element), hash consistently with that, have
// no ordering, and print as Kind(field=value, ...) through repr().  A changed
// node is a new one (with_mnemonic, with_items).
//
// Positions and lengths of texts are in code points; case is compared after
// the full, locale-independent lower-case mapping (cvn::lower).
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "cvn/core/config.hpp"
#include "cvn/core/geometry.hpp"
#include "cvn/core/resolve.hpp"

namespace cvn::input {

// A leaf entry: activating it hands action_id to the caller's callback.
// An empty mnemonic means none.
class Action {
 public:
  Action(std::string label, std::string action_id, std::string mnemonic = "")
      : label_(std::move(label)), action_id_(std::move(action_id)), mnemonic_(std::move(mnemonic)) {}
  const std::string& label() const { return label_; }
  const std::string& action_id() const { return action_id_; }
  const std::string& mnemonic() const { return mnemonic_; }
  Action with_mnemonic(std::string mnemonic) const { return Action(label_, action_id_, std::move(mnemonic)); }
  friend bool operator==(const Action&, const Action&) = default;

 private:
  std::string label_;
  std::string action_id_;
  std::string mnemonic_;
};

// A dividing line.  All separators are equal.
class Separator {
 public:
  friend constexpr bool operator==(const Separator&, const Separator&) = default;
};
inline constexpr Separator SEP{};

class Submenu;
// A node of any of the three kinds.  A menu level is a sequence of nodes.
using Node = std::variant<Action, Submenu, Separator>;

// A cascading entry; its items form one menu level of their own.  The items
// are shared between copies and never change.
class Submenu {
 public:
  Submenu(std::string label, std::vector<Node> items, std::string mnemonic = "");
  const std::string& label() const { return label_; }
  const std::vector<Node>& items() const { return *items_; }
  const std::string& mnemonic() const { return mnemonic_; }
  Submenu with_mnemonic(std::string mnemonic) const;
  Submenu with_items(std::vector<Node> items) const;
  friend bool operator==(const Submenu& a, const Submenu& b);

 private:
  std::string label_;
  std::shared_ptr<const std::vector<Node>> items_;
  std::string mnemonic_;
};

// Action ids of the footer items "Configure…" and "Quit".  Every other action
// id in the preset trees is a preset's id.
inline constexpr std::string_view CONFIGURE_ID = "__configure__";
inline constexpr std::string_view QUIT_ID = "__quit__";

// Action(label='Left', action_id='left', mnemonic='l'),
// Submenu(label='Halves', items=(Action(...),), mnemonic='h'), Separator().
std::string repr(const Action& n);
std::string repr(const Submenu& n);
std::string repr(const Separator& n);
std::string repr(const Node& n);
std::string repr(const std::vector<Node>& level);  // (node, node) - a fixed sequence

// ---- mnemonics

// Where a mnemonic goes in its label, for every form a label is written in:
// the label's characters in order, each written by `plain`, except the first
// one that matches the mnemonic case-insensitively, written by `marked`; a
// mnemonic the label lacks is appended as " (" + marked(mnemonic) + ")".  An
// empty mnemonic marks nothing.  "_" itself cannot be a GTK mnemonic: a
// mnemonic starting with "_" also marks nothing.  The writers get one
// character (or the appended mnemonic) as UTF-8.
using TextWriter = std::function<std::string(std::string_view)>;
std::string mark_mnemonic(std::string_view label, std::string_view mnemonic, const TextWriter& plain,
                          const TextWriter& marked);

// The label in GTK's use-underline form: every "_" doubled and one "_" placed
// before the character the mnemonic marks (mark_mnemonic); " (_X)" appended
// for a mnemonic the label lacks.
std::string underline_label(std::string_view label, std::string_view mnemonic = {});

// (label, mnemonic as the node carries it) of a node whose explicit mnemonic
// clashes, case-insensitively, with an earlier one of the same menu level.
using ConflictPair = std::pair<std::string, std::string>;

struct Resolved {
  std::vector<Node> nodes;                // the resolved top level
  std::vector<ConflictPair> conflicts;    // in pre-order
  friend bool operator==(const Resolved&, const Resolved&) = default;
};

// Gives every labelled entry of every level a distinct mnemonic where it can:
// explicit mnemonics are reserved first (later clashes are reported and keep
// their mnemonic), then entries without one take the first unused ASCII
// letter or digit of their lower-cased label.  The input is left unchanged.
Resolved assign_mnemonics(const std::vector<Node>& nodes);

// ---- long levels

// The entries one menu level shows at most: GTK measures every item of a
// level each time the level pops up, so a level of hundreds would take tens
// of milliseconds to appear, where thirty take a few; and thirty entries
// with the hotkey menu's header rows fit on a screen 900 pixels high.
inline constexpr std::size_t MAX_LEVEL_ENTRIES = 30;

// The label of the entry that holds the rest of a long level.
inline constexpr std::string_view MORE_LABEL = "More";

// A menu level as shown: `nodes`, where `more`, when set, is the index of
// the "More" submenu that holds the rest of the level.
struct Page {
  std::vector<Node> nodes;
  std::optional<std::size_t> more;
  friend bool operator==(const Page&, const Page&) = default;
};

// A level of at most `max_entries` nodes as it is.  A longer one: its first
// nodes, a "More" submenu holding the rest, and at the end its footer (its
// last separator and what follows it, when that is short enough to leave
// room), in max_entries nodes.  The mnemonics are kept (resolve them on the
// whole level first); "More" takes the first of m, o, r, e that no entry of
// the level uses, or none.  Its items are the rest as they are: page them
// again when they are shown.  Throws cvn::ValueError when max_entries < 4.
Page page_of(const std::vector<Node>& level, std::size_t max_entries = MAX_LEVEL_ENTRIES);
// Page(nodes=(Action(...), Submenu(label='More', ...)), more=1); more=None when it is the whole level.
std::string repr(const Page& p);

// Whether an entry of `level` (not of its submenus) has `key` as its
// mnemonic, compared case-insensitively; `key` is one character as UTF-8.
bool has_mnemonic(const std::vector<Node>& level, std::string_view key);

// ---- preset menu trees

// The hotkey popup: the preset entries, a separator, and a "Corvane" submenu
// holding "Configure…" (CONFIGURE_ID) and "Quit" (QUIT_ID); mnemonics resolved.
std::vector<Node> build_action_menu(const model::Config& config);
// The tray menu: the preset entries, a separator, "Configure…" and "Quit";
// mnemonics resolved.
std::vector<Node> build_full_menu(const model::Config& config);
// The clashing explicit mnemonics among the preset entries; empty when none.
std::vector<ConflictPair> mnemonic_conflicts(const model::Config& config);

// ---- geometry readout

// One row of a header: left text, right text (the right one may be empty).
using HeaderPair = std::pair<std::string, std::string>;

// The two-row readout of a window's geometry:
//   ("Window 640×480", "Client 636×448"), ("TL 100,200", "BR 740,680")
// The client text is empty when the client area equals the outer size.
std::array<HeaderPair, 2> window_size_header(const model::Rect& outer, const model::Extents& extents);
// Extents as any sequence of exactly four values (left, right, top, bottom);
// throws cvn::ValueError for any other count.
std::array<HeaderPair, 2> window_size_header(const model::Rect& outer, std::span<const model::Px> extents);

// One header row: a plain row (one text, shown as the item's own label) or a
// two-sided row (left text left-aligned, right text right-aligned).
using HeaderRow = std::variant<std::string, HeaderPair>;

// The header block of a menu: none, one plain row, or rows in order.  An
// empty text or an empty sequence means no header.
class Header {
 public:
  Header() = default;
  Header(std::string text);
  Header(const char* text) : Header(std::string(text)) {}
  Header(std::vector<HeaderRow> rows) : rows_(std::move(rows)) {}
  template <std::size_t N>
  Header(const std::array<HeaderPair, N>& pairs) : rows_(pairs.begin(), pairs.end()) {}
  const std::vector<HeaderRow>& rows() const { return rows_; }
  bool empty() const { return rows_.empty(); }
  friend bool operator==(const Header&, const Header&) = default;

 private:
  std::vector<HeaderRow> rows_;
};

// Header(rows=['Window 640×480' | 'Client 636×448', 'Note'])
std::string repr(const Header& h);

}  // namespace cvn::input

template <>
struct std::hash<cvn::input::Action> {
  std::size_t operator()(const cvn::input::Action& n) const noexcept;
};
template <>
struct std::hash<cvn::input::Submenu> {
  std::size_t operator()(const cvn::input::Submenu& n) const noexcept;
};
template <>
struct std::hash<cvn::input::Header> {
  std::size_t operator()(const cvn::input::Header& h) const noexcept;
};
template <>
struct std::hash<cvn::input::Page> {
  std::size_t operator()(const cvn::input::Page& p) const noexcept;
};
template <>
struct std::hash<cvn::input::Separator> {
  std::size_t operator()(const cvn::input::Separator& n) const noexcept;
};
