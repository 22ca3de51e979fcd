// Copyright (C) 2026 Ostrel
// SPDX-License-Identifier: GPL-3.0-or-later

// Monitors and work areas, and the geometry of a window on them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <utility>

#include "cvn/app/x11/backend.hpp"
#include "cvn/app/x11/error_trap.hpp"
#include "cvn/app/x11/monitors.hpp"
#include "cvn/app/x11/properties.hpp"
#include "cvn/core/frame.hpp"
#include "cvn/core/workarea.hpp"

namespace cvn::app::x11 {

using model::Extents;
using model::Monitor;
using model::Px;
using model::Rect;

namespace {

// The monitors' rectangles from RandR (1.5), else the whole screen.
std::vector<Rect> monitor_rects(Display* dpy) {
  WindowId root = DefaultRootWindow(dpy);
  std::vector<Rect> geometries;
  int ev_base = 0, err_base = 0, major = 0, minor = 0;
  if (XRRQueryExtension(dpy, &ev_base, &err_base) && XRRQueryVersion(dpy, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    XRRMonitorInfo* info = XRRGetMonitors(dpy, root, True, &n);
    if (info) {
      for (int i = 0; i < n; ++i)
        if (info[i].width > 0 && info[i].height > 0)
          geometries.emplace_back(info[i].x, info[i].y, info[i].width, info[i].height);
      XRRFreeMonitors(info);
    }
  }
  if (geometries.empty()) {
    XWindowAttributes attrs;
    XGetWindowAttributes(dpy, root, &attrs);
    geometries.emplace_back(0, 0, attrs.width, attrs.height);
  }
  return geometries;
}

std::string workareas_name(long desktop) { return "_GTK_WORKAREAS_D" + std::to_string(desktop); }

// What the root window and the window manager's clients say about the work
// areas of the current desktop.
struct WorkareaSources {
  Rect screen;                     // the root window
  long desktop = 0;                // _NET_CURRENT_DESKTOP
  std::vector<long> gtk_workareas; // _GTK_WORKAREAS_D<desktop>: the window manager's own per-monitor work areas
  std::vector<long> net_workarea;  // _NET_WORKAREA: one per desktop, over all monitors
  std::vector<model::Strut> struts;  // the reservations of the panels and docks on this desktop
};

// The monitors with their work areas.  Each monitor takes the window
// manager's own work area for it where one is published and lies on that
// monitor (a manager that sees fewer monitors than RandR publishes areas
// that span several); else the monitor less the panels' bands on it and
// less the manager's own panels that the desktop's work area leaves out
// (model::monitor_workarea).
std::vector<Monitor> combine_monitors(const std::vector<Rect>& geometries, const WorkareaSources& src) {
  std::vector<Rect> per_monitor;
  {
    const auto& v = src.gtk_workareas;
    for (std::size_t i = 0; i + 3 < v.size(); i += 4) per_monitor.emplace_back(v[i], v[i + 1], v[i + 2], v[i + 3]);
  }
  std::optional<Rect> desktop_area;
  {
    const auto& v = src.net_workarea;
    std::size_t at = static_cast<std::size_t>(std::max(src.desktop, 0L)) * 4;
    if (at + 3 >= v.size()) at = 0;
    if (v.size() >= 4) desktop_area = Rect(v[at], v[at + 1], v[at + 2], v[at + 3]);
  }

  std::vector<Monitor> out;
  for (const Rect& g : geometries) {
    Rect wa = g;
    const Rect* chosen = nullptr;
    for (const Rect& r : per_monitor)
      if (r.w() > 0 && r.h() > 0 && model::intersect(g, r) == r && (!chosen || r.w() * r.h() > chosen->w() * chosen->h()))
        chosen = &r;
    if (chosen) {
      wa = *chosen;
    } else {
      wa = model::monitor_workarea(g, src.screen, src.struts, desktop_area);
    }
    out.emplace_back(g, wa);
  }
  return out;
}

}  // namespace

namespace {

// The reservations of the viewable windows in the top two levels of the
// window tree: the panels and docks of a window manager that lists none of
// them among its clients (i3 keeps its bar and the other docks out of
// _NET_CLIENT_LIST, reparented into windows of its own).  One round trip
// per level.
std::vector<model::Strut> tree_struts(Display* dpy, xcb_connection_t* c, WindowId root, const Rect& screen) {
  Atom partial = atom(dpy, "_NET_WM_STRUT_PARTIAL"), plain = atom(dpy, "_NET_WM_STRUT");
  auto children = [c](const std::vector<xcb_query_tree_cookie_t>& cookies) {
    std::vector<WindowId> out;
    for (auto cookie : cookies) {
      XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, cookie, nullptr), &std::free);
      if (!tree) continue;
      const xcb_window_t* kids = xcb_query_tree_children(tree.get());
      out.insert(out.end(), kids, kids + xcb_query_tree_children_length(tree.get()));
    }
    return out;
  };
  std::vector<model::Strut> struts;
  std::vector<WindowId> level = children({xcb_query_tree(c, static_cast<xcb_window_t>(root))});
  for (int depth = 0; depth < 2 && !level.empty(); ++depth) {
    struct Reads {
      xcb_get_window_attributes_cookie_t attributes;
      std::unique_ptr<PendingProperty> partial, plain;
    };
    std::vector<Reads> reads;
    std::vector<xcb_query_tree_cookie_t> below;
    for (WindowId w : level) {
      auto xw = static_cast<xcb_window_t>(w);
      reads.push_back({xcb_get_window_attributes(c, xw), std::make_unique<PendingProperty>(c, w, partial, XA_CARDINAL),
                       std::make_unique<PendingProperty>(c, w, plain, XA_CARDINAL)});
      if (depth == 0) below.push_back(xcb_query_tree(c, xw));
    }
    xcb_flush(c);
    for (Reads& r : reads) {
      XcbReply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(c, r.attributes, nullptr),
                                                         &std::free);
      auto p = r.partial->cardinals();
      auto q = r.plain->cardinals();
      if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE) continue;
      if (auto s = model::strut_from_values(p, q, screen)) struts.push_back(*s);
    }
    level = children(below);
  }
  return struts;
}

