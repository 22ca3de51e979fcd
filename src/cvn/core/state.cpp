// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/state.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include "cvn/core/text.hpp"

namespace cvn::gui::state {

namespace m = cvn::model;

namespace {

using Segments = std::vector<std::string>;

// The group a preset belongs to, as segments; none or blank text is no group.
Segments group_key(const std::optional<std::string>& group) {
  if (!group || is_blank(*group)) return {};
  return m::group_segments(group);
}

// Gives the same key as group_key() for the same text, so paths and the groups of presets can be
// compared. The empty key stands for the top level.
Segments path_key(std::string_view path) {
  if (is_blank(path)) return {};
  return m::group_segments(std::string(path));
}

// Compares whole segments and not characters: "Work/A" is a prefix of "Work/A/B" and of itself,
// but not of "Work/AB". An empty prefix matches every key, which lets level_of() use it for the
// top level.
bool starts_with(const Segments& key, const Segments& prefix) {
  return key.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), key.begin());
}

std::string join(const Segments& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out += "/";
    out += segments[i];
  }
  return out;
}

std::string repr_value(const std::optional<double>& v) { return v ? repr_double(*v) : "None"; }

// A percentage as the form shows it: frac * 100 without the binary noise the
// multiplication can leave (0.07 * 100 is 7.000000000000001).
double percent_of(double frac) {
  const double v = frac * 100.0;
  const double r = std::nearbyint(v);
  // Only noise is snapped to a whole number: 33.3333 is far more than 1e-9 away from 33 and stays
  // as it is.
  return std::fabs(v - r) < 1e-9 ? r : v;
}

AxisField field_of(const m::AxisValue& v) {
  if (const auto* p = std::get_if<m::Percent>(&v)) return {"percent", percent_of(p->frac())};
  if (const auto* p = std::get_if<m::Pixels>(&v)) return {"pixels", static_cast<double>(p->px())};
  return {"keep", std::nullopt};
}

// One axis of the form as a preset value; `what` names it in messages.
m::AxisValue axis_of(const AxisField& f, const std::string& what, bool is_size) {
  // Tested before the value, as a kept axis needs none and may still hold one from the form.
  if (f.kind == "keep") return m::KEEP;
  if (f.kind != "percent" && f.kind != "pixels")
    throw FormError(what + ": unknown unit " + quote(f.kind) + " (percent, pixels or keep)");
  if (!f.value) throw FormError(what + ": a value is needed");
  const double v = *f.value;
  if (!std::isfinite(v)) throw FormError(what + ": the value must be a finite number");
  if (f.kind == "percent") {
    // Only a size has to be positive; a coordinate may be 0 or negative. The model takes the
    // percentage as a fraction, 50 as 0.5.
    if (is_size && v <= 0) throw FormError(what + " must be more than 0%");
    return m::Percent(v / 100.0);
  }
  m::Px px = 0;
  try {
    px = round_half_even(v);
  } catch (const std::exception&) {
    throw FormError(what + ": " + repr_double(v) + " pixels is out of range");
  }
  // Checked after the rounding: 0.4 is above 0 but rounds to 0 pixels.
  if (is_size && px <= 0) throw FormError(what + " must be at least 1 pixel");
  return m::Pixels(px);
}

template <class T>
void hash_mix(std::size_t& seed, const T& v) {
  // The old seed takes part through its shifted copies, so the order of the mixed values matters
  // and equal texts in swapped fields do not simply cancel out.
  seed ^= std::hash<T>{}(v) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// The presets the tree lists.
bool listed(const m::Preset& p) { return !p.is_template(); }

}  // namespace

std::string repr(const AxisField& f) {
  return "AxisField(kind=" + quote(f.kind) + ", value=" + repr_value(f.value) + ")";
}

std::string repr(const PresetForm& f) {
  return "PresetForm(name=" + quote(f.name) + ", group=" + quote(f.group) + ", mnemonic=" + quote(f.mnemonic) +
         ", is_template=" + repr_bool(f.is_template) + ", action=" + quote(f.action) + ", w=" + repr(f.w) +
         ", h=" + repr(f.h) + ", x=" + repr(f.x) + ", y=" + repr(f.y) + ", basis=" + quote(f.basis) +
         ", pos_kind=" + quote(f.pos_kind) + ", anchor=" + quote(f.anchor) + ", x_ref=" + quote(f.x_ref) +
         ", y_ref=" + quote(f.y_ref) + ")";
}

