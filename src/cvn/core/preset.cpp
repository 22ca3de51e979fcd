// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/preset.hpp"

#include <algorithm>
#include <cmath>

#include "cvn/core/stock_actions.hpp"
#include "cvn/core/text.hpp"

namespace cvn::model {

// ---------------------------------------------------------------- records

std::string ExplicitPos::ref_error_message(const std::string& printable_ref) {
  // The list is built from EXPLICIT_REFS, so the message follows the table when it changes.
  // `printable_ref` goes in as given: the constructor passes a quoted text, parse_pos the repr of
  // a value that is not a text.
  std::string refs = "(";
  for (std::size_t i = 0; i < EXPLICIT_REFS.size(); ++i) {
    if (i) refs += ", ";
    refs += quote(EXPLICIT_REFS[i]);
  }
  refs += ")";
  return "explicit-position ref must be one of " + refs + ": " + printable_ref;
}

ExplicitPos::ExplicitPos(Coord x, Coord y, std::string ref) : x_(std::move(x)), y_(std::move(y)), ref_(std::move(ref)) {
  // The check reads the member `ref_`, because the parameter `ref` has already been moved from.
  // Throwing here means that no ExplicitPos is ever constructed with a ref outside the table.
  if (std::find(EXPLICIT_REFS.begin(), EXPLICIT_REFS.end(), ref_) == EXPLICIT_REFS.end())
    throw PresetError(ref_error_message(quote(ref_)));
}

// A preset that keeps both size and position is move-only and resize-only at once. That includes
// an action preset read without 'size' and 'pos', so test is_action() first where the difference
// matters.
bool Preset::is_move_only() const {
  return std::holds_alternative<Keep>(f_.size.w()) && std::holds_alternative<Keep>(f_.size.h());
}

bool Preset::is_resize_only() const { return std::holds_alternative<KeepPos>(f_.pos); }

// ---------------------------------------------------------------- printable forms

namespace {
std::string opt_repr(const std::optional<std::string>& s) { return s ? quote(*s) : "None"; }
}  // namespace

std::string repr(const Percent& v) { return "Percent(frac=" + repr_double(v.frac()) + ")"; }
std::string repr(const Pixels& v) { return "Pixels(px=" + std::to_string(v.px()) + ")"; }
std::string repr(const Keep&) { return "Keep()"; }
std::string repr(const AxisValue& v) {
  // The visitor relies on each alternative having its own repr overload. A new alternative without
  // one could convert back to AxisValue and call this function again without end; the same holds
  // for Position below.
  return std::visit([](const auto& a) { return repr(a); }, v);
}
std::string repr(const AnchorPos& v) { return "AnchorPos(anchor=" + quote(v.anchor()) + ")"; }
std::string repr(const ExplicitPos& v) {
  return "ExplicitPos(x=" + repr(v.x()) + ", y=" + repr(v.y()) + ", ref=" + quote(v.ref()) + ")";
}
std::string repr(const KeepPos&) { return "KeepPos()"; }
std::string repr(const Position& v) {
  return std::visit([](const auto& a) { return repr(a); }, v);
}
std::string repr(const Size& v) { return "Size(w=" + repr(v.w()) + ", h=" + repr(v.h()) + ")"; }
std::string repr(const Preset& p) {
  return "Preset(id=" + quote(p.id()) + ", name=" + quote(p.name()) + ", size=" + repr(p.size()) +
         ", pos=" + repr(p.pos()) + ", basis=" + quote(p.basis()) + ", group=" + opt_repr(p.group()) +
         ", mnemonic=" + opt_repr(p.mnemonic()) + ", is_template=" + repr_bool(p.is_template()) +
         ", action=" + opt_repr(p.action()) + ")";
}

// ---------------------------------------------------------------- group paths

namespace {
// Gives one piece more than there are slashes, and never an empty list: "a//b" gives "a", "" and
// "b", and an empty text gives one empty piece. check_group needs those empty pieces to refuse
// such paths.
std::vector<std::string> split_slash(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    auto at = text.find('/', start);
    out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return out;
}
}  // namespace

std::vector<std::string> group_segments(const std::optional<std::string>& group) {
  if (!group) return {};
  auto pieces = split_slash(*group);
  // check_group accepts blanks around a segment and parse_preset stores the group as written, so
  // the trimming happens here: "Left / Top" gives "Left" and "Top".
  for (auto& p : pieces) p = trim(p);
  return pieces;
}

// ---------------------------------------------------------------- helpers

namespace {

// Cuts toward zero, so 12.7 becomes 12 and -3.9 becomes -3. Both checks must come before the cast,
// since converting a double that does not fit the integer type is undefined behaviour.
Px truncate_to_px(double d) {
  if (!std::isfinite(d)) throw ValueError("pixel value is not finite: " + repr_double(d));
  double t = std::trunc(d);
  // 2^63 is the first double above the signed 64-bit range, hence >=, while -2^63 is itself the
  // lowest value of that range and may pass.
  if (t >= 0x1p63 || t < -0x1p63) throw OverflowError("pixel value out of range: " + repr_double(d));
  return static_cast<Px>(t);
}

// Numbers mean pixels; a text is "keep", a percentage or whole pixels. "50%" gives Percent(0.5),
// while "1280px", "1280" and the number 1280.9 all give Pixels(1280). Failures leave as various
// exception types, which parse_axis turns into one.
AxisValue read_axis(const Value& value) {
  if (value.is_bool()) throw ValueError("a truth value is not an axis value");
  if (value.is_int()) return Pixels(value.as_int());
  if (value.is_double()) return Pixels(truncate_to_px(value.as_double()));
  if (!value.is_text()) throw TypeError("an axis value is a text or a number");
  // Trimmed and lowercased first, so " Keep " and "1280PX" are read like their plain forms.
  std::string v = lower(trim(value.as_text()));
  if (v == "keep") return KEEP;
  if (v.ends_with("%")) {
    double frac = parse_decimal_text(std::string_view(v).substr(0, v.size() - 1)) / 100.0;
    // Whatever parse_decimal_text lets through, a Percent read from a preset has a finite
    // fraction. Its size is not limited here: a fraction above 1 is kept.
    if (!std::isfinite(frac)) throw ValueError("percentage is not finite");
    return Percent(frac);
  }
  if (v.ends_with("px")) return Pixels(parse_int_text(std::string_view(v).substr(0, v.size() - 2)));
  return Pixels(parse_int_text(v));
}

// A member of the table, or nullptr when missing.  For the optional keys an
// explicit absent value counts as missing.
const Value* member(const Table& t, std::string_view key, bool none_is_missing = false) {
  const Value* v = t.find(key);
  if (v && none_is_missing && v->is_none()) return nullptr;
  return v;
}

std::string allowed_actions() {
  std::string out = "[";
  for (std::size_t i = 0; i < WINDOW_STATE_ACTIONS.size(); ++i) {
    if (i) out += ", ";
    out += quote(WINDOW_STATE_ACTIONS[i]);
  }
  return out + "]";
}

// Takes the value already in printable form, so that check_basis, which has a text, and
// parse_preset, which may hold a value of another kind, report with the same words. anchor_error
// works the same way.
std::string basis_error(const std::string& printable) {
  return "basis must be 'outer' or 'client': " + printable;
}

std::string anchor_error(const std::string& printable) { return "unknown anchor: " + printable; }

}  // namespace

// ---------------------------------------------------------------- field rules

void check_id(std::string_view id) {
  if (is_blank(id)) throw PresetError("preset 'id' must be non-empty");
}

void check_name(std::string_view name) {
  if (is_blank(name)) throw PresetError("preset 'name' must be non-empty");
}

void check_action(std::string_view action) {
  if (!is_window_action(action))
    throw PresetError("unknown window action: " + quote(action) + " (one of " + allowed_actions() + ")");
}

void check_basis(std::string_view basis) {
  if (basis != "outer" && basis != "client") throw PresetError(basis_error(quote(basis)));
}

void check_group(std::string_view group) {
  // The depth counts segments, not slashes: "a/b/c/d/e" has five and passes, a sixth is refused.
  // An empty group is one blank segment and is refused too, so "no group" has to be an absent
  // value rather than an empty text.
  const auto segments = split_slash(group);
  if (segments.size() > static_cast<std::size_t>(MAX_GROUP_DEPTH))
    throw PresetError("group path too deep (max " + std::to_string(MAX_GROUP_DEPTH) + "): " + quote(group));
  for (const auto& s : segments)
    if (is_blank(s)) throw PresetError("group path segments must be non-empty: " + quote(group));
}

void check_mnemonic(std::string_view mnemonic) {
  // Nothing is trimmed first, so a letter with a space beside it counts as two and is refused.
  if (length(mnemonic) != 1) throw PresetError("mnemonic must be a single character: " + quote(mnemonic));
}

void check_anchor(std::string_view anchor) {
  // The match is exact, without the trimming and lowercasing that axis texts get: "Center" is
  // refused.
  if (std::find(ANCHORS.begin(), ANCHORS.end(), anchor) == ANCHORS.end())
    throw PresetError(anchor_error(quote(anchor)));
}

// ---------------------------------------------------------------- reader

AxisValue parse_axis(const Value& value) {
  // Callers need to handle only PresetError. Its message shows the whole value, and the exception
  // that read_axis threw stays nested inside it, where std::rethrow_if_nested can reach the
  // precise cause.
  try {
    return read_axis(value);
  } catch (const std::exception&) {
    std::throw_with_nested(PresetError("invalid axis value: " + repr(value)));
  }
}

Coord parse_coord(const Value& value) { return parse_axis(value); }

Size parse_size(const Value& value) {
  // The order matters: as_table() is reached only once the value is known to be a table. Both keys
  // are proved present here, which is why the find() results below are dereferenced unchecked.
  if (!value.is_table() || !value.as_table().contains("w") || !value.as_table().contains("h"))
    throw PresetError("size must be a table with 'w' and 'h': " + repr(value));
  const Table& t = value.as_table();
  AxisValue w = parse_axis(*t.find("w"));
  AxisValue h = parse_axis(*t.find("h"));
  return Size(std::move(w), std::move(h));
}

Position parse_pos(const Value& value) {
  if (value.is_text()) {
    if (lower(trim(value.as_text())) == "keep") return KEEP_POS;
    throw PresetError("invalid position: " + repr(value));
  }
  if (value.is_table()) {
    const Table& t = value.as_table();
    // An anchor takes precedence: in a table that also has 'x' and 'y', those two are not read. A
    // bad anchor throws and does not fall back to them.
    if (const Value* anchor = t.find("anchor")) {
      if (!anchor->is_text()) throw PresetError(anchor_error(repr(*anchor)));
      // The AnchorPos constructor accepts any text, unlike ExplicitPos, so the name has to be
      // checked before the record is built.
      check_anchor(anchor->as_text());
      return AnchorPos(anchor->as_text());
    }
    const Value* x = t.find("x");
    const Value* y = t.find("y");
    // A table with only one of the two coordinates falls through to the general "invalid position"
    // error at the end.
    if (x && y) {
      Coord cx = parse_coord(*x);
      Coord cy = parse_coord(*y);
      const Value* ref = t.find("ref");
      if (!ref) return ExplicitPos(std::move(cx), std::move(cy));
      if (!ref->is_text()) throw PresetError(ExplicitPos::ref_error_message(repr(*ref)));
      // The constructor checks the ref text itself; only the kind of the value had to be tested
      // above.
      return ExplicitPos(std::move(cx), std::move(cy), ref->as_text());
    }
  }
  throw PresetError("invalid position: " + repr(value));
}

Preset parse_preset(const Value& d) {
  if (!d.is_table()) throw PresetError("preset must be a table: " + repr(d));
  const Table& t = d.as_table();

  // The action is read first because it decides whether 'size' and 'pos' are required. An unknown
  // action is therefore reported before any missing field.
  std::optional<std::string> action;
  if (const Value* a = member(t, "action", true)) {
    std::string text = text_form(*a);
    check_action(text);
    action = std::move(text);
  }

  std::vector<std::string_view> required = {"id", "name"};
  if (!action) {
    required.push_back("size");
    required.push_back("pos");
  }
  // Only presence counts here. A required key holding an explicit absent value passes this loop
  // and is judged by its own reader below.
  for (auto key : required)
    if (!member(t, key)) throw PresetError("preset missing required field: " + quote(key));

  std::string id = text_form(*member(t, "id"));
  check_id(id);
  std::string name = text_form(*member(t, "name"));
  check_name(name);

  std::string basis = "outer";
  if (const Value* b = member(t, "basis")) {
    if (!b->is_text()) throw PresetError(basis_error(repr(*b)));
    check_basis(b->as_text());
    basis = b->as_text();
  }

  std::optional<std::string> group;
  if (const Value* g = member(t, "group", true)) {
    if (!g->is_text()) throw PresetError("group must be a string: " + repr(*g));
    check_group(g->as_text());
    group = g->as_text();
  }

  std::optional<std::string> mnemonic;
  if (const Value* m = member(t, "mnemonic", true)) {
    std::string text = text_form(*m);
    check_mnemonic(text);
    mnemonic = std::move(text);
  }

  bool is_template = false;
  if (const Value* tpl = member(t, "is_template")) is_template = truth(*tpl);

  // These defaults survive only in an action preset, since any other must have both keys. An
  // action preset that does carry 'size' or 'pos' still has them parsed, and a bad value there
  // refuses the whole preset.
  Size size{KEEP, KEEP};
  if (const Value* s = member(t, "size")) size = parse_size(*s);
  Position pos = KEEP_POS;
  if (const Value* p = member(t, "pos")) pos = parse_pos(*p);

  // Preset's constructor checks nothing, so the field rules must all have been applied by this
  // point. The designated initializers have to stay in the declaration order of PresetFields.
  return Preset({.id = std::move(id),
                 .name = std::move(name),
                 .size = std::move(size),
                 .pos = std::move(pos),
                 .basis = std::move(basis),
                 .group = std::move(group),
                 .mnemonic = std::move(mnemonic),
                 .is_template = is_template,
                 .action = std::move(action)});
}

// ---------------------------------------------------------------- writer

namespace detail {

// Writes the form that read_axis understands: Percent(0.5) becomes "50%", Pixels(1280) becomes
// "1280px". The visitor has one operator for each alternative, so a new axis kind without one does
// not compile.
std::string axis_to_str(const AxisValue& axis) {
  struct {
    std::string operator()(const Keep&) const { return "keep"; }
    std::string operator()(const Percent& p) const { return format_g(p.frac() * 100.0) + "%"; }
    std::string operator()(const Pixels& p) const { return std::to_string(p.px()) + "px"; }
  } visitor;
  return std::visit(visitor, axis);
}

Value pos_to_value(const Position& pos) {
  struct {
    Value operator()(const KeepPos&) const { return Value("keep"); }
    Value operator()(const AnchorPos& a) const { return Value(Table{{"anchor", Value(a.anchor())}}); }
    Value operator()(const ExplicitPos& e) const {
      Table t{{"x", Value(axis_to_str(e.x()))}, {"y", Value(axis_to_str(e.y()))}};
      // The default ref is left out because parse_pos supplies "top-left" when the key is missing.
      // If the constructor's default changes, this test must change with it, or stored positions
      // would be read with another ref.
      if (e.ref() != "top-left") t.set("ref", Value(e.ref()));
      return Value(std::move(t));
    }
  } visitor;
  return std::visit(visitor, pos);
}

}  // namespace detail

// The counterpart of parse_preset: optional keys are written only when set, and the reader fills
// in the same defaults for those left out.
Table preset_to_dict(const Preset& p) {
  Table t;
  t.set("id", Value(p.id()));
  t.set("name", Value(p.name()));
  // An action preset is stored without size, position and basis. Whatever its record held there,
  // it is read back with keep, keep and "outer".
  if (p.is_action()) {
    t.set("action", Value(*p.action()));
  } else {
    t.set("size", Value(Table{{"w", Value(detail::axis_to_str(p.size().w()))},
                              {"h", Value(detail::axis_to_str(p.size().h()))}}));
    t.set("pos", detail::pos_to_value(p.pos()));
    t.set("basis", Value(p.basis()));
  }
  if (p.group()) t.set("group", Value(*p.group()));
  if (p.mnemonic()) t.set("mnemonic", Value(*p.mnemonic()));
  if (p.is_template()) t.set("is_template", Value(true));
  return t;
}

}  // namespace cvn::model

