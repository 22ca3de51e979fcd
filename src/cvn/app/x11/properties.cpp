// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Property reads of the X11 backend.
#include "cvn/app/x11/properties.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>

#include "cvn/app/x11/error_trap.hpp"

namespace cvn::app::x11 {

using model::Extents;
using model::Monitor;
using model::Px;
using model::Rect;

Atom atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

std::optional<Property> get_property(Display* dpy, WindowId win, Atom prop, Atom type, long max_items) {
  Property p;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, win, prop, 0, max_items, False, type, &p.type, &p.format, &p.count, &after,
                         &data) != Success)
    return std::nullopt;
  p.data.reset(data);
  if (p.type == None) return std::nullopt;
  return p;
}

std::vector<long> get_cardinals(Display* dpy, WindowId win, Atom prop, Atom type) {
  auto p = get_property(dpy, win, prop, type);
  if (!p || p->format != 32 || !p->data) return {};
  const long* items = reinterpret_cast<const long*>(p->data.get());
  return std::vector<long>(items, items + p->count);
}

std::optional<Extents> get_extents(Display* dpy, WindowId win, const char* name) {
  auto v = get_cardinals(dpy, win, atom(dpy, name), XA_CARDINAL);
  if (v.size() < 4) return std::nullopt;
  return Extents{v[0], v[1], v[2], v[3]};
}

std::vector<std::string> atom_names(Display* dpy, const std::vector<long>& atoms) {
  std::vector<std::string> names;
  for (long a : atoms) {
    char* name = XGetAtomName(dpy, static_cast<Atom>(a));
    if (name) {
      names.emplace_back(name);
      XFree(name);
    }
  }
  return names;
}

bool wm_supports(Display* dpy, const char* name) {
  Atom wanted = atom(dpy, name);
  for (long a : get_cardinals(dpy, DefaultRootWindow(dpy), atom(dpy, "_NET_SUPPORTED"), XA_ATOM))
    if (static_cast<Atom>(a) == wanted) return true;
  return false;
}

bool has_state(const std::vector<std::string>& state, std::string_view name) {
  return std::find(state.begin(), state.end(), name) != state.end();
}

bool is_iconic(Display* dpy, WindowId win) {
  auto v = get_cardinals(dpy, win, atom(dpy, "WM_STATE"));
  return !v.empty() && v[0] == IconicState;
}

std::vector<std::string> window_state(Display* dpy, WindowId win) {
  ErrorTrap outer_trap(dpy);
  return atom_names(dpy, get_cardinals(dpy, win, atom(dpy, "_NET_WM_STATE"), XA_ATOM));
}

}  // namespace cvn::app::x11