// Fields that do not belong to the preset's kind of position keep the defaults of PresetForm: an
// anchored preset leaves x, y and their edges alone, and a kept position leaves the anchor alone
// as well.
PresetForm preset_to_form(const m::Preset& preset) {
  PresetForm f;
  f.name = preset.name();
  f.group = preset.group().value_or("");
  f.mnemonic = preset.mnemonic().value_or("");
  f.is_template = preset.is_template();
  f.action = preset.action().value_or("");
  f.w = field_of(preset.size().w());
  f.h = field_of(preset.size().h());
  f.basis = preset.basis();
  if (const auto* a = std::get_if<m::AnchorPos>(&preset.pos())) {
    f.pos_kind = "anchor";
    f.anchor = a->anchor();
  } else if (const auto* e = std::get_if<m::ExplicitPos>(&preset.pos())) {
    f.pos_kind = "xy";
    f.x = field_of(e->x());
    f.y = field_of(e->y());
    const std::string& ref = e->ref();  // "top-left", "bottom-right", ...
    // Splits the corner into its two edges, which form_to_preset() joins again: "bottom-right"
    // becomes y_ref "bottom" and x_ref "right".
    f.y_ref = ref.rfind("bottom", 0) == 0 ? "bottom" : "top";
    f.x_ref = ref.size() >= 5 && ref.compare(ref.size() - 5, 5, "right") == 0 ? "right" : "left";
  } else {
    f.pos_kind = "keep";
  }
  return f;
}

// Builds a new preset or throws; the checks end at the first rule broken, so the caller gets one
// message at a time. The id is checked but used as given, while name, group and mnemonic are
// tidied first.
m::Preset form_to_preset(const PresetForm& form, const std::string& id) {
  // The fields a preset shares with the stored table obey the model's rules,
  // and the form shows the model's text; the rest (units, edges, the kind of
  // position) are the form's own.
  const auto model_rule = [](auto check, std::string_view value) {
    try {
      check(value);
    } catch (const m::PresetError& e) {
      // Nested, so that the model's own error can still be reached from the FormError.
      std::throw_with_nested(FormError(e.what()));
    }
  };
  model_rule(m::check_id, id);
  std::string name = trim(form.name);
  model_rule(m::check_name, name);

  std::optional<std::string> group;
  if (!is_blank(form.group)) {
    // Split and joined again, so the preset holds the group in the spelling that group_segments()
    // yields, whatever was typed.
    group = join(m::group_segments(form.group));
    model_rule(m::check_group, *group);
  }

  std::optional<std::string> mnemonic;
  if (std::string mn = trim(form.mnemonic); !mn.empty()) {
    model_rule(m::check_mnemonic, mn);
    mnemonic = std::move(mn);
  }

  // An action preset ends here. Size, position and basis are neither checked nor stored, so
  // leftovers in those fields cannot stop it from being made.
  if (!form.action.empty()) {
    model_rule(m::check_action, form.action);
    return m::Preset({.id = id,
                      .name = std::move(name),
                      .group = std::move(group),
                      .mnemonic = std::move(mnemonic),
                      .is_template = form.is_template,
                      .action = form.action});
  }

  model_rule(m::check_basis, form.basis);
  m::Size size(axis_of(form.w, "the width", true), axis_of(form.h, "the height", true));

  m::Position pos = m::KEEP_POS;
  if (form.pos_kind == "anchor") {
    model_rule(m::check_anchor, form.anchor);
    pos = m::AnchorPos(form.anchor);
  } else if (form.pos_kind == "xy") {
    if (form.x_ref != "left" && form.x_ref != "right")
      throw FormError("x is measured from the left or the right edge, not " + quote(form.x_ref));
    if (form.y_ref != "top" && form.y_ref != "bottom")
      throw FormError("y is measured from the top or the bottom edge, not " + quote(form.y_ref));
    // The vertical edge comes first, as in "bottom-right": resolve_explicit() tests the text for
    // the prefix "bottom" and the suffix "right". Neither coordinate is a size, so negative values
    // pass.
    pos = m::ExplicitPos(axis_of(form.x, "x", false), axis_of(form.y, "y", false), form.y_ref + "-" + form.x_ref);
  } else if (form.pos_kind != "keep") {
    throw FormError("unknown position kind: " + quote(form.pos_kind) + " (anchor, xy or keep)");
  }

  return m::Preset({.id = id,
                    .name = std::move(name),
                    .size = std::move(size),
                    .pos = std::move(pos),
                    .basis = form.basis,
                    .group = std::move(group),
                    .mnemonic = std::move(mnemonic),
                    .is_template = form.is_template});
}