// ---------------------------------------------------------------- hashing

namespace {
// The result depends on the order of the calls, because the seed is shifted into itself. Sizes
// with width and height swapped therefore normally hash differently.
inline void mix(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }
std::size_t kind_hash(std::size_t kind) { return kind * 0x100000001b3ULL; }
std::size_t axis_hash(const cvn::model::AxisValue& v) {
  // The index of the alternative starts the seed, so that different kinds with similar contents
  // spread apart. pos_hash adds 16 to keep its kinds away from the axis kinds: Keep starts from 2,
  // KeepPos from 18.
  std::size_t seed = kind_hash(v.index());
  std::visit([&](const auto& a) { mix(seed, std::hash<std::decay_t<decltype(a)>>{}(a)); }, v);
  return seed;
}
std::size_t pos_hash(const cvn::model::Position& v) {
  std::size_t seed = kind_hash(v.index() + 16);
  // For an ExplicitPos this goes through its std::hash, which calls axis_hash for each coordinate.
  // The specializations are declared in the header, so they can be used here ahead of their
  // definitions.
  std::visit([&](const auto& a) { mix(seed, std::hash<std::decay_t<decltype(a)>>{}(a)); }, v);
  return seed;
}
// An absent text gets a fixed value of its own. Should some text hash to the same number, only a
// collision follows, as equality still tells them apart.
std::size_t opt_hash(const std::optional<std::string>& s) { return s ? std::hash<std::string>{}(*s) : 0x51ed270bULL; }
}  // namespace

