// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/menu.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "cvn/core/errors.hpp"
#include "cvn/core/preset.hpp"
#include "cvn/core/text.hpp"

namespace cvn::input {

namespace {

// Builds the menu trees from the configured presets, gives their entries mnemonics, cuts long
// levels into pages and formats the geometry header. The presets are first gathered into mutable
// cells by group path, then frozen into immutable nodes, and assign_mnemonics rebuilds that tree
// with letters filled in. page_of works on one level afterwards and relies on the mnemonics it
// finds there. The label writers share one matching routine, and the hashes at the end follow the
// equality of the types they serve.
void hash_mix(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

std::shared_ptr<const std::vector<Node>> share(std::vector<Node> items) {
  return std::make_shared<const std::vector<Node>>(std::move(items));
}

}  // namespace

// ---------------------------------------------------------------- nodes

Submenu::Submenu(std::string label, std::vector<Node> items, std::string mnemonic)
    : label_(std::move(label)), items_(share(std::move(items))), mnemonic_(std::move(mnemonic)) {}

// The copy points at the same item vector, so changing the mnemonic of a large submenu does not
// copy its tree.
Submenu Submenu::with_mnemonic(std::string mnemonic) const {
  Submenu copy = *this;
  copy.mnemonic_ = std::move(mnemonic);
  return copy;
}

Submenu Submenu::with_items(std::vector<Node> items) const {
  Submenu copy = *this;
  copy.items_ = share(std::move(items));
  return copy;
}

bool operator==(const Submenu& a, const Submenu& b) {
  // Copies that share one item vector are settled by the pointer test; only separate vectors are
  // walked element by element.
  return a.label_ == b.label_ && (a.items_ == b.items_ || *a.items_ == *b.items_) && a.mnemonic_ == b.mnemonic_;
}

std::string repr(const Action& n) {
  return "Action(label=" + quote(n.label()) + ", action_id=" + quote(n.action_id()) +
         ", mnemonic=" + quote(n.mnemonic()) + ")";
}

std::string repr(const Submenu& n) {
  return "Submenu(label=" + quote(n.label()) + ", items=" + repr(n.items()) + ", mnemonic=" + quote(n.mnemonic()) +
         ")";
}

std::string repr(const Separator&) { return "Separator()"; }

std::string repr(const Node& n) {
  return std::visit([](const auto& v) { return repr(v); }, n);
}

std::string repr(const std::vector<Node>& level) {
  std::string out = "(";
  for (std::size_t i = 0; i < level.size(); ++i) {
    if (i) out += ", ";
    out += repr(level[i]);
  }
  // A level of one node gets a trailing comma, as in "(Separator(),)", while an empty level prints
  // as "()".
  if (level.size() == 1) out += ",";
  return out + ")";
}

// ---------------------------------------------------------------- mnemonics

namespace {

bool is_alnum_candidate(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9'); }

// The lower-cased text together with, for each of its code points, the
// position of the character of `text` it came from.  A character whose
// lower-case form is longer than one code point maps all of them back to
// itself, so a match found in the lower-cased text always lands on a whole
// character of the original.
struct Lowered {
  std::u32string text;
  std::vector<std::size_t> origin;
};

Lowered lowered(const std::u32string& text) {
  Lowered out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // For example, "İx" lower-cases to i, a combining dot and x, which gives the origins 0, 0, 1.
    // A match on x at position 2 then leads back to character 1 of the label.
    for (char32_t c : lower_char(text[i])) {
      out.text += c;
      out.origin.push_back(i);
    }
  }
  return out;
}

}  // namespace

std::string mark_mnemonic(std::string_view label, std::string_view mnemonic, const TextWriter& plain,
                          const TextWriter& marked) {
  const std::u32string text = to_u32(label);
  auto write = [&](std::size_t mark_at) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::string c;
      append_utf8(c, text[i]);
      // With mark_at set to npos no index is equal to it, so the whole label goes through the
      // plain writer.
      out += i == mark_at ? marked(c) : plain(c);
    }
    return out;
  };
  constexpr std::size_t none = std::u32string::npos;
  // "__" is GTK's literal underscore, so "_" can never be marked: marking it
  // would give "___", which GTK reads as a literal "_" followed by a mark on
  // the next character.
  if (mnemonic.empty() || mnemonic.front() == '_') return write(none);
  // Matched in the lower-cased text, mapped back to the character of the
  // label it came from (a lower-case form may be longer than one code point).
  const Lowered low = lowered(text);
  // For "Left" and "F" the search finds position 2 in "left", and the third character is marked. A
  // mnemonic of several characters must match as a whole, but only the character where the match
  // starts is marked.
  const std::size_t at = low.text.find(lower(to_u32(mnemonic)));
  if (at == std::u32string::npos) return write(none) + " (" + marked(mnemonic) + ")";
  return write(low.origin[at]);
}

