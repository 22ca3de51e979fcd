// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once
// Property reads of the X11 backend: atoms, window properties (Xlib, and
// XCB reads sent ahead and collected later), and what they say of the
// window manager and of a window's state.  Private to the backend's files.
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvn/app/x11/backend.hpp"

namespace cvn::app::x11 {

Atom atom(Display* dpy, const char* name);

struct XFreeDeleter {
  void operator()(void* p) const {
    if (p) XFree(p);
  }
};

// A window property: its type, format and items (32-bit items come as longs).
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  std::unique_ptr<unsigned char, XFreeDeleter> data;
};

// Reads up to `max_items` 32-bit units of a property; nothing when it is
// missing or the window does not exist (errors land in the caller's trap,
// if any).
std::optional<Property> get_property(Display* dpy, WindowId win, Atom prop, Atom type = AnyPropertyType,
                                     long max_items = 1L << 16);

std::vector<long> get_cardinals(Display* dpy, WindowId win, Atom prop, Atom type = AnyPropertyType);

std::optional<model::Extents> get_extents(Display* dpy, WindowId win, const char* name);

std::vector<std::string> atom_names(Display* dpy, const std::vector<long>& atoms);

// Does the window manager list `name` in _NET_SUPPORTED?
bool wm_supports(Display* dpy, const char* name);

bool has_state(const std::vector<std::string>& state, std::string_view name);

bool is_iconic(Display* dpy, WindowId win);

// A property read sent on the XCB side of an Xlib connection; its reply is
// collected later, so that several reads cost one round trip.
class PendingProperty {
 public:
  PendingProperty(xcb_connection_t* c, WindowId win, Atom prop, Atom type)
      : c_(c), cookie_(xcb_get_property(c, 0, static_cast<xcb_window_t>(win), static_cast<xcb_atom_t>(prop),
                                        static_cast<xcb_atom_t>(type), 0, 1U << 16)) {}
  ~PendingProperty() {
    if (c_) xcb_discard_reply(c_, cookie_.sequence);
  }
  PendingProperty(const PendingProperty&) = delete;
  PendingProperty& operator=(const PendingProperty&) = delete;

  // The 32-bit items (as get_cardinals reads them: signed, nothing when the
  // property is missing, of another type or format, or on an error).
  // Whether the window has the property (of the type asked for).
  bool present() {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c_, cookie_, nullptr), &std::free);
    c_ = nullptr;
    return reply && reply->type != XCB_NONE;
  }

  std::vector<long> cardinals() {
    xcb_generic_error_t* error = nullptr;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c_, cookie_, &error), &std::free);
    c_ = nullptr;
    std::free(error);
    if (!reply || reply->type == XCB_NONE || reply->format != 32) return {};
    const auto* items = static_cast<const std::int32_t*>(xcb_get_property_value(reply.get()));
    int n = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<long>(items, items + std::max(n, 0));
  }

 private:
  xcb_connection_t* c_;
  xcb_get_property_cookie_t cookie_;
};

template <class Reply>
using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

// A client window's rectangle with the window manager's frame around it and
// the invisible borders inside it.
struct FrameRead {
  model::Rect client;
  model::Extents frame;
  model::Extents csd;
};

// The reads of a window's frame (its geometry, its position on the root,
// both frame extents), sent at construction with whatever else the caller
// sends; get() collects them (one round trip for all).
class PendingFrame {
 public:
  PendingFrame(Display* dpy, WindowId win);
  ~PendingFrame();
  PendingFrame(const PendingFrame&) = delete;
  PendingFrame& operator=(const PendingFrame&) = delete;

  // Nothing when the window is gone (or not on this screen).  Once only.
  std::optional<FrameRead> get();

 private:
  xcb_connection_t* c_;
  xcb_get_geometry_cookie_t geometry_;
  xcb_translate_coordinates_cookie_t translated_;
  bool pending_ = true;
  PendingProperty frame_, csd_;
};

}  // namespace cvn::app::x11