std::size_t std::hash<cvn::model::Percent>::operator()(const cvn::model::Percent& v) const noexcept {
  // Equality compares the doubles, for which 0.0 == -0.0. std::hash<double> gives both the same
  // value, so equal records keep equal hashes.
  return std::hash<double>{}(v.frac());
}
std::size_t std::hash<cvn::model::Pixels>::operator()(const cvn::model::Pixels& v) const noexcept {
  return std::hash<cvn::model::Px>{}(v.px()) ^ 0x2545F491ULL;
}
std::size_t std::hash<cvn::model::Keep>::operator()(const cvn::model::Keep&) const noexcept { return 0x6b656570ULL; }
std::size_t std::hash<cvn::model::AnchorPos>::operator()(const cvn::model::AnchorPos& v) const noexcept {
  return std::hash<std::string>{}(v.anchor());
}
std::size_t std::hash<cvn::model::ExplicitPos>::operator()(const cvn::model::ExplicitPos& v) const noexcept {
  std::size_t seed = axis_hash(v.x());
  mix(seed, axis_hash(v.y()));
  mix(seed, std::hash<std::string>{}(v.ref()));
  return seed;
}
std::size_t std::hash<cvn::model::KeepPos>::operator()(const cvn::model::KeepPos&) const noexcept {
  return 0x6b706f73ULL;
}
std::size_t std::hash<cvn::model::Size>::operator()(const cvn::model::Size& v) const noexcept {
  std::size_t seed = axis_hash(v.w());
  mix(seed, axis_hash(v.h()));
  return seed;
}
// Mixes in exactly the fields that the defaulted == of PresetFields compares. Leaving a new field
// out here would only cost collisions, but hashing something that == ignores would break lookups
// in unordered containers.
std::size_t std::hash<cvn::model::Preset>::operator()(const cvn::model::Preset& p) const noexcept {
  std::size_t seed = std::hash<std::string>{}(p.id());
  mix(seed, std::hash<std::string>{}(p.name()));
  mix(seed, std::hash<cvn::model::Size>{}(p.size()));
  mix(seed, pos_hash(p.pos()));
  mix(seed, std::hash<std::string>{}(p.basis()));
  mix(seed, opt_hash(p.group()));
  mix(seed, opt_hash(p.mnemonic()));
  mix(seed, p.is_template() ? 1u : 2u);
  mix(seed, opt_hash(p.action()));
  return seed;
}