std::string underline_label(std::string_view label, std::string_view mnemonic) {
  // Doubling applies to a lone "_", which works because the label arrives one character at a time.
  // "a_b" with the absent mnemonic "c" becomes "a__b (_c)".
  const auto plain = [](std::string_view c) { return c == "_" ? std::string("__") : std::string(c); };
  return mark_mnemonic(label, mnemonic, plain, [&](std::string_view c) { return "_" + plain(c); });
}

namespace {

std::string mnemonic_of(const Node& n) {
  if (const auto* a = std::get_if<Action>(&n)) return a->mnemonic();
  if (const auto* s = std::get_if<Submenu>(&n)) return s->mnemonic();
  return {};
}

std::string label_of(const Node& n) {
  if (const auto* a = std::get_if<Action>(&n)) return a->label();
  if (const auto* s = std::get_if<Submenu>(&n)) return s->label();
  return {};
}

// Works in two passes so that an explicit mnemonic wins over an automatic one even when it comes
// later. With "Left" (none) followed by "Last" (explicit "l"), the first pass reserves l and the
// second gives "Left" the letter e.
std::vector<Node> resolve_level(const std::vector<Node>& items, std::vector<ConflictPair>& conflicts) {
  std::set<std::u32string> used;
  for (const Node& n : items) {
    const std::string m = mnemonic_of(n);
    if (m.empty()) continue;
    std::u32string key = lower(to_u32(m));
    // Only the clash is recorded here. The second pass sees a mnemonic that is not empty and
    // leaves it as it is, so both entries keep the same letter.
    if (used.contains(key))
      conflicts.emplace_back(label_of(n), m);
    else
      used.insert(std::move(key));
  }

  std::vector<Node> out;
  out.reserve(items.size());
  for (const Node& n : items) {
    // Separators must leave the loop here, since the last branch below takes whatever is not a
    // submenu to be an Action, and std::get would throw.
    if (std::holds_alternative<Separator>(n)) {
      out.push_back(n);
      continue;
    }
    std::string m = mnemonic_of(n);
    if (m.empty()) {
      // When the label has no free ASCII letter or digit, m stays empty and the entry goes without
      // a mnemonic.
      for (char32_t c : lower(to_u32(label_of(n)))) {
        const std::u32string key(1, c);
        if (is_alnum_candidate(c) && !used.contains(key)) {
          used.insert(key);
          m = to_utf8(key);
          break;
        }
      }
    }
    // The recursive call starts with its own empty set, so a letter may recur on another level.
    // The conflict list is shared, and this level's clashes are already in it before those of its
    // submenus are added.
    if (const auto* s = std::get_if<Submenu>(&n))
      out.emplace_back(Submenu(s->label(), resolve_level(s->items(), conflicts), std::move(m)));
    else
      out.emplace_back(std::get<Action>(n).with_mnemonic(std::move(m)));
  }
  return out;
}

}  // namespace

Resolved assign_mnemonics(const std::vector<Node>& nodes) {
  Resolved r;
  r.nodes = resolve_level(nodes, r.conflicts);
  return r;
}

// ---------------------------------------------------------------- long levels

namespace {

// The mnemonic as GTK matches it: its lower-cased text; empty for none and
// for one GTK cannot use.
std::u32string mnemonic_key(std::string_view mnemonic) {
  // Applies the same "_" rule as mark_mnemonic, so a mnemonic that would not be marked in the
  // label does not count as taken either.
  if (mnemonic.empty() || mnemonic.front() == '_') return {};
  return lower(to_u32(mnemonic));
}

}  // namespace

