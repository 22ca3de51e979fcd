// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Property reads of the X11 backend.
#include "cvn/app/x11/properties.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <utility>

#include "cvn/app/x11/error_trap.hpp"

namespace cvn::app::x11 {

using model::Extents;
using model::Monitor;
using model::Px;
using model::Rect;

// Reads window properties over one connection by two routes. The Xlib functions wait for the
// server: get_property fetches, get_cardinals turns 32-bit items into longs, and the extents,
// state and support checks build on that. PendingFrame instead queues four XCB requests when
// constructed and collects their replies in get().
Atom atom(Display* dpy, const char* name) { return XInternAtom(dpy, name, False); }

std::optional<Property> get_property(Display* dpy, WindowId win, Atom prop, Atom type, long max_items) {
  Property p;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, win, prop, 0, max_items, False, type, &p.type, &p.format, &p.count, &after,
                         &data) != Success)
    return std::nullopt;
  p.data.reset(data);
  // A window whose property has another type than asked for still gets past here, with the real
  // type and a count of 0, so callers that depend on the type compare it themselves.
  if (p.type == None) return std::nullopt;
  return p;
}

std::vector<long> get_cardinals(Display* dpy, WindowId win, Atom prop, Atom type) {
  auto p = get_property(dpy, win, prop, type);
  if (!p || p->format != 32 || !p->data) return {};
  // Xlib hands out format 32 items as C longs, 8 bytes each on 64-bit Linux, so the items can't be
  // walked as 32-bit integers.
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
    // Atoms without a name are skipped, so the result can be shorter than the input and indexes
    // need not match.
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
  // The first item of WM_STATE is the state; a window without the property counts as not iconic.
  return !v.empty() && v[0] == IconicState;
}

std::vector<std::string> window_state(Display* dpy, WindowId win) {
  ErrorTrap outer_trap(dpy);
  return atom_names(dpy, get_cardinals(dpy, win, atom(dpy, "_NET_WM_STATE"), XA_ATOM));
}

PendingFrame::PendingFrame(Display* dpy, WindowId win)
    : c_(XGetXCBConnection(dpy)),
      geometry_(xcb_get_geometry(c_, static_cast<xcb_window_t>(win))),
      translated_(xcb_translate_coordinates(c_, static_cast<xcb_window_t>(win),
                                            static_cast<xcb_window_t>(DefaultRootWindow(dpy)), 0, 0)),
      frame_(c_, win, atom(dpy, "_NET_FRAME_EXTENTS"), XA_CARDINAL),
      csd_(c_, win, atom(dpy, "_GTK_FRAME_EXTENTS"), XA_CARDINAL) {}

PendingFrame::~PendingFrame() {
  // After get() the two cookies are spent; frame_ and csd_ discard their own replies.
  if (!pending_) return;
  xcb_discard_reply(c_, geometry_.sequence);
  xcb_discard_reply(c_, translated_.sequence);
}

std::optional<FrameRead> PendingFrame::get() {
  pending_ = false;
  xcb_generic_error_t* error = nullptr;
  XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c_, geometry_, &error), &std::free);
  // Resetting the pointer keeps the second free from seeing the first error again.
  std::free(std::exchange(error, nullptr));
  XcbReply<xcb_translate_coordinates_reply_t> translated(xcb_translate_coordinates_reply(c_, translated_, &error),
                                                         &std::free);
  std::free(std::exchange(error, nullptr));
  // Missing or short extents become Extents{} here, where get_extents returns nothing.
  auto extents = [](std::vector<long> v) { return v.size() < 4 ? Extents{} : Extents{v[0], v[1], v[2], v[3]}; };
  Extents frame = extents(frame_.cardinals());
  Extents csd = extents(csd_.cardinals());
  if (!geometry || !translated || !translated->same_screen) return std::nullopt;
  // The position comes from the translation, as geometry is relative to the parent: a borderless
  // client at 5,28 in a frame whose origin is at 100,100 gives 105,128.
  return FrameRead{Rect(translated->dst_x, translated->dst_y, geometry->width, geometry->height), frame, csd};
}

}  // namespace cvn::app::x11