// Lowercases the name, keeps letters and digits, and joins the runs between them with single
// dashes: "Top  Left (2)" gives "top-left-2". Letters beyond ASCII are kept as well.
std::string slugify_id(std::string_view name, const std::set<std::string>& taken) {
  constexpr std::size_t MAX_LEN = 48;
  std::u32string slug;
  // A dash is owed and not yet written. It is added only when another kept character follows, so
  // runs of other characters give one dash and none stands at either end.
  bool dash = false;
  for (char32_t cp : lower(to_u32(name))) {
    const bool keep = (cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9') ||
                      (cp >= 0x80 && cp != 0xFFFD && g_unichar_isalnum(static_cast<gunichar>(cp)));
    if (keep) {
      if (dash && !slug.empty()) slug += U'-';
      dash = false;
      slug += cp;
    } else {
      dash = true;
    }
    if (slug.size() >= MAX_LEN) break;
  }
  // One round can add a dash and a character, so 47 can grow to 49. The cut then leaves the dash
  // as the last of 48, and the loop below removes it. Lengths are code points, not UTF-8 bytes.
  if (slug.size() > MAX_LEN) slug.resize(MAX_LEN);
  while (!slug.empty() && slug.back() == U'-') slug.pop_back();
  // A name without a single usable character, such as "!!!", falls back to "preset".
  std::string base = slug.empty() ? "preset" : to_utf8(slug);
  if (!taken.contains(base)) return base;
  // Ends because `taken` is finite and each candidate differs from the last: with "left-half"
  // taken, "left-half-2" comes first, then "left-half-3".
  for (int n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!taken.contains(candidate)) return candidate;
  }
}

// Templates are included, unlike in the functions that work on the tree, so an id chosen against
// this set does not clash with theirs either.
std::set<std::string> preset_ids(const std::vector<m::Preset>& presets) {
  std::set<std::string> ids;
  for (const auto& p : presets) ids.insert(p.id());
  return ids;
}

// A preset with the same id is replaced where it stands, so the order does not change; with none,
// the new one goes to the end.
std::vector<m::Preset> replace_preset(const std::vector<m::Preset>& presets, const m::Preset& preset) {
  std::vector<m::Preset> out = presets;
  for (auto& p : out) {
    if (p.id() == preset.id()) {
      p = preset;
      return out;
    }
  }
  out.push_back(preset);
  return out;
}

namespace {

// Index of the listed preset with this id and of its nearest listed neighbour
// in the same group in that direction; nullopt when there is none.
std::optional<std::pair<std::size_t, std::size_t>> preset_step(const std::vector<m::Preset>& presets,
                                                               std::string_view id, std::string_view direction) {
  if (direction != "up" && direction != "down") return std::nullopt;
  // The size of the list stands for "not found". A template is not matched even when its id fits.
  std::size_t at = presets.size();
  for (std::size_t i = 0; i < presets.size(); ++i) {
    if (listed(presets[i]) && presets[i].id() == id) {
      at = i;
      break;
    }
  }
  if (at == presets.size()) return std::nullopt;
  const Segments key = group_key(presets[at].group());
  const bool up = direction == "up";
  // The bound is tested before each step, so the unsigned index cannot go below 0. With groups A,
  // B, A, moving the last one up passes over B and gives the pair (2, 0).
  for (std::size_t j = at; up ? j > 0 : j + 1 < presets.size();) {
    j = up ? j - 1 : j + 1;
    if (listed(presets[j]) && group_key(presets[j].group()) == key) return std::make_pair(at, j);
  }
  return std::nullopt;
}

// The entries of one tree level: the level's own presets one by one and its
// sub-groups, in the order of their first preset.
struct Level {
  std::vector<std::size_t> slots;                 // indices of the presets inside the level
  std::vector<std::string> entries;               // "p<index>" or "g<segment>", first-appearance order
  std::map<std::string, std::vector<std::size_t>> members;  // entry -> its presets, in list order
};

// For the top level of presets in the groups "A", none and "A/B", the entries are "gA" and "p1",
// the slots 0, 1 and 2, and "gA" has the members 0 and 2. Templates and presets outside `parent`
// get no slot.
Level level_of(const std::vector<m::Preset>& presets, const Segments& parent) {
  Level level;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    if (!listed(presets[i])) continue;
    const Segments key = group_key(presets[i].group());
    if (!starts_with(key, parent)) continue;
    // The leading letter keeps the two kinds apart: a group named "3" is "g3" and the preset at
    // index 3 is "p3". A preset deeper down counts for the sub-group just below `parent`.
    const std::string entry = key.size() == parent.size() ? "p" + std::to_string(i) : "g" + key[parent.size()];
    level.slots.push_back(i);
    auto [it, fresh] = level.members.try_emplace(entry);
    if (fresh) level.entries.push_back(entry);
    it->second.push_back(i);
  }
  return level;
}