bool has_mnemonic(const std::vector<Node>& level, std::string_view key) {
  const std::u32string wanted = mnemonic_key(key);
  // Without this test an empty key would match each entry that has no mnemonic, as their keys are
  // empty too.
  if (wanted.empty()) return false;
  return std::any_of(level.begin(), level.end(),
                     [&](const Node& n) { return mnemonic_key(mnemonic_of(n)) == wanted; });
}

Page page_of(const std::vector<Node>& level, std::size_t max_entries) {
  if (max_entries < 4) throw ValueError("a menu page needs room for at least 4 entries, not " + std::to_string(max_entries));
  if (level.size() <= max_entries) return {level, std::nullopt};
  // The footer stays on the first page when it leaves room for three entries
  // and "More" before it.
  std::size_t tail = 0;
  // Searches backwards for the last separator; tail counts it and the nodes after it. In a level
  // of 40 nodes with that separator at index 37, tail is 3.
  for (std::size_t i = level.size(); i-- > 0;)
    if (std::holds_alternative<Separator>(level[i])) {
      tail = level.size() - i;
      break;
    }
  // A footer too long to leave four places is not kept apart, and its nodes go wherever the cut
  // puts them. With 30 places, a footer of up to 26 nodes stays.
  if (tail + 4 > max_entries) tail = 0;
  // One place is set aside for "More". With 40 nodes, 30 places and a tail of 3, head is 26 and
  // "More" holds the other 11. As the level is longer than max_entries, at least two nodes are
  // left for "More".
  const std::size_t head = max_entries - 1 - tail;
  std::string more;
  // The whole level is checked, including the entries that move into "More", so the letter chosen
  // is not used by them either.
  for (const char* c : {"m", "o", "r", "e"})
    if (!has_mnemonic(level, c)) {
      more = c;
      break;
    }
  Page page;
  page.nodes.reserve(max_entries);
  page.nodes.insert(page.nodes.end(), level.begin(), level.begin() + static_cast<std::ptrdiff_t>(head));
  // Must be read before "More" is appended, when the size equals the index it is about to get.
  page.more = page.nodes.size();
  page.nodes.emplace_back(Submenu(std::string(MORE_LABEL),
                                  std::vector<Node>(level.begin() + static_cast<std::ptrdiff_t>(head),
                                                    level.end() - static_cast<std::ptrdiff_t>(tail)),
                                  std::move(more)));
  page.nodes.insert(page.nodes.end(), level.end() - static_cast<std::ptrdiff_t>(tail), level.end());
  return page;
}

std::string repr(const Page& p) {
  return "Page(nodes=" + repr(p.nodes) + ", more=" + (p.more ? std::to_string(*p.more) : std::string("None")) + ")";
}

// ---------------------------------------------------------------- preset trees

