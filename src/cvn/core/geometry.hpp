// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Screen geometry in whole pixels (root-window coordinates).
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace cvn::model {

using Px = std::int64_t;

class Rect {
 public:
  constexpr Rect() = default;
  constexpr Rect(Px x, Px y, Px w, Px h) : x_(x), y_(y), w_(w), h_(h) {}
  constexpr Px x() const { return x_; }
  constexpr Px y() const { return y_; }
  constexpr Px w() const { return w_; }
  constexpr Px h() const { return h_; }
  constexpr Px right() const { return x_ + w_; }
  constexpr Px bottom() const { return y_ + h_; }
  friend constexpr bool operator==(const Rect&, const Rect&) = default;

 private:
  Px x_ = 0, y_ = 0, w_ = 0, h_ = 0;
};

// One monitor: its full geometry and the part of it windows may occupy.
class Monitor {
 public:
  constexpr explicit Monitor(Rect workarea) : geometry_(workarea), workarea_(workarea) {}
  constexpr Monitor(Rect geometry, Rect workarea) : geometry_(geometry), workarea_(workarea) {}
  constexpr const Rect& geometry() const { return geometry_; }
  constexpr const Rect& workarea() const { return workarea_; }
  friend constexpr bool operator==(const Monitor&, const Monitor&) = default;

 private:
  Rect geometry_;
  Rect workarea_;
};

// Frame thickness on each side of the client area, in this order.
struct Extents {
  Px left = 0;
  Px right = 0;
  Px top = 0;
  Px bottom = 0;
  friend constexpr bool operator==(const Extents&, const Extents&) = default;
};
std::string repr(const Extents& e);  // Extents(left=2, right=2, top=30, bottom=2)
// Extents from any sequence of values in that order; ValueError unless it
// holds exactly four.
Extents extents_from(std::span<const Px> values);

std::string repr(const Rect& r);     // Rect(x=0, y=0, w=1920, h=1080)
std::string repr(const Monitor& m);  // Monitor(geometry=Rect(...), workarea=Rect(...))

}  // namespace cvn::model

template <>
struct std::hash<cvn::model::Rect> {
  std::size_t operator()(const cvn::model::Rect& r) const noexcept;
};
