// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cvn/core/geometry.hpp"

#include "cvn/core/errors.hpp"

namespace cvn::model {

// Builds frame extents from a run of numbers, prints the geometry values as text and hashes
// rectangles. The count is checked before the span is indexed, because a span's operator[] need
// not check its bounds.
Extents extents_from(std::span<const Px> values) {
  if (values.size() != 4)
    throw ValueError("frame extents must hold exactly four values (left, right, top, bottom), not " +
                     std::to_string(values.size()));
  return Extents{values[0], values[1], values[2], values[3]};
}

std::string repr(const Rect& r) {
  return "Rect(x=" + std::to_string(r.x()) + ", y=" + std::to_string(r.y()) + ", w=" + std::to_string(r.w()) +
         ", h=" + std::to_string(r.h()) + ")";
}

std::string repr(const Extents& e) {
  return "Extents(left=" + std::to_string(e.left) + ", right=" + std::to_string(e.right) +
         ", top=" + std::to_string(e.top) + ", bottom=" + std::to_string(e.bottom) + ")";
}

std::string repr(const Monitor& m) {
  return "Monitor(geometry=" + repr(m.geometry()) + ", workarea=" + repr(m.workarea()) + ")";
}

}  // namespace cvn::model

std::size_t std::hash<cvn::model::Rect>::operator()(const cvn::model::Rect& r) const noexcept {
  std::size_t h = 0;
  // Multiplying before each XOR makes the hash depend on field order, so swapping x and y
  // generally changes it. The arithmetic is unsigned, so overflow simply wraps.
  for (auto v : {r.x(), r.y(), r.w(), r.h()}) h = h * 1000003u ^ std::hash<cvn::model::Px>{}(v);
  return h;
}