namespace {

// One group path while a tree is built: its sub-groups in order of first
// appearance and the entries of the presets whose path ends here.
struct Cell {
  std::string segment;
  std::vector<Cell> children;
  std::vector<Node> actions;
};

// Finds or adds the cell by a linear search, which keeps groups in order of first appearance. The
// returned reference is valid only until the same vector grows again.
Cell& cell_for(std::vector<Cell>& level, const std::string& name) {
  for (Cell& cell : level)
    if (cell.segment == name) return cell;
  level.push_back(Cell{name, {}, {}});
  return level.back();
}

std::string group_mnemonic(const model::Config& config, const std::string& path) {
  // The key is the full path, such as "Halves/Top", not the last name alone. A group without an
  // entry gets an empty mnemonic, for assign_mnemonics to fill in.
  return config.group_mnemonics.get(path).value_or("");
}

// Declared ahead because freeze and freeze_cell call each other, one step per nesting depth.
std::vector<Node> freeze(const model::Config& config, const std::vector<Cell>& level, const std::string& prefix);

// The submenu of one group: its sub-groups first, then its own entries.
Submenu freeze_cell(const model::Config& config, const Cell& cell, const std::string& path) {
  std::vector<Node> items = freeze(config, cell.children, path);
  items.insert(items.end(), cell.actions.begin(), cell.actions.end());
  return Submenu(cell.segment, std::move(items), group_mnemonic(config, path));
}

std::vector<Node> freeze(const model::Config& config, const std::vector<Cell>& level, const std::string& prefix) {
  std::vector<Node> out;
  out.reserve(level.size());
  for (const Cell& cell : level)
    out.emplace_back(freeze_cell(config, cell, prefix.empty() ? cell.segment : prefix + "/" + cell.segment));
  return out;
}

// Collects first and freezes afterwards, because a group may gain entries from presets far down
// the list. Presets a (no group), b (group G), c (no group) and d (group G) give a, G holding b
// and d, then c.
std::vector<Node> preset_nodes(const model::Config& config) {
  std::vector<Cell> root;
  // A groupless preset's entry, or the name of a top-level group.
  std::vector<std::variant<Action, std::string>> top_order;
  std::set<std::string> seen;

  for (const model::Preset& p : config.presets) {
    if (p.is_template()) continue;
    Action node(p.name(), p.id(), p.mnemonic().value_or(""));
    const std::vector<std::string> segments = model::group_segments(p.group());
    if (segments.empty()) {
      top_order.emplace_back(std::move(node));
      continue;
    }
    // insert reports true only the first time, so a top-level group stands where its first preset
    // stood and appears once.
    if (seen.insert(segments.front()).second) top_order.emplace_back(segments.front());
    auto* level = &root;
    Cell* cell = nullptr;
    for (const std::string& segment : segments) {
      // Each step adds only to the children of the current cell, which does not move the cell
      // itself. The pointers are not kept for the next preset, when root may grow and move its
      // cells.
      cell = &cell_for(*level, segment);
      level = &cell->children;
    }
    cell->actions.emplace_back(std::move(node));
  }

  std::vector<Node> out;
  out.reserve(top_order.size());
  for (const auto& entry : top_order) {
    if (const auto* a = std::get_if<Action>(&entry)) {
      out.emplace_back(*a);
    } else {
      const std::string& segment = std::get<std::string>(entry);
      // The group was added to root while the presets were read, so this lookup finds it and adds
      // nothing.
      out.emplace_back(freeze_cell(config, cell_for(root, segment), segment));
    }
  }
  return out;
}

const std::string CONFIGURE_LABEL = "Configure\u2026";
const std::string QUIT_LABEL = "Quit";

}  // namespace

std::vector<Node> build_action_menu(const model::Config& config) {
  std::vector<Node> nodes = preset_nodes(config);
  // This is the last separator of the level, so page_of takes it and the "Corvane" entry as the
  // footer.
  nodes.emplace_back(SEP);
  nodes.emplace_back(Submenu("Corvane", {Action(CONFIGURE_LABEL, std::string(CONFIGURE_ID)),
                                         Action(QUIT_LABEL, std::string(QUIT_ID))}));
  return assign_mnemonics(nodes).nodes;
}

std::vector<Node> build_full_menu(const model::Config& config) {
  std::vector<Node> nodes = preset_nodes(config);
  nodes.emplace_back(SEP);
  nodes.emplace_back(Action(CONFIGURE_LABEL, std::string(CONFIGURE_ID)));
  // Here the footer entries share a level with the presets and pick their letters last. If
  // "Center" has already taken c, "Configure…" falls back to o.
  nodes.emplace_back(Action(QUIT_LABEL, std::string(QUIT_ID)));
  return assign_mnemonics(nodes).nodes;
}

std::vector<ConflictPair> mnemonic_conflicts(const model::Config& config) {
  return assign_mnemonics(preset_nodes(config)).conflicts;
}

// ---------------------------------------------------------------- readout

std::array<HeaderPair, 2> window_size_header(const model::Rect& outer, const model::Extents& extents) {
  // Clamped at 0 so that extents larger than the window do not print a negative size. A width of
  // 640 with 2 on each side gives 636.
  const model::Px client_w = std::max<model::Px>(0, outer.w() - extents.left - extents.right);
  const model::Px client_h = std::max<model::Px>(0, outer.h() - extents.top - extents.bottom);
  auto n = [](model::Px v) { return std::to_string(v); };
  static const std::string times = "\u00d7";
  std::string client;
  if (client_w != outer.w() || client_h != outer.h()) client = "Client " + n(client_w) + times + n(client_h);
  // The BR values are x + w and y + h, one pixel past the window's last column and row: 100 + 640
  // gives 740.
  return {HeaderPair{"Window " + n(outer.w()) + times + n(outer.h()), std::move(client)},
          HeaderPair{"TL " + n(outer.x()) + "," + n(outer.y()), "BR " + n(outer.right()) + "," + n(outer.bottom())}};
}

