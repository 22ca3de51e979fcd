// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// The configuration window's widget-free half: the editable form of one
// preset, its conversion to and from a Preset, new preset ids, and the list
// operations on presets and groups behind the Presets tab.
//
// Every list operation returns a new sequence and leaves its input alone.
// Groups are compared by their segments (cvn::model::group_segments), so
// "Work / Left" and "Work/Left" name the same group; a preset without a group
// (or with an empty one) is ungrouped.  Templates never appear in the preset
// tree, so the moves look only at the other presets.
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cvn/core/errors.hpp"
#include "cvn/core/config.hpp"
#include "cvn/core/preset.hpp"

namespace cvn::gui::state {

// One axis of the form: kind "percent" (value in percent, 50 for half),
// "pixels" (whole pixels) or "keep" (no value).
struct AxisField {
  std::string kind = "percent";
  std::optional<double> value = 0.0;
  friend bool operator==(const AxisField&, const AxisField&) = default;
};

// The editable form of one preset.  Every field has a default, so a form
// built with only a name is a blank form: 50% by 50%, centred, outer basis.
struct PresetForm {
  std::string name = {};
  std::string group = {};
  std::string mnemonic = {};
  bool is_template = false;
  std::string action = {};  // a window-action id; empty for a placement
  AxisField w = {"percent", 50.0};
  AxisField h = {"percent", 50.0};
  AxisField x = {"percent", 0.0};
  AxisField y = {"percent", 0.0};
  std::string basis = "outer";     // "outer" or "client"
  std::string pos_kind = "anchor";  // "anchor", "xy" or "keep"
  std::string anchor = "center";   // one of model::ANCHORS
  std::string x_ref = "left";      // "left" or "right"
  std::string y_ref = "top";       // "top" or "bottom"
  friend bool operator==(const PresetForm&, const PresetForm&) = default;
};

// A form that cannot become a preset; the message is shown to the user.
class FormError : public ValueError {
 public:
  using ValueError::ValueError;
};

std::string repr(const AxisField& f);   // AxisField(kind='keep', value=None)
std::string repr(const PresetForm& f);  // PresetForm(name='Left', ..., y_ref='top')

// The form of a stored preset.  The kinds of w and h and pos_kind always hold
// one of their three values; fields a preset does not use keep their defaults.
PresetForm preset_to_form(const model::Preset& preset);

// The preset a form describes, with that id.  Throws FormError: with the
// model's own text (model::check_id, check_name, ...) for a blank id or name,
// an unknown action, basis or anchor, a group path with a blank segment or
// too many segments, a mnemonic of more than one character; with the form's
// text for an unknown position kind, unit or edge, an axis value that is
// missing or not finite, a size that is not above zero, or a pixel count out
// of range.  Name and group are trimmed; an empty group or mnemonic means none.
model::Preset form_to_preset(const PresetForm& form, const std::string& id);

// `edited` (form_to_preset of `form`) with every field the user did not
// change taken from `original` as it was read: `shown` is the form the
// editor showed for `original` (preset_to_form, then the editor's own
// limits), `form` the one the user left.  A value the editor cannot show as
// stored (a pixel count beyond its range, more digits than it shows, a name
// with blanks around it) stays as stored while its field is untouched.
model::Preset keep_untouched(const model::Preset& edited, const model::Preset& original, const PresetForm& shown,
                             const PresetForm& form);

// A new id made from the name: lower-case letters and digits, every other run
// of characters one "-", at most 48 characters; "preset" when nothing is
// left.  "-2", "-3", ... is appended until the id is not in `taken`.
std::string slugify_id(std::string_view name, const std::set<std::string>& taken);

// The ids of these presets, templates included.
std::set<std::string> preset_ids(const std::vector<model::Preset>& presets);

// The preset with the same id replaced in place, or the preset appended when
// none has that id.
std::vector<model::Preset> replace_preset(const std::vector<model::Preset>& presets, const model::Preset& preset);

// Moves the preset one step ("up" or "down") among the presets of its own
// group (ungrouped presets among themselves): it trades places with the
// nearest such preset above or below it.  Unchanged when it cannot move.
std::vector<model::Preset> move_preset(const std::vector<model::Preset>& presets, std::string_view id,
                                       std::string_view direction);
bool can_move_preset(const std::vector<model::Preset>& presets, std::string_view id, std::string_view direction);

// Moves the whole group one step ("up" or "down") among the entries of its
// parent level (its sibling groups and the parent's own presets), in the
// order the tree shows them.  The presets of that level are regathered into
// the slots they held, entry by entry, each entry's presets in their order;
// every other preset keeps its place.  Unchanged when it cannot move.
std::vector<model::Preset> move_group(const std::vector<model::Preset>& presets, std::string_view path,
                                      std::string_view direction);
bool can_move_group(const std::vector<model::Preset>& presets, std::string_view path, std::string_view direction);

// The path above a group ("Work/Left" gives "Work"); empty at the top level.
std::string parent_path(std::string_view path);

// True when some other group's presets already live at new_path (or inside
// it), so giving the group at old_path that path would merge the two.
bool group_exists_outside(const std::vector<model::Preset>& presets, std::string_view new_path,
                          std::string_view old_path);

// Every preset (templates included) inside the group at old_path moved under
// new_path, sub-groups with it, and the group mnemonics of old_path and its
// sub-groups moved along (a moved mnemonic replaces one already stored for
// the same path).  Equal paths change nothing.
std::pair<std::vector<model::Preset>, model::GroupMnemonics> rename_group(const std::vector<model::Preset>& presets,
                                                                          const model::GroupMnemonics& mnemonics,
                                                                          std::string_view old_path,
                                                                          std::string_view new_path);

// The group's mnemonic, or "" when it has none.
std::string group_mnemonic_for(const model::GroupMnemonics& mnemonics, std::string_view path);

}  // namespace cvn::gui::state

template <>
struct std::hash<cvn::gui::state::AxisField> {
  std::size_t operator()(const cvn::gui::state::AxisField& f) const noexcept;
};
template <>
struct std::hash<cvn::gui::state::PresetForm> {
  std::size_t operator()(const cvn::gui::state::PresetForm& f) const noexcept;
};