// The root window's reads for the work areas, sent on `c` with the caller's
// own: call send(), flush, then collect() (two round trips in all).
class PendingWorkareas {
 public:
  PendingWorkareas(Display* dpy, xcb_connection_t* c)
      : dpy_(dpy),
        c_(c),
        root_(DefaultRootWindow(dpy)),
        root_geometry_(xcb_get_geometry(c, static_cast<xcb_window_t>(root_))),
        current_desktop_(c, root_, atom(dpy, "_NET_CURRENT_DESKTOP"), XA_CARDINAL),
        net_workarea_(c, root_, atom(dpy, "_NET_WORKAREA"), XA_CARDINAL),
        clients_(c, root_, atom(dpy, "_NET_CLIENT_LIST"), XA_WINDOW) {}
  ~PendingWorkareas() {
    if (root_geometry_pending_) xcb_discard_reply(c_, root_geometry_.sequence);
  }
  PendingWorkareas(const PendingWorkareas&) = delete;
  PendingWorkareas& operator=(const PendingWorkareas&) = delete;

  // Collects the first round's replies and sends the second round (the
  // desktop's per-monitor work areas, every client's reservation).
  void next_round() {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c_, root_geometry_, &error), &std::free);
    root_geometry_pending_ = false;
    std::free(error);
    if (root) src_.screen = Rect(0, 0, root->width, root->height);
    if (auto cur = current_desktop_.cardinals(); !cur.empty()) src_.desktop = cur[0];
    src_.net_workarea = net_workarea_.cardinals();
    gtk_workareas_.emplace(c_, root_, atom(dpy_, workareas_name(src_.desktop).c_str()), XA_CARDINAL);
    Atom partial = atom(dpy_, "_NET_WM_STRUT_PARTIAL"), plain = atom(dpy_, "_NET_WM_STRUT"),
         desktop = atom(dpy_, "_NET_WM_DESKTOP");
    for (long w : clients_.cardinals()) {
      auto win = static_cast<WindowId>(static_cast<std::uint32_t>(w));
      struts_.emplace_back(c_, win, partial, XA_CARDINAL);
      struts_.emplace_back(c_, win, plain, XA_CARDINAL);
      struts_.emplace_back(c_, win, desktop, XA_CARDINAL);
    }
    xcb_flush(c_);
  }

  // The second round's replies.
  WorkareaSources collect() {
    src_.gtk_workareas = gtk_workareas_ ? gtk_workareas_->cardinals() : std::vector<long>{};
    for (std::size_t i = 0; i + 2 < struts_.size(); i += 3) {
      auto partial = struts_[i].cardinals();
      auto plain = struts_[i + 1].cardinals();
      auto on = struts_[i + 2].cardinals();
      // -1 (0xFFFFFFFF): on every desktop.
      if (!on.empty() && on[0] != src_.desktop && on[0] != -1) continue;
      if (auto s = model::strut_from_values(partial, plain, src_.screen)) src_.struts.push_back(*s);
    }
    // A window manager that publishes no desktop work area may keep its
    // docks out of its client list too: their bands are found in the tree.
    if (src_.net_workarea.empty()) {
      auto found = tree_struts(dpy_, c_, root_, src_.screen);
      src_.struts.insert(src_.struts.end(), found.begin(), found.end());
    }
    return std::move(src_);
  }

 private:
  Display* dpy_;
  xcb_connection_t* c_;
  WindowId root_;
  xcb_get_geometry_cookie_t root_geometry_;
  bool root_geometry_pending_ = true;
  PendingProperty current_desktop_, net_workarea_, clients_;
  std::optional<PendingProperty> gtk_workareas_;
  std::deque<PendingProperty> struts_;
  WorkareaSources src_;
};

}  // namespace