// The position of the group's entry in its level and of the neighbour entry.
std::optional<std::pair<std::size_t, std::size_t>> group_step(const Level& level, const Segments& path,
                                                              std::string_view direction) {
  if (path.empty() || (direction != "up" && direction != "down")) return std::nullopt;
  // Only the last segment is looked up, so `level` must be the level of the path's parent, as both
  // callers make it.
  const auto it = std::find(level.entries.begin(), level.entries.end(), "g" + path.back());
  if (it == level.entries.end()) return std::nullopt;
  const auto at = static_cast<std::size_t>(it - level.entries.begin());
  if (direction == "up") {
    if (at == 0) return std::nullopt;
    return std::make_pair(at, at - 1);
  }
  if (at + 1 >= level.entries.size()) return std::nullopt;
  return std::make_pair(at, at + 1);
}

}  // namespace

std::vector<m::Preset> move_preset(const std::vector<m::Preset>& presets, std::string_view id,
                                   std::string_view direction) {
  std::vector<m::Preset> out = presets;
  // A swap and not a shift: presets of other groups and templates that lie between the two keep
  // their places.
  if (auto step = preset_step(presets, id, direction)) std::swap(out[step->first], out[step->second]);
  return out;
}

// Asks the same search that move_preset() uses, so the answer always agrees with what the move
// would do.
bool can_move_preset(const std::vector<m::Preset>& presets, std::string_view id, std::string_view direction) {
  return preset_step(presets, id, direction).has_value();
}

std::vector<m::Preset> move_group(const std::vector<m::Preset>& presets, std::string_view path,
                                  std::string_view direction) {
  const Segments key = path_key(path);
  if (key.empty()) return presets;
  const Segments parent(key.begin(), key.end() - 1);
  Level level = level_of(presets, parent);
  auto step = group_step(level, key, direction);
  if (!step) return presets;
  std::swap(level.entries[step->first], level.entries[step->second]);
  // The reordered entries are written back into the level's own slots, so all other presets keep
  // their index. With the groups "A", none and "A/B", moving A down gives the order 1, 0, 2. The
  // presets are read from the untouched input, as `out` is overwritten on the way, and a scattered
  // group ends up in one run.
  std::vector<m::Preset> out = presets;
  std::size_t slot = 0;
  for (const auto& entry : level.entries)
    for (std::size_t index : level.members.at(entry)) out[level.slots[slot++]] = presets[index];
  return out;
}

bool can_move_group(const std::vector<m::Preset>& presets, std::string_view path, std::string_view direction) {
  const Segments key = path_key(path);
  if (key.empty()) return false;
  const Segments parent(key.begin(), key.end() - 1);
  return group_step(level_of(presets, parent), key, direction).has_value();
}

// "A/B/C" gives "A/B"; a path of one segment and a blank one both give "".
std::string parent_path(std::string_view path) {
  Segments key = path_key(path);
  if (key.empty()) return "";
  key.pop_back();
  return join(key);
}

// A group exists when a listed preset lies in it or below it. Presets of `old_path` are left out,
// so renaming "A" to "A/B" does not collide with A's own sub-group B. With a blank `old_path`
// nothing is left out.
bool group_exists_outside(const std::vector<m::Preset>& presets, std::string_view new_path,
                          std::string_view old_path) {
  const Segments target = path_key(new_path);
  const Segments own = path_key(old_path);
  if (target.empty()) return false;
  for (const auto& p : presets) {
    if (!listed(p)) continue;
    const Segments key = group_key(p.group());
    if (starts_with(key, target) && !(!own.empty() && starts_with(key, own))) return true;
  }
  return false;
}

