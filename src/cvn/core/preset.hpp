// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Preset records: immutable values describing one placement or window action.
//
// Every record compares by value (same kind, equal fields), hashes
// consistently with that, has no ordering, and prints as
// Kind(field=value, ...) through repr().  A changed record is a new one:
// Preset::fields() gives the fields, which build a new Preset.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cvn/core/errors.hpp"
#include "cvn/core/geometry.hpp"
#include "cvn/core/value.hpp"

namespace cvn::model {

// Every refusal of the preset reader and writer.
class PresetError : public ValueError {
 public:
  using ValueError::ValueError;
};

class Percent {
 public:
  explicit constexpr Percent(double frac) : frac_(frac) {}
  constexpr double frac() const { return frac_; }
  friend constexpr bool operator==(const Percent&, const Percent&) = default;

 private:
  double frac_;
};

class Pixels {
 public:
  explicit constexpr Pixels(Px px) : px_(px) {}
  constexpr Px px() const { return px_; }
  friend constexpr bool operator==(const Pixels&, const Pixels&) = default;

 private:
  Px px_;
};

class Keep {
 public:
  friend constexpr bool operator==(const Keep&, const Keep&) = default;
};
inline constexpr Keep KEEP{};

using AxisValue = std::variant<Percent, Pixels, Keep>;
using Coord = AxisValue;

inline constexpr std::array<std::string_view, 9> ANCHORS = {
    "top-left",    "top-center", "top-right",    "center-left",  "center",
    "center-right", "bottom-left", "bottom-center", "bottom-right"};
inline constexpr std::array<std::string_view, 4> EXPLICIT_REFS = {"top-left", "top-right", "bottom-left",
                                                                  "bottom-right"};
inline constexpr int MAX_GROUP_DEPTH = 5;

class AnchorPos {
 public:
  explicit AnchorPos(std::string anchor) : anchor_(std::move(anchor)) {}
  const std::string& anchor() const { return anchor_; }
  friend bool operator==(const AnchorPos&, const AnchorPos&) = default;

 private:
  std::string anchor_;
};

class ExplicitPos {
 public:
  // Throws PresetError unless ref is exactly one of EXPLICIT_REFS.
  ExplicitPos(Coord x, Coord y, std::string ref = "top-left");
  const Coord& x() const { return x_; }
  const Coord& y() const { return y_; }
  const std::string& ref() const { return ref_; }
  friend bool operator==(const ExplicitPos&, const ExplicitPos&) = default;

  // The construction check's message for a ref given in printable form.
  static std::string ref_error_message(const std::string& printable_ref);

 private:
  Coord x_;
  Coord y_;
  std::string ref_;
};

class KeepPos {
 public:
  friend constexpr bool operator==(const KeepPos&, const KeepPos&) = default;
};
inline constexpr KeepPos KEEP_POS{};

using Position = std::variant<AnchorPos, ExplicitPos, KeepPos>;

class Size {
 public:
  Size(AxisValue w, AxisValue h) : w_(std::move(w)), h_(std::move(h)) {}
  const AxisValue& w() const { return w_; }
  const AxisValue& h() const { return h_; }
  friend bool operator==(const Size&, const Size&) = default;

 private:
  AxisValue w_;
  AxisValue h_;
};

// The fields of a Preset, in declaration order, with their defaults.
struct PresetFields {
  std::string id = {};
  std::string name = {};
  Size size{KEEP, KEEP};
  Position pos{KEEP_POS};
  std::string basis = "outer";
  std::optional<std::string> group = std::nullopt;
  std::optional<std::string> mnemonic = std::nullopt;
  bool is_template = false;
  std::optional<std::string> action = std::nullopt;
  friend bool operator==(const PresetFields&, const PresetFields&) = default;
};

class Preset {
 public:
  explicit Preset(PresetFields fields) : f_(std::move(fields)) {}

  const std::string& id() const { return f_.id; }
  const std::string& name() const { return f_.name; }
  const Size& size() const { return f_.size; }
  const Position& pos() const { return f_.pos; }
  const std::string& basis() const { return f_.basis; }
  const std::optional<std::string>& group() const { return f_.group; }
  const std::optional<std::string>& mnemonic() const { return f_.mnemonic; }
  bool is_template() const { return f_.is_template; }
  const std::optional<std::string>& action() const { return f_.action; }

  // A copy of the fields, to build a changed record from.
  PresetFields fields() const { return f_; }

  bool is_action() const { return f_.action.has_value(); }
  bool is_move_only() const;
  bool is_resize_only() const;

  friend bool operator==(const Preset&, const Preset&) = default;

 private:
  PresetFields f_;
};

// Printable forms: Percent(frac=0.5), Keep(), Size(w=Pixels(px=1280), h=Keep()), ...
std::string repr(const Percent& v);
std::string repr(const Pixels& v);
std::string repr(const Keep& v);
std::string repr(const AxisValue& v);
std::string repr(const AnchorPos& v);
std::string repr(const ExplicitPos& v);
std::string repr(const KeepPos& v);
std::string repr(const Position& v);
std::string repr(const Size& v);
std::string repr(const Preset& v);

// Cuts at every "/" and trims each piece, empty pieces kept; absent gives none.
std::vector<std::string> group_segments(const std::optional<std::string>& group);

// ---- the rules of a preset's fields
// Each throws PresetError, whose text is what the user is shown; the file
// reader and the configuration window's form check with these same rules.
void check_id(std::string_view id);              // not blank
void check_name(std::string_view name);          // not blank
void check_action(std::string_view action);      // a window action (is_window_action)
void check_basis(std::string_view basis);        // "outer" or "client"
void check_group(std::string_view group);        // at most MAX_GROUP_DEPTH segments, none blank
void check_mnemonic(std::string_view mnemonic);  // one character
void check_anchor(std::string_view anchor);      // one of ANCHORS

// ---- the stored preset table
Preset parse_preset(const Value& d);
Size parse_size(const Value& value);
Position parse_pos(const Value& value);
AxisValue parse_axis(const Value& value);
Coord parse_coord(const Value& value);
Table preset_to_dict(const Preset& p);

namespace detail {
// The writer's text of one axis value ('50%', '1280px', 'keep') and stored
// value of a position ('keep' or a table).
std::string axis_to_str(const AxisValue& axis);
Value pos_to_value(const Position& pos);
}  // namespace detail

}  // namespace cvn::model

#define CVN_DECLARE_HASH(T)                                \
  template <>                                              \
  struct std::hash<T> {                                    \
    std::size_t operator()(const T& v) const noexcept;     \
  };
CVN_DECLARE_HASH(cvn::model::Percent)
CVN_DECLARE_HASH(cvn::model::Pixels)
CVN_DECLARE_HASH(cvn::model::Keep)
CVN_DECLARE_HASH(cvn::model::AnchorPos)
CVN_DECLARE_HASH(cvn::model::ExplicitPos)
CVN_DECLARE_HASH(cvn::model::KeepPos)
CVN_DECLARE_HASH(cvn::model::Size)
CVN_DECLARE_HASH(cvn::model::Preset)
#undef CVN_DECLARE_HASH