std::vector<Monitor> monitors(Display* dpy) {
  ErrorTrap outer_trap(dpy);
  xcb_connection_t* c = XGetXCBConnection(dpy);
  PendingWorkareas reads(dpy, c);
  xcb_flush(c);
  reads.next_round();
  auto geometries = monitor_rects(dpy);
  return combine_monitors(geometries, reads.collect());
}

// The reads of a window's geometry go out together with those of the
// monitors and work areas: two round trips in all, where one request after
// the other took eight and more.
struct PendingGeometry::Reads {
  Reads(Display* dpy, WindowId win) : frame(dpy, win), workareas(dpy, XGetXCBConnection(dpy)) {}
  PendingFrame frame;
  PendingWorkareas workareas;
};

PendingGeometry::PendingGeometry(Display* dpy, WindowId win)
    : dpy_(dpy), win_(win), reads_(std::make_unique<Reads>(dpy, win)) {}

PendingGeometry::~PendingGeometry() = default;

WindowGeometry PendingGeometry::get() {
  ErrorTrap outer_trap(dpy_);
  xcb_flush(XGetXCBConnection(dpy_));
  // Xlib: its request goes out right after the ones above, and its reply
  // comes after theirs (one round trip for all).
  auto geometries = monitor_rects(dpy_);
  auto frame = reads_->frame.get();
  reads_->workareas.next_round();
  if (!frame) window_gone(win_);
  auto all = combine_monitors(geometries, reads_->workareas.collect());
  Rect outer = model::outer_from_client(frame->client, frame->frame, frame->csd);
  return WindowGeometry{outer, frame->frame, frame->csd, frame->client, model::monitor_for(all, outer)};
}

WindowGeometry window_geometry(Display* dpy, WindowId win) {
  ErrorTrap outer_trap(dpy);
  return PendingGeometry(dpy, win).get();
}

}  // namespace cvn::app::x11