std::pair<std::vector<m::Preset>, m::GroupMnemonics> rename_group(const std::vector<m::Preset>& presets,
                                                                  const m::GroupMnemonics& mnemonics,
                                                                  std::string_view old_path,
                                                                  std::string_view new_path) {
  const Segments from = path_key(old_path);
  const Segments to = path_key(new_path);
  // Compared as segments, so two spellings of the same path count as no change.
  if (from.empty() || to.empty() || from == to) return {presets, mnemonics};

  // Swaps the leading segments and keeps the rest: from "A" to "X/Y", the key of "A/B" becomes
  // "X/Y/B". The key must start with `from`, or the iterator could run past its end; both uses
  // test that first.
  auto moved = [&](const Segments& key) {
    Segments out = to;
    out.insert(out.end(), key.begin() + static_cast<std::ptrdiff_t>(from.size()), key.end());
    return join(out);
  };

  std::vector<m::Preset> out;
  out.reserve(presets.size());
  // Templates are renamed along with the rest, as listed() is not asked here.
  for (const auto& p : presets) {
    const Segments key = group_key(p.group());
    if (!starts_with(key, from)) {
      out.push_back(p);
      continue;
    }
    m::PresetFields f = p.fields();
    f.group = moved(key);
    out.emplace_back(std::move(f));
  }

  m::GroupMnemonics gm;
  // Held back until the other entries are in, so where a renamed path meets one that already has a
  // mnemonic, the renamed group's is set last.
  std::vector<m::GroupMnemonics::Entry> carried;
  for (const auto& [path, mnemonic] : mnemonics) {
    const Segments key = path_key(path);
    if (!key.empty() && starts_with(key, from))
      carried.emplace_back(moved(key), mnemonic);
    else
      gm.set(path, mnemonic);
  }
  for (auto& [path, mnemonic] : carried) gm.set(std::move(path), std::move(mnemonic));
  return {std::move(out), std::move(gm)};
}

std::string group_mnemonic_for(const m::GroupMnemonics& mnemonics, std::string_view path) {
  // The text as given is tried first; after that the paths are compared by segments, which finds
  // an entry that spells the same group differently.
  if (auto exact = mnemonics.get(path)) return *exact;
  const Segments key = path_key(path);
  if (key.empty()) return "";
  for (const auto& [p, mnemonic] : mnemonics)
    if (path_key(p) == key) return mnemonic;
  return "";
}

// Restores the original value of each field whose text in `form` is still that in `shown`, because
// the trip through the form can lose detail: a fraction of 0.5000000000001 is shown as 50 and
// would come back as 0.5.
m::Preset keep_untouched(const m::Preset& edited, const m::Preset& original, const PresetForm& shown,
                         const PresetForm& form) {
  m::PresetFields f = edited.fields();
  const m::PresetFields o = original.fields();
  if (form.name == shown.name) f.name = o.name;
  if (form.group == shown.group) f.group = o.group;
  if (form.mnemonic == shown.mnemonic) f.mnemonic = o.mnemonic;
  // With an action on either side there is no size or position that both presets share, so those
  // of `edited` stand.
  if (!edited.is_action() && !original.is_action()) {
    m::AxisValue w = f.size.w(), h = f.size.h();
    if (form.w == shown.w) w = o.size.w();
    if (form.h == shown.h) h = o.size.h();
    f.size = m::Size(w, h);
    const auto* now = std::get_if<m::ExplicitPos>(&f.pos);
    const auto* was = std::get_if<m::ExplicitPos>(&o.pos);
    // Only two explicit positions are merged, axis by axis; the corner is the edited one, so a
    // changed edge takes effect even when the number beside it was not touched. The new position
    // is complete before it replaces the one `now` points into.
    if (now && was)
      f.pos = m::ExplicitPos(form.x == shown.x ? was->x() : now->x(), form.y == shown.y ? was->y() : now->y(),
                             now->ref());
  }
  return m::Preset(std::move(f));
}

}  // namespace cvn::gui::state

std::size_t std::hash<cvn::gui::state::AxisField>::operator()(const cvn::gui::state::AxisField& f) const noexcept {
  std::size_t seed = std::hash<std::string>{}(f.kind);
  cvn::gui::state::hash_mix(seed, f.value.has_value());
  // 0.0 and -0.0 compare equal, so both must give the same hash.
  if (f.value) cvn::gui::state::hash_mix(seed, *f.value == 0.0 ? 0.0 : *f.value);
  return seed;
}

std::size_t std::hash<cvn::gui::state::PresetForm>::operator()(const cvn::gui::state::PresetForm& f) const noexcept {
  using cvn::gui::state::hash_mix;
  std::size_t seed = std::hash<std::string>{}(f.name);
  // Together with the lines around it this covers the fields that repr() prints. A field that
  // equality ignores must not be mixed in, or equal forms could hash differently.
  for (const std::string* s : {&f.group, &f.mnemonic, &f.action, &f.basis, &f.pos_kind, &f.anchor, &f.x_ref, &f.y_ref})
    hash_mix(seed, *s);
  hash_mix(seed, f.is_template);
  for (const auto* a : {&f.w, &f.h, &f.x, &f.y}) hash_mix(seed, *a);
  return seed;
}