std::array<HeaderPair, 2> window_size_header(const model::Rect& outer, std::span<const model::Px> extents) {
  return window_size_header(outer, model::extents_from(extents));
}

Header::Header(std::string text) {
  // An empty text adds no row, so Header("") equals a default Header and empty() holds for both.
  if (!text.empty()) rows_.emplace_back(std::move(text));
}

std::string repr(const Header& h) {
  std::string out = "Header(rows=[";
  for (std::size_t i = 0; i < h.rows().size(); ++i) {
    if (i) out += ", ";
    const HeaderRow& row = h.rows()[i];
    if (const auto* text = std::get_if<std::string>(&row))
      out += quote(*text);
    else
      out += quote(std::get<HeaderPair>(row).first) + " | " + quote(std::get<HeaderPair>(row).second);
  }
  return out + "])";
}

}  // namespace cvn::input

// ---------------------------------------------------------------- hashes

std::size_t std::hash<cvn::input::Action>::operator()(const cvn::input::Action& n) const noexcept {
  // Each node kind starts from a different seed, so an action and a submenu with the same texts do
  // not start out alike.
  std::size_t seed = 0x41;
  cvn::input::hash_mix(seed, std::hash<std::string>{}(n.label()));
  cvn::input::hash_mix(seed, std::hash<std::string>{}(n.action_id()));
  cvn::input::hash_mix(seed, std::hash<std::string>{}(n.mnemonic()));
  return seed;
}

std::size_t std::hash<cvn::input::Submenu>::operator()(const cvn::input::Submenu& n) const noexcept {
  std::size_t seed = 0x53;
  cvn::input::hash_mix(seed, std::hash<std::string>{}(n.label()));
  // Hashes the items by content, not by their shared pointer, because two submenus with separate
  // but equal item vectors compare equal and must hash alike.
  for (const cvn::input::Node& item : n.items()) cvn::input::hash_mix(seed, std::hash<cvn::input::Node>{}(item));
  cvn::input::hash_mix(seed, n.items().size());
  cvn::input::hash_mix(seed, std::hash<std::string>{}(n.mnemonic()));
  return seed;
}

std::size_t std::hash<cvn::input::Header>::operator()(const cvn::input::Header& h) const noexcept {
  std::size_t seed = 0x48;
  for (const cvn::input::HeaderRow& row : h.rows()) {
    // The index tells a plain row from a two-sided one, which == also treats as different.
    cvn::input::hash_mix(seed, row.index());
    if (const auto* text = std::get_if<std::string>(&row)) {
      cvn::input::hash_mix(seed, std::hash<std::string>{}(*text));
    } else {
      cvn::input::hash_mix(seed, std::hash<std::string>{}(std::get<cvn::input::HeaderPair>(row).first));
      cvn::input::hash_mix(seed, std::hash<std::string>{}(std::get<cvn::input::HeaderPair>(row).second));
    }
  }
  cvn::input::hash_mix(seed, h.rows().size());
  return seed;
}

std::size_t std::hash<cvn::input::Separator>::operator()(const cvn::input::Separator&) const noexcept {
  // A constant is enough, as all separators are equal.
  return 0x5e9a7a70;
}

std::size_t std::hash<cvn::input::Page>::operator()(const cvn::input::Page& p) const noexcept {
  std::size_t seed = 0x50;
  for (const cvn::input::Node& n : p.nodes) cvn::input::hash_mix(seed, std::hash<cvn::input::Node>{}(n));
  cvn::input::hash_mix(seed, p.nodes.size());
  // Adding 1 keeps index 0, mixed in as 1, apart from a page without "More", mixed in as 0.
  cvn::input::hash_mix(seed, p.more ? *p.more + 1 : 0);
  return seed;
}
